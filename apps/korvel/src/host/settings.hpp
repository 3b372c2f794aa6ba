#pragma once
// Where tavlix keeps its state between runs: one folder, "Tavlix", below LOCALAPPDATA. Nothing
// here creates folders or files; the state writers do.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "korvel_base/io.hpp"

namespace host::settings {

namespace limits {
inline constexpr std::uint64_t thumbnail_file_bytes = 2'097'152;
}

// LOCALAPPDATA (read afresh on every call) followed by "Tavlix"; nothing when it is set to a
// relative path. Without LOCALAPPDATA: $XDG_DATA_HOME/Tavlix, else ~/.local/share/Tavlix.
std::optional<std::filesystem::path> state_folder();
std::expected<std::filesystem::path, std::string> settings_path();  // "Settings storage requires LOCALAPPDATA"
std::expected<std::filesystem::path, std::string> recents_path();   // "Recent-file storage requires LOCALAPPDATA"
// window.json beside recents.json; agent-access.json beside settings.json.
std::expected<std::filesystem::path, std::string> window_path();
std::expected<std::filesystem::path, std::string> agent_access_path();
// The tile cache folder: "Cache/display-p4-r1" inside the state folder.
std::optional<std::filesystem::path> cache_folder();

// Reads one thumbnail cache file of at most 2 MiB (links are followed), refusing folders.
korvel_base::IoResult<std::vector<std::uint8_t>> read_thumbnail_file(const std::filesystem::path& path);

}  // namespace host::settings
