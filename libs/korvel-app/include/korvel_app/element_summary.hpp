#pragma once
// The numbers a summary adds up: only a text that is one unambiguous number counts, and nothing
// is converted.

#include <optional>
#include <string_view>

namespace korvel_app::element_summary {

// The number the text writes: white space around it, an optional leading "-", ASCII digits with
// at most one "." or "," as the decimal point between digits, where the digits after it are not
// exactly three (1,234 might group thousands). Anything else, and a number too large to be
// finite, is none.
std::optional<double> parse_number(std::string_view text);

}  // namespace korvel_app::element_summary
