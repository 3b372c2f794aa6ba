/*
 * Starts the desktop's launcher on an export's folder and later collects its exit without
 * blocking. Both functions share the FolderLaunch state, where a held process means a launcher not
 * yet reaped.
 */
#include "platform/export_job.hpp"

#include <system_error>

#include "platform/words.hpp"

namespace platform::export_job {

void poll_folder(FolderLaunch& folder) {
    if (!folder.process) return;
    auto ended = folder.process->try_wait();
    if (ended && !*ended) return;  // still running
    // A failed wait counts as a failed launch; a launcher no longer marked as started here leaves
    // the flag untouched.
    if (folder.started_here) folder.failed = !ended || !(*ended)->success();
    folder.process.reset();
    folder.started_here = false;
}

void show_folder_of(FolderLaunch& folder, const std::filesystem::path& file) {
    const std::filesystem::path parent = file.parent_path();
    std::error_code error;
    // A bare file name has an empty parent and fails here.
    if (parent.empty() || !std::filesystem::is_directory(parent, error)) {
        folder.failed = true;
        return;
    }
    const std::string args[] = {parent.string()};
    auto started = process::start(words::shell_launcher, args);
    if (!started) {
        folder.failed = true;
        return;
    }
    folder.process = std::move(started->child);
    folder.started_here = true;
    folder.failed = false;
}

}  // namespace platform::export_job
