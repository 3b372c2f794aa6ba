#pragma once
// Bytes as hexadecimal text and back, digit by digit.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvel_base::hex {

// Two lowercase hexadecimal digits for every byte, high digit first: "00ff10".
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// The value of one hexadecimal digit of either case, or -1 for any other character.
constexpr int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace korvel_base::hex
