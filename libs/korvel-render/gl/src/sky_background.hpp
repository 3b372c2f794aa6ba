#pragma once
// The sky's block-compressed detail images as the sky's programs read them on a driver that
// decodes each block at every lookup (sky_background.cpp).
#include <cstdint>
#include <optional>

#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/image.hpp"

namespace korvel_render::gl::sky_detail {

// Whether the driver decodes a BC4 block for each texel of each lookup, and samples the 8-bit
// values it decodes to as it samples an 8-bit image: Mesa's software rasteriser.
bool decodes_blocks_at_each_lookup(const Capabilities& caps);

// The largest side decoded: a cube of that side holds 24 MB of texels and 12 MB of blocks on the
// host while it is decoded (the sky's clouds are 1,024 a side, its stars 512).
inline constexpr std::uint32_t largest_decoded_side = 2048;

// The texels of `source` (a BC4 2D texture or cube of at most `largest_decoded_side`
// a side) as the driver decodes them, in an 8-bit texture with the same levels and sampling;
// none where the driver refuses them or the image is larger.
std::optional<Image> decoded_8bit(const Image& source);

}  // namespace korvel_render::gl::sky_detail
