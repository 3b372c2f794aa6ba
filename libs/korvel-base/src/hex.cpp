/*
 * Writes bytes as lowercase hexadecimal text, two digits a byte with the high one first, and
 * 16-byte identities in groups divided by hyphens.
 */
#include "korvel_base/hex.hpp"

#include "korvel_base/bytes.hpp"

namespace korvel_base::hex {

std::string encode(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

std::string encode(std::string_view bytes) {
    return encode(bytes::of_text(bytes));
}

std::string identity_text(std::span<const std::uint8_t, 16> bytes) {
    std::string out;
    // 32 digits and 4 hyphens, in groups of 8, 4, 4, 4 and 12.
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += encode(bytes.subspan(i, 1));
    }
    return out;
}

}  // namespace korvel_base::hex
