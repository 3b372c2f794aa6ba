#include "korvel_base/hex.hpp"

#include <gtest/gtest.h>

#include <array>

namespace korvel_base::hex {
namespace {

TEST(Hex, EncodesEveryByteAsTwoLowercaseDigits) {
    const std::array<std::uint8_t, 4> raw{0x00, 0x0a, 0xff, 0x10};
    EXPECT_EQ(encode(std::span<const std::uint8_t>(raw)), "000aff10");
    EXPECT_EQ(encode(std::string_view("/\x80", 2)), "2f80");
    EXPECT_EQ(encode(std::string_view()), "");
}

TEST(Hex, DigitValuesOfBothCasesAndNothingElse) {
    EXPECT_EQ(digit_value('0'), 0);
    EXPECT_EQ(digit_value('9'), 9);
    EXPECT_EQ(digit_value('a'), 10);
    EXPECT_EQ(digit_value('F'), 15);
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xC3'}) EXPECT_EQ(digit_value(c), -1) << int(c);
}

}  // namespace
}  // namespace korvel_base::hex
