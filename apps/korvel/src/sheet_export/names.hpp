#pragma once
// The small pieces of the export flow around the file: the name the save dialog proposes, the
// destination made of what it answers, the temporary file an export is written into before it is
// put in place, and the failures and cancel query of the export workers. An export is never
// written straight to its destination and never replaces a file on its own.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "korvel_app/failure.hpp"
#include "korvel_base/io.hpp"
#include "korvel_content/sheet_raster/run.hpp"
#include "platform/export_destination.hpp"
#include "platform/export_job.hpp"

namespace sheet_export {

namespace limits {
inline constexpr int temporary_names = 16;  // names tried before giving up
}  // namespace limits

inline constexpr std::string_view no_temporary_name_text = "No temporary export filename is available";

// The proposed file name: the platform's safe-name rule with ".png" or ".pdf".
inline std::string export_file_name(std::string_view text, std::string_view fallback, bool png) {
    return platform::export_destination::default_file_name(text, fallback, png);
}

// The destination for the path the save dialog chose, its extension completed and checked on disk.
inline std::expected<platform::export_destination::Destination, korvel_app::failure::Failure> export_destination_name(
    const std::filesystem::path& chosen, korvel_content::sheet_raster::ExportFormat format) {
    return platform::export_destination::resolve(chosen, format == korvel_content::sheet_raster::ExportFormat::Png);
}

// ".tavlix-export-", the process id, "-", the counter value and ".tmp".
std::string temporary_name(std::uint32_t process, std::uint64_t counter);

struct TemporaryFile {
    std::filesystem::path path;
    korvel_base::UniqueFd file;  // open for writing
};

// A new file in `folder` that did not exist before, under the next free temporary name: each
// try takes the next value of the process-wide counter; an existing name is never touched. After
// 16 taken names: "No temporary export filename is available"; any other failure of the system
// comes back unchanged at once.
korvel_base::IoResult<TemporaryFile> create_temporary_file(const std::filesystem::path& folder);
// The same with the counter and process id given, for tests.
korvel_base::IoResult<TemporaryFile> create_temporary_file(const std::filesystem::path& folder,
                                                           std::atomic<std::uint64_t>& counter, std::uint32_t process);

// export.not_saved with the system's text as its bounded detail.
korvel_app::failure::Failure export_not_saved(const korvel_base::IoError& error);

// Whether the export's cancel flag is raised; the workers hand this to the passes.
bool export_cancel_requested(const platform::export_job::ExportProgress& job);

}  // namespace sheet_export
