#pragma once
// Exports of the open project's sheets: the sheet job an export request asks for, and the worker
// body that the export job ("tavlix-sheet-export") and agent exports ("tavlix-agent-export") hand
// their requests to. The request reads the sheets through the project's session; the body writes
// and publishes the file.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "korvel_app/reader/export.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/sheet_raster/run.hpp"
#include "platform/export_job.hpp"
#include "platform/file_io.hpp"
#include "sheet_export/thread.hpp"

namespace sheet_export {

using korvel_app::reader::export_::ExportRequest;

// One sheet as PDF, or as PNG when the request says so; a list of sheets as one PDF with a
// bookmark per sheet and the sheets' links leading between the set's pages.
korvel_content::sheet_raster::SheetJob sheet_job(const ExportRequest& request);

// The export of `request` into `destination`, never onto the open project file `project`; its
// memory admissions come from the request's ledger.
ExportJob export_job_for(const ExportRequest& request, platform::export_job::WorkerDestination destination,
                         std::optional<platform::file_io::FileIdentity> project);

// The worker body of the export job: runs the export of a request on the calling thread,
// cancelled through the progress's flag.
using RequestWorker = std::function<platform::export_job::WorkerResult(
    const ExportRequest&, const platform::export_job::WorkerDestination&,
    const std::shared_ptr<platform::export_job::ExportProgress>&)>;
RequestWorker request_worker(std::optional<platform::file_io::FileIdentity> project);

// Starts the export of `request` on a thread named `name` (agents: "tavlix-agent-export").
korvel_base::IoResult<korvel_base::JoinHandle<ExportResult>> start_request_export(
    korvel_base::Spawner& spawner, std::string name, ExportRequest request,
    platform::export_job::WorkerDestination destination, std::optional<platform::file_io::FileIdentity> project,
    std::shared_ptr<platform::export_job::ExportProgress> progress);

}  // namespace sheet_export
