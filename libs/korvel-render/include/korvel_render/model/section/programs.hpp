#pragma once
// The section cut's programs on the device and their arithmetic on the processor:
// - the section program (colour passes) and its depth program (depth prepass) of a section
//   material, one variant per specialisation key: the plane's discard, the atlas region's
//   colour, the sky visibility on specular reflections, the glazing reflection and the zone
//   fill's depth pushed back;
// - the winding-count program of the count draws (+1 front, −1 back, behind the plane only);
// - the section fill's programs: the cap where the count says the view looks into a solid, at the
//   plane's own depth.
// Each shader function has its twin below, kept in step line by line, so that checks can say what
// a pixel must be.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "korvel_render/engine/device.hpp"
#include "korvel_render/model/section/material.hpp"

namespace korvel_render::model::section::programs {

using Vec2 = std::array<float, 2>;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

// ---- Programs --------------------------------------------------------------------------------

// The section program of a key (texture units: 0 the base colour, 1 and 2 the environment cubes,
// 3 the atlas, 4 the mirror capture, 5 the sky-visibility volume; the 112-byte `SectionData` at
// uniform binding 0).
engine::device::PipelineDesc main_pipeline(const SectionKey& key);
// The depth prepass's program of a key: the same discards, no colour.
engine::device::PipelineDesc depth_pipeline(const SectionKey& key);
// The winding-count program (the plane at uniform binding 0).
engine::device::PipelineDesc count_pipeline();
// The section fill's colour and prepass programs (`Fill` at uniform binding 0, the count image
// at texture unit 3).
engine::device::PipelineDesc fill_pipeline();
engine::device::PipelineDesc fill_prepass_pipeline();
// The block and region functions both section programs declare (GLSL, without `#version`).
std::string_view section_library();
// Every program the section materials, the count draws and the fill can ask the device for.
std::vector<engine::device::PipelineDesc> variants();

// ---- The atlas region ------------------------------------------------------------------------

// An atlas as its texels are read: linear RGBA per level, rows top to bottom, level k
// max(1, width >> k) by max(1, height >> k) texels.
struct Atlas {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<std::vector<Vec4>> levels;
    Vec4 texel(int level, int x, int y) const;
};

// One bilinear read of the region at one level, wrapping inside the region.
Vec4 region_level(const Atlas& atlas, Vec2 uv, const std::array<std::uint32_t, 4>& rect, int level);
// Two levels blended by the fraction of `lod`.
Vec4 region_trilinear(const Atlas& atlas, const AtlasRegion& region, Vec2 uv, float lod);
// The level and number of taps along the footprint's major axis for UV derivatives dx, dy.
struct Footprint {
    float lod = 0;
    int taps = 1;
    Vec2 major_uv{0, 0};
};
Footprint region_footprint(const AtlasRegion& region, Vec2 dx, Vec2 dy, float mip_bias = 0.0f);
// The filtered region colour (red and blue exchanged back, alpha taken as 1, as `sampling` says).
Vec4 region_color(const Atlas& atlas, const AtlasRegion& region, Vec2 uv, Vec2 dx, Vec2 dy, float mip_bias = 0.0f);

// ---- Sky visibility ----------------------------------------------------------------------------

// The visibility of the sky just off a surface point on the camera's side, 0 to 1; 1 without a
// volume (`size` x ≤ 0). `sample` reads the volume's red channel at normalised coordinates.
float sky_visibility(const Vec4& origin, const Vec4& size, const Vec3& position, const Vec3& toward_view,
                     const std::function<float(const Vec3&)>& sample);

// ---- Glazing ---------------------------------------------------------------------------------

// Whether a pane lies in the mirror plane (|cos| > 0.995 and within 0.004 of it).
bool in_mirror_plane(const Vec3& normal, const Vec3& position, const Vec4& mirror_plane);
// The daylight reflection of a pane, premultiplied: the light strips of the procedural
// environment and, where the pane lies in the mirror plane, the mirror capture's colour there.
struct Reflection {
    Vec3 rgb{0, 0, 0};
    float alpha = 0;
};
Reflection glazing_reflection(const Vec3& normal, const Vec3& to_eye, const Vec3& daylight,
                              const std::optional<Vec3>& captured);
// The reflection over the pane's own colour (straight alpha), premultiplied.
Vec4 glazing_composite(const Reflection& reflection, const Vec4& source);

// ---- Zone fills --------------------------------------------------------------------------------

// A zone fill's depth: its fragment depth moved 2 cm farther into the view, clamped to 0 … 1.
float zone_fill_depth(float depth, const engine::device::Matrix& clip_from_view);

// ---- Winding count and fill --------------------------------------------------------------------

// A count fragment's value: none behind the plane, else +1 front-facing, −1 back-facing.
std::optional<float> count_value(const Vec4& plane, const Vec3& position, bool front_facing);

// A count image's red channel, rows top to bottom.
struct CountImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> red;
    float at(int x, int y) const;  // 0 outside
};
bool inside(const CountImage& count, int x, int y);
// An inside pixel with at least two inside neighbours, or an outside one with at least six.
bool filled(const CountImage& count, int x, int y);
// The eye lies on the removed side, where the cap can be seen.
bool eye_sees_cap(const Vec4& plane, const Vec3& eye);
// The spatial rainbow, linear.
Vec3 rainbow(float t);
// The debug view's colour of a count: none for 0, red for negative, green for positive.
std::optional<Vec4> debug_colour(float count);

}  // namespace korvel_render::model::section::programs
