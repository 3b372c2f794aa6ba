/*
 * Works out where the state files lie and reads thumbnail cache files within a size limit. Every
 * path starts from state_folder, which looks at the environment on each call, so nothing is cached
 * between calls. The functions returning `expected` turn a missing folder into an error text, the
 * others into an empty optional.
 */
#include "host/settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

#include "korvel_base/io.hpp"

namespace host::settings {

namespace {

// Part of the cache folder's name: raising it makes cache_folder name a different folder, so files
// under the old name are no longer found there.
constexpr int cache_format_revision = 4;

// Swaps the last component only: `/a/Tavlix/recents.json` becomes `/a/Tavlix/window.json`.
std::filesystem::path with_file_name(std::filesystem::path path, const char* name) {
    path.replace_filename(name);
    return path;
}

}  // namespace

std::optional<std::filesystem::path> state_folder() {
    auto absolute = [](const char* value) -> std::optional<std::filesystem::path> {
        if (!value || !*value) return std::nullopt;
        std::filesystem::path p(value);
        if (!p.is_absolute()) return std::nullopt;
        return p;
    };
    const char* local = std::getenv("LOCALAPPDATA");
    // An empty LOCALAPPDATA counts as unset and falls through to the other variables, but a
    // relative one ends the search.
    if (local && *local) {
        auto base = absolute(local);
        if (!base) return std::nullopt;  // set but relative: no state is kept
        return *base / "Tavlix";
    }
    // Without LOCALAPPDATA the per-user data folder of this platform holds the state.
    if (auto data = absolute(std::getenv("XDG_DATA_HOME"))) return *data / "Tavlix";
    // Also reached when XDG_DATA_HOME is relative, since `absolute` gives nothing for it.
    if (auto home = absolute(std::getenv("HOME"))) return *home / ".local" / "share" / "Tavlix";
    return std::nullopt;
}

std::expected<std::filesystem::path, std::string> settings_path() {
    if (auto f = state_folder()) return *f / "settings.json";
    return std::unexpected(std::string("Settings storage requires LOCALAPPDATA"));
}

std::expected<std::filesystem::path, std::string> recents_path() {
    if (auto f = state_folder()) return *f / "recents.json";
    return std::unexpected(std::string("Recent-file storage requires LOCALAPPDATA"));
}

std::expected<std::filesystem::path, std::string> window_path() {
    auto recents = recents_path();
    // The error passes through unchanged, so a caller asking for the window file gets the
    // recent-file text.
    if (!recents) return recents;
    return with_file_name(std::move(*recents), "window.json");
}

std::expected<std::filesystem::path, std::string> agent_access_path() {
    auto settings = settings_path();
    if (!settings) return settings;
    return with_file_name(std::move(*settings), "agent-access.json");
}

std::optional<std::filesystem::path> cache_folder() {
    auto f = state_folder();
    if (!f) return std::nullopt;
    return *f / "Cache" / ("display-p" + std::to_string(cache_format_revision) + "-r1");
}

korvel_base::IoResult<std::vector<std::uint8_t>> read_thumbnail_file(const std::filesystem::path& path) {
    using korvel_base::IoError;
    // Links are followed; what the open handle refers to decides, and a folder is refused.
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(IoError::last_os_error());
    struct stat st {};
    // Asks the open descriptor rather than the path, so the file checked is the file read even if
    // the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(IoError::last_os_error());
    if (S_ISDIR(st.st_mode)) return std::unexpected(IoError::other("Invalid thumbnail cache file"));

    // A negative size is raised to 0 first, as the cast would wrap it to a huge number.
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0));
    // Reading one byte past the limit tells a full file from an oversized one: 2,097,152 bytes
    // pass, 2,097,153 are refused below. The count of bytes read decides, not `st_size`, so growth
    // after the fstat is noticed.
    auto bytes = korvel_base::read_at_most(fd.get(), limits::thumbnail_file_bytes + 1, size);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (bytes->size() > limits::thumbnail_file_bytes) return std::unexpected(IoError::other("Thumbnail cache file too large"));
    return bytes;
}

}  // namespace host::settings
