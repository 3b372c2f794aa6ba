#include "korvel_base/unicode.hpp"

#include <gtest/gtest.h>

namespace korvel_base::unicode {
namespace unicode_test {
namespace {

TEST(Unicode, WhiteSpacePropertyIsExactlyTheTwentyFiveCodePoints) {
    const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                              0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                              0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    std::size_t count = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const bool expected = std::find(std::begin(white), std::end(white), c) != std::end(white);
        EXPECT_EQ(is_white_space(c), expected) << std::hex << static_cast<std::uint32_t>(c);
        count += is_white_space(c);
    }
    EXPECT_EQ(count, 25u);
    // Look-alikes that are not White_Space.
    for (char32_t c : {0x08u, 0x1Cu, 0x1Fu, 0x180Eu, 0x200Bu, 0x2060u, 0xFEFFu}) EXPECT_FALSE(is_white_space(c));
}

TEST(Unicode, TrimsWhiteSpaceAtEitherEnd) {
    struct Case {
        std::string_view text, start, end, both;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {"abc", "abc", "abc", "abc"},
        {" \t\r\n", "", "", ""},
        {"  a b  ", "a b  ", "  a b", "a b"},
        // NO-BREAK SPACE, IDEOGRAPHIC SPACE, NEXT LINE, LINE SEPARATOR, NARROW NO-BREAK SPACE
        {"\xC2\xA0\xE3\x80\x80x\xC2\x85\xE2\x80\xA8\xE2\x80\xAF", "x\xC2\x85\xE2\x80\xA8\xE2\x80\xAF",
         "\xC2\xA0\xE3\x80\x80x", "x"},
        // ZERO WIDTH SPACE and the byte-order mark are kept.
        {"\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF",
         "\xE2\x80\x8Bx\xEF\xBB\xBF"},
        // Ill-formed bytes stop the trimming; a stray continuation byte is not part of a space.
        {" \xFF ", "\xFF ", " \xFF", "\xFF"},
        {" \x80\xA0", "\x80\xA0", " \x80\xA0", "\x80\xA0"},
        {"\xE2\x80 ", "\xE2\x80 ", "\xE2\x80", "\xE2\x80"},
        // Inner white space stays.
        {"\xE2\x80\x83 a\xE2\x80\x83" "b \xE2\x80\x83", "a\xE2\x80\x83" "b \xE2\x80\x83", "\xE2\x80\x83 a\xE2\x80\x83" "b",
         "a\xE2\x80\x83" "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_start(c.text), c.start) << c.text;
        EXPECT_EQ(trim_end(c.text), c.end) << c.text;
        EXPECT_EQ(trim(c.text), c.both) << c.text;
    }
}

}  // namespace
}  // namespace unicode_test
}  // namespace korvel_base::unicode
