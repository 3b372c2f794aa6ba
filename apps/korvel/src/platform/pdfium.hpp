#pragma once
// Where the PDF library is and whether it is the one build the page helper speaks to. The
// finding is made once per process: a library installed, removed or replaced later, and a change
// of KORVEL_PDFIUM_LIBRARY, take effect in a new process.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "korvel_base/json_value.hpp"
#include "korvel_content/pdf/helper.hpp"

namespace platform::pdfium {

inline constexpr std::uint32_t required_build = korvel_content::pdf::required_build;
inline constexpr std::string_view library_variable = "KORVEL_PDFIUM_LIBRARY";
inline constexpr std::string_view version_file_name = "PDFIUM_VERSION";

namespace limits {
// A version file holds a few short lines; a larger one is no version file of ours.
inline constexpr std::uint64_t version_file_bytes = 65'536;
}  // namespace limits

struct PdfiumLibrary {
    enum class State : std::uint8_t { Ready, Missing, Mismatch };
    State state = State::Missing;
    std::filesystem::path path;
    std::optional<std::uint32_t> found;  // the build named by the version file (Mismatch only)
    bool operator==(const PdfiumLibrary&) const = default;
};

struct LibraryPaths {
    std::filesystem::path library;
    std::filesystem::path version_file;
    bool operator==(const LibraryPaths&) const = default;
};

// With the variable set (to any value, empty included), its path, and the version file beside it;
// otherwise the library and its version file in the program's folder ("." when the program's path
// has no folder).
LibraryPaths library_paths(std::optional<std::string_view> variable, const std::filesystem::path& program);

// The build named by a version file's text: the first line that, trimmed of white space, begins
// with "BUILD=" decides, and the trimmed rest must be an unsigned 32-bit decimal number (a leading
// "+" and leading zeros allowed). Nothing when that line has no such number, when no line is a
// build line, or when the text is not UTF-8.
std::optional<std::uint32_t> version_file_build(std::string_view text);

// Missing when no regular file is at the library path (a folder counts as missing); Ready when its
// version file names the required build; Mismatch otherwise, with the build found, if any.
PdfiumLibrary read_build(const std::filesystem::path& library, const std::filesystem::path& version_file);

// The finding for a variable value and a program path. A library path that names a file is made
// absolute and canonical first, so that the library loaded later is the one checked here, not one
// the loader finds by searching the system's folders for a bare name.
PdfiumLibrary find_library(std::optional<std::string_view> variable, const std::filesystem::path& program);

// The process's finding, made at the first call from the running program's path and the variable.
const PdfiumLibrary& configured_library();

// Where the page helper may be, in order: beside the program, then in lib/tavlix below the
// program folder's parent (the folder itself when it has none), so that a program in bin finds
// its helper in lib/tavlix beside bin.
std::array<std::filesystem::path, 2> helper_candidates(const std::filesystem::path& program);

// The first candidate that names a file (not a folder), made absolute.
std::optional<std::filesystem::path> find_helper(const std::filesystem::path& program);

// The process's helper, found at the first call from the running program's path. The library
// is always found first.
const std::optional<std::filesystem::path>& installed_helper();

// How helpers are started for a finding: the helper with the checked library's path as its one
// argument; nothing unless the library is Ready and there is a helper.
std::optional<korvel_content::pdf::HelperCommand> command_for(const PdfiumLibrary& library,
                                                              const std::optional<std::filesystem::path>& helper);

// What agents are told of a finding: `available`, `build`, and `found`, `helper`, `path` and
// `reason` as the situation has them. Path bytes that are no UTF-8 text become U+FFFD.
korvel_base::json::Object status_object(const PdfiumLibrary& library, const std::optional<std::filesystem::path>& helper);

// The process's helper command and status, from its two findings.
std::optional<korvel_content::pdf::HelperCommand> discovery();
korvel_base::json::Object status();

}  // namespace platform::pdfium
