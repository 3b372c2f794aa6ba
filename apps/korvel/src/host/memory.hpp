#pragma once
// The memory allowances the host applies each frame: the memory probe's decision while it is
// fresh, else the local one the probe computes, and without a probe the built-in defaults of
// 192 MiB host and 64 MiB device memory.

#include <array>
#include <cstdint>
#include <optional>

#include "korvel_base/clock.hpp"
#include "platform/memory_probe.hpp"

namespace host {

struct MemoryObservation {
    std::uint64_t host_bytes = platform::memory_probe::limits::conservative_cpu;
    std::uint64_t device_bytes = platform::memory_probe::limits::conservative_gpu;
    std::uint8_t flags = 0;
    korvel_base::Instant made;
    bool operator==(const MemoryObservation&) const = default;
};

// What the host holds, for the information view and agents: whether the preparation budget
// could be read and, when it could, six byte counts: host total, device total, the sheet images'
// host and device bytes, and the two further categories (host, device).
struct MemoryUsage {
    bool budget_read = false;
    std::array<std::uint64_t, 6> counts{};
    bool operator==(const MemoryUsage&) const = default;
};

// The report's inputs: the budget's six counts (host a, device c, sheet images b and e, further
// categories d and f), the bytes of the prepared sheet images the application holds (u host, v
// device), and the tile memory's three host and three device counts.
struct UsageInputs {
    std::optional<std::array<std::uint64_t, 6>> budget;  // a, c, b, e, d, f; none when unreadable
    std::uint64_t prepared_host = 0, prepared_device = 0;
    std::array<std::uint64_t, 3> tile_host{}, tile_device{};
};

namespace services {

// Additions stay at 2^64 - 1 and subtractions at 0.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b);

// host (a - u) + h1 + h2 + h3; device (c - v) + d1 + d2 + d3; b - u; e - v; d + h1; f + d1.
MemoryUsage usage_report(const UsageInputs& inputs);

// The memory budget the probe has decided, once it has observed the system: its two allowances
// and its policy state; none while no budget is known (no probe thread, or none of its cycles
// has run yet).
struct MemoryBudget {
    std::uint64_t host_bytes = 0;
    std::uint64_t device_bytes = 0;
    platform::memory_probe::MemoryPolicyState state = platform::memory_probe::MemoryPolicyState::Conservative;
    bool operator==(const MemoryBudget&) const = default;
};
std::optional<MemoryBudget> memory_budget(const std::optional<platform::memory_probe::MemoryProbe>& probe);

// The observation to apply at `now`: the probe's snapshot (which falls back to the local
// decision once its last observation is more than 6 seconds old), or the defaults without one.
MemoryObservation latest_observation(const std::optional<platform::memory_probe::MemoryProbe>& probe,
                                     korvel_base::Instant now);

}  // namespace services

}  // namespace host
