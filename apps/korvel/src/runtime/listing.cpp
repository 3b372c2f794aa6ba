/*
 * Probes a path for the listing mode and formats error events as JSON. `listing_line` opens the
 * path read-only and reports what stops it as a Failure with the path as context, while the
 * descriptor closes itself on return. `error_event_line` works on its own and gets its escaping
 * from `json_string`.
 */
#include "runtime/listing.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "korvel_base/io.hpp"

namespace runtime {

namespace {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;

// TEMPORARY until the JSON toolkit lands.
std::string json_string(std::string_view s) {
    std::string out = "\"";
    // Unsigned, so bytes from 0x80 up do not compare below 0x20; they pass unchanged and UTF-8
    // text stays UTF-8.
    for (unsigned char c : s) {
        if (c == '"') out += "\\\"";
        else if (c == '\\') out += "\\\\";
        else if (c < 0x20) {
            static const char* hex = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

}  // namespace

std::expected<std::string, Failure> listing_line(std::string_view path) {
    const std::string p(path);
    korvel_base::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(Failure::with_context(UserFailure::SourceUnavailable, p, korvel_base::IoError::last_os_error().text()));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return std::unexpected(Failure::with_context(UserFailure::SourceUnavailable, p, korvel_base::IoError::last_os_error().text()));
    // Opening a directory read-only succeeds, so it is refused here; EISDIR is given by hand
    // because no call has set errno.
    if (S_ISDIR(st.st_mode))
        return std::unexpected(Failure::with_context(UserFailure::SourceUnavailable, p, korvel_base::IoError::from_errno(EISDIR).text()));
    // Project readers are not part of this build yet: no format can be recognised.
    return std::unexpected(Failure::with_context(UserFailure::ContentUnsupported, p,
                                                 "Unsupported: no project reader is available in this build"));
}

std::string error_event_line(std::string_view text) {
    return "{\"detail\":" + json_string(text) + ",\"event\":\"error\"}";
}

}  // namespace runtime
