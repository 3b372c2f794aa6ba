/*
 * Checks number parsing that reads the longest numeric prefix of a text and ignores what follows
 * it. Two tables pair texts with the expected value, where nullopt means that no number was read
 * or that it is out of range. Signed zeros and NaN have a test of their own, and the last test
 * covers the split of an exponent from the text after it.
 */
#include "korvel_skp/decoded/strconv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace strconv_test {
namespace {

namespace strconv = korvel_skp::decoded::strconv;

TEST(SkpStrconv, ParseInt) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> value;
    };
    // Both ends of the 64-bit range parse, and one step past either gives nullopt rather than a
    // clamped value. ASCII whitespace is skipped, but a UTF-8 no-break space is not. Its literal
    // is split before the 5 because a hex escape would take that digit in as well.
    const Case cases[] = {
        {"42", 42},
        {"  +7", 7},
        {"\t-0", 0},
        {"\n\v\f\r 3", 3},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"12abc", 12},
        {"12px", 12},
        {"3.7", 3},
        {" -05", -5},
        {"1 000", 1},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"abc", std::nullopt},
        {"-x", std::nullopt},
        {"\xC2\xA0" "5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(strconv::parse_int(c.text), c.value);
    }
}

TEST(SkpStrconv, ParseFloat) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string_view text;
        std::optional<double> value;
    };
    // An exponent without digits is left unread, so "1e+" is 1. Results too small for a normal
    // double fail like overflow: 2.2250738585072014e-308, the least normal one, passes and 1e-310
    // does not. Hex digits scale by powers of two: "0X1.8P1" is 1.5 * 2 = 3.
    const Case cases[] = {
        {"0.5", 0.5},
        {"0.000", 0.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E+3", 1000.0},
        {"1e-3", 0.001},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"1.5e3x", 1500.0},
        {"2.5mm", 2.5},
        {"0.1", 0.1},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"0e999", 0.0},
        {"1e400", std::nullopt},
        {"1e-400", std::nullopt},
        {"1e-310", std::nullopt},
        {"-INF", -inf},
        {"Infinity", inf},
        {"info", inf},
        {"0x1p-2", 0.25},
        {"0X1.8P1", 3.0},
        {"0x10", 16.0},
        {"0x", 0.0},
        {"0x.8", 0.5},
        {"0xg", 0.0},
        {"0x1p-1075", std::nullopt},
        {"0x1p-1070", std::nullopt},
        {"0x1p99999999999999999999", std::nullopt},
        {"0x123456789abcdef0123", 0x123456789abcdef0123p0},
        {"  +2", 2.0},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"e5", std::nullopt},
        {".e5", std::nullopt},
        {"", std::nullopt},
        {"\xC2\xA0" "1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(strconv::parse_float(c.text), c.value);
    }
}

// Equality can't check these: -0.0 equals 0.0, and NaN equals nothing, itself included.
TEST(SkpStrconv, SignedZerosAndNaN) {
    const auto negative_zero = strconv::parse_float("-0");
    ASSERT_TRUE(negative_zero);
    EXPECT_TRUE(std::signbit(*negative_zero));
    EXPECT_TRUE(std::signbit(*strconv::parse_float("-0x")));
    const auto nan = strconv::parse_float("NaNxyz");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
    EXPECT_FALSE(std::signbit(*nan));
    EXPECT_TRUE(std::signbit(*strconv::parse_float("-nan")));
}

TEST(SkpStrconv, ExponentSuffix) {
    const auto e = strconv::exponent_suffix("e-12px", 'e', 'E');
    ASSERT_TRUE(e);
    EXPECT_EQ(e->digits, "12");
    EXPECT_TRUE(e->negative);
    EXPECT_EQ(e->rest, "px");
    // Without a digit after the letter and sign there is no suffix at all, and the letter must be
    // one of the two passed in.
    EXPECT_FALSE(strconv::exponent_suffix("", 'e', 'E'));
    EXPECT_FALSE(strconv::exponent_suffix("e+", 'e', 'E'));
    EXPECT_FALSE(strconv::exponent_suffix("ex", 'e', 'E'));
    EXPECT_FALSE(strconv::exponent_suffix("p3", 'e', 'E'));
}

}  // namespace
}  // namespace strconv_test
