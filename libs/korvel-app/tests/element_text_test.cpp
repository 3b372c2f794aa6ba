// The text tests of element work and the numbers a summary adds up.

#include <gtest/gtest.h>

#include "korvel_app/element_summary.hpp"
#include "korvel_app/text.hpp"

namespace element_text_test {
namespace {

using korvel_app::element_summary::parse_number;
namespace text = korvel_app::text;

// A number here is an optional minus, digits, and at most one comma or point with digits after it;
// white space around it is dropped, Unicode spaces included. "1,234" and "1.234" give nothing
// because three digits after the mark could be a thousands group, while "0,5" and "1.2345" cannot.
// The view of length 2 keeps its NUL byte, which a plain literal would lose.
TEST(ElementText, NumbersFollowTheirOneGrammar) {
    const struct {
        std::string_view text;
        std::optional<double> expected;
    } cases[] = {
        {"12", 12},        {" -3.5 ", -3.5},     {"0,5", 0.5},          {"12.25", 12.25},
        {"1.2345", 1.2345}, {"\xE2\x80\x83" "7\xC2\xA0", 7}, {"-0", -0.0}, {"007", 7},
        {"1,234", {}},     {"1.234", {}},        {"1.", {}},            {".5", {}},
        {"1e3", {}},       {"12 m", {}},         {"1.2.3", {}},         {"1,2.3", {}},
        {"", {}},          {"-", {}},            {"--5", {}},           {"+5", {}},
        {"- 5", {}},       {"\xD9\xA3", {}},     {std::string_view("1\0", 2), {}},
    };
    // Doubles compare equal for 0 and -0, so the "-0" case does not check the sign.
    for (const auto& c : cases) EXPECT_EQ(parse_number(c.text), c.expected) << c.text;
    // 400 nines pass the largest finite double, about 1.8e308, and must give no number rather than
    // infinity, which would spoil a sum.
    EXPECT_EQ(parse_number(std::string(400, '9')), std::nullopt);
    // 300 nines still fit; the nearest double is the one 1e300 is read as.
    EXPECT_EQ(parse_number(std::string(300, '9')), 1e300);
}

// The bytes 0x89 and 0xA9, like "[" and "{", differ only in bit 0x20, so folding by setting that
// bit on every byte would wrongly match them. The long keys differ in their last byte alone, so
// comparing just a leading block would fail.
TEST(ElementText, KeysFoldAsciiLettersOnly) {
    const struct {
        std::string_view a, b;
        bool equal;
    } cases[] = {
        {"AREA", "area", true},
        {"Area", "Area (net)", false},
        {"\xC3\x89tage", "\xC3\xA9tage", false},
        {"Stra\xC3\x9F" "e", "STRASSE", false},
        {"A long property key, over sixteen bytes", "a LONG property KEY, over sixteen bytes", true},
        {"A long property key, over sixteen bytes", "a LONG property KEY, over sixteen bytez", false},
        {"", "", true},
        {"[", "{", false},
    };
    for (const auto& c : cases) EXPECT_EQ(text::equal_ascii_folded(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

// Lower case depends on the neighbouring letters for sigma and can change the byte length: the
// Kelvin sign takes three bytes, its "k" one. Offsets in the original text therefore do not carry
// over to the lowered one.
TEST(ElementText, ContainmentComparesFullUnicodeLowerCase) {
    const struct {
        std::string_view text, part;
        bool contained;
    } cases[] = {
        {"Wall \xC3\x89tage", "\xC3\xA9", true},
        {"WALL", "wall", true},
        {"wall", "", true},
        {"", "a", false},
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82", true},  // final sigma at the end
        {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF", true},  // and not before a letter
        {"\xE2\x84\xAA" "elvin", "kelvin", true},         // the Kelvin sign
        {"abc", "abcd", false},
        {"\xFF" "A", "\xEF\xBF\xBD" "a", true},           // invalid UTF-8 reads as U+FFFD
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::contains_ignoring_case(c.text, c.part), c.contained) << c.text << " / " << c.part;
}

}  // namespace
}  // namespace element_text_test
