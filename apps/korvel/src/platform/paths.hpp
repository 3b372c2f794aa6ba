#pragma once
// Small path helpers shared by failure texts, caches and the finding of the files that come
// with the program.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The last component of a path as text (invalid UTF-8 shown as U+FFFD); a path without one (a
// root, or one ending in "..") is shown whole.
std::string display_name(std::string_view path);
// The last component of a path as text, by the same rule (repeated separators and "." steps carry
// no name, so "/a/b/" names "b"); none for a root or a path ending in "..".
std::optional<std::string> source_name(std::string_view path);

// The running program's file (/proc/self/exe), empty when it cannot be read.
std::filesystem::path program_path();

// Where a file that comes with the program may be, in order: beside the program, then in
// lib/tavlix below the program folder's parent (the folder itself when it has none), so that a
// program in bin finds its files in lib/tavlix beside bin.
std::array<std::filesystem::path, 2> installed_candidates(const std::filesystem::path& program,
                                                          std::string_view file_name);

}  // namespace platform
