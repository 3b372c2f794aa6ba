#pragma once
// Admission: the face of the resource ledger that memory-heavy work asks before it starts. It
// shares the ledger's state and lock, and takes in the memory probe's observations, which set
// time-limited caps for sheet work, the system memory pressure and an optional external limit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "korvel_content/error.hpp"
#include "korvel_content/reservation.hpp"

namespace korvel_content::preparation_budget {

using reservation::Lease;
using reservation::ResourceCategory;
using reservation::ResourceLedger;

enum class MemoryPressure : std::uint8_t { Unknown = 0, Normal = 1, Warning = 2, Critical = 3 };

// Physical host memory: bytes in total and available now.
struct HostMemory {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    bool operator==(const HostMemory&) const = default;
};

// What is known of the GPU's memory.
struct DeviceUnknown {
    bool operator==(const DeviceUnknown&) const = default;
};
// The GPU uses host memory; no figures.
struct DeviceShared {
    bool operator==(const DeviceShared&) const = default;
};
// The GPU uses host memory, with a recommended working set.
struct DeviceSharedBudget {
    std::uint64_t recommended = 0;
    bool operator==(const DeviceSharedBudget&) const = default;
};
// A dedicated GPU with its totals.
struct DeviceDedicatedDevice {
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    std::uint64_t available = 0;
    bool operator==(const DeviceDedicatedDevice&) const = default;
};
// A dedicated GPU with the budget the system grants and the current usage.
struct DeviceDedicated {
    std::uint64_t budget = 0;
    std::uint64_t usage = 0;
    bool operator==(const DeviceDedicated&) const = default;
};
using DeviceMemory =
    std::variant<DeviceUnknown, DeviceShared, DeviceSharedBudget, DeviceDedicatedDevice, DeviceDedicated>;

// One observation of the memory probe. `sampled_at` is the time since the probe started.
struct Observation {
    std::chrono::nanoseconds sampled_at{0};
    std::optional<HostMemory> host;
    DeviceMemory device = DeviceUnknown{};
    MemoryPressure pressure = MemoryPressure::Unknown;
    bool operator==(const Observation&) const = default;
};

// An external memory limit on the process group (a Linux cgroup): its limit and, when known,
// the bytes still remaining.
struct HostConstraint {
    std::uint64_t limit = 0;
    std::optional<std::uint64_t> remaining;
    bool operator==(const HostConstraint&) const = default;
};

// Host bytes at stage Working and the cumulative host bytes ever reserved, read together.
struct WorkingSample {
    std::uint64_t working_host = 0;
    std::uint64_t cumulative_host = 0;
    bool operator==(const WorkingSample&) const = default;
};

namespace limits {
// Observations and caps count as fresh for this long.
inline constexpr std::chrono::seconds observation_fresh{6};
// Caps without host figures, and the ceiling of caps gone stale for sheet work.
inline constexpr std::uint64_t fallback_host_cap = 402'653'184;   // 384 MiB
inline constexpr std::uint64_t fallback_device_cap = 67'108'864;  // 64 MiB
// Kept free of the host cap: an eighth of physical memory, at least this much.
inline constexpr std::uint64_t min_host_reserve = 536'870'912;  // 512 MiB
// Kept free of the device cap on devices that report their own figures.
inline constexpr std::uint64_t device_reserve = 134'217'728;  // 128 MiB
}  // namespace limits

// The ledger's memory figures as the sheet tile reservations size themselves by: the bytes in use
// and the limits (the budgets as admission of sheet work sees them), and whether the system
// reports memory pressure (warning or critical).
struct MemorySnapshot {
    std::uint64_t host_used = 0;
    std::uint64_t device_used = 0;
    std::uint64_t host_limit = 0;
    std::uint64_t device_limit = 0;
    bool pressure = false;
    bool operator==(const MemorySnapshot&) const = default;
};

// A handle to the admission side of a ledger; copies share it.
class PreparationBudget {
public:
    explicit PreparationBudget(ResourceLedger ledger) : ledger_(std::move(ledger)) {}
    const ResourceLedger& ledger() const { return ledger_; }

    // A Working lease of `host` and `device` bytes in `category`, or the refusal naming what did
    // not fit. Nothing changes on refusal.
    ContentResult<Lease> reserve(ResourceCategory category, std::uint64_t host, std::uint64_t device) const;
    ContentResult<Lease> reserve_host(std::uint64_t host) const {
        return reserve(ResourceCategory::Preparation, host, 0);
    }

    // Whether new work may start: refused while the ledger is poisoned or inconsistent, or under
    // critical memory pressure.
    ContentResult<void> check_pressure() const;
    // True when a fresh observation says that `bytes` exceed the host memory available then.
    bool host_available_below(std::uint64_t bytes) const;
    WorkingSample working_sample() const;
    // Fails with "Resource accounting unavailable" while the ledger's lock is poisoned.
    ContentResult<MemorySnapshot> memory_snapshot() const;
    void apply_observation(WorkingSample sample, const Observation& observation,
                           const std::optional<HostConstraint>& constraint) const;

private:
    ResourceLedger ledger_;
};

}  // namespace korvel_content::preparation_budget

namespace korvel_content::initial_admission {

// The reservation for preparing the first image of a sheet: 32 MiB of Preparation host bytes.
// While `standing_reserve` is empty the admission reserves 8 MiB more and leaves them standing
// there, held as long as the slot keeps them. The slot belongs to the source; the caller holds it
// exclusively for the whole call.
ContentResult<reservation::Lease> admit(const preparation_budget::PreparationBudget& budget,
                                        std::optional<reservation::Lease>& standing_reserve);

}  // namespace korvel_content::initial_admission
