#pragma once
// The memory allowances the host applies each frame: the memory probe's decision while it is
// fresh, else the local one the probe computes, and without a probe the built-in defaults of
// 192 MiB host and 64 MiB device memory.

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

namespace services {

// The observation to apply at `now`: the probe's snapshot (which falls back to the local
// decision once its last observation is more than 6 seconds old), or the defaults without one.
MemoryObservation latest_observation(const std::optional<platform::memory_probe::MemoryProbe>& probe,
                                     korvel_base::Instant now);

}  // namespace services

}  // namespace host
