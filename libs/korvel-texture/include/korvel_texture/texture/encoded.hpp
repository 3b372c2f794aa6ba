#pragma once
// PNG and JPEG texture sources decoded to 8-bit RGBA at the size their layout declares.

#include <cstdint>
#include <span>
#include <vector>

#include "korvel_texture/texture.hpp"

namespace korvel_texture::texture::encoded {

// Palettes, transparency chunks and depths below 8 expanded, 16-bit samples cut to their high
// byte, interlaced files combined; the first frame only.
TextResult<std::vector<std::uint8_t>> decode_png(std::span<const std::uint8_t> file, Extent declared,
                                                 std::uint64_t budget);
TextResult<std::vector<std::uint8_t>> decode_jpeg(std::span<const std::uint8_t> file, Extent declared,
                                                  std::uint64_t budget);

// 8-bit samples, `samples_per_pixel` (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA) a pixel, to RGBA
// of `rgba_length` bytes.
TextResult<std::vector<std::uint8_t>> expand_samples(std::span<const std::uint8_t> samples,
                                                     std::uint32_t samples_per_pixel, std::uint64_t rgba_length);

}  // namespace korvel_texture::texture::encoded
