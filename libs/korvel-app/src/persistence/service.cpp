/*
 * Saves settings and recent files in the background, with at most one writer thread and one
 * waiting job for each. A step takes the application's pending changes, folds them into the
 * waiting job, collects a finished thread and starts the waiting job once its slot is free. Failed
 * work stays in play: a failed settings job hands its base record to whatever follows, and failed
 * history operations go back ahead of newer ones when they fit. The loads belong before the first
 * step, because they set the base for settings merges and record the failures that block later
 * writes. Shutdown takes a last step, waits up to a deadline and writes what is left on the
 * calling thread.
 */
#include "korvel_app/persistence/service.hpp"

#include <exception>
#include <ostream>

#include "korvel_app/settings/storage.hpp"
#include "korvel_base/result.hpp"

namespace korvel_app::persistence {

using failure::Failure;
using failure::UserFailure;
using korvel_base::fail;
using Record = korvel_app::settings::Settings;

namespace {

constexpr std::string_view settings_thread_name = "korvel-settings";
constexpr std::string_view history_thread_name = "korvel-history";

Failure folder_unavailable(const std::string& text) { return Failure::with_detail(UserFailure::StateUnreadable, text); }

// Converts an outcome to what the application port takes, where an empty optional means the save
// succeeded.
std::optional<Failure> failure_of(const SaveOutcome& outcome) {
    if (outcome) return std::nullopt;
    return outcome.error();
}

// Tells a waiting shutdown that the body is done, however it ends.
struct DoneSignal {
    korvel_base::Sender<bool> sender;
    // A failed send is ignored: the channel carries this one value, and if the receiver has gone
    // nobody is waiting for it.
    ~DoneSignal() { (void)sender.try_send(true); }
};

// What a launched writer leaves with its owner: the handle to join for the outcome, and the
// receiver that lets a shutdown wait with a deadline.
template <class Job>
struct Started {
    korvel_base::JoinHandle<SaveOutcome> thread;
    korvel_base::Receiver<bool> done;
};

// On a spawn error the writer has not run, but the job has already been moved from, so callers
// must copy whatever they need for a rollback before calling.
template <class Job>
korvel_base::IoResult<Started<Job>> start(PersistenceService& service, std::string_view name,
                                          std::function<SaveOutcome(const Job&)> writer, Job job) {
    auto [tx, rx] = korvel_base::Channel<bool>::one_slot();
    auto thread = korvel_base::spawn(*service.hooks.spawner, std::string(name),
                                     [writer = std::move(writer), job = std::move(job), tx = std::move(tx)]() mutable {
                                         // Constructed before the writer is called, so its
                                         // destructor sends after the result is ready, whether the
                                         // writer returns or throws. Little is left for the thread
                                         // to do by then, which keeps the join after a received
                                         // signal short.
                                         DoneSignal signal{std::move(tx)};
                                         return writer(job);
                                     });
    if (!thread) return std::unexpected(std::move(thread).error());
    return Started<Job>{std::move(*thread), std::move(rx)};
}

// The outcome of a finished thread; one that ended by an unexpected fault is viewer.failed.
SaveOutcome collect(korvel_base::JoinHandle<SaveOutcome>& thread) {
    // Joining blocks, so callers come here only after is_finished or after wait_for has reported
    // the thread as ended.
    auto joined = thread.join();
    if (!joined) return fail(Failure(UserFailure::ViewerFailed));
    return std::move(*joined);
}

// Runs a writer on the calling thread, as a save thread would.
template <class Job>
SaveOutcome run_here(const std::function<SaveOutcome(const Job&)>& writer, const Job& job) {
    try {
        return writer(job);
    } catch (...) {
        // The same failure that collect gives for a thread that ended by a fault, so callers treat
        // both ways of running alike.
        return fail(Failure(UserFailure::ViewerFailed));
    }
}

// ---- Settings ----

void queue_settings(PersistenceService& s, const Record& next) {
    // The new limits are set right away on the calling thread; applying them is left to save_job.
    if (s.disk_cache) s.disk_cache->set_limits(next.disk_cache_bytes(), next.disk_cache_enabled);
    SettingsSaveJob job;
    // A target that cannot be written still yields a job: save_job then skips the file, applies
    // the cache limits and returns the stored failure as its outcome.
    if (!s.settings_target) {
        job.target = folder_unavailable(s.settings_target.error());
    } else if (s.settings_load_failure) {
        job.target = *s.settings_load_failure;  // a file that could not be read is never written
    } else {
        job.target = *s.settings_target;
    }
    job.disk_cache = s.disk_cache;
    job.next = next;
    // Has to come before expected_settings is overwritten; otherwise base and next would be equal
    // and the merge would find nothing to write.
    job.base = s.pending_settings ? s.pending_settings->base : s.expected_settings;
    s.expected_settings = next;
    s.unsaved_settings.reset();  // the new record supersedes it, and the base carries its changes
    s.pending_settings = std::move(job);
}

// A failed job's changes go into the next job: its base becomes the base of what follows.
void roll_back_settings(PersistenceService& s, const Record& base, const Record& next) {
    if (s.pending_settings) {
        s.pending_settings->base = base;
    } else {
        s.expected_settings = base;
        // Kept for shutdown only when a later write could succeed at all.
        if (s.settings_target && !s.settings_load_failure) s.unsaved_settings = next;
    }
}

// Needs a running thread. The base and next records kept beside its handle are what the rollback
// works from, since the job itself went to the thread.
SaveOutcome finish_settings(PersistenceService& s) {
    PersistenceService::RunningSettings running = std::move(*s.settings_thread);
    s.settings_thread.reset();
    SaveOutcome outcome = collect(running.thread);
    // Must happen before start_settings takes the waiting job; once that job has left, its base
    // can no longer be widened to cover this failure.
    if (!outcome) roll_back_settings(s, running.base, running.next);
    return outcome;
}

// Needs a waiting job. Returns nothing when the thread was started, and the failure when it was
// not.
std::optional<SaveOutcome> start_settings(PersistenceService& s) {
    SettingsSaveJob job = std::move(*s.pending_settings);
    s.pending_settings.reset();
    // Copied before the job is moved away, because a rollback may need them here at once or later
    // when the thread is collected.
    const Record base = job.base;
    const Record next = job.next;
    auto started = start<SettingsSaveJob>(s, settings_thread_name, s.hooks.write_settings, std::move(job));
    if (!started) {
        // The waiting slot is already empty, so this sets expected_settings back and, if the file
        // can be written, keeps next as unsaved. No step retries it alone; it goes out with the
        // next queued record or at shutdown.
        roll_back_settings(s, base, next);
        return SaveOutcome(fail(Failure::with_detail(UserFailure::ViewerFailed, started.error().message)));
    }
    s.settings_thread = PersistenceService::RunningSettings{std::move(started->thread), std::move(started->done), base, next};
    return std::nullopt;
}

void drive_settings(PersistenceService& s, ApplicationPort& app) {
    std::optional<SaveOutcome> outcome;
    if (s.settings_thread) {
        // A waiting job stays where it is in the meantime and keeps absorbing newer records.
        if (!s.settings_thread->thread.is_finished()) return;
        outcome = finish_settings(s);
    }
    if (s.pending_settings) {
        // A refused start replaces the outcome of the thread just collected, so the port hears at
        // most one result from a call.
        if (auto refused = start_settings(s)) outcome = std::move(refused);
    }
    if (outcome) app.settings_persistence_outcome(failure_of(*outcome));
}

// ---- History ----

void put_back_history(PersistenceService& s, std::vector<history::RecentOp> failed) {
    if (s.pending_history) {
        auto& pending = s.pending_history->operations;
        if (failed.size() + pending.size() > limits::history_operations) return;
        pending.insert(pending.begin(), std::make_move_iterator(failed.begin()), std::make_move_iterator(failed.end()));
    } else {
        // These are picked up by the next queue_history or by shutdown; a step without new
        // operations leaves them alone.
        s.unsaved_history = std::move(failed);
    }
}

// Takes a batch whole or reports one failure and drops it; a batch is not split.
void queue_history(PersistenceService& s, ApplicationPort& app, std::vector<history::RecentOp> ops) {
    // Done ahead of the checks below, so a file becomes the preview candidate even when the
    // history cannot be saved. With several Remember operations in a batch, the last one wins.
    if (!app.preview_hold()) {
        for (const auto& op : ops)
            if (const auto* r = std::get_if<history::Remember>(&op)) s.preview_candidate = r->reference;
    }
    if (!s.recents_target) {
        app.recent_files_save_outcome(folder_unavailable(s.recents_target.error()));
        return;
    }
    if (s.recents_load_failure) {
        app.recent_files_save_outcome(*s.recents_load_failure);
        return;
    }
    // Either branch falls through to the busy report at the end when the operations do not fit.
    if (s.pending_history) {
        auto& pending = s.pending_history->operations;
        if (pending.size() + ops.size() <= limits::history_operations) {
            pending.insert(pending.end(), std::make_move_iterator(ops.begin()), std::make_move_iterator(ops.end()));
            return;
        }
    } else if (ops.size() <= limits::history_operations) {
        // Operations of a failed batch go first when they fit; they never crowd out new ones.
        std::vector<history::RecentOp> batch;
        // Under a limit of 10, 4 unsaved and 6 new operations go out together, but with 7 new ones
        // the 4 are given up.
        if (s.unsaved_history.size() + ops.size() <= limits::history_operations) batch = std::move(s.unsaved_history);
        // Drops operations that did not fit, and brings the list to a known empty state after a
        // move.
        s.unsaved_history.clear();
        batch.insert(batch.end(), std::make_move_iterator(ops.begin()), std::make_move_iterator(ops.end()));
        s.pending_history = HistoryJob{*s.recents_target, std::move(batch)};
        return;
    }
    app.recent_files_save_outcome(Failure::with_detail(UserFailure::StateWrite, "history writer busy"));
}

SaveOutcome finish_history(PersistenceService& s) {
    PersistenceService::RunningHistory running = std::move(*s.history_thread);
    s.history_thread.reset();
    SaveOutcome outcome = collect(running.thread);
    // Put back before the caller starts the next job, so the failed operations run ahead of those
    // queued after them.
    if (!outcome) put_back_history(s, std::move(running.operations));
    return outcome;
}

std::optional<SaveOutcome> start_history(PersistenceService& s) {
    HistoryJob job = std::move(*s.pending_history);
    s.pending_history.reset();
    // The thread gets the job itself, so this copy is what put_back_history receives if the start
    // or the write fails.
    std::vector<history::RecentOp> operations = job.operations;
    auto started = start<HistoryJob>(s, history_thread_name, s.hooks.write_history, std::move(job));
    if (!started) {
        put_back_history(s, std::move(operations));
        return SaveOutcome(fail(Failure::with_detail(UserFailure::ViewerFailed, started.error().message)));
    }
    s.history_thread =
        PersistenceService::RunningHistory{std::move(started->thread), std::move(started->done), std::move(operations)};
    return std::nullopt;
}

// Works like drive_settings but on its own slot, so a slow settings write does not hold up the
// history and the other way round.
void drive_history(PersistenceService& s, ApplicationPort& app) {
    std::optional<SaveOutcome> outcome;
    if (s.history_thread) {
        if (!s.history_thread->thread.is_finished()) return;
        outcome = finish_history(s);
    }
    if (s.pending_history) {
        if (auto refused = start_history(s)) outcome = std::move(refused);
    }
    if (outcome) app.recent_files_save_outcome(failure_of(*outcome));
}

// Runs on each step, with or without a new candidate. A missing cache_folder hook, or one that
// yields no folder, still leads to the call, just with an empty folder.
void preview(PersistenceService& s, ApplicationPort& app) {
    if (!s.hooks.start_recent_preview) return;
    std::optional<std::filesystem::path> folder;
    if (s.hooks.cache_folder) {
        if (auto cache = s.hooks.cache_folder()) folder = *cache / "home-p1";
    }
    s.hooks.start_recent_preview(s, app, std::move(folder));
}

// Waits for a running thread until `deadline`; true when it has ended.
template <class Running>
bool wait_for(std::optional<Running>& running, korvel_base::Instant deadline, const korvel_base::Clock& clock) {
    // No thread counts as ended, which lets the flush go on to write a waiting job.
    if (!running) return true;
    auto got = running->done.recv_until(deadline, clock);
    // A receive error other than a timeout also counts as ended, because waiting longer would
    // bring no signal.
    return got || got.error() != korvel_base::RecvError::TimedOut;
}

void warn(std::ostream& err, std::string_view what, const Failure& failure) {
    err << what << " could not be saved: " << failure.fmt() << '\n';
}

// When the thread is not idle, this only reports: nothing is joined, which could block without
// limit, and the waiting job is not written.
void flush_settings(PersistenceService& s, ApplicationPort& app, std::ostream& err, bool idle) {
    if (!idle) {
        const auto still = Failure::with_detail(UserFailure::StateWrite, "settings writer still running");
        warn(err, "Settings", still);
        app.settings_persistence_outcome(still);
        return;
    }
    std::optional<SaveOutcome> outcome;
    // Collected first, because a failure here moves its changes into the waiting job or into
    // unsaved_settings, and the lines below then try them once more.
    if (s.settings_thread) outcome = finish_settings(s);
    // The argument refers into unsaved_settings, which queue_settings resets, so that function
    // must finish reading the record before the reset.
    if (!s.pending_settings && s.unsaved_settings) queue_settings(s, *s.unsaved_settings);
    if (s.pending_settings) {
        SettingsSaveJob job = std::move(*s.pending_settings);
        s.pending_settings.reset();
        // Replaces the thread's outcome: if its failed changes go through on this second try, the
        // port is told of a success.
        outcome = run_here(s.hooks.write_settings, job);
        if (!*outcome) roll_back_settings(s, job.base, job.next);
    }
    if (!outcome) return;
    if (!*outcome) warn(err, "Settings", outcome->error());
    app.settings_persistence_outcome(failure_of(*outcome));
}

void flush_history(PersistenceService& s, ApplicationPort& app, std::ostream& err, bool idle) {
    if (!idle) {
        const auto still = Failure::with_detail(UserFailure::StateWrite, "history writer still running");
        warn(err, "Recent files", still);
        app.recent_files_save_outcome(still);
        return;
    }
    std::optional<SaveOutcome> outcome;
    if (s.history_thread) outcome = finish_history(s);
    // Gives the operations of a failed batch one more try, including those that finish_history has
    // put back just above.
    if (!s.pending_history && !s.unsaved_history.empty() && s.recents_target)
        s.pending_history = HistoryJob{*s.recents_target, std::move(s.unsaved_history)};
    s.unsaved_history.clear();
    if (s.pending_history) {
        HistoryJob job = std::move(*s.pending_history);
        s.pending_history.reset();
        outcome = run_here(s.hooks.write_history, job);
        if (!*outcome) put_back_history(s, std::move(job.operations));
    }
    if (!outcome) return;
    if (!*outcome) warn(err, "Recent files", outcome->error());
    app.recent_files_save_outcome(failure_of(*outcome));
}

}  // namespace

// Fills in the real spawner, clock and writers for hooks left empty, so that a caller can replace
// just the ones it needs. The preview and cache folder hooks may stay empty; preview checks for
// them.
PersistenceService::PersistenceService(std::expected<std::filesystem::path, std::string> recents,
                                       std::expected<std::filesystem::path, std::string> settings_path,
                                       std::shared_ptr<DiskCacheLimits> cache, ServiceHooks service_hooks)
    : recents_target(std::move(recents)), settings_target(std::move(settings_path)), disk_cache(std::move(cache)),
      hooks(std::move(service_hooks)) {
    if (!hooks.spawner) hooks.spawner = korvel_base::system_spawner();
    if (!hooks.clock) hooks.clock = korvel_base::system_clock();
    if (!hooks.write_settings) hooks.write_settings = settings::save_job;
    if (!hooks.write_history)
        hooks.write_history = [](const HistoryJob& job) {
            return write_recents(job.path, StateStore::Recents, job.operations);
        };
}

namespace settings {

void load(PersistenceService& s, ApplicationPort& app) {
    // Wrapped in a lambda so that TRY can leave early with a failure that is still recorded and
    // reported below.
    auto record = [&]() -> std::expected<Record, Failure> {
        if (!s.settings_target) return fail(folder_unavailable(s.settings_target.error()));
        const json::Value document = TRY(state_value_convert(read_state_file(*s.settings_target, StateStore::Settings)));
        auto decoded = korvel_app::settings::storage::read_settings(document_text(document));
        if (!decoded) return fail(Failure::with_detail(UserFailure::StateUnreadable, decoded.error()));
        return *decoded;
    }();
    if (record) {
        // Becomes the base of the first queued job, so the first save writes only what differs
        // from the loaded record. A file that does not exist also ends up here, with the defaults.
        s.expected_settings = *record;
        app.settings_loaded(*record);
        return;
    }
    // From here on queue_settings gives its jobs this failure as their target, which keeps the
    // unreadable file as it is.
    s.settings_load_failure = record.error();
    app.settings_persistence_outcome(record.error());
}

// The file and the cache limits are handled independently, so a refused or failed write does not
// keep the limits from being applied.
SaveOutcome save_job(const SettingsSaveJob& job) {
    SaveOutcome written;
    if (const auto* refused = std::get_if<Failure>(&job.target)) {
        written = fail(*refused);
    } else {
        written = write_settings(std::get<std::filesystem::path>(job.target), StateStore::Settings, job.next, job.base);
    }
    std::optional<Failure> cache_failure;
    if (job.disk_cache) {
        if (auto applied = job.disk_cache->apply_current_limits(); !applied)
            cache_failure = Failure::with_detail(UserFailure::CacheUnavailable, applied.error());
    }
    // The write failure takes precedence when both went wrong. A cache failure alone also makes
    // the outcome a failure, so the caller rolls back and the same changes are merged again with a
    // later job.
    if (!written) return written;
    if (cache_failure) return fail(std::move(*cache_failure));
    return {};
}

}  // namespace settings

namespace recents {

void load(PersistenceService& s, ApplicationPort& app) {
    auto list = [&]() -> std::expected<history::RecentList, Failure> {
        if (!s.recents_target) return fail(folder_unavailable(s.recents_target.error()));
        const json::Value document = TRY(state_value_convert(read_state_file(*s.recents_target, StateStore::Recents)));
        auto decoded = history::read_recents(document_text(document));
        if (!decoded) return fail(Failure::with_detail(UserFailure::StateUnreadable, decoded.error()));
        return std::move(*decoded);
    }();
    if (list) {
        app.recent_files_loaded(std::move(*list));
        return;
    }
    // Makes queue_history answer later batches with this failure, so a list that could not be read
    // is not replaced by a shorter one.
    s.recents_load_failure = list.error();
    app.recent_files_load_failed(list.error());
}

}  // namespace recents

namespace service {

// Must be called repeatedly, since a finished thread is noticed only here or at shutdown. Queuing
// comes first so that new changes can join the waiting job before it leaves and preview sees the
// latest candidate.
void step(PersistenceService& s, ApplicationPort& app) {
    PendingSaves pending = app.take_pending_saves();
    if (pending.settings) queue_settings(s, *pending.settings);
    if (!pending.recent_ops.empty()) queue_history(s, app, std::move(pending.recent_ops));
    preview(s, app);
    drive_settings(s, app);
    drive_history(s, app);
}

void shutdown(PersistenceService& s, ApplicationPort& app, std::ostream& err) {
    // Picks up the last changes and may start threads for them, which the wait below then covers.
    step(s, app);

    // A thread that is still writing is given a short while; one that outlives it keeps running
    // on its own, and nothing more of its kind is written beside it, so no older change can land
    // on top of a newer one.
    const korvel_base::Instant deadline = s.hooks.clock->now() + limits::shutdown_join;
    const bool settings_idle = wait_for(s.settings_thread, deadline, *s.hooks.clock);
    const bool history_idle = wait_for(s.history_thread, deadline, *s.hooks.clock);
    flush_settings(s, app, err, settings_idle);
    flush_history(s, app, err, history_idle);
}

}  // namespace service

namespace window {

// Without an application nothing is saved, the window record included. The service and the record
// may each be null on their own, and a window failure goes only to the stream.
void save_or_warn(PersistenceService* service, ApplicationPort* application, WindowPersistence* record,
                  std::ostream& err, korvel_base::Spawner& spawner) {
    if (!application) return;
    if (service) service::shutdown(*service, *application, err);
    if (!record) return;
    if (auto saved = save(*record, spawner); !saved)
        err << "Window state could not be saved: " << saved.error().fmt() << '\n';
}

}  // namespace window

}  // namespace korvel_app::persistence
