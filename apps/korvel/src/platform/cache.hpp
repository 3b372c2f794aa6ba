#pragma once
// Cache namespaces: folders that one owner at a time works in, guarded by a lock file beside them;
// and the reading of one cached sheet tile file.

#include <expected>
#include <filesystem>
#include <string>

#include "korvel_app/persistence/files.hpp"
#include "korvel_base/io.hpp"
#include "korvel_content/sheet_image.hpp"

namespace platform::cache {

// Takes the namespace `folder` (creating it and its parents after the lock is held) and returns
// the held lock, which keeps the namespace for as long as it is kept; or the failure text.
// The lock file is "." + the folder's name + ".lock" in the folder's parent.
std::expected<korvel_app::persistence::StateLock, std::string> namespace_folder(const std::filesystem::path& folder);

namespace limits {
// One more byte than the tile reader takes, so that an oversized file reaches it too long and is
// refused there.
inline constexpr std::size_t sheet_file_read_bytes = korvel_content::sheet_image::limits::container_bytes + 1;
}  // namespace limits

// Reads one cached sheet tile file (links followed) and gives its tile. A folder fails with
// "Invalid sheet cache file", bytes the tile reader refuses with "Invalid native sheet KTX2"
// (both of kind Other); the system's failures are passed on unchanged.
korvel_base::IoResult<korvel_content::sheet_image::NativeSheetTile> read_sheet_file(const std::filesystem::path& path);

}  // namespace platform::cache
