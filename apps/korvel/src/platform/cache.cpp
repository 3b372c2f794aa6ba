#include "platform/cache.hpp"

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

}  // namespace platform::cache
