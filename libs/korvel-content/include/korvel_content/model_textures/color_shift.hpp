#pragma once
// Recolouring a texture onto a material's colour: the texture's alpha-weighted average colour
// moves onto the target in hue, saturation and lightness while each pixel keeps its own offset
// from that average, so the pattern and shading survive.

#include <cstdint>
#include <functional>
#include <span>

#include "korvel_content/error.hpp"

namespace korvel_content::model_textures::color_shift {

namespace limits {
// The query is asked before every chunk of this many bytes, in both passes.
inline constexpr std::size_t chunk_bytes = 16'384;
}  // namespace limits

// Recolours RGBA `pixels` in place (alpha stays) onto `target` (red in bits 0-7, green 8-15,
// blue 16-23). Cancelled "content preparation canceled"; a cancellation in the second pass
// leaves the chunks before it recoloured.
ContentResult<void> apply_color_shift(std::span<std::uint8_t> pixels, std::uint32_t target,
                                      const std::function<bool()>& is_cancelled);

}  // namespace korvel_content::model_textures::color_shift
