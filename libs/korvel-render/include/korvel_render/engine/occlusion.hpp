#pragma once
// Screen-space ambient occlusion as the devices compute it, on the processor and as compute
// programs, kept in step line by line so that checks can say what the device must give.
//
// From the camera's depth image alone: each pixel's view-space position is read back through the
// inverse projection and its normal is the cross product of the differences towards its nearer
// neighbours along x and y (the nearer in depth, so that a silhouette does not bend the normal).
// Points are scattered over the hemisphere above the surface, cosine-weighted and out to
// `radius`, the pattern turned by one of sixteen angles in a 4 × 4 tile of pixels; a point counts
// as hidden where the depth image (filtered, so that a plane reads as a plane between texels)
// shows a surface in front of it by more than a small bias and by less than the object thickness
// (behind a thinner object the point is taken to be in the open). The visibility is the share of
// points left open, 1 where nothing hides them. A 4 × 4 blur over the pixels of the same plane
// then averages the tile's sixteen turns away.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "korvel_render/engine/device.hpp"

namespace korvel_render::engine::occlusion {

// Points per pixel for a quality.
std::uint32_t samples(device::OcclusionQuality quality);

struct Settings {
    std::uint32_t width = 1, height = 1;
    device::Matrix projection{};      // view to clip (reverse-Z)
    device::Matrix view_from_clip{};  // its inverse
    float radius = 0.5f;              // world (view) units
    float thickness = 0.25f;
    std::uint32_t samples = 24;
};

// One pixel of the first pass: the visibility and the view-space normal (zero off the model);
// the devices keep only the visibility (the blur reconstructs the normal again).
struct RawTexel {
    float visibility = 1.0f;
    std::array<float, 3> normal{0, 0, 0};
};

// `depth`: the depth image, reverse-Z (0 nothing drawn), rows top to bottom.
std::vector<RawTexel> raw(const std::vector<float>& depth, const Settings& settings);
// The blurred visibility the shading programs read.
std::vector<float> blurred(const std::vector<RawTexel>& raw, const std::vector<float>& depth, const Settings& settings);

// The two compute programs (8 × 8 invocations a group, one a pixel). Both read the depth image at
// texture unit 7 (linear filtering, clamped), the size at uniform location 0 (ivec2), the
// projection and its inverse at 1 and 2, and the radius, thickness, point count and bias at 3.
// The first writes the raw visibility to image unit 0 (r16f); the second reads it from image
// unit 0 and writes the blurred visibility to image unit 1 (r16f).
std::string raw_source();
std::string blur_source();
// The resolve of a multisampled depth (at texture unit 7, sampler2DMS) into one depth a pixel,
// the nearest of its samples, written to image unit 0 (r32f); the size at uniform location 0 and
// the sample count at 1 (int).
std::string multisample_resolve_source();

}  // namespace korvel_render::engine::occlusion
