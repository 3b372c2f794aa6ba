/*
 * Computes the depth of a plane under a fragment, once as GLSL source and once as a C++ function
 * with the same steps, so a change to one has to be made in the other.
 */
#include "korvel_render/model/plane_depth.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace korvel_render::model::plane_depth {

std::string_view glsl() {
    return R"(
// The depth at which the view ray through the fragment meets the plane, `priority` representable
// steps nearer (never beyond 1.0); a plane seen edge-on keeps the fragment's own depth.
float plane_depth(vec4 position, vec4 plane, mat4 world_from_clip, vec4 viewport, uint priority) {
    vec2 ndc = (position.xy - viewport.xy) / viewport.zw * vec2(2.0, -2.0) + vec2(-1.0, 1.0);
    vec4 clip_plane = transpose(world_from_clip) * plane;
    if (abs(clip_plane.z) < 1e-20) return clamp(position.z, 0.0, 1.0);
    float depth = clamp(-(clip_plane.x * ndc.x + clip_plane.y * ndc.y + clip_plane.w) / clip_plane.z, 0.0, 1.0);
    return uintBitsToFloat(min(floatBitsToUint(abs(depth)) + priority, 0x3f800000u));
}
)";
}

float plane_depth(const std::array<float, 4>& position, const std::array<float, 4>& plane,
                  const engine::device::Matrix& m, const std::array<float, 4>& viewport, std::uint32_t priority) {
    const float ndc_x = (position[0] - viewport[0]) / viewport[2] * 2.0f - 1.0f;
    // The y axis flips: in an 800 by 600 viewport at the origin, position (400, 0) gives (0, 1).
    const float ndc_y = (position[1] - viewport[1]) / viewport[3] * -2.0f + 1.0f;
    // transpose(M) · plane: component i is column i of M dotted with the plane.
    std::array<float, 4> clip{};
    for (std::size_t i = 0; i < 4; ++i)
        clip[i] = m[i * 4 + 0] * plane[0] + m[i * 4 + 1] * plane[1] + m[i * 4 + 2] * plane[2] + m[i * 4 + 3] * plane[3];
    if (std::abs(clip[2]) < 1e-20f) return std::clamp(position[2], 0.0f, 1.0f);
    const float depth = std::clamp(-(clip[0] * ndc_x + clip[1] * ndc_y + clip[3]) / clip[2], 0.0f, 1.0f);
    // Non-negative floats sort like their bits, so adding to the bits steps to larger neighbours:
    // 0.5 is 0x3f000000, and priority 1 gives 0x3f000001. abs clears the sign bit of -0.0, which
    // would otherwise jump to the cap, the bits of 1.0.
    const std::uint32_t bits = std::min(std::bit_cast<std::uint32_t>(std::abs(depth)) + priority, 0x3f800000u);
    return std::bit_cast<float>(bits);
}

}  // namespace korvel_render::model::plane_depth
