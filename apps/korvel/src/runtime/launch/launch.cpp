/*
 * Carries the command line's document from its path to one settled outcome, and answers agents
 * about operations and fingerprints. start opens the path through open, whose job runs
 * open_catalog later, and records the load generation and the time; report then compares these
 * with the reader's state on later calls until the load settles or is replaced. The fingerprint
 * functions work by repeated asking too: the first call starts a worker, and later calls collect
 * its answer. Results are cached by document revision, so opening another document makes them
 * stale.
 */
#include "runtime/launch/launch.hpp"

#include <utility>

#include "control/control.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/status.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_base/hex.hpp"
#include "korvel_base/utf8.hpp"
#include "platform/disk_cache.hpp"
#include "runtime/catalog.hpp"

namespace runtime::launch {

namespace {

namespace json = korvel_base::json;
namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;
using korvel_app::reader::ContentKind;

json::Value error_event(std::string_view detail) {
    json::Object event;
    event.insert_or_assign("event", "error");
    event.insert_or_assign("detail", std::string(detail));
    return event;
}

// The last four keys start as null, so every ready event has the same keys whatever its kind.
// settled_event overwrites those that apply: a sheet fills in the occurrence, a model all four.
json::Object ready_event(std::string_view kind, std::uint64_t elapsed) {
    json::Object event;
    event.insert_or_assign("event", "ready");
    event.insert_or_assign("kind", std::string(kind));
    event.insert_or_assign("elapsed_ms", elapsed);
    event.insert_or_assign("occurrence", json::Value());
    event.insert_or_assign("materials", json::Value());
    event.insert_or_assign("textures", json::Value());
    event.insert_or_assign("diagnostics", json::Value());
    return event;
}

// The settled outcome of the opening, steps 5 to 9 of the report.
json::Value settled_event(const Application& app, std::uint64_t elapsed) {
    // The order of the checks decides the outcome: the home page first, then shown content, then a
    // failure, and last a bare catalog.
    const auto& reading = app.reading();
    if (app.home_shown) {
        json::Object event;
        event.insert_or_assign("event", "error");
        // Not every status needs to have a key; one without gives a null reason, and the written
        // detail still explains it.
        const auto key = korvel_app::application::status::text_of(reading.status);
        event.insert_or_assign("reason", key ? json::Value(std::string(*key)) : json::Value());
        std::string detail;
        korvel_app::application::status::write_status(reading.status, detail);
        event.insert_or_assign("detail", std::move(detail));
        return event;
    }
    // Both conditions are needed, since a resident model can be there without being the content
    // shown.
    if (app.model_shown && reading.resident_model) {
        const auto& model = *reading.resident_model;
        json::Object event = ready_event("model", elapsed);
        event.insert_or_assign("occurrence", model.identity);
        event.insert_or_assign("materials", model.material_count);
        event.insert_or_assign("textures", model.texture_count);
        json::Array diagnostics;
        for (const auto& text : model.diagnostics) diagnostics.emplace_back(text);
        event.insert_or_assign("diagnostics", std::move(diagnostics));
        return event;
    }
    if (reading.sheet_content && reading.content_kind == ContentKind::Sheet) {
        json::Object event = ready_event("sheet", elapsed);
        event.insert_or_assign("occurrence", reading.content_index);
        return event;
    }
    // Reached when neither a model nor a sheet is shown, so a failure recorded beside visible
    // content still counts as ready. catalog_open tells a failed page or model in an open catalog
    // from a reader with no content kind at all.
    if (reading.last_failure) {
        json::Object event;
        event.insert_or_assign("event", "error");
        event.insert_or_assign("stage", "content");
        event.insert_or_assign("catalog_open", reading.content_kind != ContentKind::None);
        event.insert_or_assign("reason", std::string(korvel_app::failure::key(*reading.last_failure)));
        event.insert_or_assign("detail", reading.last_failure->fmt());
        return event;
    }
    // No content and no failure: the catalog itself is the result, and its four detail keys stay
    // null.
    return ready_event("catalog", elapsed);
}

}  // namespace

void open(Application& app, const std::string& native, DiskCacheHandle disk_cache,
          const std::optional<cli::Occurrence>& selection) {
    // The lossy text is for display; the job gets the native bytes, because a path with replaced
    // bytes would no longer name the file.
    std::string shown = display_text(native);
    auto opened = open_job(native, std::move(disk_cache));
    if (selection) {
        const auto kind = selection->kind == cli::OccurrenceKind::Model ? ContentKind::Model : ContentKind::Sheet;
        app.execute(commands::OpenDocumentAt{std::move(opened.job), std::move(shown), {kind, selection->index}});
    } else {
        app.execute(commands::OpenDocument{std::move(opened.job), std::move(shown)});
    }
    // The job sends its reference later from the loading thread, so the receiver is handed over
    // here and read when the open has finished.
    korvel_app::application::history_record::record(app, std::move(opened.completion));
}

LaunchState LaunchState::from(const cli::Options& options) {
    LaunchState launch;
    launch.selection = options.occurrence;
    launch.path = options.project_file;
    launch.unlit = options.unlit;
    launch.json_events = options.json_events;
    return launch;
}

std::string display_text(std::string_view native_path) { return korvel_base::utf8::decode_lossy(native_path); }

// Nothing is opened here. The job owns its path and shares the cache, so it can run after the
// caller's variables are gone.
OpenedJob open_job(std::string native_path, DiskCacheHandle disk_cache) {
    auto [sender, receiver] = korvel_base::Channel<korvel_app::history::RecentReference>::one_slot();
    // The opener is a copyable callable; the one sender is shared by its copies.
    auto completion = std::make_shared<korvel_base::Sender<korvel_app::history::RecentReference>>(std::move(sender));
    auto job = korvel_app::reader::loading::make_open_job(
        [path = std::move(native_path), disk_cache = std::move(disk_cache), completion](const std::atomic<bool>&) {
            auto document = open_catalog(path, disk_cache);
            // Only a catalog that opened is remembered. The reference is optional as well, and a
            // failed or missing one does not affect the document returned.
            if (document) {
                if (auto reference = korvel_app::history::reference_for(std::filesystem::path(path)))
                    (void)completion->try_send(std::move(*reference));
            }
            return document;
        });
    return {std::move(job), std::move(receiver)};
}

void start(LaunchState& launch, Application& app, DiskCacheHandle disk_cache, const korvel_base::Clock& clock) {
    if (launch.started) return;
    // Set before the path is looked at, so a launch without a file also counts as done.
    launch.started = true;
    app.execute(commands::SetUnlit{launch.unlit});
    // Taking the path out leaves the launch state without one once the opening begins.
    auto path = std::exchange(launch.path, std::nullopt);
    // No file opens the home page, and nothing is ever reported.
    if (!path) return;
    open(app, *path, std::move(disk_cache), launch.selection);
    // Must be read straight after open, before another command can begin a load: report takes any
    // different generation to mean that this launch was replaced.
    launch.generation = app.reading().load_generation;
    launch.started_at = clock.now();
}

std::optional<json::Value> report(LaunchState& launch, const Application& app, const korvel_base::Clock& clock) {
    // Empty both when no file was named and after the outcome has been dealt with, which is what
    // limits the event to one.
    if (!launch.started_at) return std::nullopt;
    // Checked before the pending test, because a newer load may itself be pending. With 4 recorded
    // and 5 now current, the launch is reported as interrupted at once instead of waiting for a
    // load it did not start.
    if (app.reading().load_generation != launch.generation) {
        launch.started_at.reset();
        if (!launch.json_events) return std::nullopt;
        return error_event(texts::interrupted);
    }
    if (app.reading().load_pending()) return std::nullopt;
    const auto elapsed = elapsed_ms(*launch.started_at, clock.now());
    // Cleared before the json_events test, so the launch is finished even when no event is wanted.
    launch.started_at.reset();
    if (!launch.json_events) return std::nullopt;
    return settled_event(app, elapsed);
}

std::uint64_t elapsed_ms(korvel_base::Instant from, korvel_base::Instant to) {
    // Fractions are cut off: 1,999,999 ns gives 1 ms and 999,999 ns gives 0. The sign test comes
    // before the cast, as a negative count would turn into a huge unsigned number.
    const auto nanos = to.saturating_since(from).count();
    return nanos <= 0 ? 0 : static_cast<std::uint64_t>(nanos) / 1'000'000;
}

// Reads the record without changing it, so asking again is harmless. Absent optional fields are
// written as null, which keeps the same keys in each answer.
std::expected<json::Value, std::string> export_operation(const RetainedOperations& operations,
                                                         std::uint64_t operation_id, const korvel_base::Clock& clock) {
    const auto found = operations.find(operation_id);
    if (found == operations.end()) return std::unexpected(std::string(texts::operation_unknown));
    const RetainedOperation& record = found->second;
    auto optional_text = [](const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); };
    auto optional_number = [](const std::optional<std::uint64_t>& n) { return n ? json::Value(*n) : json::Value(); };
    json::Object status;
    status.insert_or_assign("operation", operation_id);
    status.insert_or_assign("status", control::operation_status::status_value(record.status));
    status.insert_or_assign("generation", record.generation);
    status.insert_or_assign("revision", record.revision);
    // Measured up to this call, so it goes on growing after the operation settles; settled_ms
    // holds the recorded figure.
    status.insert_or_assign("elapsed_ms", elapsed_ms(record.accepted, clock.now()));
    status.insert_or_assign("detail", optional_text(record.detail));
    status.insert_or_assign("reason", optional_text(record.reason));
    status.insert_or_assign("presented_ms", optional_number(record.presented_ms));
    status.insert_or_assign("settled_ms", optional_number(record.settled_ms));
    status.insert_or_assign("timing_origin", std::string(texts::timing_origin));
    return json::Value(std::move(status));
}

