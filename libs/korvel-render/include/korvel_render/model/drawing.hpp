#pragma once
// A published drawing placed in the model: its placement, the `Sampling` block its material
// samples the drawing's texture with, and the `DrawingMaterial` record with the pipeline
// properties the quad is drawn with.
#include <array>
#include <cstdint>
#include <limits>

#include "korvel_render/engine/assets.hpp"

namespace korvel_render::model::drawing {

// Four corners in model coordinates (c3 the image's top-left, c2 top-right, c1 bottom-right, c0
// bottom-left) and the drawing's plane: every point p of it has normal · p + offset = 0.
struct Placement {
    std::array<std::array<float, 3>, 4> corners{};
    std::array<float, 3> normal{0, 0, 1};
    float offset = 0;
    bool operator==(const Placement&) const = default;
};

namespace sampling {

// The material's uniform block, two vec4<f32>.
struct Sampling {
    std::array<float, 4> plane{};       // xyz: normal; w: offset
    std::array<float, 4> dimensions{};  // content width, height; texture width, height (pixels)
    bool operator==(const Sampling&) const = default;
};
static_assert(sizeof(Sampling) == 32);

// A corner lies on the plane when its residual is within 2^-20 of its scale (at least 1). With
// every corner on the plane the plane is kept; otherwise it is moved through the first corner,
// with the normal as given.
Sampling from_placement(const Placement& placement, std::uint32_t content_width, std::uint32_t content_height,
                        std::uint32_t texture_width, std::uint32_t texture_height);

}  // namespace sampling

// How the drawing's quad is drawn: blended in the transparent pass and, with a depth bias of
// −∞, before every other transparent item of the view; both faces; reverse depth, so the test is
// "greater", with depth writes.
struct DrawingPipeline {
    bool blend = true;
    float depth_bias = -std::numeric_limits<float>::infinity();
    bool cull_faces = false;
    enum class Compare : std::uint8_t { Greater } depth_compare = Compare::Greater;
    bool depth_write = true;
    bool casts_shadows = false;
};

// The material of one placed drawing, its fields in the order of their bindings.
template <class GpuImage>
struct DrawingMaterial {
    sampling::Sampling sheet;                  // binding 0
    engine::Handle<GpuImage> image;            // bindings 1 and 2: texture and sampler
    float opacity = 1;                         // binding 3, 0 to 1
    static constexpr DrawingPipeline pipeline{};
};

}  // namespace korvel_render::model::drawing
