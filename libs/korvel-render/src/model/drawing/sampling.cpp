/*
 * Turns a drawing's placement into the plane and sizes its shader needs, packs them with the
 * opacity into the uniform block, and describes the pipeline that reads that block. The byte
 * offsets written on the C++ side and the uniform declaration in the shader text have to change
 * together. The clamp that keeps samples inside the content likewise exists twice, once as a C++
 * function and once in the shader.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "korvel_render/model/drawing.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/model/plane_depth.hpp"

namespace korvel_render::model::drawing::sampling {

namespace {
constexpr double tolerance = 9.5367431640625e-7;  // 2^-20

// The allowed error grows with the size of the terms, as float rounding does, but is never below
// that for a scale of 1. With normal (0, 0, 1), z = 500 and w = -500 the scale is 1000, so a
// residual up to about 0.00095 passes.
bool on_plane(const std::array<float, 3>& c, const std::array<float, 3>& n, float w) {
    double residual = w;
    double scale = std::abs(double{w});
    for (std::size_t k = 0; k < 3; ++k) {
        const double term = double{n[k]} * double{c[k]};
        residual += term;
        scale += std::abs(term);
    }
    return std::abs(residual) <= std::max(scale, 1.0) * tolerance;
}
}  // namespace

Sampling from_placement(const Placement& placement, std::uint32_t content_width, std::uint32_t content_height,
                        std::uint32_t texture_width, std::uint32_t texture_height) {
    Sampling s;
    s.dimensions = {static_cast<float>(content_width), static_cast<float>(content_height),
                    static_cast<float>(texture_width), static_cast<float>(texture_height)};
    const auto& n = placement.normal;
    const bool coplanar = std::all_of(placement.corners.begin(), placement.corners.end(),
                                      [&](const auto& c) { return on_plane(c, n, placement.offset); });
    float w = placement.offset;
    if (!coplanar) {
        const auto& c0 = placement.corners[0];
        // The given offset does not fit all the corners, so the plane is moved along its normal to
        // pass through the first one: normal (0, 0, 1) and a corner at z = 3 give w = -3.
        w = static_cast<float>(-(double{n[0]} * c0[0] + double{n[1]} * c0[1] + double{n[2]} * c0[2]));
    }
    s.plane = {n[0], n[1], n[2], w};
    return s;
}

std::array<float, 2> sample_point(const std::array<float, 2>& uv, const std::array<float, 4>& dimensions) {
    std::array<float, 2> out{};
    for (std::size_t k = 0; k < 2; ++k) {
        const float size = dimensions[k];
        // The inner max keeps the upper bound from falling below the lower one for sizes under 1,
        // which std::clamp does not allow. For uv 1 with content 100 wide in a texture of 128, the
        // pixel is 99.5 and the result about 0.777.
        const float pixel = std::clamp(uv[k] * size, 0.5f, std::max(size - 0.5f, 0.5f));
        out[k] = pixel / dimensions[2 + k];
    }
    return out;
}

// Plane at byte 0, dimensions at 16, opacity at 32, as std140 lays out the shader's block; bytes
// not written stay zero. Floats go least significant byte first, so 1.0 becomes 00 00 80 3F.
std::array<std::uint8_t, block_bytes> block(const Sampling& sheet, float opacity) {
    std::array<std::uint8_t, block_bytes> out{};
    auto put = [&](std::size_t at, float v) {
        const auto bits = std::bit_cast<std::uint32_t>(v);
        for (std::size_t k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    };
    for (std::size_t k = 0; k < 4; ++k) {
        put(4 * k, sheet.plane[k]);
        put(16 + 4 * k, sheet.dimensions[k]);
    }
    put(32, opacity);
    return out;
}

// Joins the shared depth function between the declarations and main, since GLSL needs it declared
// before its use. The picture's own alpha is not read; only the opacity decides the blend.
engine::device::PipelineDesc pipeline() {
    return {"korvel_render::model::drawing::sampling", engine::shading::vertex_source(),
            std::string(R"(#version 450 core
layout(std140, binding = 0) uniform Sampling {
    vec4 plane;
    vec4 dimensions;
    float opacity;
} sheet;
layout(binding = 0) uniform sampler2D image;
layout(location = 14) uniform mat4 world_from_clip;
layout(location = 15) uniform vec4 viewport;
layout(location = 0) in vec2 texture_uv;
layout(location = 0) out vec4 colour;
)") + std::string(plane_depth::glsl()) +
                R"(
void main() {
    // In texels of the content, kept half a texel inside it, so filtering never reads the padding.
    vec2 size = sheet.dimensions.xy;
    vec2 pixel = clamp(texture_uv * size, vec2(0.5), max(size - 0.5, vec2(0.5)));
    vec3 c = texture(image, pixel / sheet.dimensions.zw).rgb;
    // Blended premultiplied: the drawing over what lies behind it by its opacity; its plane's
    // depth is written whatever the opacity.
    colour = vec4(c * sheet.opacity, sheet.opacity);
    gl_FragDepth = plane_depth(gl_FragCoord, sheet.plane, world_from_clip, viewport, 0u);
}
)"};
}

}  // namespace korvel_render::model::drawing::sampling
