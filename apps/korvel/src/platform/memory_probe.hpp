#pragma once
// The memory probe: a background thread, "korvel-memory", that turns what the host reports of the
// memory the program holds, together with what Linux tells of the machine's memory and the
// process's cgroup, into a memory decision (CPU and GPU byte limits, a policy state and a
// speculation switch). Each cycle also hands the observation to the admission side of the
// application's resource ledger, so that admissions see the same picture.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvel_base/clock.hpp"
#include "korvel_base/poison_mutex.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/reservation.hpp"

namespace platform::memory_probe {

using korvel_content::preparation_budget::DeviceMemory;
using korvel_content::preparation_budget::HostConstraint;
using korvel_content::preparation_budget::HostMemory;
using korvel_content::preparation_budget::MemoryPressure;
using korvel_content::preparation_budget::Observation;
// A time since the probe's start instant.
using Duration = std::chrono::nanoseconds;

inline constexpr std::string_view trace_target = "korvel::platform::memory_probe";
inline constexpr std::string_view thread_name = "korvel-memory";

namespace limits {
// The built-in limits of the conservative policy.
inline constexpr std::uint64_t conservative_cpu = 201'326'592;  // 192 MiB
inline constexpr std::uint64_t conservative_gpu = 67'108'864;   // 64 MiB
// A published decision older than this is replaced by the local one.
inline constexpr std::chrono::seconds snapshot_fresh{6};
// The clock counts as quiet after this long without a re-evaluation.
inline constexpr std::chrono::seconds quiet_after{6};
// Rising limits wait this long after the previous re-evaluation.
inline constexpr std::chrono::seconds settle{2};
// After a hold starts, limits may only fall for this long.
inline constexpr std::chrono::seconds hold{30};
// The thread's period when nothing wakes it.
inline constexpr std::chrono::seconds cycle_period{2};
// A fall of a limit by more than this wakes the host.
inline constexpr std::uint64_t drop_threshold = 16'777'216;  // 16 MiB
// Memory available below these shares of the machine's memory (or of the cgroup's limit) counts
// as warning and as critical pressure, in parts per thousand.
inline constexpr std::uint64_t warning_per_mille = 100;
inline constexpr std::uint64_t critical_per_mille = 50;
// The largest /proc or cgroup file read.
inline constexpr std::size_t system_file_bytes = 1 << 20;
// The deepest cgroup nesting walked.
inline constexpr std::size_t cgroup_depth = 64;
}  // namespace limits

struct Bytes {
    std::uint64_t cpu = 0;  // host bytes
    std::uint64_t gpu = 0;  // device bytes
    bool operator==(const Bytes&) const = default;
};

// What the host reports that the program holds.
struct Ownership {
    Bytes retained;
    Bytes working;
    Bytes pending_release;
    bool operator==(const Ownership&) const = default;
};

enum class MemoryPolicyState : std::uint8_t { Conservative = 0, Adaptive = 1, Pressure = 2 };

std::string_view state_name(MemoryPolicyState state);
std::string_view pressure_name(MemoryPressure pressure);

struct Decision {
    Bytes limits;
    MemoryPolicyState state = MemoryPolicyState::Conservative;
    bool speculate = false;  // only the adaptive state could allow it; this build never does
    bool operator==(const Decision&) const = default;
};

// The policy's memory between cycles: the current decision and the times that govern how fast
// limits may rise again.
class MemoryPolicy {
public:
    MemoryPolicy();

    // The new decision at `now` (a time since the probe's start) for the observation, the
    // ownership and whether the host still has unmet demand. Falling limits and state changes take
    // effect at once; rising limits wait for the next re-evaluation at least 2 seconds after the
    // previous one (at once with demand), and not within 30 seconds of a hold start.
    Decision decide(Duration now, const Observation& observation, const Ownership& ownership, bool demand);

