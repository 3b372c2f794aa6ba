#pragma once
// Drawing-cache maintenance: measuring the disk tile cache, or clearing its generated tiles and
// then measuring it, on the short-lived thread "drawing-cache-maintenance". The host starts one
// run at a time and reads its one report on a later frame.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvel_base/channel.hpp"
#include "korvel_base/thread.hpp"
#include "platform/disk_cache.hpp"

namespace runtime::launch {

namespace texts {
inline constexpr std::string_view storage_unavailable = "Generated drawing-cache storage is unavailable";
inline constexpr std::string_view cannot_start = "Could not start cache maintenance: ";
inline constexpr std::string_view stopped = "Cache maintenance stopped before completion";
}  // namespace texts

inline constexpr std::string_view maintenance_thread_name = "drawing-cache-maintenance";

// What a run reports; the host's state holds the same fields and a report replaces them whole.
struct MaintenanceReport {
    std::optional<std::uint64_t> outcome;  // the bytes in use, when measuring succeeded
    std::string location;                  // the cache folder as shown
    std::optional<std::string> failure;
    bool running = false;
    bool clearing = false;  // the run clears generated tiles too
    bool cleared = false;   // clearing was asked for and both steps succeeded
    bool operator==(const MaintenanceReport&) const = default;
};

struct CacheMaintenance {
    MaintenanceReport state;
    std::optional<korvel_base::Receiver<MaintenanceReport>> receiver;  // while a run goes on
};

using WakeHook = std::shared_ptr<const std::function<void()>>;

// The thread's work: clearing when asked, then one measuring pass, as one report.
MaintenanceReport run_maintenance(platform::disk_cache::DiskCache& cache, bool clear);

// Starts a run unless one is going; without a cache only records why there is none.
void start_cache_maintenance(CacheMaintenance& maintenance, bool clear,
                             std::shared_ptr<platform::disk_cache::DiskCache> disk_cache, WakeHook wake,
                             korvel_base::Spawner& spawner = *korvel_base::system_spawner());
// Takes the run's report when it has come, without waiting.
void poll_cache_maintenance(CacheMaintenance& maintenance);

}  // namespace runtime::launch
