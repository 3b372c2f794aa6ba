#pragma once
// Base64 with the standard alphabet (A-Z a-z 0-9 + /) and "=" padding. Decoding is strict: the
// text must be whole groups of four, padding only at the end, no white space, and no stray bits
// after the last byte, so that every byte string has exactly one accepted text.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_base::base64 {

enum class DecodeErrorKind : std::uint8_t {
    InvalidLength,   // not a multiple of four characters
    InvalidByte,     // a character outside the alphabet
    InvalidPadding,  // "=" anywhere but in the last one or two places
    TrailingBits,    // the last character carries bits that no byte uses
};

struct DecodeError {
    DecodeErrorKind kind;
    std::size_t offset;  // of the offending character (the length, for InvalidLength)
    std::string message;
    bool operator==(const DecodeError&) const = default;
};

// The length of the text for `bytes` input bytes.
constexpr std::size_t encoded_length(std::size_t bytes) { return (bytes / 3 + (bytes % 3 != 0)) * 4; }

std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

std::expected<std::vector<std::uint8_t>, DecodeError> decode(std::string_view text);

}  // namespace korvel_base::base64
