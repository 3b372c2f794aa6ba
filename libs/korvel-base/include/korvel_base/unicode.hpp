#pragma once
// Unicode character properties the program needs: White_Space and trimming by it.

#include <string_view>

namespace korvel_base::unicode {

// Whether `c` has the Unicode White_Space property (the 25 code points of PropList.txt:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). U+200B ZERO WIDTH SPACE and U+FEFF are not white space.
constexpr bool is_white_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85) return false;
    switch (c) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// `text` without its leading, trailing or both White_Space characters. Bytes that are not
// well-formed UTF-8 are not white space, so trimming stops at them.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

}  // namespace korvel_base::unicode
