#pragma once
// The state-saving service: settings and recent-file changes are made on the frame thread and
// written on worker threads, so a slow disk never stalls a frame. Once per frame
// `service::step` takes what the application queued, coalesces it into at most one pending job
// per kind, starts "korvel-settings" or "korvel-history" when no thread of that kind runs,
// collects finished threads and reports every outcome back to the application.
//
// The service knows the application only through `ApplicationPort`, which the application core
// implements by executing its commands; the disk tile cache only through `DiskCacheLimits`.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/history/recents.hpp"
#include "korvel_app/persistence/state.hpp"
#include "korvel_app/persistence/window.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_base/channel.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_base/thread.hpp"

namespace korvel_app::application {
class Application;
}

namespace korvel_app::persistence {

namespace limits {
inline constexpr std::size_t history_operations = 256;
// How long shutdown waits for a save thread that is still running.
inline constexpr std::chrono::milliseconds shutdown_join = std::chrono::seconds(2);
}  // namespace limits

// What the application queued since the last step.
struct PendingSaves {
    std::vector<history::RecentOp> recent_ops;            // in the order they were made
    std::optional<korvel_app::settings::Settings> settings;  // the latest settings chosen
};

// The service's view of the application. Each call stands for one application command.
class ApplicationPort {
public:
    virtual ~ApplicationPort() = default;
    // The application itself, for the hooks that read more of it (none in tests of the service).
    virtual const application::Application* application() const { return nullptr; }
    // Takes the queued saves whole, leaving none behind.
    virtual PendingSaves take_pending_saves() = 0;
    // While set, no remembered file becomes the preview candidate.
    virtual bool preview_hold() const = 0;
    virtual void recent_files_loaded(history::RecentList list) = 0;                          // command 8
    virtual void settings_loaded(korvel_app::settings::Settings record) = 0;                 // command 9
    virtual void settings_persistence_outcome(std::optional<failure::Failure> outcome) = 0;  // command 12
    virtual void recent_files_load_failed(std::optional<failure::Failure> failure) = 0;     // command 13
    virtual void recent_files_save_outcome(std::optional<failure::Failure> outcome) = 0;    // command 14
};

// The disk tile cache's limits, shared with the cache's own users (internally synchronised).
class DiskCacheLimits {
public:
    virtual ~DiskCacheLimits() = default;
    virtual void set_limits(std::uint64_t byte_budget, bool enabled) = 0;
    // Makes the cache honour its current limits; a message when it cannot.
    virtual std::expected<void, std::string> apply_current_limits() = 0;
};

struct SettingsSaveJob {
    // settings.json, or the failure the job answers with without writing.
    std::variant<std::filesystem::path, failure::Failure> target;
    std::shared_ptr<DiskCacheLimits> disk_cache;
    korvel_app::settings::Settings next;
    korvel_app::settings::Settings base;  // what settings.json is expected to hold before this job
};

struct HistoryJob {
    std::filesystem::path path;
    std::vector<history::RecentOp> operations;  // at most 256, in order
};

using SaveOutcome = std::expected<void, failure::Failure>;

struct PersistenceService;

// The parts of the platform the service reaches through, replaceable by tests.
struct ServiceHooks {
    std::shared_ptr<korvel_base::Spawner> spawner = korvel_base::system_spawner();
    std::shared_ptr<const korvel_base::Clock> clock = korvel_base::system_clock();
    // The bodies of "korvel-settings" and "korvel-history".
    std::function<SaveOutcome(const SettingsSaveJob&)> write_settings;
    std::function<SaveOutcome(const HistoryJob&)> write_history;
    // The tile cache folder, when the state folder is known.
    std::function<std::optional<std::filesystem::path>()> cache_folder;
    // The home page's preview maker; it may take the preview candidate.
    std::function<void(PersistenceService&, ApplicationPort&, std::optional<std::filesystem::path>)>
        start_recent_preview;
};

struct PersistenceService {
    struct RunningSettings {
        korvel_base::JoinHandle<SaveOutcome> thread;
        korvel_base::Receiver<bool> done;
        korvel_app::settings::Settings base;
        korvel_app::settings::Settings next;
    };
    struct RunningHistory {
        korvel_base::JoinHandle<SaveOutcome> thread;
        korvel_base::Receiver<bool> done;
        std::vector<history::RecentOp> operations;
    };

    PersistenceService(std::expected<std::filesystem::path, std::string> recents_target,
                       std::expected<std::filesystem::path, std::string> settings_target,
                       std::shared_ptr<DiskCacheLimits> disk_cache = nullptr, ServiceHooks hooks = {});

    std::expected<std::filesystem::path, std::string> recents_target;
    std::expected<std::filesystem::path, std::string> settings_target;
    std::optional<failure::Failure> recents_load_failure;
    std::optional<failure::Failure> settings_load_failure;
    korvel_app::settings::Settings expected_settings;
    std::optional<SettingsSaveJob> pending_settings;
    std::optional<RunningSettings> settings_thread;
    std::optional<HistoryJob> pending_history;
    std::optional<RunningHistory> history_thread;
    std::optional<history::RecentReference> preview_candidate;
    std::shared_ptr<DiskCacheLimits> disk_cache;
    ServiceHooks hooks;

    // A settings record whose save failed with no job behind it: written by the next job anyway
    // (its base is rolled back), and at shutdown when no further change came.
    std::optional<korvel_app::settings::Settings> unsaved_settings;
    // Operations of a failed history batch, written ahead of the next batch.
    std::vector<history::RecentOp> unsaved_history;
};

namespace settings {
// Reads settings.json once at start and hands the record (or the failure) to the application.
void load(PersistenceService& service, ApplicationPort& application);
// The body of "korvel-settings".
SaveOutcome save_job(const SettingsSaveJob& job);
}  // namespace settings

namespace recents {
// Reads recents.json once at start and hands the list (or the failure) to the application.
void load(PersistenceService& service, ApplicationPort& application);
}  // namespace recents

namespace service {
// One frame's step; never waits for a running thread.
void step(PersistenceService& service, ApplicationPort& application);
// The last step of a run: a step, then a wait of at most two seconds for running save threads,
// then any job still pending written on the calling thread. Every failure left at the end is
// reported to the application and printed on `err` as one line.
void shutdown(PersistenceService& service, ApplicationPort& application, std::ostream& err);
}  // namespace service

namespace window {
// The host's teardown: the service's shutdown, then the window record saved; a failure printed on
// `err` as "Window state could not be saved: " and the failure's text.
void save_or_warn(PersistenceService* service, ApplicationPort* application, WindowPersistence* record,
                  std::ostream& err, korvel_base::Spawner& spawner = *korvel_base::system_spawner());
}  // namespace window

}  // namespace korvel_app::persistence
