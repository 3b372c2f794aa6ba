#pragma once
// Cache namespaces: folders that one owner at a time works in, guarded by a lock file beside them.

#include <expected>
#include <filesystem>
#include <string>

#include "korvel_app/persistence/files.hpp"

namespace platform::cache {

// Takes the namespace `folder` (creating it and its parents after the lock is held) and returns
// the held lock, which keeps the namespace for as long as it is kept; or the failure text.
// The lock file is "." + the folder's name + ".lock" in the folder's parent.
std::expected<korvel_app::persistence::StateLock, std::string> namespace_folder(const std::filesystem::path& folder);

}  // namespace platform::cache
