#include "korvel_base/hex.hpp"

#include <gtest/gtest.h>

#include <array>

namespace korvel_base::hex {
namespace hex_test {
namespace {

TEST(Hex, EncodesEveryByteAsTwoLowercaseDigits) {
    const std::array<std::uint8_t, 4> raw{0x00, 0x0a, 0xff, 0x10};
    EXPECT_EQ(encode(std::span<const std::uint8_t>(raw)), "000aff10");
    EXPECT_EQ(encode(std::string_view("/\x80", 2)), "2f80");
    EXPECT_EQ(encode(std::string_view()), "");
}

TEST(Hex, IdentityTextGroupsSixteenBytes) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x0F - i);
    EXPECT_EQ(identity_text(bytes), "0f0e0d0c-0b0a-0908-0706-050403020100");
    bytes.fill(0xAB);
    EXPECT_EQ(identity_text(bytes), "abababab-abab-abab-abab-abababababab");
}

TEST(Hex, DigitValuesOfBothCasesAndNothingElse) {
    EXPECT_EQ(digit_value('0'), 0);
    EXPECT_EQ(digit_value('9'), 9);
    EXPECT_EQ(digit_value('a'), 10);
    EXPECT_EQ(digit_value('F'), 15);
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xC3'}) EXPECT_EQ(digit_value(c), -1) << int(c);
}

}  // namespace
}  // namespace hex_test
}  // namespace korvel_base::hex
