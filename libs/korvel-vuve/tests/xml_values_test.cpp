/*
 * Checks the conversions from XML text to numbers and the character limit on strings. Both parsers
 * must match the whole text and answer nullopt otherwise, but they treat range differently: an
 * integer that does not fit its type is refused, while a real saturates to infinity or zero.
 */
#include "korvel_vuve/xml/values.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace korvel_vuve::xml {
namespace xml_values_test {
namespace {

TEST(XmlValues, Integers) {
    EXPECT_EQ(parse_integer<std::uint32_t>("+42"), 42u);
    EXPECT_EQ(parse_integer<std::uint32_t>("4294967295"), 4294967295u);
    EXPECT_EQ(parse_integer<std::uint32_t>("4294967296"), std::nullopt);
    EXPECT_EQ(parse_integer<std::uint32_t>("-1"), std::nullopt);
    EXPECT_EQ(parse_integer<std::uint64_t>("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(parse_integer<std::uint64_t>("18446744073709551616"), std::nullopt);
    EXPECT_EQ(parse_integer<std::int64_t>("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parse_integer<std::int64_t>("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parse_integer<std::int8_t>("-128"), -128);
    EXPECT_EQ(parse_integer<std::int8_t>("128"), std::nullopt);
    // Leading zeros are plain decimal digits, not an octal prefix.
    EXPECT_EQ(parse_integer<std::int32_t>("007"), 7);
    for (std::string_view bad : {"", "+", "-", " 1", "1 ", "1.0", "1e3", "++1", "0x10"})
        EXPECT_EQ(parse_integer<std::int32_t>(bad), std::nullopt) << bad;
}

TEST(XmlValues, Reals) {
    struct Case {
        std::string_view text;
        double value;
    };
    // Overflow is a value here, not a failure: 1e400 gives infinity and 1e-400 gives 0.
    const Case cases[] = {
        {"1", 1},     {"-2.5", -2.5}, {"+.5", 0.5},  {"3.", 3},          {"1e3", 1000}, {"1E-2", 0.01},
        {"-0", -0.0}, {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL}, {"1e-400", 0}, {"INF", HUGE_VAL},
        {"-Infinity", -HUGE_VAL}, {"0.000000000000000000000000000000000000000000000000000001e-300", 0},
    };
    for (const auto& c : cases) {
        const auto value = parse_real(c.text);
        ASSERT_TRUE(value) << c.text;
        // -0.0 equals 0.0 in this comparison, so the sign of a zero is not checked.
        EXPECT_EQ(*value, c.value) << c.text;
    }
    // NaN is unequal even to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(*parse_real("NaN")));
    for (std::string_view bad : {"", ".", "+", "e5", "1e", "1e+", " 1", "1 ", "0x1p3", "nan(1)", "1,5", "infinit"})
        EXPECT_EQ(parse_real(bad), std::nullopt) << bad;
}

TEST(XmlValues, LimitCharsCountsScalarValues) {
    EXPECT_EQ(limit_chars("abc", 2), "ab");
    EXPECT_EQ(limit_chars("äöü", 2), "äö");
    // The emoji is four UTF-8 bytes but one scalar value, so the limit of 2 keeps it whole.
    EXPECT_EQ(limit_chars("a😀b", 2), "a😀");
    EXPECT_EQ(limit_chars("ab", 5), "ab");
    EXPECT_EQ(limit_chars("ab", 0), "");
}

}  // namespace
}  // namespace xml_values_test
}  // namespace korvel_vuve::xml
