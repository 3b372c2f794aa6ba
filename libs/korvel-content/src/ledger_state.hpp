#pragma once
// The state behind a resource ledger, shared by the ledger's lease operations and its admission
// side. Every operation takes the lock once, works on a copy and writes the copy back only when
// every step succeeded.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "korvel_base/clock.hpp"
#include "korvel_base/poison_mutex.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"
#include "saturating.hpp"

namespace korvel_content::detail {

using korvel_base::Instant;

using reservation::BytePair;
using reservation::ResourceCategory;
using reservation::ResourceLifetime;

inline constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

inline std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
inline std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

struct ConstraintState {
    std::uint64_t limit = 0;
    std::optional<std::uint64_t> remaining;  // adjusted for admissions since the sample
};

struct HostSample {
    Instant at;
    std::uint64_t available = 0;
};

struct PolicyCaps {
    Instant at;
    std::uint64_t host = 0;
    std::uint64_t device = 0;
};

struct LedgerState {
    std::optional<std::uint64_t> combined_limit;
    std::optional<ConstraintState> host_constraint;
    std::optional<HostSample> host_sampled;
    std::optional<PolicyCaps> caps;
    std::uint64_t host_budget = 0;
    std::uint64_t host_used = 0;
    std::uint64_t device_budget = 0;
    std::uint64_t device_used = 0;
    std::uint64_t peak_host = 0;
    std::uint64_t peak_device = 0;
    std::uint64_t peak_combined = 0;
    std::uint64_t cumulative_host = 0;
    std::array<BytePair, reservation::lifetime_count> lifetimes{};
    std::array<BytePair, reservation::category_count> categories{};
    bool inconsistent = false;
    bool shared_memory = false;
    preparation_budget::MemoryPressure pressure = preparation_budget::MemoryPressure::Unknown;

    BytePair& lifetime(ResourceLifetime stage) { return lifetimes[static_cast<std::size_t>(stage)]; }
    BytePair& category(ResourceCategory c) { return categories[static_cast<std::size_t>(c)]; }
    const BytePair& lifetime(ResourceLifetime stage) const { return lifetimes[static_cast<std::size_t>(stage)]; }
    const BytePair& category(ResourceCategory c) const { return categories[static_cast<std::size_t>(c)]; }
};

// The ledger's state behind its one lock. A thread that fails while holding the lock poisons it,
// and from then on the ledger refuses work. The clock stamps observations and judges their age.
struct LedgerCell {
    korvel_base::PoisonMutex<LedgerState> state;
    std::shared_ptr<const korvel_base::Clock> clock;

    Instant now() const { return clock->now(); }
};

// Caps as admission applies them: in full while fresh, else no higher than the stale caps.
inline PolicyCaps effective_caps(const PolicyCaps& caps, Instant now) {
    PolicyCaps out = caps;
    const bool stale = now.saturating_since(caps.at) >= preparation_budget::limits::observation_fresh;
    if (stale) {
        out.host = std::min(out.host, preparation_budget::limits::fallback_host_cap);
        out.device = std::min(out.device, preparation_budget::limits::fallback_device_cap);
    }
    return out;
}

// The host and device budgets, lowered to the policy caps (as admission applies them) when
// `with_caps` and caps were set.
inline BytePair budgets(const LedgerState& s, bool with_caps, Instant now) {
    const BytePair own{s.host_budget, s.device_budget};
    if (!with_caps || !s.caps) return own;
    const PolicyCaps caps = effective_caps(*s.caps, now);
    return {std::min(own.host, caps.host), std::min(own.device, caps.device)};
}

ContentError internal(std::string_view text);
ContentError resource_limit(std::string_view text);

inline constexpr std::string_view accounting_unavailable = "Resource accounting unavailable";
inline constexpr std::string_view accounting_inconsistent = "Resource ownership accounting is inconsistent";
inline constexpr std::string_view host_overflow = "Resource host accounting overflow";
inline constexpr std::string_view device_overflow = "Resource device accounting overflow";

// Adds `amount` to `pair`, or names the side that would overflow.
std::optional<ContentError> add_to(BytePair& pair, BytePair amount);

// Lets tests reach the lock of a ledger (to leave it poisoned) and build leases directly.
struct LedgerAccess {
    static LedgerCell& cell(const reservation::ResourceLedger& ledger) { return *ledger.cell_; }
    static reservation::ResourceLedger ledger(std::shared_ptr<LedgerCell> cell) {
        return reservation::ResourceLedger(std::move(cell));
    }
    // The state without its lock, for tests that arrange what no operation would make.
    static LedgerState& state(const reservation::ResourceLedger& ledger) {
        auto guard = ledger.cell_->state.lock();
        return guard ? guard->get() : guard.error().guard().get();
    }
    static void poison(const reservation::ResourceLedger& ledger) { ledger.cell_->state.poison(); }
};

}  // namespace korvel_content::detail
