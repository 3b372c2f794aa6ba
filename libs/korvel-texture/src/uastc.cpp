// UASTC LDR blocks. A block's mode is a prefix code in its lowest bits (read from bit 0 up); only
// the solid-colour mode is decoded so far.

#include "korvel_texture/texture/uastc.hpp"

#include <array>
#include <string>

namespace korvel_texture::texture::uastc {

namespace {

struct ModeCode {
    std::uint8_t bits;    // the code, low bit first
    std::uint8_t length;  // in bits
};

// By mode 0 to 18; the twentieth code is held back for later modes.
constexpr std::array<ModeCode, 20> mode_codes{{
    {0x01, 4}, {0x35, 6}, {0x1D, 5}, {0x03, 5}, {0x13, 5}, {0x0B, 5}, {0x1B, 5}, {0x07, 5}, {0x17, 5}, {0x0F, 5},
    {0x02, 3}, {0x00, 2}, {0x06, 3}, {0x1F, 5}, {0x0D, 5}, {0x05, 7}, {0x15, 6}, {0x25, 6}, {0x09, 4}, {0x45, 7},
}};
constexpr unsigned reserved_code = 19;
constexpr unsigned solid_colour_mode = 8;

// The code each value of the low seven bits starts with.
constexpr std::array<std::uint8_t, 128> mode_of_prefix = [] {
    std::array<std::uint8_t, 128> table{};
    for (unsigned value = 0; value < 128; ++value)
        for (unsigned mode = 0; mode < mode_codes.size(); ++mode)
            if ((value & ((1u << mode_codes[mode].length) - 1)) == mode_codes[mode].bits)
                table[value] = static_cast<std::uint8_t>(mode);
    return table;
}();

unsigned bits_at(std::span<const std::uint8_t, 16> block, unsigned at, unsigned count) {
    unsigned value = 0;
    for (unsigned i = 0; i < count; ++i) value |= (block[(at + i) / 8] >> ((at + i) % 8) & 1u) << i;
    return value;
}

}  // namespace

std::optional<unsigned> block_mode(std::span<const std::uint8_t, 16> block) {
    const unsigned mode = mode_of_prefix[block[0] & 0x7F];
    if (mode == reserved_code) return std::nullopt;
    return mode;
}

TextResult<void> unpack_block(std::span<const std::uint8_t, 16> block, std::span<std::uint8_t, 64> out) {
    const auto mode = block_mode(block);
    if (!mode) return std::unexpected(std::string("Malformed UASTC source block"));
    if (*mode != solid_colour_mode) return std::unexpected("Unsupported UASTC block mode " + std::to_string(*mode));
    // After the mode: red, green, blue and alpha, 8 bits each; the transcoding hints that follow
    // do not change the texels.
    const unsigned start = mode_codes[solid_colour_mode].length;
    std::array<std::uint8_t, 4> rgba{};
    for (unsigned c = 0; c < 4; ++c) rgba[c] = static_cast<std::uint8_t>(bits_at(block, start + 8 * c, 8));
    for (unsigned t = 0; t < 16; ++t)
        for (unsigned c = 0; c < 4; ++c) out[4 * t + c] = rgba[c];
    return {};
}

}  // namespace korvel_texture::texture::uastc
