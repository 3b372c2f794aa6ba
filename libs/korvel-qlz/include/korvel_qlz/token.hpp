#pragma once
// Control words and match tokens of the level-3 compressed payload, shared by the block and the
// streaming decoder.
//
// A control word is a little-endian u32 whose bit 31 is a sentinel; its bits are used from bit 0
// upward, 1 for a match token and 0 for one literal byte, and a fresh word is read whenever only
// the sentinel is left. A match token is 1 to 4 bytes chosen by its first byte and gives a
// distance back from the end of the output and a copy length.

#include <cstddef>
#include <cstdint>

namespace korvel_qlz::token {

inline constexpr std::uint32_t sentinel = 0x80000000u;
inline constexpr std::size_t control_word_bytes = 4;
inline constexpr std::size_t max_token_bytes = 4;
// The largest distance any token can express.
inline constexpr std::uint32_t max_distance = 131071;

struct Match {
    std::uint32_t distance = 0;
    std::uint32_t length = 0;
};

// The number of bytes of the token whose first byte is `first`.
constexpr std::size_t size(std::uint8_t first) {
    switch (first & 3) {
    case 0: return 1;
    case 1:
    case 2: return 2;
    default: return (first & 0x7F) == 3 ? 4 : 3;
    }
}

// Decodes a token from its bytes read little-endian and zero-extended into `w`; `first` is the
// low byte of `w`.
constexpr Match decode(std::uint32_t w) {
    const std::uint8_t first = static_cast<std::uint8_t>(w);
    switch (first & 3) {
    case 0: return {(w & 0xFF) >> 2, 3};
    case 1: return {(w & 0xFFFF) >> 2, 3};
    case 2: return {(w & 0xFFFF) >> 6, ((w >> 2) & 15) + 3};
    default:
        if ((first & 0x7F) == 3) return {w >> 15, ((w >> 7) & 255) + 3};
        return {(w & 0xFFFFFF) >> 7, ((w >> 2) & 31) + 2};
    }
}

}  // namespace korvel_qlz::token
