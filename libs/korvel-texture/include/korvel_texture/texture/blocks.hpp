#pragma once
// Decoders of single 4×4 blocks to RGBA: 64 bytes, rows top to bottom, 16 bytes a row.

#include <cstdint>
#include <span>

namespace korvel_texture::texture::blocks {

using Block = std::span<std::uint8_t, 64>;

// BC1 in both colour modes: index 3 of a three-colour block is transparent black.
void decode_bc1(std::span<const std::uint8_t, 8> block, Block out);
// BC3: the alpha block, then a colour block that always has four colours.
void decode_bc3(std::span<const std::uint8_t, 16> block, Block out);
// The alpha of a BC3 block alone: only the fourth byte of each texel is written.
void decode_bc3_alpha(std::span<const std::uint8_t, 16> block, Block out);
// ETC1 RGB in its individual and differential modes, either flip; alpha 255.
void decode_etc1(std::span<const std::uint8_t, 8> block, Block out);

}  // namespace korvel_texture::texture::blocks
