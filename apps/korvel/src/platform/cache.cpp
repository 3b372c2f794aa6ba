#include "platform/cache.hpp"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

#include "korvel_base/io.hpp"

namespace platform::cache {

std::expected<korvel_app::persistence::StateLock, std::string> namespace_folder(const std::filesystem::path& folder) {
    // A link is refused even when it leads to a folder: the namespace must be the folder itself.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return std::unexpected(std::string("Cache namespace is not a directory"));

    auto lock = korvel_app::persistence::try_lock_exclusive(folder);
    if (!lock) return std::unexpected(std::move(lock).error());

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(korvel_base::IoError::from_errno(ec.value()).text());  // releases the lock
    return std::move(*lock);
}

korvel_base::IoResult<korvel_content::sheet_image::NativeSheetTile> read_sheet_file(const std::filesystem::path& path) {
    using korvel_base::IoError;
    // Not waiting keeps a named pipe left in the cache folder from holding the reader until a
    // writer comes; it is cleared again before reading.
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return std::unexpected(IoError::last_os_error());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::last_os_error());
    // The handle is what counts: a link to a folder is a folder here.
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::other("Invalid sheet cache file"));
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(IoError::last_os_error());

    auto bytes = korvel_base::read_at_most(fd.get(), limits::sheet_file_read_bytes,
                                       static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)));
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    fd.reset();
    auto tile = korvel_content::sheet_image::read_cached_tile(*bytes);
    if (!tile) return std::unexpected(IoError::other("Invalid native sheet KTX2"));
    return std::move(*tile);
}

}  // namespace platform::cache
