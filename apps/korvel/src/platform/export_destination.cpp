/*
 * Builds the file name proposed for an export and turns the path chosen by the user into a
 * destination. A proposal is made safe first, then trimmed, then given its extension. A chosen
 * path gets its extension before it is examined, so the checks and the result concern the file
 * that would really be written.
 */
#include "platform/export_destination.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"

namespace platform::export_destination {

namespace {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;

constexpr bool replaced_in_file_names(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': return true;
    default: return false;
    }
}

bool ends_with_ascii_case(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    // Only A to Z are folded, so bytes of multi-byte characters must match exactly.
    return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) {
                          auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
                          return lower(a) == lower(b);
                      });
}

// Trims white space and "." from both ends of a name.
std::string_view trim_name(std::string_view name) {
    // Removing dots can expose white space and the reverse, so both are repeated until the length
    // stays the same. " . Plan. " becomes " Plan", then "Plan". The result is a view into the
    // caller's text.
    while (true) {
        const std::string_view trimmed = korvel_base::unicode::trim(name);
        std::size_t first = 0, last = trimmed.size();
        while (first < last && trimmed[first] == '.') ++first;
        while (last > first && trimmed[last - 1] == '.') --last;
        const std::string_view next = trimmed.substr(first, last - first);
        if (next.size() == name.size()) return next;
        name = next;
    }
}

}  // namespace

void append_safe_name(std::string_view text, std::string& out) {
    std::size_t consumed = 0;
    while (!text.empty()) {
        const auto decoded = korvel_base::utf8::decode_one(text);
        const std::size_t length = decoded ? decoded->length : 1;
        // Ends the whole name at the first character that does not fit: after 179 bytes a two-byte
        // character stops it, even if a shorter one follows.
        if (consumed + length > limits::safe_name_bytes) return;
        consumed += length;
        if (!decoded || replaced_in_file_names(decoded->value))
            out.push_back('_');
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
}

std::string default_file_name(std::string_view base, std::string_view fallback, bool png) {
    std::string safe;
    append_safe_name(base, safe);
    // Trimming follows the replacement, so a tab at the end has already become "_" and stays.
    std::string name(trim_name(safe));
    // A base of "..." ends up here. The fallback is used as given, neither made safe nor trimmed.
    if (name.empty()) name = fallback;
    name += png ? ".png" : ".pdf";
    return name;
}

std::expected<Destination, Failure> resolve(const std::filesystem::path& chosen, bool png) {
    const std::string_view extension = png ? "png" : "pdf";
    const std::string dotted = "." + std::string(extension);
    if (!chosen.has_filename())
        return std::unexpected(Failure::with_context(UserFailure::ExportDestinationExtension, std::string(extension)));
    std::filesystem::path path = chosen;
    if (!ends_with_ascii_case(path.filename().native(), dotted)) path += dotted;

    struct stat st {};
    // lstat does not follow links, so only a real folder is caught here. Other failures are left
    // to the probe, which supplies the reason.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::unexpected(Failure(UserFailure::ExportDestinationUnavailable));
    auto probe = file_io::probe_destination(path);
    if (std::holds_alternative<file_io::Absent>(probe)) return NewFile{std::move(path)};
    if (auto* present = std::get_if<file_io::Present>(&probe)) return ExistingFile{std::move(path), present->identity};
    return std::unexpected(
        Failure::with_detail(UserFailure::ExportNotSaved, std::get<korvel_base::IoError>(probe).text()));
}

}  // namespace platform::export_destination
