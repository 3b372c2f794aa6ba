/*
 * Keeps account of host and device bytes that leases hold against a shared ledger. Bytes held by a
 * lease are counted in the ledger's totals, in one lifetime entry and in one category entry, and
 * these must change together under the cell's lock. Leases can advance to a later lifetime,
 * shrink, or split off a part; destroying or overwriting one gives its bytes back. If an entry
 * holds less than a lease claims, the ledger is marked inconsistent and the figures stay as they
 * were.
 */
#include "korvel_content/reservation.hpp"

#include <utility>

#include "korvel_base/result.hpp"
#include "ledger_state.hpp"

namespace korvel_content::detail {

ContentError internal(std::string_view text) {
    return ContentError(ContentErrorKind::Internal, std::string(text));
}

ContentError resource_limit(std::string_view text) {
    return ContentError(ContentErrorKind::ResourceLimit, std::string(text));
}

// Both sums are made before the pair is written, so an overflow on the device side does not leave
// the host side changed.
std::optional<ContentError> add_to(BytePair& pair, BytePair amount) {
    auto host = checked_add(pair.host, amount.host);
    if (!host) return resource_limit(host_overflow);
    auto device = checked_add(pair.device, amount.device);
    if (!device) return resource_limit(device_overflow);
    pair = {*host, *device};
    return std::nullopt;
}

}  // namespace korvel_content::detail

namespace korvel_content::reservation {

using detail::LedgerCell;
using detail::LedgerState;

namespace {

bool covers(const BytePair& pair, std::uint64_t host, std::uint64_t device) {
    return pair.host >= host && pair.device >= device;
}

// Moves `amount` from one entry of a ledger table (by lifetime or by category) to another, all or
// nothing; an entry that holds less than it should marks the ledger inconsistent.
template <std::size_t N>
ContentResult<void> move_within(LedgerState& s, std::array<BytePair, N>& table, std::size_t from, std::size_t to,
                                BytePair amount) {
    // The work is done on a copy, so an overflow at the target leaves the table untouched. When
    // both indexes are equal, the amount is taken from and returned to the same entry, with no net
    // change.
    auto moved = table;
    BytePair& source = moved[from];
    if (!covers(source, amount.host, amount.device)) {
        s.inconsistent = true;
        return std::unexpected(detail::internal(detail::accounting_inconsistent));
    }
    source.host -= amount.host;
    source.device -= amount.device;
    if (auto overflow = detail::add_to(moved[to], amount)) return std::unexpected(std::move(*overflow));
    table = moved;
    return {};
}

}  // namespace

ResourceLedger::ResourceLedger(std::uint64_t host_budget, std::uint64_t device_budget, bool shared_memory,
                               std::shared_ptr<const korvel_base::Clock> clock)
    : cell_(std::make_shared<LedgerCell>()) {
    // A null clock is replaced by the system clock, so the cell has one either way.
    cell_->clock = clock ? std::move(clock) : korvel_base::system_clock();
    auto guard = cell_->state.lock();
    LedgerState& s = guard->get();
    s.host_budget = host_budget;
    s.device_budget = device_budget;
    s.shared_memory = shared_memory;
}

// Both budgets are the largest 64-bit value, and memory is not marked as shared between host and
// device.
ResourceLedger ResourceLedger::unbounded(std::shared_ptr<const korvel_base::Clock> clock) {
    return ResourceLedger(detail::u64_max, detail::u64_max, false, std::move(clock));
}

ResourceLedger ResourceLedger::default_limited(std::shared_ptr<const korvel_base::Clock> clock) {
    return ResourceLedger(limits::default_host_budget, limits::default_device_budget, true, std::move(clock));
}

ContentResult<LedgerSnapshot> ResourceLedger::snapshot(bool apply_policy_caps) const {
    // The time is read before the lock is taken, and just when policy caps are wanted; otherwise a
    // default instant is passed on.
    const auto now = apply_policy_caps ? cell_->now() : detail::Instant{};
    auto guard = cell_->state.lock();
    if (!guard) return std::unexpected(detail::internal(detail::accounting_unavailable));
    const LedgerState& s = **guard;

    auto [host_budget, device_budget] = detail::budgets(s, apply_policy_caps, now);
    // A host constraint can lower the reported budget but not raise it: budget 8 with limit 5
    // reports 5, with limit 10 it stays 8.
    if (s.host_constraint && s.host_constraint->limit < host_budget) host_budget = s.host_constraint->limit;

    LedgerSnapshot out;
    out.combined_limit = s.combined_limit;
    out.host_used = s.host_used;
    out.device_used = s.device_used;
    out.peak_host = s.peak_host;
    out.peak_device = s.peak_device;
    out.peak_combined = s.peak_combined;
    out.lifetimes = s.lifetimes;
    out.effective_host_budget = host_budget;
    out.effective_device_budget = device_budget;
    out.categories = s.categories;
    out.shared_without_host_constraint = s.shared_memory && !s.host_constraint;
    return out;
}

Lease::Lease(std::shared_ptr<LedgerCell> cell, std::uint64_t host, std::uint64_t device,
             ResourceCategory category, ResourceLifetime lifetime)
    : cell_(std::move(cell)), host_(host), device_(device), category_(category), lifetime_(lifetime) {}

// The source is left with no cell and zero bytes, so its destructor gives nothing back and the
// bytes are counted once.
Lease::Lease(Lease&& other) noexcept
    : cell_(std::move(other.cell_)),
      host_(std::exchange(other.host_, 0)),
      device_(std::exchange(other.device_, 0)),
      category_(other.category_),
      lifetime_(other.lifetime_) {}

// The bytes held so far are released before the new ones are taken over. Without the
// self-assignment test, a lease assigned to itself would release its own bytes.
Lease& Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        cell_ = std::move(other.cell_);
        host_ = std::exchange(other.host_, 0);
        device_ = std::exchange(other.device_, 0);
        category_ = other.category_;
        lifetime_ = other.lifetime_;
    }
    return *this;
}

