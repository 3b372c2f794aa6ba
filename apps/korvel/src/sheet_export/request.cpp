/*
 * Turns an export request into a job and runs it, either on the calling thread or on a new one.
 * `export_job_for` is the shared step: it combines the destination, the project identity, the
 * sheets from `sheet_job` and a budget built on the request's ledger. `request_worker` then calls
 * `export_thread` directly, while `start_request_export` goes through `start_export`. In both
 * cases the request itself also serves as the reader of the sheets.
 */
#include "sheet_export/request.hpp"

#include "korvel_content/sheet_pdf/links.hpp"
#include "sheet_export/names.hpp"

namespace sheet_export {

namespace raster = korvel_content::sheet_raster;

// The export job carries requests by copy and asks them for their document, sheets and format.
static_assert(platform::export_job::ExportRequest<ExportRequest>);

raster::SheetJob sheet_job(const ExportRequest& request) {
    if (const auto* single = std::get_if<ExportRequest::SingleSheet>(&request.selection()))
        return raster::SingleSheet{single->entry, single->png ? raster::ExportFormat::Png : raster::ExportFormat::Pdf};
    // std::get throws if the selection holds neither alternative, so a third kind of selection
    // needs its own branch above.
    const auto& list = std::get<ExportRequest::SheetList>(request.selection());
    raster::SheetSet set;
    for (const auto& [entry, title] : list.sheets) set.sheets.push_back({entry, title});
    set.bookmarks = true;
    set.links = korvel_content::sheet_pdf::export_link_style();
    return set;
}

ExportJob export_job_for(const ExportRequest& request, platform::export_job::WorkerDestination destination,
                         std::optional<platform::file_io::FileIdentity> project) {
    return ExportJob{std::move(destination), std::move(project), sheet_job(request),
                     korvel_content::preparation_budget::PreparationBudget(request.ledger())};
}

RequestWorker request_worker(std::optional<platform::file_io::FileIdentity> project) {
    // The project identity is captured by value, so the worker can be called repeatedly; each call
    // builds a fresh job from copies.
    return [project](const ExportRequest& request, const platform::export_job::WorkerDestination& destination,
                     const std::shared_ptr<platform::export_job::ExportProgress>& progress) {
        const ExportJob job = export_job_for(request, destination, project);
        return export_thread(job, request, [&] { return export_cancel_requested(*progress); }, *progress);
    };
}

korvel_base::IoResult<korvel_base::JoinHandle<ExportResult>> start_request_export(
    korvel_base::Spawner& spawner, std::string name, ExportRequest request,
    platform::export_job::WorkerDestination destination, std::optional<platform::file_io::FileIdentity> project,
    std::shared_ptr<platform::export_job::ExportProgress> progress) {
    // Must come before the request is moved below, since it reads the selection and the ledger.
    ExportJob job = export_job_for(request, std::move(destination), std::move(project));
    return start_export(spawner, std::move(name), std::move(job),
                        std::make_shared<const ExportRequest>(std::move(request)), std::move(progress));
}

}  // namespace sheet_export
