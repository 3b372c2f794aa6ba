/*
 * Creates the file an export is first written into and adapts errors and the cancel flag for the
 * workers. The one-argument `create_temporary_file` passes the shared counter and the process id
 * to the other, which tries names from `temporary_name` until an exclusive open succeeds.
 */
#include "sheet_export/names.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sheet_export {

namespace {

std::atomic<std::uint64_t> temporary_counter{0};

}  // namespace

std::string temporary_name(std::uint32_t process, std::uint64_t counter) {
    return ".tavlix-export-" + std::to_string(process) + "-" + std::to_string(counter) + ".tmp";
}

korvel_base::IoResult<TemporaryFile> create_temporary_file(const std::filesystem::path& folder,
                                                           std::atomic<std::uint64_t>& counter, std::uint32_t process) {
    for (int attempt = 0; attempt < limits::temporary_names; ++attempt) {
        // The atomic increment gives concurrent exports different numbers, and a taken name uses
        // its number up, so the next try differs.
        std::filesystem::path path = folder / temporary_name(process, counter.fetch_add(1));
        // O_EXCL makes the existence check and the creation one step. The umask narrows 0666.
        korvel_base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (fd) return TemporaryFile{std::move(path), std::move(fd)};
        if (errno != EEXIST) return std::unexpected(korvel_base::IoError::last_os_error());
    }
    return std::unexpected(korvel_base::IoError::other(std::string(no_temporary_name_text)));
}

korvel_base::IoResult<TemporaryFile> create_temporary_file(const std::filesystem::path& folder) {
    return create_temporary_file(folder, temporary_counter, static_cast<std::uint32_t>(::getpid()));
}

korvel_app::failure::Failure export_not_saved(const korvel_base::IoError& error) {
    return korvel_app::failure::Failure::with_detail(korvel_app::failure::UserFailure::ExportNotSaved, error.text());
}

bool export_cancel_requested(const platform::export_job::ExportProgress& job) { return job.cancel_requested.load(); }

}  // namespace sheet_export
