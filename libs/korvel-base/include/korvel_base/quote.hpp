#pragma once
// Quoting outside text inside a failure message, so that names read from files (member names,
// resource names, attribute values) show exactly which bytes they held.

#include <string>
#include <string_view>

namespace korvel_base {

// `text` in double quotes, with quotes, backslashes and control characters escaped by
// backslashes ("a\"b\n"); other control characters as \u{..}; bytes that are not UTF-8 are
// written as \x followed by two hex digits.
std::string quote_text(std::string_view text);

}  // namespace korvel_base
