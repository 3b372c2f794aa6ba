#pragma once
// The body of the export threads: "tavlix-sheet-export" for exports the user starts and
// "tavlix-agent-export" for exports agents ask for. It writes the export into a new temporary
// file beside the destination, has the export run fill it, and publishes the finished file under
// the destination's name: a new destination as a second name of the file, which fails when the
// name exists; a file the user chose to replace only while it is still that very file. Whatever
// happens, the temporary name is gone afterwards and the destination holds either what it held
// or the complete export.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_app/failure.hpp"
#include "korvel_app/reader/export.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/sheet_raster/run.hpp"
#include "platform/export_job.hpp"
#include "platform/file_io.hpp"

namespace sheet_export {

inline constexpr std::string_view sheet_export_thread = platform::export_job::worker_thread_name;
inline constexpr std::string_view agent_export_thread = "tavlix-agent-export";

inline constexpr std::string_view open_project_text = "The destination is the open project file";

struct ExportJob {
    // `replaces` set: replace the file confirmed there; otherwise create a new one.
    platform::export_job::WorkerDestination destination;
    // The open project file, which no export may land on.
    std::optional<platform::file_io::FileIdentity> project;
    korvel_content::sheet_raster::SheetJob sheets;
    korvel_content::preparation_budget::PreparationBudget budget;
};

using ExportResult = std::expected<std::filesystem::path, korvel_app::failure::Failure>;

// Runs one export; gives the destination path, or the failure the user sees.
ExportResult export_thread(const ExportJob& job, const korvel_app::reader::export_::SheetReads& reads,
                           const korvel_content::sheet_raster::CancelCheck& cancelled,
                           korvel_content::sheet_raster::ExportProgress& progress);

// Starts the body on a thread named `name`, which shares what it reads and its progress, and is
// cancelled through the progress's flag.
korvel_base::IoResult<korvel_base::JoinHandle<ExportResult>> start_export(
    korvel_base::Spawner& spawner, std::string name, ExportJob job,
    std::shared_ptr<const korvel_app::reader::export_::SheetReads> reads,
    std::shared_ptr<platform::export_job::ExportProgress> progress);

}  // namespace sheet_export
