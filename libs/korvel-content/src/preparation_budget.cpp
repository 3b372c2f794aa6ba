/*
 * Decides whether work may take more host or device memory, and keeps the figures behind that
 * decision. Observations of the system turn into caps, pressure and constraints in a shared
 * ledger; reservations are tested against these and, if admitted, charged to the ledger and
 * returned as a lease. Every read or change of the ledger's state happens under its lock, so a
 * test and its charge cannot be split by another caller. The last part uses the same budget to
 * admit the preparation of images, setting a standing reserve aside the first time.
 */
#include "korvel_content/preparation_budget.hpp"

#include <string>

#include "korvel_base/result.hpp"

#include "ledger_state.hpp"

namespace korvel_content::preparation_budget {

using detail::checked_add;
using detail::LedgerCell;
using detail::LedgerState;
using detail::saturating_add;
using detail::saturating_sub;
using reservation::BytePair;
using reservation::ResourceLifetime;

namespace {

constexpr std::string_view critical_pressure = "Critical system memory pressure";

ContentError refusal(std::uint64_t need, std::string_view what, std::uint64_t available) {
    std::string text = "Resource allocation needs ";
    text += std::to_string(need);
    text += ' ';
    text += what;
    text += " bytes; ";
    text += std::to_string(available);
    text += " bytes available";
    return detail::resource_limit(text);
}

// A sample whose age equals the limit already counts as stale.
bool fresh(detail::Instant at, detail::Instant now) {
    return now.saturating_since(at) < limits::observation_fresh;
}

// The device cap that a device's own figures allow, given the host cap and the device bytes the
// program already owns beyond work in progress.
std::uint64_t device_cap_for(const DeviceMemory& device, std::uint64_t host_cap, std::uint64_t owned_device) {
    // One overload for each kind of device report. Subtractions saturate, so a reserve larger than
    // the memory on offer gives a cap of 0 instead of wrapping to a huge one.
    struct Visitor {
        std::uint64_t host_cap;
        std::uint64_t owned_device;
        std::uint64_t operator()(const DeviceUnknown&) const { return limits::fallback_device_cap; }
        std::uint64_t operator()(const DeviceShared&) const { return host_cap; }
        std::uint64_t operator()(const DeviceSharedBudget& d) const {
            return std::min(saturating_sub(d.recommended, limits::device_reserve), host_cap);
        }
        // Adds the program's own bytes back, because reserve later subtracts all of device_used
        // from the cap. With 6 GiB available, a 2 GiB reserve, 8 GiB used and 3 GiB owned, the cap
        // is 4 + 3 = 7 GiB. The min keeps the ledger from claiming more than the device reports as
        // used.
        std::uint64_t operator()(const DeviceDedicatedDevice& d) const {
            const std::uint64_t reserve = std::max(d.total / 8, limits::device_reserve);
            return saturating_add(saturating_sub(d.available, reserve), std::min(d.used, owned_device));
        }
        // Only usage by others lowers the cap. With a budget of 10 GiB, usage of 6 and 4 owned,
        // others hold 2, leaving 8 GiB before the reserve is taken off.
        std::uint64_t operator()(const DeviceDedicated& d) const {
            const std::uint64_t others = d.usage - std::min(d.usage, owned_device);
            return saturating_sub(saturating_sub(d.budget, others), limits::device_reserve);
        }
    };
    return std::visit(Visitor{host_cap, owned_device}, device);
}

}  // namespace

// Tests the request against the device budget, the host budget, the host constraint and the
// combined limit in turn, and charges it only after all have passed. A refusal leaves the ledger
// untouched.
ContentResult<Lease> PreparationBudget::reserve(ResourceCategory category, std::uint64_t host,
                                                std::uint64_t device) const {
    LedgerCell& cell = *ledger_.cell_;
    // Only sheet work is judged by the age of the caps; the clock is read outside the lock.
    const auto now = category == ResourceCategory::Sheets ? cell.now() : detail::Instant{};
    auto guard = cell.state.lock();
    if (!guard) return std::unexpected(detail::internal("Preparation accounting unavailable"));
    LedgerState& s = **guard;

    // A request for zero bytes adds no load, so it is let through even under critical pressure or
    // with inconsistent accounts.
    if (host != 0 || device != 0) {
        if (s.inconsistent) return std::unexpected(detail::internal(detail::accounting_inconsistent));
        if (s.pressure == MemoryPressure::Critical)
            return std::unexpected(detail::resource_limit(critical_pressure));
    }

    const auto [host_budget, device_budget] = detail::budgets(s, category == ResourceCategory::Sheets, now);

    // Caps can shrink below what is already in use; the saturated result is then 0 and any further
    // device bytes are refused.
    const std::uint64_t device_available = saturating_sub(device_budget, s.device_used);
    if (device > device_available) {
        return std::unexpected(refusal(device, "device", device_available));
    }

    std::uint64_t in_use = s.host_used;
    std::uint64_t need = host;
    // Where device memory is host memory, both kinds draw on one budget. With a host budget of
    // 100, 60 host and 30 device bytes in use, a request for 5 and 10 needs 15 but finds 10 and is
    // refused, though its host part alone would fit.
    if (s.shared_memory && !s.host_constraint) {
        in_use = saturating_add(s.host_used, s.device_used);
        auto sum = checked_add(host, device);
        if (!sum) return std::unexpected(detail::resource_limit("Resource physical reservation overflow"));
        need = *sum;
    }
    const std::uint64_t host_available = saturating_sub(host_budget, in_use);
    if (need > host_available) return std::unexpected(refusal(need, "host/shared", host_available));

    if (s.host_constraint) {
        const auto& c = *s.host_constraint;
        // When no remaining figure was reported, the room left is worked out from the ledger's own
        // use. The min below then keeps a reported figure from exceeding the limit itself.
        const std::uint64_t figure = c.remaining ? *c.remaining : saturating_sub(c.limit, s.host_used);
        const std::uint64_t available = std::min(figure, c.limit);
        if (host > available) {
            std::string text = "Linux cgroup memory limit: request needs " + std::to_string(host) +
                               " host bytes; " + std::to_string(available) + " bytes available";
            return std::unexpected(detail::resource_limit(text));
        }
    }

    if (s.combined_limit) {
        const std::uint64_t available =
            saturating_sub(*s.combined_limit, saturating_add(s.host_used, s.device_used));
        const std::uint64_t combined = saturating_add(host, device);
        if (combined > available) return std::unexpected(refusal(combined, "combined", available));
    }

    // Account on copies so that an overflow anywhere leaves the ledger as it was.
    BytePair working = s.lifetime(ResourceLifetime::Working);
    BytePair in_category = s.category(category);
    if (auto overflow = detail::add_to(working, {host, device})) return std::unexpected(std::move(*overflow));
    if (auto overflow = detail::add_to(in_category, {host, device})) return std::unexpected(std::move(*overflow));
    auto host_used = checked_add(s.host_used, host);
    if (!host_used) return std::unexpected(detail::resource_limit(detail::host_overflow));
    auto device_used = checked_add(s.device_used, device);
    if (!device_used) return std::unexpected(detail::resource_limit(detail::device_overflow));

    // Nothing from here on can fail, so the totals, the lifetime and the category change together.
    s.lifetime(ResourceLifetime::Working) = working;
    s.category(category) = in_category;
    s.host_used = *host_used;
    s.device_used = *device_used;
    // Only added to here, never reduced by a release, so that apply_observation can tell how much
    // was reserved after a sample was taken.
    s.cumulative_host = saturating_add(s.cumulative_host, host);
    // The reported figure is charged at once; otherwise several reservations between two
    // observations could each claim the same remaining bytes.
    if (s.host_constraint && s.host_constraint->remaining)
        s.host_constraint->remaining = saturating_sub(*s.host_constraint->remaining, host);
    s.peak_host = std::max(s.peak_host, s.host_used);
    s.peak_device = std::max(s.peak_device, s.device_used);
    s.peak_combined = std::max(s.peak_combined, saturating_add(s.host_used, s.device_used));

    return Lease(ledger_.cell_, host, device, category, ResourceLifetime::Working);
}

ContentResult<void> PreparationBudget::check_pressure() const {
    auto guard = ledger_.cell_->state.lock();
    if (!guard) return std::unexpected(detail::internal(detail::accounting_unavailable));
    if ((*guard)->inconsistent) return std::unexpected(detail::internal(detail::accounting_inconsistent));
    if ((*guard)->pressure == MemoryPressure::Critical)
        return std::unexpected(detail::resource_limit(critical_pressure));
    return {};
}

// True only on fresh evidence. A missing or stale sample, or an unavailable ledger, gives false,
// so false does not mean that the memory is there. Exactly as many bytes available as asked for
// also gives false.
bool PreparationBudget::host_available_below(std::uint64_t bytes) const {
    LedgerCell& cell = *ledger_.cell_;
    const auto now = cell.now();
    auto guard = cell.state.lock();
    if (!guard) return false;
    const auto& sample = (*guard)->host_sampled;
    return sample && fresh(sample->at, now) && bytes > sample->available;
}

ContentResult<MemorySnapshot> PreparationBudget::memory_snapshot() const {
    LedgerCell& cell = *ledger_.cell_;
    const auto now = cell.now();
    auto guard = cell.state.lock();
    if (!guard) return std::unexpected(detail::internal(detail::accounting_unavailable));
    const auto& s = **guard;
    // Passes the same flag as a Sheets reservation, so the limits shown are the ones such work
    // would meet now.
    const BytePair limits = detail::budgets(s, true, now);
    return MemorySnapshot{s.host_used, s.device_used, limits.host, limits.device,
                          s.pressure == MemoryPressure::Warning || s.pressure == MemoryPressure::Critical};
}

// Both figures are read under one lock, so they belong to the same moment. The result is meant to
// go back into apply_observation along with the constraint figures.
WorkingSample PreparationBudget::working_sample() const {
    auto guard = ledger_.cell_->state.lock();
    if (!guard) return {};
    return {(*guard)->lifetime(ResourceLifetime::Working).host, (*guard)->cumulative_host};
}

// Replaces pressure, sample, caps and constraint in one locked step, so a reservation never sees
// new caps beside old pressure. If the lock cannot be had, the previous figures stay.
void PreparationBudget::apply_observation(WorkingSample sample, const Observation& observation,
                                          const std::optional<HostConstraint>& constraint) const {
    LedgerCell& cell = *ledger_.cell_;
    const auto now = cell.now();
    auto guard = cell.state.lock();
    if (!guard) return;
    LedgerState& s = **guard;

    s.pressure = observation.pressure;
    s.shared_memory = std::holds_alternative<DeviceShared>(observation.device) ||
                      std::holds_alternative<DeviceSharedBudget>(observation.device);

    if (observation.host)
        s.host_sampled = detail::HostSample{now, observation.host->available};
    else
        s.host_sampled.reset();

    // Working bytes are left out on purpose: only retained and pending bytes are added back to the
    // available figure.
    const BytePair& retained = s.lifetime(ResourceLifetime::Retained);
    const BytePair& pending = s.lifetime(ResourceLifetime::PendingRelease);
    const std::uint64_t owned_host = saturating_add(retained.host, pending.host);
    const std::uint64_t owned_device = saturating_add(retained.device, pending.device);

    // Without a host observation both fallbacks stand, even if device figures were reported.
    std::uint64_t host_cap = limits::fallback_host_cap;
    std::uint64_t device_cap = limits::fallback_device_cap;
    if (observation.host) {
        const HostMemory& h = *observation.host;
        // Available memory already excludes what the program holds, while reserve subtracts those
        // bytes again from the cap, so they are added back here. With 32 GiB total, 10 available
        // and 4 owned, the base is 14; a reserve of 4 then leaves a cap of 10 GiB.
        std::uint64_t base = saturating_add(h.available, owned_host);
        if (s.shared_memory) base = saturating_add(base, owned_device);
        base = std::min(base, h.total);
        const std::uint64_t reserve = std::max(h.total / 8, limits::min_host_reserve);
        host_cap = saturating_sub(base, reserve);
        device_cap = device_cap_for(observation.device, host_cap, owned_device);
    }
    // The time goes in with the caps so that their age can be judged when a budget is worked out.
    s.caps = detail::PolicyCaps{now, host_cap, device_cap};

    if (!constraint) {
        s.host_constraint.reset();
    } else if (!constraint->remaining) {
        s.host_constraint = detail::ConstraintState{constraint->limit, std::nullopt};
    } else {
        // Reserved memory may not show in the reported figure yet, so work known at the sample and
        // all reserved since is taken off. With 100 working and 500 cumulative at the sample, 530
        // cumulative now and 1000 remaining, 1000 - (100 + 30) = 870 is kept. Releases in between
        // are not credited, which errs towards less room.
        const std::uint64_t since = saturating_sub(s.cumulative_host, sample.cumulative_host);
        const std::uint64_t working = saturating_add(sample.working_host, since);
        s.host_constraint = detail::ConstraintState{constraint->limit, saturating_sub(*constraint->remaining, working)};
    }
}

}  // namespace korvel_content::preparation_budget

