// Numbers the measure panel shows and reads back, with and without a localisation.
#include "ui/measure/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "measure_l10n.hpp"

namespace measure_numbers_test {
namespace {

using namespace ui::measure;
using measure_test::english_in;
using measure_test::Store;

TEST(MeasureNumbers, Formatting) {
    const auto us = Store::region("en-US");
    const auto de = Store::region("de-DE");
    const Store none;
    EXPECT_EQ(format_number(us, 100), "100");
    EXPECT_EQ(format_number(us, 1234.5), "1234.5");  // never grouped
    EXPECT_EQ(format_number(de, 47.5), "47,5");
    EXPECT_EQ(format_number(none, 0.1), "0.1");
    EXPECT_EQ(format_number(us, 1e-7), "0.0000001");
    // A plain form over 128 bytes comes back as it is, even with a localisation.
    const std::string huge = format_number(de, 1e200);  // the nearest double has 200 digits
    EXPECT_EQ(huge.size(), 200u);
    EXPECT_EQ(huge.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(format_number(de, std::nan("")), "nan");
}

TEST(MeasureNumbers, ReadingLengthsAndScales) {
    struct Case {
        std::string_view text;
        std::uint8_t unit;
        Parsed expected;
    };
    const Case plain[] = {
        {" 12 ", 3, {true, 0.3048}},
        {"\u00A0 2\u2003", 4, {true, 0.6096}},  // Unicode white space
        {"+2.5", 2, {true, 2.5}},
        {"25e1", 0, {true, 0.25}},
        {"1e-320", 2, {true, 1e-320}},  // a positive subnormal counts
        {"1,5", 2, {}},
        {"0", 2, {}},
        {"-1", 2, {}},
        {"inf", 2, {}},
        {"nan", 2, {}},
        {"1e400", 2, {}},
        {"+-1", 2, {}},
        {"", 2, {}},
        {"3", 5, {}},  // no such unit
    };
    for (const auto& c : plain) {
        const auto parsed = parse_length(c.text, c.unit, nullptr);
        EXPECT_EQ(parsed.valid, c.expected.valid) << c.text;
        if (c.expected.valid) {
            EXPECT_DOUBLE_EQ(parsed.value, c.expected.value) << c.text;
        }
    }
    const auto german = english_in("de-DE");
    EXPECT_EQ(parse_length("1,5", 2, german.get()), (Parsed{true, 1.5}));
    EXPECT_EQ(parse_length(std::string(129, '1'), 2, german.get()), Parsed{});  // too long to read

    const Store none;
    EXPECT_EQ(parse_scale(none, "1"), (Parsed{true, 1}));
    EXPECT_EQ(parse_scale(none, " 1000000 "), (Parsed{true, 1'000'000}));
    EXPECT_FALSE(parse_scale(none, "0.5").valid);
    EXPECT_FALSE(parse_scale(none, "1000001").valid);
    EXPECT_FALSE(parse_scale(none, "nan").valid);
    EXPECT_EQ(parse_scale(Store::region("de-DE"), "47,5"), (Parsed{true, 47.5}));
}

}  // namespace
}  // namespace measure_numbers_test
