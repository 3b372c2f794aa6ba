#pragma once
// The resource ledger: one account of the host (CPU) and device (GPU) bytes held by every
// memory-heavy piece of work, and the leases through which work holds them. The ledger only
// counts; it never allocates or frees the memory it accounts for. Leases are created only by
// admission (preparation_budget.hpp), which shares the ledger's state and lock.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "korvel_base/clock.hpp"
#include "korvel_content/error.hpp"

namespace korvel_content::preparation_budget {
class PreparationBudget;
}

namespace korvel_content::detail {
struct LedgerCell;
struct LedgerAccess;
}  // namespace korvel_content::detail

namespace korvel_content::reservation {

// The stage of a lease; a lease only moves forward.
enum class ResourceLifetime : std::uint8_t {
    Working = 0,         // admitted; the memory may not be allocated yet
    Retained = 1,        // the work is done and its result is held
    PendingRelease = 2,  // let go; waits for the GPU to finish with it
};
inline constexpr std::size_t lifetime_count = 3;

// What the bytes are for. Slot 2 has no name: nothing uses it and its pair stays zero.
enum class ResourceCategory : std::uint8_t {
    Preparation = 0,
    ModelInstances = 1,
    ModelScene = 3,
    ModelTextures = 4,
    GpuTextures = 5,
    Sheets = 6,  // subject to the time-limited policy caps of the memory probe
    RenderTargets = 7,
};
inline constexpr std::size_t category_count = 8;

struct BytePair {
    std::uint64_t host = 0;
    std::uint64_t device = 0;
    bool operator==(const BytePair&) const = default;
};

namespace limits {
// The default limited ledger that every opened source builds for itself until the application's
// ledger is handed to it.
inline constexpr std::uint64_t default_host_budget = 402'653'184;   // 384 MiB
inline constexpr std::uint64_t default_device_budget = 67'108'864;  // 64 MiB
}  // namespace limits

struct LedgerSnapshot {
    std::optional<std::uint64_t> combined_limit;
    std::uint64_t host_used = 0;
    std::uint64_t device_used = 0;
    std::uint64_t peak_host = 0;
    std::uint64_t peak_device = 0;
    std::uint64_t peak_combined = 0;
    std::array<BytePair, lifetime_count> lifetimes{};  // indexed by ResourceLifetime
    std::uint64_t effective_host_budget = 0;
    std::uint64_t effective_device_budget = 0;
    std::array<BytePair, category_count> categories{};  // indexed by ResourceCategory
    bool shared_without_host_constraint = false;

    const BytePair& lifetime(ResourceLifetime stage) const {
        return lifetimes[static_cast<std::size_t>(stage)];
    }
    const BytePair& category(ResourceCategory c) const {
        return categories[static_cast<std::size_t>(c)];
    }
    bool operator==(const LedgerSnapshot&) const = default;
};

// A handle to one shared ledger: copies share the same state. The ledger lives as long as any
// handle, budget or lease refers to it.
class ResourceLedger {
public:
    // `clock` (the system's clock when none is given) stamps the memory probe's observations and
    // judges their age.
    ResourceLedger(std::uint64_t host_budget, std::uint64_t device_budget, bool shared_memory,
                   std::shared_ptr<const korvel_base::Clock> clock = nullptr);

    // Both budgets at the largest value, shared memory off: the application's own ledger, steered
    // by the memory probe's observations.
    static ResourceLedger unbounded(std::shared_ptr<const korvel_base::Clock> clock = nullptr);
    // 384 MiB host, 64 MiB device, shared memory set.
    static ResourceLedger default_limited(std::shared_ptr<const korvel_base::Clock> clock = nullptr);

    // The counts and tables under one lock. With `apply_policy_caps` the effective budgets are
    // lowered to the memory probe's caps as admission of sheet work sees them.
    ContentResult<LedgerSnapshot> snapshot(bool apply_policy_caps) const;

    // Whether two handles refer to one ledger.
    bool same_as(const ResourceLedger& other) const { return cell_ == other.cell_; }

private:
    explicit ResourceLedger(std::shared_ptr<detail::LedgerCell> cell) : cell_(std::move(cell)) {}
    friend class korvel_content::preparation_budget::PreparationBudget;
    friend struct detail::LedgerAccess;
    std::shared_ptr<detail::LedgerCell> cell_;
};

// Bytes held in the ledger by one piece of work. Movable, not copyable; dropping it returns its
// bytes to the ledger. A lease may be moved to and dropped on another thread.
class Lease {
public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    std::uint64_t host_bytes() const { return host_; }
    std::uint64_t device_bytes() const { return device_; }
    ResourceCategory category() const { return category_; }
    ResourceLifetime lifetime() const { return lifetime_; }
    // False once the lease was moved from or released.
    bool holds_ledger() const { return static_cast<bool>(cell_); }
    // The ledger the lease is held in; none once it was moved from or released.
    std::optional<ResourceLedger> ledger() const;

    // Moves the bytes to a later stage; moving to the current stage changes nothing.
    ContentResult<void> advance(ResourceLifetime target);
    // Shrinks the lease to `host` and `device` bytes; it never grows.
    ContentResult<void> reduce(std::uint64_t host, std::uint64_t device);
    // Moves `host` and `device` bytes of this lease into a new lease of `category` at the same
    // stage; totals and stages of the ledger do not change.
    ContentResult<Lease> partition(std::uint64_t host, std::uint64_t device, ResourceCategory category);
    // Returns the bytes now; the lease is then empty and holds no ledger.
    void release();

private:
    Lease(std::shared_ptr<detail::LedgerCell> cell, std::uint64_t host, std::uint64_t device,
          ResourceCategory category, ResourceLifetime lifetime);
    friend class korvel_content::preparation_budget::PreparationBudget;
    friend struct detail::LedgerAccess;

    std::shared_ptr<detail::LedgerCell> cell_;
    std::uint64_t host_ = 0;
    std::uint64_t device_ = 0;
    ResourceCategory category_ = ResourceCategory::Preparation;
    ResourceLifetime lifetime_ = ResourceLifetime::Working;
};

}  // namespace korvel_content::reservation
