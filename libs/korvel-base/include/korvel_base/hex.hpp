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

// The text form of a 16-byte identity: the bytes in order as lowercase digits, grouped 8-4-4-4-12
// with "-" between the groups ("00112233-4455-6677-8899-aabbccddeeff").
std::string identity_text(std::span<const std::uint8_t, 16> bytes);

// The value of one hexadecimal digit of either case, or -1 for any other character.
constexpr int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace korvel_base::hex
