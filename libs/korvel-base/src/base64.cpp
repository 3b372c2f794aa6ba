/*
 * Turns bytes into padded Base64 text and back. Encoding takes three bytes at a time into four
 * characters and fills up the last group with '='. Decoding is strict: it accepts only whole
 * groups of four, looks each character up in the inverse of the encoding alphabet, and stops at
 * the first fault with its offset. Blanks and line breaks are refused like other foreign
 * characters.
 */
#include "korvel_base/base64.hpp"

#include <array>
#include <string>

#include "korvel_base/bytes.hpp"

namespace korvel_base::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t invalid = 0xFF;

// The inverse of `alphabet`, built at compile time. 0xFF can mark foreign characters because real
// values end at 63.
constexpr std::array<std::uint8_t, 256> reverse = [] {
    std::array<std::uint8_t, 256> r{};
    r.fill(invalid);
    for (std::uint8_t i = 0; i < 64; ++i) r[static_cast<unsigned char>(alphabet[i])] = i;
    return r;
}();

std::string describe(unsigned char c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex = "0x";
    hex.push_back(digits[c >> 4]);
    hex.push_back(digits[c & 0xF]);
    // Blanks, control characters and bytes from 0x7F up are shown in hex alone, as they would not
    // be legible in a message.
    if (c >= 0x21 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "' (" + hex + ")";
    return hex;
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(encoded_length(bytes.size()));
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The bytes 4D 61 6E make v = 0x4D616E, which is cut into 19, 22, 5 and 46: "TWFu".
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out.push_back(alphabet[v >> 18]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back(alphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // A single byte fills the first character and two bits of the second, whose low four bits
        // stay zero: 4D gives "TQ==".
        const std::uint32_t v = std::uint32_t(bytes[i]) << 16;
        out.push_back(alphabet[v >> 18]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        out.push_back(alphabet[v >> 18]);
        out.push_back(alphabet[(v >> 12) & 63]);
        out.push_back(alphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::string encode(std::string_view bytes) {
    return encode(korvel_base::bytes::of_text(bytes));
}

std::expected<std::vector<std::uint8_t>, DecodeError> decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::unexpected(DecodeError{DecodeErrorKind::InvalidLength, text.size(),
                                           "Base64 text length " + std::to_string(text.size()) + " is not a multiple of 4"});
    std::size_t padding = 0;
    // Text that is not empty has at least four characters here, so the look at the last but one
    // stays inside. A third '=' counts as data and is refused in the loop.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::size_t data_chars = text.size() - padding;

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_chars; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::uint8_t v = reverse[c];
        if (v == invalid) {
            if (c == '=')
                return std::unexpected(DecodeError{DecodeErrorKind::InvalidPadding, i,
                                                   "misplaced Base64 padding at offset " + std::to_string(i)});
            return std::unexpected(DecodeError{DecodeErrorKind::InvalidByte, i,
                                               "invalid Base64 character " + describe(c) + " at offset " + std::to_string(i)});
        }
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            // Only the bits not yet given out may stay in `acc`, because the check after the loop
            // takes anything left in it for a fault.
            acc &= (1u << bits) - 1;
        }
    }
    // What is left over from the last group must be zero bits only.
    if (acc != 0) {
        // "TR==" leaves 0001 behind its one byte and is refused, so that "TQ==" is the one
        // accepted text for 4D.
        const std::size_t at = data_chars - 1;
        return std::unexpected(DecodeError{DecodeErrorKind::TrailingBits, at,
                                           "Base64 character at offset " + std::to_string(at) + " carries bits after the last byte"});
    }
    return out;
}

}  // namespace korvel_base::base64
