#pragma once
// Local file helpers for files that are not state documents: opening a project file, reading a
// small file whole within a bound, telling whether a path still names the very file that was
// opened, and checking an export destination.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "korvel_base/io.hpp"
#include "korvel_vuve/source/file.hpp"

namespace platform::file_io {

using korvel_vuve::source::FileIdentity;

// Opens a path for reading. A folder fails with the system's own error text; a device, a pipe or
// a socket with "Choose a regular local file". Links are followed.
korvel_base::IoResult<korvel_base::UniqueFd> open_regular_file(const std::filesystem::path& path);

// The identity of an open file; a folder or a symbolic link gives "Choose a regular local file".
korvel_base::IoResult<FileIdentity> file_identity(int fd);
// The same check under the name the opening code uses for it.
inline korvel_base::IoResult<FileIdentity> not_regular_file(int fd) { return file_identity(fd); }

// Opens the file, reads its identity and gives its text form; the file is closed again.
korvel_base::IoResult<std::string> file_identity_text(const std::filesystem::path& path);

// The revision text of the file at `path` (FileIdentity::revision_text), links followed. The file
// is opened without waiting, so a named pipe cannot hold the caller; anything but a regular file
// gives "Choose a regular local file", other failures the system's text.
korvel_base::IoResult<std::string> source_revision(const std::filesystem::path& path);

// Reads a whole regular file of at most `limit` bytes, never reading more than limit + 1 of it.
// Its failure texts: "Cannot open {path}: {error}"; the system's text when the open file cannot be
// examined; "Choose a regular local file" for a folder, a symbolic link, a device or a pipe;
// "Cannot read {path}: {error}"; "File exceeds {limit} byte input limit".
std::expected<std::vector<std::uint8_t>, std::string> read_bounded(const std::filesystem::path& path,
                                                                   std::uint64_t limit);

// What lies at an export destination.
struct Absent {};
struct Present {
    korvel_base::UniqueFd file;
    FileIdentity identity;
};
using DestinationProbe = std::variant<Absent, Present, korvel_base::IoError>;

inline constexpr std::string_view not_regular_destination_text = "Choose a regular file as the export destination";

// Looks at a destination without following a link at its end: nothing there, a regular file
// with its identity, or a failure (a link or anything but a regular file is refused).
DestinationProbe probe_destination(const std::filesystem::path& path);

// Whether an open file is a VUVe container by its bytes (a package, a container or a legacy model
// store): true or false, or the failure text when its identity cannot be read (a folder or a
// link) or its bytes cannot be read (the system's text) or changed while read.
std::expected<bool, std::string> is_vuve_container(korvel_base::UniqueFd file);

// True only when the path still names a regular file with exactly that identity.
bool is_same_file(const std::filesystem::path& path, const FileIdentity& identity);

}  // namespace platform::file_io
