// The BC1, BC3 and ETC1 block decoders. Colour endpoints widen to 8 bits by repeating their high
// bits, and interpolated values truncate, as the common decoders of these formats do.

#include "korvel_texture/texture/blocks.hpp"

#include <algorithm>
#include <array>

namespace korvel_texture::texture::blocks {

namespace {

using Colour = std::array<std::uint8_t, 4>;

Colour unpack_565(unsigned value) {
    const unsigned r = value >> 11 & 0x1F;
    const unsigned g = value >> 5 & 0x3F;
    const unsigned b = value & 0x1F;
    return {static_cast<std::uint8_t>(r << 3 | r >> 2), static_cast<std::uint8_t>(g << 2 | g >> 4),
            static_cast<std::uint8_t>(b << 3 | b >> 2), 255};
}

std::uint8_t mix(unsigned a, unsigned b, unsigned wa, unsigned wb, unsigned divisor) {
    return static_cast<std::uint8_t>((wa * a + wb * b) / divisor);
}

// The colour half of a BC1 or BC3 block; `three_colour_allowed` is false for BC3, whose colour
// blocks always have four colours.
void decode_colour(std::span<const std::uint8_t, 8> block, Block out, bool three_colour_allowed) {
    const unsigned c0 = block[0] | block[1] << 8;
    const unsigned c1 = block[2] | block[3] << 8;
    std::array<Colour, 4> palette{unpack_565(c0), unpack_565(c1), {}, {}};
    const Colour& a = palette[0];
    const Colour& b = palette[1];
    if (three_colour_allowed && c0 <= c1) {
        for (int i = 0; i < 3; ++i) palette[2][i] = mix(a[i], b[i], 1, 1, 2);
        palette[2][3] = 255;
        palette[3] = {0, 0, 0, 0};
    } else {
        for (int i = 0; i < 3; ++i) {
            palette[2][i] = mix(a[i], b[i], 2, 1, 3);
            palette[3][i] = mix(a[i], b[i], 1, 2, 3);
        }
        palette[2][3] = palette[3][3] = 255;
    }
    const std::uint32_t indices = block[4] | block[5] << 8 | block[6] << 16 | std::uint32_t{block[7]} << 24;
    for (unsigned t = 0; t < 16; ++t) std::copy_n(palette[indices >> (2 * t) & 3].begin(), 4, out.begin() + 4 * t);
}

void decode_alpha(std::span<const std::uint8_t, 8> block, Block out) {
    const unsigned a0 = block[0];
    const unsigned a1 = block[1];
    std::array<std::uint8_t, 8> values{static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1)};
    if (a0 > a1) {
        for (unsigned i = 1; i < 7; ++i) values[1 + i] = mix(a0, a1, 7 - i, i, 7);
    } else {
        for (unsigned i = 1; i < 5; ++i) values[1 + i] = mix(a0, a1, 5 - i, i, 5);
        values[6] = 0;
        values[7] = 255;
    }
    std::uint64_t indices = 0;
    for (int i = 7; i >= 2; --i) indices = indices << 8 | block[i];
    for (unsigned t = 0; t < 16; ++t) out[4 * t + 3] = values[indices >> (3 * t) & 7];
}

// ETC1's intensity modifiers by table codeword, for pixel indices 0 to 3.
constexpr std::array<std::array<int, 4>, 8> etc1_modifiers{{
    {2, 8, -2, -8},
    {5, 17, -5, -17},
    {9, 29, -9, -29},
    {13, 42, -13, -42},
    {18, 60, -18, -60},
    {24, 80, -24, -80},
    {33, 106, -33, -106},
    {47, 183, -47, -183},
}};

std::uint8_t widen4(unsigned v) { return static_cast<std::uint8_t>(v << 4 | v); }
std::uint8_t widen5(unsigned v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); }

}  // namespace

void decode_bc1(std::span<const std::uint8_t, 8> block, Block out) { decode_colour(block, out, true); }

void decode_bc3(std::span<const std::uint8_t, 16> block, Block out) {
    decode_colour(block.subspan<8, 8>(), out, false);
    decode_alpha(block.first<8>(), out);
}

void decode_bc3_alpha(std::span<const std::uint8_t, 16> block, Block out) { decode_alpha(block.first<8>(), out); }

void decode_etc1(std::span<const std::uint8_t, 8> block, Block out) {
    const bool differential = block[3] & 2;
    const bool flip = block[3] & 1;
    std::array<std::array<std::uint8_t, 3>, 2> base{};
    for (int c = 0; c < 3; ++c) {
        const unsigned byte = block[c];
        if (differential) {
            const unsigned first = byte >> 3;
            const int delta = static_cast<int>(byte & 7) - (byte & 4 ? 8 : 0);
            // A second colour outside 0..31 is not valid ETC1; it wraps, as 5-bit arithmetic does.
            base[0][c] = widen5(first);
            base[1][c] = widen5(static_cast<unsigned>(static_cast<int>(first) + delta) & 0x1F);
        } else {
            base[0][c] = widen4(byte >> 4);
            base[1][c] = widen4(byte & 0xF);
        }
    }
    const std::array<unsigned, 2> tables{static_cast<unsigned>(block[3] >> 5), static_cast<unsigned>(block[3] >> 2 & 7)};
    const unsigned msb = block[4] << 8 | block[5];
    const unsigned lsb = block[6] << 8 | block[7];
    for (unsigned x = 0; x < 4; ++x) {
        for (unsigned y = 0; y < 4; ++y) {
            // Pixel indices run down the columns; flipped blocks split into a top and a bottom half.
            const unsigned bit = x * 4 + y;
            const unsigned index = (msb >> bit & 1) << 1 | (lsb >> bit & 1);
            const unsigned half = flip ? (y >= 2) : (x >= 2);
            const int modifier = etc1_modifiers[tables[half]][index];
            std::uint8_t* texel = out.data() + (y * 4 + x) * 4;
            for (int c = 0; c < 3; ++c) texel[c] = static_cast<std::uint8_t>(std::clamp(base[half][c] + modifier, 0, 255));
            texel[3] = 255;
        }
    }
}

}  // namespace korvel_texture::texture::blocks
