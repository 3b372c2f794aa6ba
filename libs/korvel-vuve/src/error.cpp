/*
 * Turns a VuveError into one diagnostic line and fills in the member path it refers to.
 */
#include "korvel_vuve/error.hpp"

#include <array>

namespace korvel_vuve {

std::string_view kind_name(VuveErrorKind kind) {
    // Indexed by the enumerator's numeric value, so entries must stay in enum order; a value past
    // the end reads as "Internal".
    static constexpr std::array<std::string_view, 10> names = {
        "Cancelled", "Io",          "SourceChanged", "Missing",       "Ambiguous",
        "Malformed", "Unsupported", "WorkLimit",     "ResourceLimit", "Internal",
    };
    const auto index = static_cast<std::size_t>(kind);
    return index < names.size() ? names[index] : std::string_view("Internal");
}

std::string VuveError::diagnostic_text() const {
    std::string out(kind_name(kind));
    out += " at [";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) out += ", ";
        out += quote_text(path[i]);
    }
    out += "] ";
    // A span of 3 to 7 prints as Some(3..7), a missing one as None.
    if (span) {
        out += "Some(" + std::to_string(span->start) + ".." + std::to_string(span->end) + ")";
    } else {
        out += "None";
    }
    out += ": ";
    out += message;
    return out;
}

VuveError VuveError::with_member_path(const std::vector<std::string>& member_path) && {
    // A path already set is kept, so the first caller to supply a non-empty one wins.
    if (path.empty()) path = member_path;
    return std::move(*this);
}

VuveError VuveError::with_member_path(const std::vector<std::string>& member_path) const& {
    return VuveError(*this).with_member_path(member_path);
}

}  // namespace korvel_vuve