// Does not wait for the digest: callers ask again until they get a digest or a failure. A call
// that starts the worker returns NotYetAvailable, and a later one takes the answer from the
// channel.
FingerprintAnswer fingerprint_open_file(FingerprintCache& cache, const Application& app, korvel_base::Spawner& spawner) {
    const auto& reading = app.reading();
    if (!reading.document_open()) return FingerprintFailure{std::string(texts::no_file)};
    const std::uint64_t source = reading.document_revision;
    // The revision must match, so a digest of the previous document is not returned for the one
    // now open.
    if (cache.valid && cache.source == source && !cache.text.empty()) return Fingerprint{cache.text};
    auto failed = [](std::string_view text) { return FingerprintFailure{std::string(texts::cannot_fingerprint) + std::string(text)}; };

    // A worker still busy with another revision is abandoned: dropping its receiver discards its
    // answer, and a new worker starts for the current document.
    if (!cache.pending || cache.pending->source != source) {
        cache.pending.reset();
        korvel_app::reader::DocumentSession session = app.reader->session();
        if (!session) return failed("the open file has no reading session");
        using Answer = std::expected<std::string, std::string>;
        auto [sender, receiver] = korvel_base::Channel<Answer>::one_slot();
        // The worker holds its own session handle, so the session stays alive while it hashes,
        // even if the reader moves on to another document.
        auto thread = korvel_base::spawn(spawner, std::string(), [session = std::move(session), sender = std::move(sender)]() mutable {
            auto guard = session->lock();
            if (!guard) {
                (void)sender.send(std::unexpected(std::string(guard.error().text())));
                return;
            }
            // The guard stays in scope through hashing and sending, so the session remains locked
            // for the whole of the work.
            auto digest = guard->get().fingerprint();
            if (!digest)
                (void)sender.send(std::unexpected(digest.error().display_text()));
            else
                (void)sender.send(korvel_base::hex::encode(std::span<const std::uint8_t>(*digest)));
        });
        if (!thread) return failed(thread.error().text());
        thread->detach();
        // Stored once the thread exists; after a failed start nothing is pending and the next call
        // tries again.
        cache.pending = FingerprintCache::Pending{std::move(receiver), source};
        return NotYetAvailable{};
    }

    auto answer = cache.pending->receiver.try_recv();
    // Empty means the worker is still busy. Any other receive error means it ended without an
    // answer.
    if (!answer && answer.error() == korvel_base::RecvError::Empty) return NotYetAvailable{};
    // Cleared for success and failure alike. Failures are not cached, so the call after one starts
    // a fresh worker.
    cache.pending.reset();
    if (!answer) return failed(texts::worker_stopped);
    if (!*answer) return failed(answer->error());
    // The revision is stored with the text, as the check at the top relies on the two belonging
    // together.
    cache.source = source;
    cache.valid = true;
    cache.text = std::move(**answer);
    return Fingerprint{cache.text};
}

FingerprintAnswer fingerprint_open_file(control::ControlState& control, const Application& app,
                                        korvel_base::Spawner& spawner) {
    const auto& reading = app.reading();
    // Looks at the control's own copy first, which counts only while its session equals the open
    // document's revision and its text is not empty.
    if (reading.document_open() && control.last_document_session == reading.document_revision &&
        !control.source_fingerprint.empty())
        return Fingerprint{control.source_fingerprint};
    auto answer = fingerprint_open_file(control.fingerprint, app, spawner);
    // A pending or failed answer leaves the stored digest and session as they were. A digest is
    // stored together with its session, so the next call for this document returns above without
    // reaching the cache.
    if (const auto* digest = std::get_if<Fingerprint>(&answer)) {
        control.source_fingerprint = digest->hex;
        control.last_document_session = reading.document_revision;
    }
    return answer;
}

}  // namespace runtime::launch
