/*
 * Runs cache maintenance on a detached thread and brings its result back to the host through a
 * one-slot channel. start_cache_maintenance marks the state as running and keeps the receiver, the
 * thread sends what run_maintenance returns, and poll_cache_maintenance swaps that report into the
 * state. The stored receiver is what marks a run as going on, so the host has to keep polling
 * before another can start.
 */
#include "runtime/launch/cache_maintenance.hpp"

namespace runtime::launch {

MaintenanceReport run_maintenance(platform::disk_cache::DiskCache& cache, bool clear) {
    std::optional<std::string> clear_failure;
    if (clear) {
        // A failed clear is remembered rather than returned, so the measuring pass below still
        // runs and the report can carry both a size and a failure.
        if (auto cleared = platform::disk_cache::clear(cache); !cleared) clear_failure = std::move(cleared).error();
    }
    auto measured = platform::disk_cache::maintain(cache);
    MaintenanceReport report;
    report.location = cache.display_text();
    if (measured) report.outcome = *measured;
    // The clearing failure takes precedence; a measuring failure is reported when clearing
    // succeeded or was not asked for.
    if (clear_failure)
        report.failure = std::move(clear_failure);
    else if (!measured)
        report.failure = std::move(measured).error();
    report.cleared = clear && !report.failure;
    return report;
}

void start_cache_maintenance(CacheMaintenance& maintenance, bool clear,
                             std::shared_ptr<platform::disk_cache::DiskCache> disk_cache, WakeHook wake,
                             korvel_base::Spawner& spawner) {
    // A call during a run changes nothing: its `clear` choice is dropped, not queued.
    if (maintenance.receiver) return;
    MaintenanceReport& state = maintenance.state;
    if (!disk_cache) {
        state.failure = std::string(texts::storage_unavailable);
        return;
    }
    auto [sender, receiver] = korvel_base::Channel<MaintenanceReport>::one_slot();
    // The outcome is left alone, so the size last measured stays in the state until the new report
    // replaces it.
    state.location = disk_cache->display_text();
    state.running = true;
    state.clearing = clear;
    state.cleared = false;
    state.failure.reset();
    auto thread = korvel_base::spawn(
        spawner, std::string(maintenance_thread_name),
        [clear, cache = std::move(disk_cache), sender = std::move(sender), wake = std::move(wake)]() mutable {
            (void)sender.send(run_maintenance(*cache, clear));
            // Waking comes after sending, so the frame it causes can find the report.
            if (wake && *wake) (*wake)();
        });
    // The receiver has not been stored yet, so a later call may try again.
    if (!thread) {
        state.running = false;
        state.failure = std::string(texts::cannot_start) + thread.error().text();
        return;
    }
    // The run is not joined: it owns what it uses and ends after its report.
    thread->detach();
    maintenance.receiver = std::move(receiver);
}

void poll_cache_maintenance(CacheMaintenance& maintenance) {
    if (!maintenance.receiver) return;
    auto report = maintenance.receiver->try_recv();
    if (report) {
        // The report's running and clearing flags keep their default false, so this assignment
        // also ends the running state.
        maintenance.state = std::move(*report);
        maintenance.receiver.reset();
    } else if (report.error() == korvel_base::RecvError::Disconnected) {
        // The sender is gone without a report. An empty channel matches neither branch and leaves
        // the run going.
        maintenance.receiver.reset();
        maintenance.state.running = false;
        maintenance.state.clearing = false;
        maintenance.state.cleared = false;
        maintenance.state.failure = std::string(texts::stopped);
    }
}

}  // namespace runtime::launch
