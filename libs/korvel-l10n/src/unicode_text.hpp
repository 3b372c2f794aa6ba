#pragma once
// Unicode white space and character steps over UTF-8 text, as the readers of typed input need them.

#include <string>
#include <string_view>
#include <vector>

#include "korvel_l10n/lower_case.hpp"

namespace localization::unicode_text {

// The pieces of the text between runs of white space (korvel_base::unicode::is_white_space),
// empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

// Whether `position` is 0, the end, or the first byte of a character of valid UTF-8 `text`.
bool is_char_boundary(std::string_view text, std::size_t position);

// The number of characters of valid UTF-8 text.
std::size_t char_count(std::string_view text);

}  // namespace localization::unicode_text
