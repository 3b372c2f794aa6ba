#pragma once
// The depth of a surface that lies exactly in a known plane (the section fill's cap, a placed
// drawing): per fragment, the depth at which the view ray through the pixel meets the plane,
// moved `priority` representable steps toward the viewer (reverse-Z: greater is nearer), so that
// two such surfaces in one plane resolve the same way in every pixel. The GLSL function and the
// same arithmetic on the processor.
#include <array>
#include <cstdint>
#include <string_view>

#include "korvel_render/engine/device.hpp"

namespace korvel_render::model::plane_depth {

// The GLSL text of `float plane_depth(vec4 position, vec4 plane, mat4 world_from_clip,
// vec4 viewport, uint priority)`, spliced into the programs that write a plane's depth.
std::string_view glsl();

// `position`: the fragment's framebuffer position (x, y in pixels from the upper left, z its
// interpolated depth); `plane`: normal x, y, z and offset w in world space; `viewport`: x, y
// offset and width, height in pixels.
float plane_depth(const std::array<float, 4>& position, const std::array<float, 4>& plane,
                  const engine::device::Matrix& world_from_clip, const std::array<float, 4>& viewport,
                  std::uint32_t priority);

}  // namespace korvel_render::model::plane_depth
