#pragma once
// The alpha plane of a used rectangle of one stored level, taken straight from the stored data
// where the format allows it: one byte per pixel, row by row (0 transparent, 255 opaque).

#include <cstdint>
#include <span>
#include <vector>

#include "korvel_texture/source_textures.hpp"
#include "korvel_texture/texture.hpp"

namespace korvel_texture::source_alpha {

// A rectangle of a level: its size and top-left corner.
struct Rect {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

// The alpha of `rect` of level `level` of the use's source. Formats without alpha (ETC, BC1,
// JPEG) give an all-255 plane without reading their data; PNG levels are decoded whole.
TextureResult<std::vector<std::uint8_t>> region_alpha(const TextureUse& use, std::uint32_t level, Rect rect,
                                                      const CancelQuery& cancel);

// The fourth byte of each pixel of `rect` in RGBA level bytes `level_width` pixels wide.
TextureResult<std::vector<std::uint8_t>> row_alpha(std::span<const std::uint8_t> level_bytes,
                                                   std::uint32_t level_width, Rect rect, const CancelQuery& cancel);

// The alpha of `rect` in 16-byte blocks (`Bc3`, `Bc3Bgr` or `Uastc`), decoding only the blocks
// under the rectangle.
TextureResult<std::vector<std::uint8_t>> block_alpha(std::span<const std::uint8_t> level_bytes,
                                                     std::uint32_t level_width, Rect rect, SourceFormat format,
                                                     const CancelQuery& cancel);

}  // namespace korvel_texture::source_alpha