namespace korvel_content::initial_admission {

namespace {
constexpr std::uint64_t first_image_host = 33'554'432;            // 32 MiB
constexpr std::uint64_t standing_reserve_host = 8'388'608;        // 8 MiB
}  // namespace

// The first call reserves 40 MiB and splits it: 8 MiB stays in standing_reserve and 32 MiB is
// returned. While the caller keeps that reserve, later calls take only 32 MiB; once it is emptied,
// the next call counts as a first one again.
ContentResult<reservation::Lease> admit(const preparation_budget::PreparationBudget& budget,
                                        std::optional<reservation::Lease>& standing_reserve) {
    const bool first = !standing_reserve.has_value();
    // One reservation covers both parts, so the reserve and the image are admitted together or not
    // at all.
    const std::uint64_t host = first ? first_image_host + standing_reserve_host : first_image_host;
    auto lease = budget.reserve_host(host);
    if (!lease)
        return std::unexpected(ContentError(ContentErrorKind::ResourceLimit,
                                            "Initial image preparation paused: " + lease.error().message));
    if (first) {
        // On failure the whole reservation goes back when `lease` is dropped.
        auto reserve = TRY(lease->partition(standing_reserve_host, 0, reservation::ResourceCategory::Preparation));
        // Filled only after the split has succeeded, so a failed first call leaves it empty and
        // the next call asks for the full amount again.
        standing_reserve.emplace(std::move(reserve));
    }
    return std::move(*lease);
}

}  // namespace korvel_content::initial_admission
