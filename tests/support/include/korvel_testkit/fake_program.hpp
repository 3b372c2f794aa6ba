#pragma once
// Stand-ins for the desktop programs the viewer starts (the file chooser, the launcher of links
// and folders): small shell scripts in a folder that a test puts first on PATH.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel_testkit {

// Writes `body` as an executable /bin/sh script named `name` in `folder` and gives its path.
std::filesystem::path write_fake_program(const std::filesystem::path& folder, std::string_view name,
                                         std::string_view body);

// `folder` followed by the current PATH.
std::string path_with(const std::filesystem::path& folder);

// The contents of a file once it exists, waiting up to `limit` for it (a fake program started in
// the background writes it); nothing when it did not appear.
std::optional<std::string> wait_for_file(const std::filesystem::path& path,
                                         std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace korvel_testkit
