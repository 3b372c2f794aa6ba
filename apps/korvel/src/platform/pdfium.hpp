#pragma once
// Where the PDF library is and whether it is the one build the page helper speaks to. The
// finding is made once per process: a library installed, removed or replaced later, and a change
// of KORVEL_PDFIUM_LIBRARY, take effect in a new process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::pdfium {

inline constexpr std::uint32_t required_build = 8165;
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

}  // namespace platform::pdfium
