#pragma once
// The names of export files: the file name the save dialog proposes, and the check of the path it
// answers with.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "korvel_app/failure.hpp"
#include "platform/file_io.hpp"

namespace platform::export_destination {

namespace limits {
inline constexpr std::size_t safe_name_bytes = 180;
}

// Appends a form of `text` that is safe in a file name: control characters (below U+0020 and
// U+007F to U+009F) and the nine characters " * / : < > ? \ | become "_", everything else stays.
// At most 180 bytes of `text` are taken, counted on `text` itself and never cutting a character,
// so a replaced two-byte character still uses two bytes of the budget. A byte that is not part of
// well-formed UTF-8 counts as one byte and becomes "_".
void append_safe_name(std::string_view text, std::string& out);

// The proposed file name: the safe form of `base`, trimmed of white space and "." at both ends,
// or `fallback` when nothing remains; then ".png" or ".pdf".
std::string default_file_name(std::string_view base, std::string_view fallback, bool png);

struct NewFile {
    std::filesystem::path path;
};
// An existing file that may be replaced after the user confirms, with the identity it had when it
// was examined: it is replaced only while it is still that very file.
struct ExistingFile {
    std::filesystem::path path;
    file_io::FileIdentity identity;
};
using Destination = std::variant<NewFile, ExistingFile>;

// The destination for the path a save dialog chose. ".png" or ".pdf" is appended when the file
// name does not end in it (compared without ASCII case: "Plan.PDF" stays, "Plan.txt" becomes
// "Plan.txt.pdf"). A path without a file name fails with export.destination.extension; a folder
// with export.destination.unavailable; anything else that cannot be examined (or is no regular
// file) with export.not_saved and the reason as detail.
std::expected<Destination, korvel_app::failure::Failure> resolve(const std::filesystem::path& chosen, bool png);

}  // namespace platform::export_destination
