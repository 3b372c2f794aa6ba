#pragma once
// Text comparisons of element work: keys and type tags compared whole with ASCII letters folded
// (no allocation), names and free-text filters compared after Unicode lower-casing.

#include <string_view>

namespace korvel_app::text {

// Whether the two texts are equal byte for byte once ASCII A to Z are folded to a to z; every
// other byte must match exactly.
bool equal_ascii_folded(std::string_view a, std::string_view b);

// Whether the Unicode lower case (root locale) of `text` contains that of `part`; an empty part
// is contained in every text.
bool contains_ignoring_case(std::string_view text, std::string_view part);

// The text without the Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace korvel_app::text