Lease::~Lease() { release(); }

std::optional<ResourceLedger> Lease::ledger() const {
    if (!cell_) return std::nullopt;
    return detail::LedgerAccess::ledger(cell_);
}

// Repeated calls do nothing, since the first one clears the cell. The lease ends up empty even if
// the lock cannot be had or the figures do not match.
void Lease::release() {
    if (!cell_) return;
    {
        auto guard = cell_->state.lock();
        if (guard) {
            LedgerState& s = **guard;
            BytePair& stage = s.lifetime(lifetime_);
            BytePair& cat = s.category(category_);
            // The checks come before the first subtraction: the counters are unsigned and would
            // wrap, and a partial update would leave totals and tables in disagreement.
            if (s.host_used < host_ || s.device_used < device_ || !covers(stage, host_, device_) ||
                !covers(cat, host_, device_)) {
                s.inconsistent = true;
            } else {
                stage.host -= host_;
                stage.device -= device_;
                cat.host -= host_;
                cat.device -= device_;
                s.host_used -= host_;
                s.device_used -= device_;
            }
        }
    }
    // The inner block has dropped the lock by now. This may be the last reference to the cell,
    // which must not be destroyed while its lock is held.
    cell_.reset();
    host_ = 0;
    device_ = 0;
}

// Moves the lease's bytes to a later lifetime entry, in the order of the enum values. Totals and
// categories stay the same, and asking for the current lifetime succeeds without a change.
ContentResult<void> Lease::advance(ResourceLifetime target) {
    if (!cell_) return std::unexpected(detail::internal(detail::accounting_unavailable));
    auto guard = cell_->state.lock();
    if (!guard) return std::unexpected(detail::internal(detail::accounting_unavailable));
    if (target < lifetime_) return std::unexpected(detail::internal("Resource lifetime cannot move backwards"));
    if (target == lifetime_) return {};

    LedgerState& s = **guard;
    TRY(move_within(s, s.lifetimes, static_cast<std::size_t>(lifetime_), static_cast<std::size_t>(target),
                    {host_, device_}));
    // Reached after the table move has succeeded, so the lease names the entry that really holds
    // its bytes.
    lifetime_ = target;
    return {};
}

// The arguments are the sizes to keep, not the amounts to give back: a lease of 100 host bytes
// reduced to 60 returns 40. Growing on either side is refused.
ContentResult<void> Lease::reduce(std::uint64_t host, std::uint64_t device) {
    if (host > host_ || device > device_)
        return std::unexpected(detail::internal("Resource lease reduction cannot grow"));
    if (!cell_) return std::unexpected(detail::internal(detail::accounting_unavailable));
    auto guard = cell_->state.lock();
    if (!guard) return std::unexpected(detail::internal(detail::accounting_unavailable));

    LedgerState& s = **guard;
    const std::uint64_t dh = host_ - host;
    const std::uint64_t dd = device_ - device;
    BytePair stage = s.lifetime(lifetime_);
    BytePair cat = s.category(category_);
    // The lifetime entry, category entry and both totals must cover the difference before one of
    // them is written.
    if (!covers(stage, dh, dd) || !covers(cat, dh, dd) || s.host_used < dh || s.device_used < dd) {
        s.inconsistent = true;
        return std::unexpected(detail::internal(detail::accounting_inconsistent));
    }
    s.lifetime(lifetime_) = {stage.host - dh, stage.device - dd};
    s.category(category_) = {cat.host - dh, cat.device - dd};
    s.host_used -= dh;
    s.device_used -= dd;
    host_ = host;
    device_ = device;
    return {};
}

// Splits bytes off into a second lease on the same ledger. A lease of 100 host bytes partitioned
// by 30 leaves 70 here and 30 in the result. Totals and lifetimes need no update because the two
// together hold what one held before; the category table alone changes.
ContentResult<Lease> Lease::partition(std::uint64_t host, std::uint64_t device, ResourceCategory category) {
    if (host > host_ || device > device_)
        return std::unexpected(detail::internal("Resource partition exceeds owned bytes"));
    if (!cell_) return std::unexpected(detail::internal(detail::accounting_unavailable));
    auto guard = cell_->state.lock();
    if (!guard) return std::unexpected(detail::internal(detail::accounting_unavailable));

    LedgerState& s = **guard;
    TRY(move_within(s, s.categories, static_cast<std::size_t>(category_), static_cast<std::size_t>(category),
                    {host, device}));
    // The shares are cut after the category move has succeeded, so a failed partition leaves this
    // lease whole.
    host_ -= host;
    device_ -= device;
    return Lease(cell_, host, device, category, lifetime_);
}

}  // namespace korvel_content::reservation
