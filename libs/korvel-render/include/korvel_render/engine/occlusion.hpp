#pragma once
// Screen-space ambient occlusion as the devices compute it, on the processor and as compute
// programs, kept in step line by line so that checks can say what the device must give.
//
// From the camera's depth image alone: each pixel's view-space position is read back through the
// inverse projection and its normal is the cross product of the differences towards its nearer
// neighbours along x and y (the nearer in depth, so that a silhouette does not bend the normal).
// Points are scattered over the hemisphere above the surface, cosine-weighted and out to
// `radius`, the pattern turned by one of nine angles in a 3 × 3 tile of pixels; a point counts
// as hidden where the depth image (filtered, so that a plane reads as a plane between texels)
// shows a surface in front of it by more than a small bias and by less than the object thickness
// (behind a thinner object the point is taken to be in the open). The visibility is the share of
// points left open, 1 where nothing hides them. A 3 × 3 blur over the pixels of the same plane
// then averages the tile's nine turns away.
//
// All of this runs at half the resolution (a quarter of the pixels), on a depth image that keeps
// the nearest of each 2 × 2 pixels, so that an edge keeps the depth of what stands in front. The
// blurred visibility is brought back to the full image by a depth-aware upsample: each pixel
// mixes its four nearest half-resolution texels by their bilinear weights, each scaled down as its
// depth departs from the pixel's own (none beyond a tenth of the radius); where none is near
// enough in depth, the texel nearest in depth gives the visibility.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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
    std::uint32_t samples = 8;
};

// The settings of the half-resolution image: the size halved, rounded up.
Settings halved(const Settings& settings);
// The half-resolution depth of a full image of `settings`' size: the nearest (greatest) of
// each 2 × 2 pixels.
std::vector<float> half_depth(const std::vector<float>& depth, const Settings& settings);

// One pixel of the first pass: the visibility and the view-space normal (zero off the model);
// the devices keep only the visibility (the blur reconstructs the normal again).
struct RawTexel {
    float visibility = 1.0f;
    std::array<float, 3> normal{0, 0, 0};
};

// `depth`: the depth image, reverse-Z (0 nothing drawn), rows top to bottom, of the size in
// `settings` (the devices give them the half-resolution image).
std::vector<RawTexel> raw(const std::vector<float>& depth, const Settings& settings);
// The blurred visibility.
std::vector<float> blurred(const std::vector<RawTexel>& raw, const std::vector<float>& depth, const Settings& settings);
// The half-resolution visibility brought to the full image (`settings`' size, `depth` its depth).
std::vector<float> upsampled(const std::vector<float>& half_visibility, const std::vector<float>& half_depth,
                             const std::vector<float>& depth, const Settings& settings);
// The whole chain from a full image's depth: the visibility the shading programs read.
std::vector<float> visibility(const std::vector<float>& depth, const Settings& settings);

// The compute programs (8 × 8 invocations a group). All read the size at uniform location 0
// (ivec2): the full image's for the depth halving and the upsample, the half image's for the
// first pass and the blur; the projection and its inverse at 1 and 2, and the radius, thickness,
// point count and bias at 3.
// The depth halving (one invocation a run of `halving_span` half-resolution texels along a row,
// so dispatched over the half width divided by it, rounded up) reads the full depth at texture
// unit 7 (a multisampled one as sampler2DMS, only its first sample; a single-sampled one in
// gathers of 2 × 2 texels, through a sampler that clamps to the edge) and writes the half depth
// to image unit 0 (r32f).
// The first pass reads the half depth at texture unit 7 (linear filtering, clamped) and writes the
// raw visibility and the texel's view position beside it to image unit 0 (rgba32f); the blur
// (one invocation a run of `blur_span` texels along a row) reads them at texture unit 8 (and the
// half depth at 7) and writes the blurred visibility and the texel's view depth to image unit 1
// (rg32f). Where the model is not, both visibilities are
// written -1.
// The upsample (one invocation a half-resolution texel, for its 2 × 2 pixels) reads the full
// depth at texture unit 7 (as the halving does) and the blur's image at texture unit 8, and writes
// the occlusion image to image unit 2 (r16f).
// The halving also gathers the half-resolution texels the model covers into the storage buffer
// at binding 3 (its lowest and highest x and y, which start at the greatest int and -1), and
// its last group to gather (counted in the buffer's `halved_groups`, which starts at 0) writes
// from them the indirect dispatches of the three passes after it and their first texels into the
// same buffer: the passes run over the model's part of the picture alone (the occlusion and the
// blur with the margins their windows read), and the device clears the occlusion image to 1
// elsewhere.
inline constexpr std::uint32_t halving_span = 8;
// The blur's invocations each take a run of `blur_span` texels along a row (the extent's dispatch
// of it counts so).
inline constexpr std::uint32_t blur_span = 2;
std::string depth_halving_source(bool multisampled);
std::string raw_source();
std::string blur_source();
std::string upsample_source(bool multisampled);
// The upsample's weighing, reading the blur from the sampler named `blurred_map`:
// `occlusion_texel(q, half_size)` and `occlusion_weighed(t00, t10, t01, t11, f, zc, radius)`. The
// shading programs that upsample in their own pixels take it too, for the same bits.
std::string upsample_weighing_source(std::string_view blurred_map);
// The copy of a multisampled depth's first samples (at texture unit 7) to image unit 0 (r32f),
// the size at uniform location 0: what the occlusion reads of it, for checks.
std::string first_sample_source();

}  // namespace korvel_render::engine::occlusion
