#pragma once
// Lower case by the Unicode rules of the root locale, final sigma included, for callers that
// compare texts without regard to case. Invalid UTF-8 is read with U+FFFD in its place.

#include <string>
#include <string_view>

namespace localization::unicode_text {

std::string to_lower(std::string_view text);

}  // namespace localization::unicode_text
