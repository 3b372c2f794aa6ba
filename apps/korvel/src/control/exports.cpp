/*
 * Runs sheet exports on a worker thread and lets an agent follow one by sending the same request
 * again. export_sheets builds a key from the request: a key equal to the kept one only reports,
 * while a different one drops the kept export, prepares a new job and starts its thread. The
 * worker shares its progress counters and cancel flag with the control state, and its result is
 * taken by a join once the thread has ended, so a request does not wait for the export to finish.
 * The numbers in the comments are the steps of export_sheets.
 */
#include "control/exports.hpp"

#include <thread>
#include <utility>

#include "control/control.hpp"
#include "control/cutout.hpp"
#include "control/json.hpp"
#include "control/metric_labels.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/measure.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "sheet_export/request.hpp"
#include "ui/dialogs/sheet_export/draft.hpp"

namespace control::exports {

namespace {

namespace export_ = korvel_app::reader::export_;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using korvel_base::json::Object;
using korvel_base::json::Value;

constexpr std::string_view stale_session = "Stale document session";

using Outcome = std::expected<std::filesystem::path, Failure>;

// 5. The prepared export: a list of sheets as one PDF in their order, one sheet in its format.
std::expected<export_::ExportRequest, Failure> prepare(const korvel_app::application::Application& app,
                                                       const RequestKey& key) {
    const auto* reader = dynamic_cast<const korvel_app::reader::ProjectReader*>(app.reader.get());
    // The cast also gives null for an empty reader, so no project and another kind of reader end
    // in the same failure.
    if (!reader) return std::unexpected(Failure(UserFailure::ExportNothing));
    // Several sheets are always a PDF here, because export_sheets refuses a PNG of more than one.
    // It also refuses an empty list, which the call to front below relies on.
    if (key.sheets.size() > 1) return export_::request_for_sheets_in_order(*reader, key.sheets);
    return export_::request_for_sheet(*reader, key.sheets.front(), key.pdf ? 0 : 1);
}

// 6. The finished measurements of the requested sheets in fixed metric notation, drawn with the
// label font; nothing to attach leaves the request as it is, and needs no font.
std::expected<export_::ExportRequest, std::string> attach_measurements(ControlState& control,
                                                                       const korvel_app::application::Application& app,
                                                                       const RequestKey& key,
                                                                       export_::ExportRequest request) {
    auto rows = korvel_app::application::measure::export_rows(app, key.sheets, metric_labels());
    if (rows.empty()) return request;
    auto fonts = cutout::control_font(control);
    // A missing font fails the export instead of writing the sheets without the measurements asked
    // for.
    if (!fonts) return std::unexpected(std::move(fonts.error()));
    return std::move(request).with_measurements(std::move(*fonts), std::move(rows));
}

// 9.1. Reads the worker's outcome once its thread has ended: the join does not wait then.
void settle(AgentExport& kept) {
    // A stored outcome means the thread has been joined already, and it must not be joined twice.
    if (kept.outcome || !kept.worker.thread.is_finished()) return;
    auto ended = kept.worker.thread.join();
    // Two layers of failure: no value from the join means the thread ended without a result, while
    // a value is the export's own outcome, either the path or its failure.
    if (!ended)
        kept.outcome = Outcome(std::unexpected(Failure(UserFailure::ViewerFailed)));
    else
        kept.outcome = std::move(*ended);
}

// 9. The kept export as the agent reads it.
std::expected<Value, std::string> report(AgentExport& kept) {
    // Comes first, so that a worker that has just finished is reported as ready or failed in this
    // same call.
    settle(kept);
    const auto pages = static_cast<std::uint64_t>(kept.worker.key.sheets.size());
    Object out;
    out.insert_or_assign("pages", pages);
    if (!kept.outcome) {
        // The two counters are loaded one after the other while the worker may be running, so they
        // need not belong to the same moment.
        const auto& progress = *kept.worker.progress;
        Object counted;
        counted.insert_or_assign("done", static_cast<std::uint64_t>(progress.done.load()));
        counted.insert_or_assign("total", static_cast<std::uint64_t>(progress.total.load()));
        out.insert_or_assign("progress", std::move(counted));
        out.insert_or_assign("status", "loading");
        return Value(std::move(out));
    }
    if (!*kept.outcome) return std::unexpected(kept.outcome->error().fmt());
    // Encoding the path can fail although the file has been written; the agent then gets the
    // encoder's text, and the outcome stays kept.
    auto path = json::record_serializers::path(**kept.outcome);
    if (!path) return std::unexpected(std::move(path.error()));
    out.insert_or_assign("path", std::move(*path));
    out.insert_or_assign("status", "ready");
    return Value(std::move(out));
}

}  // namespace

std::expected<RunningAgentExport, korvel_base::IoError> start_agent_export(AgentExportRequest request, RequestKey key,
                                                                           korvel_base::Spawner& spawner) {
    // One reference goes to the thread and one to the returned worker, which is how a cancel
    // raised here reaches the writer.
    auto progress = std::make_shared<platform::export_job::ExportProgress>();
    auto thread = sheet_export::start_export(spawner, std::string(sheet_export::agent_export_thread), std::move(request.job),
                                             std::move(request.reads), progress);
    if (!thread) return std::unexpected(std::move(thread).error());
    return RunningAgentExport(std::move(key), std::move(progress), std::move(*thread));
}

void stop_at_session_end(ControlState& control, std::chrono::milliseconds limit) {
    // Once an outcome has been read, the thread is joined and there is nothing to stop.
    if (!control.agent_export || control.agent_export->outcome) return;
    auto& worker = control.agent_export->worker;
    // Raised before the wait; otherwise the loop would spend the limit on an export that is still
    // working towards its end.
    worker.progress->cancel_requested.store(true);
    const auto until = std::chrono::steady_clock::now() + limit;
    // Looks about every 2 ms on a clock that does not jump when the system time is set. A limit of
    // zero skips the wait altogether.
    while (!worker.thread.is_finished() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Joined only when finished, so the limit holds; the result is dropped because no request will
    // read it.
    if (worker.thread.is_finished()) (void)worker.thread.join();
    control.agent_export.reset();
}

std::expected<Value, std::string> export_sheets(ControlState& control, korvel_app::application::Application& app,
                                                const korvel_control::Command::ExportSheets& op,
                                                korvel_base::Spawner& spawner) {
    // 1 and 2.
    const auto& reading = app.reading();
    // Tested before the kept export is looked up, so once the document's revision has changed,
    // polling a running export is refused as well.
    if (!reading.document_open() || reading.document_revision != op.session) return std::unexpected(std::string(stale_session));
    const bool pdf = op.format == korvel_control::choices::ExportFormat::Pdf;
    if (op.sheets.empty() || (!pdf && op.sheets.size() != 1)) return std::unexpected(std::string(texts::sheet_count));
    // The order of the sheets is part of the key: sheets 3, 5 and sheets 5, 3 are two different
    // exports, so a poll must repeat the list as it was.
    RequestKey key{op.session, std::vector<std::uint64_t>(op.sheets.begin(), op.sheets.end()), op.path, pdf, op.measurements};

    // 3 and 4: an equal request polls the kept export; any other cancels it first.
    if (control.agent_export && control.agent_export->worker.key == key) return report(*control.agent_export);
    // Happens before the new request is prepared: if a later step refuses it, the earlier export
    // is gone all the same and none is kept.
    control.agent_export.reset();

    // 5 to 7.
    auto prepared = prepare(app, key);
    if (!prepared) return std::unexpected(prepared.error().fmt());
    export_::ExportRequest request = std::move(*prepared);
    if (key.measurements) {
        auto attached = attach_measurements(control, app, key, std::move(request));
        if (!attached) return std::unexpected(std::move(attached.error()));
        request = std::move(*attached);
    }
    // Polls have returned before this point, so the file a finished export wrote does not make its
    // own repeated request fail here.
    auto destination = ui::sheet_export::draft::check_agent_destination(key.path);
    if (!destination) return std::unexpected(destination.error().fmt());

    // 8. Nothing lies at the destination now, so the export may only create it (a file that
    // appears meanwhile fails the publication); the open project is an existing file too.
    platform::export_job::WorkerDestination target{std::move(*destination), std::nullopt};
    // The order of the two members matters: braces evaluate from left to right, so the job is
    // built from the request before the request is moved into the shared reads.
    AgentExportRequest job{sheet_export::export_job_for(request, std::move(target), std::nullopt),
                           std::make_shared<const export_::ExportRequest>(std::move(request))};
    auto started = start_agent_export(std::move(job), std::move(key), spawner);
    // Nothing is kept after a failed start, so repeating the request tries again.
    if (!started) return std::unexpected(std::string(started.error().text()));
    control.agent_export = std::make_shared<AgentExport>(AgentExport{std::move(*started), std::nullopt});

    // 9. Reported at once, normally as running.
    return report(*control.agent_export);
}

}  // namespace control::exports
