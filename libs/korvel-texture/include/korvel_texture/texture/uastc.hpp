#pragma once
// Unpacking UASTC LDR blocks to RGBA.

#include <cstdint>
#include <optional>
#include <span>

#include "korvel_texture/texture.hpp"

namespace korvel_texture::texture::uastc {

// The block's mode (0 to 18) from the prefix code in its low bits, or nothing when the code is
// the one no mode uses.
std::optional<unsigned> block_mode(std::span<const std::uint8_t, 16> block);

// The 4×4 texels of one block of any mode (rows top to bottom, 16 bytes a row), as the reference
// transcoder unpacks them to RGBA. A block whose mode code names no mode, or whose partition
// pattern index names no pattern of its mode, fails with "Malformed UASTC source block".
TextResult<void> unpack_block(std::span<const std::uint8_t, 16> block, std::span<std::uint8_t, 64> out);

}  // namespace korvel_texture::texture::uastc