    const Decision& current() const { return current_; }

private:
    Decision current_;
    std::optional<Duration> last_change_;
    std::optional<Duration> hold_start_;
};

// The decision of a fresh policy at `now` with no demand: what the host falls back on.
Decision local_decision(Duration now, const Observation& observation, const Ownership& ownership);

// What the host reports, shared with the probe thread.
struct ProbeReport {
    Ownership ownership;
    std::uint64_t wake_count = 0;
    bool busy = false;
    bool cache_rejected = false;  // sticky until the probe takes it
};

// What the probe publishes. Until the first cycle it holds no observation (observed is false and
// the observation is the one at time 0) and the decision computed at start.
struct ProbeSnapshot {
    bool observed = false;
    std::uint64_t wake_count = 0;
    Observation observation;
    Decision decision;
    bool operator==(const ProbeSnapshot&) const = default;
};

// Where the Linux readings come from; tests point these at a folder they write.
struct SystemPaths {
    std::filesystem::path proc = "/proc";
    std::filesystem::path cgroup = "/sys/fs/cgroup";  // the cgroup v2 hierarchy
};

// What Linux tells of memory: the machine's memory from /proc/meminfo, the tightest memory limit of
// the process's cgroup v2 and its ancestors, and the pressure both imply.
struct SystemMemory {
    std::optional<HostMemory> host;
    std::optional<HostConstraint> constraint;
    MemoryPressure pressure = MemoryPressure::Unknown;
    bool operator==(const SystemMemory&) const = default;
};
SystemMemory read_system_memory(const SystemPaths& paths);

// The result of one cycle.
struct Cycle {
    ProbeSnapshot snapshot;
    std::optional<HostConstraint> constraint;
    bool busy = false;
};

using ReportCell = korvel_base::PoisonMutex<ProbeReport>;
using SnapshotCell = korvel_base::PoisonMutex<ProbeSnapshot>;

// One cycle: takes the host's report (clearing cache_rejected), reads the system, hands the
// observation to the ledger's admission side when there is a ledger, decides and logs.
Cycle observe(const korvel_base::Clock& clock, korvel_base::Instant start, ReportCell& report, MemoryPolicy& policy,
              const std::optional<korvel_content::reservation::ResourceLedger>& ledger, const SystemPaths& paths);

// The shared, thread-safe function through which the probe asks the host to look again.
using WakeCallback = std::function<void()>;

struct ProbeOptions {
    std::shared_ptr<const korvel_base::Clock> clock = korvel_base::system_clock();
    std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner();
    SystemPaths paths;
};

// The host's handle on the probe. Dropping it stops the thread and waits for it.
class MemoryProbe {
public:
    MemoryProbe(MemoryProbe&&) noexcept;
    MemoryProbe& operator=(MemoryProbe&&) noexcept;
    ~MemoryProbe();

    // Stores what the host holds and whether it has unmet demand; asks for a cycle now when the
    // disk cache rejected work or demand has just appeared.
    void report(const Ownership& ownership, bool busy, bool cache_rejected);
    // Asks for a cycle now (the host has rebuilt its state for a new document).
    void wake();
    // The published observation and decision while they are at most 6 seconds old, else the local
    // decision for what the host reported last.
    ProbeSnapshot snapshot() const;
    // False when the thread could not be started: the snapshot then never changes.
    bool has_thread() const;

private:
    struct Shared;
    explicit MemoryProbe(std::unique_ptr<Shared> shared);
    friend MemoryProbe start(WakeCallback wake, std::optional<korvel_content::reservation::ResourceLedger> ledger,
                             ProbeOptions options);
    std::unique_ptr<Shared> shared_;
};

// Starts the probe thread. A thread that cannot be started is not a failure: the handle then has
// no thread and its snapshot falls back to the local decision after 6 seconds.
MemoryProbe start(WakeCallback wake, std::optional<korvel_content::reservation::ResourceLedger> ledger,
                  ProbeOptions options = {});

// The ownership the host reports to the probe on each pass: the ledger's retained and
// pending-release figures plus those of the tile renderer, each sum saturating, and a zero working
// pair.
Ownership host_ownership(const korvel_content::reservation::LedgerSnapshot& ledger, const Ownership& tiles);

// The record a log line shows for each value.
std::string describe(const Observation& observation);
std::string describe(const Ownership& ownership);
std::string describe(const std::optional<HostConstraint>& constraint);
std::string describe(const Decision& decision);

}  // namespace platform::memory_probe
