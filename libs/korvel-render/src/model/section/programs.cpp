// The section cut's programs and their twins on the processor. The twins follow the GLSL line by
// line; a change to one is a change to the other.
#include "korvel_render/model/section/programs.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "korvel_render/engine/shading.hpp"
#include "korvel_render/model/plane_depth.hpp"

namespace korvel_render::model::section::programs {

namespace ed = engine::device;

namespace {

// The section material's block and the functions both section programs share.
constexpr std::string_view section_block = R"(
// The section material's values. The region's integer origin and extent are in texels at the
// selected base level.
layout(std140, binding = 0) uniform SectionData {
    vec4 plane;
    uvec4 rect;
    uint levels;
    uint sampling;
    uint enhanced;
    vec3 daylight;
    vec4 mirror_plane;
    vec4 sky_origin;
    vec4 sky_size;
} section_data;

const float mip_bias = 0.0;

#ifdef TAVLIX_ATLAS_REGION
layout(binding = 3) uniform sampler2D region_texture;

// One bilinear read of the region at one level; it wraps inside the region and never reads a
// neighbouring region's texels. The atlas is read here, at its use site, never passed in.
vec4 region_level(vec2 uv, uvec4 rect, int level) {
    ivec2 origin = ivec2(rect.xy >> uint(level));
    ivec2 extent = max(ivec2(1), ivec2(rect.zw >> uint(level)));
    vec2 position = fract(uv) * vec2(extent) - 0.5;
    vec2 f = fract(position);
    ivec2 lo = (ivec2(floor(position)) + extent) % extent;
    ivec2 hi = (lo + 1) % extent;
    vec4 a = texelFetch(region_texture, origin + ivec2(lo.x, lo.y), level);
    vec4 b = texelFetch(region_texture, origin + ivec2(hi.x, lo.y), level);
    vec4 c = texelFetch(region_texture, origin + ivec2(lo.x, hi.y), level);
    vec4 d = texelFetch(region_texture, origin + ivec2(hi.x, hi.y), level);
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

vec4 region_trilinear(vec2 uv, float lod) {
    int last = int(section_data.levels) - 1;
    int lower = int(lod);
    int upper = min(lower + 1, last);
    vec4 first = region_level(uv, section_data.rect, lower);
    float fraction = fract(lod);
    if (upper != lower && fraction != 0.0) return mix(first, region_level(uv, section_data.rect, upper), fraction);
    return first;
}

// The region's colour over the footprint the UV derivatives give: up to four taps along its
// major axis at the level of its width (at least a quarter of its length).
vec4 region_color(vec2 uv, vec2 dx, vec2 dy) {
    vec2 extent = vec2(section_data.rect.zw);
    vec2 x = dx * extent;
    vec2 y = dy * extent;
    float a = dot(x, x);
    float b = dot(x, y);
    float c = dot(y, y);
    float axis = 0.5 * atan(2.0 * b, a - c + 1e-20);
    vec2 direction = vec2(cos(axis), sin(axis));
    vec2 major_uv = direction.x * dx + direction.y * dy;
    float major = length(major_uv * extent);
    float minor = length((direction.x * dy - direction.y * dx) * extent);
    float width = max(minor, 0.25 * major);
    float lod = clamp(log2(max(width, 1e-8)) + mip_bias, 0.0, float(section_data.levels) - 1.0);
    int taps = int(clamp(ceil(major / max(width, 1.0)), 1.0, 4.0));
    vec4 sum = vec4(0.0);
    for (int tap = 0; tap < taps; ++tap)
        sum += region_trilinear(uv + ((float(tap) + 0.5) / float(taps) - 0.5) * major_uv, lod);
    vec4 colour = sum / float(taps);
    if ((section_data.sampling & 1u) != 0u) colour = colour.bgra;
    if ((section_data.sampling & 2u) != 0u) colour.a = 1.0;
    return colour;
}
#endif
)";

// The colour pass's main, written against names that the fragment library and section_block
// declare, so it has to follow both. The glazing path returns early with the reflection laid over
// the surface: a reflection alpha of 0.2 over a surface alpha of 0.5 leaves the surface a weight
// of 0.5 · 0.8 = 0.4 and gives an alpha of 0.6. When lit, that sum is tone mapped as a whole,
// after blending. The pane's normal is not flipped for back faces because the reflection comes out
// the same for n and −n.
constexpr std::string_view main_functions = R"(
layout(location = 0) uniform mat4 view_projection;
layout(location = 16) uniform mat4 clip_from_view;
layout(location = 17) uniform mat4 view_from_clip;
layout(binding = 5) uniform sampler3D sky_volume;

// How much of the sky a surface point sees, read just off the surface on the camera's side.
float sky_visibility(vec3 position, vec3 toward_view) {
    if (section_data.sky_size.x <= 0.0) return 1.0;
    vec3 probe = position + toward_view * 0.75 * section_data.sky_origin.w;
    vec3 uvw = clamp((probe - section_data.sky_origin.xyz) / (section_data.sky_origin.w * section_data.sky_size.xyz), 0.0, 1.0);
    return textureLod(sky_volume, uvw, 0.0).r;
}

#ifdef TAVLIX_GLAZING
layout(binding = 4) uniform sampler2D mirror_texture;

bool in_mirror_plane(vec3 n, vec3 position) {
    return abs(dot(section_data.mirror_plane.xyz, n)) > 0.995 &&
           abs(dot(section_data.mirror_plane, vec4(position, 1.0))) < 0.004;
}

// The pane's daylight reflection, premultiplied: two soft light strips whose edges sweep across
// the panes as the camera moves, and the mirror capture where the pane lies in its plane.
vec4 glazing_reflection(vec3 n, vec3 v, bool mirrored, vec3 captured) {
    float facing = clamp(abs(dot(n, v)), 0.0, 1.0);
    vec3 ray = reflect(-v, n);
    float e = ray.y + 0.17 * ray.x - 0.11 * ray.z;
    float softbox = smoothstep(-0.032, -0.024, e) * (1.0 - smoothstep(0.024, 0.032, e));
    float upper_light = smoothstep(0.281, 0.289, e) * (1.0 - smoothstep(0.351, 0.359, e));
    float lights = max(softbox, 0.72 * upper_light);
    float weight = 0.75 * lights * (0.19 + 0.19 * (1.0 - facing));
    vec3 reflected = vec3(1.0);
    if (mirrored) {
        weight += 0.045 + 0.065 * (1.0 - facing);
        vec3 radiance = max(captured, vec3(0.0));
        float luminance = dot(radiance, vec3(0.2126, 0.7152, 0.0722));
        weight *= mix(0.03, 1.32, smoothstep(0.045, 0.55, luminance));
        vec3 muted = mix(vec3(luminance), radiance, 0.40);
        reflected = 1.27 * muted / (muted + 0.24);
    }
    vec3 daylight = section_data.daylight;
    vec3 rgb = vec3(0.91, 0.97, 1.06) * daylight * (1.32 * weight) * reflected;
    return vec4(rgb, weight * max(daylight.r, max(daylight.g, daylight.b)));
}
#endif

vec3 tone_mapped(vec3 rgb) {
    int map = int(exposure_and_map.y);
    if (map == 1) return reinhard(rgb);
    if (map == 2) return pbr_neutral(rgb);
    return rgb;
}

void main() {
    vec2 dx = vec2(0.0);
    vec2 dy = vec2(0.0);
#ifdef TAVLIX_ATLAS_REGION
    // In uniform control flow, from the UVs as interpolated.
    dx = dFdx(texture_uv);
    dy = dFdy(texture_uv);
#endif
#ifdef TAVLIX_ZONE_FILL
    // 2 cm farther into the view, so that zone fills lose against building surfaces that nearly
    // coincide with them; written first, so that every path that keeps the fragment has it.
    {
        vec4 view_point = view_from_clip * vec4(0.0, 0.0, gl_FragCoord.z, 1.0);
        // At depth 0 the point lies at infinity (w 0): it stays the farthest.
        float z = view_point.w != 0.0 ? view_point.z / view_point.w : -1e30;
        vec4 clip = clip_from_view * vec4(0.0, 0.0, z - 0.02, 1.0);
        gl_FragDepth = clamp(clip.z / clip.w, 0.0, 1.0);
    }
#endif
    if (dot(section_data.plane, vec4(world_position, 1.0)) < 0.0) discard;
    vec4 c = base_colour;
    if (textured != 0) c *= texture(base_colour_texture, texture_uv);
#ifdef TAVLIX_ATLAS_REGION
    c *= region_color(texture_uv, dx, dy);
#endif
    if (alpha_mode == 2) {
        if (c.a < alpha_cutoff) discard;
        c.a = 1.0;
    } else if (alpha_mode == 3) {
        coverage = coverage_alpha(c.a);
        c.a = 1.0;
    } else if (alpha_mode == 0) {
        c.a = 1.0;
    }
    vec3 n = normalize(world_normal);
    if (!gl_FrontFacing) n = -n;
    vec3 v = normalize(eye - world_position);
    vec3 toward_view = dot(n, v) >= 0.0 ? n : -n;
    specular_occlusion = sky_visibility(world_position, toward_view);
    bool lit = surface.w != 0.0 && towards_sun.w != 0.0;
#ifdef TAVLIX_GLAZING
    float brightest = max(section_data.daylight.r, max(section_data.daylight.g, section_data.daylight.b));
    if (section_data.enhanced != 0u && brightest > 0.0 && surface.w != 0.0) {
        vec3 pane = normalize(world_normal);
        bool mirrored = in_mirror_plane(pane, world_position);
        vec3 captured = vec3(0.0);
        if (mirrored) {
            vec4 clip = view_projection * vec4(world_position, 1.0);
            vec2 uv = clip.xy / clip.w * vec2(0.5, -0.5) + vec2(0.5);
            captured = textureLod(mirror_texture, uv, 0.0).rgb;
        }
        vec4 reflection = glazing_reflection(pane, v, mirrored, captured);
        vec3 source = lit ? shade(c.rgb, n, v) + emissive.rgb * exposure_and_map.x : c.rgb + emissive.rgb;
        float s = c.a * (1.0 - reflection.a);
        vec3 rgb = reflection.rgb + source * s;
        colour = vec4(lit ? tone_mapped(rgb) : rgb, reflection.a + s);
        return;
    }
#endif
    if (!lit) {
        colour = vec4(c.rgb * c.a + emissive.rgb, c.a * coverage);
        return;
    }
    vec3 rgb = tone_mapped(shade(c.rgb, n, v) + emissive.rgb * exposure_and_map.x);
    colour = vec4(rgb * c.a, c.a * coverage);
}
)";

// Declares for the depth program what the colour program gets from the fragment library. The input
// locations must match the shared vertex source. The texture and SectionData can both use binding
// 0 because OpenGL numbers samplers and uniform blocks separately.
constexpr std::string_view depth_stage = R"(
layout(location = 2) uniform vec4 base_colour;
layout(location = 3) uniform int textured;
layout(location = 4) uniform int alpha_mode;
layout(location = 5) uniform float alpha_cutoff;
layout(binding = 0) uniform sampler2D base_colour_texture;
layout(location = 0) in vec2 texture_uv;
layout(location = 1) in vec3 world_position;
)";

// Modes 2 and 3 are the ones that read alpha; for the others the plane alone decides and no
// texture is touched. The derivatives are taken before the discard and outside the alpha branch,
// where control flow is still uniform.
constexpr std::string_view depth_main = R"(
// The discards of the colour pass, so that the depth agrees with it: behind the plane, and below
// a masked material's cutoff.
void depth_coverage() {
    vec2 dx = vec2(0.0);
    vec2 dy = vec2(0.0);
#ifdef TAVLIX_ATLAS_REGION
    dx = dFdx(texture_uv);
    dy = dFdy(texture_uv);
#endif
    if (dot(section_data.plane, vec4(world_position, 1.0)) < 0.0) discard;
    // A cut-out's coverage is a colour pass's business: the depth takes its cut at the cutoff.
    if (alpha_mode == 2 || alpha_mode == 3) {
        vec4 c = base_colour;
#ifdef TAVLIX_ATLAS_REGION
        c *= region_color(texture_uv, dx, dy);
#else
        if (textured != 0) c *= texture(base_colour_texture, texture_uv);
#endif
        if (c.a < alpha_cutoff) discard;
    }
}

void main() { depth_coverage(); }
)";

// One #define line for each flag that is set. The pipelines put this text straight after #version,
// which GLSL wants first, and ahead of the #ifdef lines that test it.
std::string defines(const SectionKey& key) {
    std::string out;
    for (const auto& d : definitions_of(key)) out += "#define " + d.name + " 1\n";
    return out;
}

std::string label(std::string_view base, const SectionKey& key) {
    std::string out(base);
    for (const auto& d : definitions_of(key)) out += " " + d.name;
    return out;
}

// On closed surfaces the sum tells where the plane cuts through a solid. Seen from the removed
// side, an uncut box gives +1 − 1 = 0, while a box whose near wall is discarded keeps just its far
// wall and gives −1. This needs a signed target that starts at 0, adds its fragments, and is drawn
// without face culling or a depth test.
constexpr std::string_view count_fragment = R"(#version 450 core
layout(std140, binding = 0) uniform CountData {
    vec4 plane;
} count_data;
layout(location = 1) in vec3 world_position;
layout(location = 0) out vec4 colour;
// +1 for a front face, −1 for a back face, added up whatever the depth; nothing on the removed side.
void main() {
    if (dot(count_data.plane, vec4(world_position, 1.0)) < 0.0) discard;
    colour = vec4(gl_FrontFacing ? 1.0 : -1.0, 0.0, 0.0, 0.0);
}
)";

// The z of 0 is a placeholder: both fill programs write gl_FragDepth themselves. No transform is
// applied, so the entity's own has no effect on where the triangle lands.
constexpr std::string_view fill_vertex = R"(#version 450 core
layout(location = 0) in vec3 position;
// The positions are clip coordinates: one triangle covers the view.
void main() { gl_Position = vec4(position.xy, 0.0, 1.0); }
)";

// Shared by the fill's colour and prepass programs. The block's four members must stay in the
// order in which fill::uniform_bytes writes them, and the count image arrives at binding 3 from
// the material's image slot 0.
constexpr std::string_view fill_head = R"(#version 450 core
layout(std140, binding = 0) uniform Fill {
    vec4 plane;
    vec4 color;
    vec4 ramp;
    vec4 mode;
} fill;
layout(binding = 3) uniform sampler2D count_texture;
layout(location = 11) uniform vec3 eye;
layout(location = 14) uniform mat4 world_from_clip;
layout(location = 15) uniform vec4 viewport;
)";

// shows_fill tests the eye before it reads the count, so from the kept side or from the plane
// itself no pixel is filled. plane_point turns a window position into clip space with y flipped:
// the viewport's first corner maps to (−1, 1) and the opposite one to (1, −1).
constexpr std::string_view fill_functions = R"(
vec3 rainbow(float t) {
    float hue = clamp(t, 0.0, 1.0) * 5.0 / 6.0;
    vec3 waves = abs(fract(hue + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
    vec3 s = clamp(waves - 1.0, 0.0, 1.0);
    return mix(pow((s + 0.055) / 1.055, vec3(2.4)), s / 12.92, lessThanEqual(s, vec3(0.04045)));
}

// The count at a pixel; 0 outside the count image, which may differ in size from the view for a
// frame after a resize.
float count_at(ivec2 pixel) {
    ivec2 size = textureSize(count_texture, 0);
    if (any(lessThan(pixel, ivec2(0))) || any(greaterThanEqual(pixel, size))) return 0.0;
    return texelFetch(count_texture, pixel, 0).r;
}

bool inside(ivec2 pixel) { return count_at(pixel) < -0.5; }

// A lone inside speck is dropped and a crack of outside pixels between inside ones is closed.
bool filled(ivec2 pixel) {
    int n = 0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            if ((x != 0 || y != 0) && inside(pixel + ivec2(x, y))) ++n;
    return inside(pixel) ? n >= 2 : n >= 6;
}

// From the kept side the cap would lie behind the model: it shows only to an eye on the removed side.
bool shows_fill(vec4 position) {
    if (dot(fill.plane, vec4(eye, 1.0)) >= 0.0) return false;
    return filled(ivec2(floor(position.xy)));
}

vec4 plane_point(vec4 position, float depth) {
    vec2 ndc = (position.xy - viewport.xy) / viewport.zw * vec2(2.0, -2.0) + vec2(-1.0, 1.0);
    vec4 w = world_from_clip * vec4(ndc, depth, 1.0);
    return vec4(w.xyz / w.w, 1.0);
}
)";

// Debug mode shows the raw count, without the eye test or the neighbour filter: a count of −1
// gives red 0.25 + 0.75 · 0.25 = 0.4375, and −4 or less gives full red. Otherwise color.w chooses
// between the plain colour and the rainbow along ramp.
constexpr std::string_view fill_main = R"(
layout(location = 0) out vec4 colour;
void main() {
    float depth = plane_depth(gl_FragCoord, fill.plane, world_from_clip, viewport, 1u);
    if (fill.mode.x > 0.5) {
        float c = count_at(ivec2(floor(gl_FragCoord.xy)));
        if (abs(c) < 0.5) discard;
        float level = min(abs(c), 4.0) / 4.0;
        colour = c < 0.0 ? vec4(0.25 + 0.75 * level, 0.0, 0.0, 1.0) : vec4(0.0, 0.25 + 0.75 * level, 0.0, 1.0);
        gl_FragDepth = depth;
        return;
    }
    if (!shows_fill(gl_FragCoord)) discard;
    vec4 c = vec4(fill.color.rgb, 1.0);
    if (fill.color.w > 0.5) c = vec4(rainbow(dot(fill.ramp.xyz, plane_point(gl_FragCoord, depth).xyz) + fill.ramp.w), 1.0);
    // Unlit, like the view's other unlit surfaces.
    colour = c;
    gl_FragDepth = depth;
}
)";

// Uses the same shows_fill test and the same plane_depth arguments as the colour pass, so that
// both passes agree on the fill's depth. Debug mode writes nothing here.
constexpr std::string_view fill_prepass_main = R"(
void main() {
    if (fill.mode.x > 0.5 || !shows_fill(gl_FragCoord)) discard;
    gl_FragDepth = plane_depth(gl_FragCoord, fill.plane, world_from_clip, viewport, 1u);
}
)";

float dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float dot2(const Vec2& a, const Vec2& b) { return a[0] * b[0] + a[1] * b[1]; }
// Follows GLSL for negative input: −0.25 gives 0.75, where std::fmod would give −0.25. The
// wrapping of UVs below 0 relies on this.
float fract(float x) { return x - std::floor(x); }
Vec4 mix4(const Vec4& a, const Vec4& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t, a[3] + (b[3] - a[3]) * t};
}
float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
float mixf(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

// A view of static text, so it stays valid for the whole run. A program that includes it must put
// its #define lines first, or the region functions are left out.
std::string_view section_library() { return section_block; }

// Order matters in both keyed pipelines: version, defines, declarations, section_block, then the
// main that uses them. depth_pipeline differs in taking its few declarations from depth_stage
// instead of the whole fragment library.
ed::PipelineDesc main_pipeline(const SectionKey& key) {
    return {label("korvel_render::model::section", key), engine::shading::vertex_source(),
            "#version 450 core\n" + defines(key) + engine::shading::fragment_library() + std::string(section_block) +
                std::string(main_functions)};
}

ed::PipelineDesc depth_pipeline(const SectionKey& key) {
    return {label("korvel_render::model::section_depth", key), engine::shading::vertex_source(),
            "#version 450 core\n" + defines(key) + std::string(depth_stage) + std::string(section_block) + std::string(depth_main)};
}

ed::PipelineDesc count_pipeline() {
    return {"korvel_render::model::section::count", engine::shading::vertex_source(), std::string(count_fragment)};
}

// plane_depth's GLSL has to stand before fill_main, which calls it; the same holds for the prepass
// below.
ed::PipelineDesc fill_pipeline() {
    return {"korvel_render::model::section::fill", std::string(fill_vertex),
            std::string(fill_head) + std::string(plane_depth::glsl()) + std::string(fill_functions) + std::string(fill_main)};
}

ed::PipelineDesc fill_prepass_pipeline() {
    return {"korvel_render::model::section::fill prepass", std::string(fill_vertex),
            std::string(fill_head) + std::string(plane_depth::glsl()) + std::string(fill_functions) +
                std::string(fill_prepass_main)};
}

// Lists the programs for the eight keys, colour and depth each, plus the three without a key: 19
// in all. Bits 0, 1 and 2 are region, zone fill and glazing, so 5 means region with glazing.
// Another flag in SectionKey would need the loop to run to 16.
std::vector<ed::PipelineDesc> variants() {
    std::vector<ed::PipelineDesc> out;
    for (int bits = 0; bits < 8; ++bits) {
        const SectionKey key{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        out.push_back(main_pipeline(key));
        out.push_back(depth_pipeline(key));
    }
    out.push_back(count_pipeline());
    out.push_back(fill_pipeline());
    out.push_back(fill_prepass_pipeline());
    return out;
}

// ---- Twins -------------------------------------------------------------------------------------

Vec4 Atlas::texel(int level, int x, int y) const {
    // Levels are stored row by row at their own halved width, at least 1. With width 16, level 2
    // is 4 wide, so (1, 2) is entry 2 · 4 + 1 = 9. A level or entry out of range makes at() throw.
    const int w = std::max(1, static_cast<int>(width >> level));
    const auto& l = levels.at(static_cast<std::size_t>(level));
    return l.at(static_cast<std::size_t>(y * w + x));
}

Vec4 region_level(const Atlas& atlas, Vec2 uv, const std::array<std::uint32_t, 4>& rect, int level) {
    const int ox = static_cast<int>(rect[0] >> level), oy = static_cast<int>(rect[1] >> level);
    const int ex = std::max(1, static_cast<int>(rect[2] >> level)), ey = std::max(1, static_cast<int>(rect[3] >> level));
    const float px = fract(uv[0]) * static_cast<float>(ex) - 0.5f, py = fract(uv[1]) * static_cast<float>(ey) - 0.5f;
    const float fx = fract(px), fy = fract(py);
    // Wraps inside the region. At uv 0 and extent 4, px is −0.5 and its floor −1; adding 4 gives
    // column 3, the next one is 0, and fx = 0.5 blends the two edges. Without the added extent, %
    // would keep the minus sign. An extent of 1 reads the same texel on both sides.
    const int lx = (static_cast<int>(std::floor(px)) + ex) % ex, ly = (static_cast<int>(std::floor(py)) + ey) % ey;
    const int hx = (lx + 1) % ex, hy = (ly + 1) % ey;
    const Vec4 a = atlas.texel(level, ox + lx, oy + ly), b = atlas.texel(level, ox + hx, oy + ly);
    const Vec4 c = atlas.texel(level, ox + lx, oy + hy), d = atlas.texel(level, ox + hx, oy + hy);
    return mix4(mix4(a, b, fx), mix4(c, d, fx), fy);
}

// Expects lod between 0 and levels − 1, as region_footprint clamps it. A lod of 1.25 mixes a
// quarter of level 2 into level 1; a whole lod, or the last level, reads one level and never asks
// for one past the end.
Vec4 region_trilinear(const Atlas& atlas, const AtlasRegion& region, Vec2 uv, float lod) {
    const int last = static_cast<int>(region.levels) - 1;
    const int lower = static_cast<int>(lod);
    const int upper = std::min(lower + 1, last);
    const Vec4 first = region_level(atlas, uv, region.rect, lower);
    const float fraction = fract(lod);
    if (upper != lower && fraction != 0.0f) return mix4(first, region_level(atlas, uv, region.rect, upper), fraction);
    return first;
}

// Finds the long and short axes of the pixel's footprint on the texture, in texels of the base
// level, and derives the mip level and tap count from their lengths. major_uv stays in UV units
// because region_color steps along it.
Footprint region_footprint(const AtlasRegion& region, Vec2 dx, Vec2 dy, float mip_bias) {
    const Vec2 extent{static_cast<float>(region.rect[2]), static_cast<float>(region.rect[3])};
    const Vec2 x{dx[0] * extent[0], dx[1] * extent[1]}, y{dy[0] * extent[0], dy[1] * extent[1]};
    const float a = dot2(x, x), b = dot2(x, y), c = dot2(y, y);
    // The long axis lies at half the angle whose tangent is 2b / (a − c). For an even footprint b
    // and a − c are both 0; the tiny term keeps GLSL's atan from the undefined case (0, 0), and
    // the axis then falls on dx.
    const float axis = 0.5f * std::atan2(2.0f * b, a - c + 1e-20f);
    const Vec2 direction{std::cos(axis), std::sin(axis)};
    const Vec2 major_uv{direction[0] * dx[0] + direction[1] * dy[0], direction[0] * dx[1] + direction[1] * dy[1]};
    const float major = std::hypot(major_uv[0] * extent[0], major_uv[1] * extent[1]);
    const float minor = std::hypot((direction[0] * dy[0] - direction[1] * dx[0]) * extent[0],
                                   (direction[0] * dy[1] - direction[1] * dx[1]) * extent[1]);
    // Limits the stretch that four taps must cover. A footprint 8 texels long and 1 wide gets
    // width max(1, 2) = 2, so without bias lod 1 and 8 / 2 = 4 taps; using the true width would
    // call for 8.
    const float width = std::max(minor, 0.25f * major);
    Footprint out;
    // The floor of 1e-8 keeps log2 finite when both derivatives are 0; the clamp then gives lod 0.
    // In the same case the tap count below is raised from 0 to 1, so the later division by taps
    // holds.
    out.lod = std::clamp(std::log2(std::max(width, 1e-8f)) + mip_bias, 0.0f, static_cast<float>(region.levels) - 1.0f);
    out.taps = static_cast<int>(std::clamp(std::ceil(major / std::max(width, 1.0f)), 1.0f, 4.0f));
    out.major_uv = major_uv;
    return out;
}

Vec4 region_color(const Atlas& atlas, const AtlasRegion& region, Vec2 uv, Vec2 dx, Vec2 dy, float mip_bias) {
    const Footprint f = region_footprint(region, dx, dy, mip_bias);
    Vec4 sum{0, 0, 0, 0};
    for (int tap = 0; tap < f.taps; ++tap) {
        // Centres the taps on uv: four taps sit at −0.375, −0.125, 0.125 and 0.375 of the long
        // axis, and a single tap at 0.
        const float t = (static_cast<float>(tap) + 0.5f) / static_cast<float>(f.taps) - 0.5f;
        const Vec4 s = region_trilinear(atlas, region, {uv[0] + t * f.major_uv[0], uv[1] + t * f.major_uv[1]}, f.lod);
        for (std::size_t k = 0; k < 4; ++k) sum[k] += s[k];
    }
    Vec4 colour{};
    for (std::size_t k = 0; k < 4; ++k) colour[k] = sum[k] / static_cast<float>(f.taps);
    // Bit 0 swaps red and blue, bit 1 forces alpha to 1. Doing this once after averaging gives the
    // same result as doing it for each texel.
    if ((region.sampling & 1u) != 0) std::swap(colour[0], colour[2]);
    if ((region.sampling & 2u) != 0) colour[3] = 1.0f;
    return colour;
}

float sky_visibility(const Vec4& origin, const Vec4& size, const Vec3& position, const Vec3& toward_view,
                     const std::function<float(const Vec3&)>& sample) {
    // A size of 0 stands for no volume: the point sees the full sky and sample is not called.
    if (size[0] <= 0.0f) return 1.0f;
    Vec3 uvw{};
    for (std::size_t k = 0; k < 3; ++k) {
        // The volume spans origin to origin + origin[3] · size, and the probe steps 0.75 ·
        // origin[3] off the surface. With origin 0, origin[3] 0.5, size 8, position 1 and
        // direction 1, the probe is at 1.375 and uvw is 1.375 / 4 = 0.34375. Points outside clamp
        // to the edge.
        const float probe = position[k] + toward_view[k] * 0.75f * origin[3];
        uvw[k] = std::clamp((probe - origin[k]) / (origin[3] * size[k]), 0.0f, 1.0f);
    }
    return sample(uvw);
}

// Needs n and the plane's normal at unit length. The absolute values accept panes that face either
// way; 0.995 allows a tilt of about 5.7 degrees, and 0.004 is the distance allowed to each side of
// the plane.
bool in_mirror_plane(const Vec3& n, const Vec3& position, const Vec4& m) {
    return std::abs(m[0] * n[0] + m[1] * n[1] + m[2] * n[2]) > 0.995f &&
           std::abs(m[0] * position[0] + m[1] * position[1] + m[2] * position[2] + m[3]) < 0.004f;
}

Reflection glazing_reflection(const Vec3& n, const Vec3& v, const Vec3& daylight, const std::optional<Vec3>& captured) {
    const float facing = std::clamp(std::abs(dot3(n, v)), 0.0f, 1.0f);
    // reflect(−v, n) = −v − 2 · dot(n, −v) · n
    const float k = 2.0f * dot3(n, v);
    const Vec3 ray{-v[0] + k * n[0], -v[1] + k * n[1], -v[2] + k * n[2]};
    const float e = ray[1] + 0.17f * ray[0] - 0.11f * ray[2];
    // Each strip is a band of e with soft edges: this one is full from −0.024 to 0.024 and gone at
    // ±0.032, the upper one full from 0.289 to 0.351. They do not overlap, so the max below just
    // picks the strip that was hit.
    const float softbox = smoothstep(-0.032f, -0.024f, e) * (1.0f - smoothstep(0.024f, 0.032f, e));
    const float upper_light = smoothstep(0.281f, 0.289f, e) * (1.0f - smoothstep(0.351f, 0.359f, e));
    const float lights = std::max(softbox, 0.72f * upper_light);
    // Inside the main strip the weight is 0.75 · 0.19 = 0.1425 seen head-on and doubles to 0.285
    // at a grazing angle. Outside both strips it is 0, and a pane without a capture then adds
    // nothing.
    float weight = 0.75f * lights * (0.19f + 0.19f * (1.0f - facing));
    Vec3 reflected{1, 1, 1};
    if (captured) {
        weight += 0.045f + 0.065f * (1.0f - facing);
        const Vec3 radiance{std::max((*captured)[0], 0.0f), std::max((*captured)[1], 0.0f), std::max((*captured)[2], 0.0f)};
        const float luminance = dot3(radiance, {0.2126f, 0.7152f, 0.0722f});
        // Scales the whole weight, strips included, by how bright the capture is: a dark one keeps
        // 3 percent, one of luminance 0.55 or more gets 132 percent.
        weight *= mixf(0.03f, 1.32f, smoothstep(0.045f, 0.55f, luminance));
        for (std::size_t i = 0; i < 3; ++i) {
            const float muted = mixf(luminance, radiance[i], 0.40f);
            // Compresses bright values: 0.24 gives 0.635, and the result stays under 1.27 however
            // bright the capture. The added 0.24 also keeps a black capture from dividing 0 by 0.
            reflected[i] = 1.27f * muted / (muted + 0.24f);
        }
    }
    const Vec3 tint{0.91f, 0.97f, 1.06f};
    Reflection out;
    for (std::size_t i = 0; i < 3; ++i) out.rgb[i] = tint[i] * daylight[i] * (1.32f * weight) * reflected[i];
    // The weight is already in rgb, so the result is premultiplied. Alpha follows the brightest
    // daylight channel, so without daylight the reflection vanishes and covers nothing.
    out.alpha = weight * std::max({daylight[0], daylight[1], daylight[2]});
    return out;
}

// Lays the premultiplied reflection over source, whose colour is not premultiplied and so is
// scaled here by its remaining share s. The shader tone maps a lit result afterwards; this twin
// stops before that.
Vec4 glazing_composite(const Reflection& r, const Vec4& source) {
    const float s = source[3] * (1.0f - r.alpha);
    return {r.rgb[0] + source[0] * s, r.rgb[1] + source[1] * s, r.rgb[2] + source[2] * s, r.alpha + s};
}

float zone_fill_depth(float depth, const ed::Matrix& clip_from_view) {
    const ed::Matrix view_from_clip = ed::inverse(clip_from_view).value_or(ed::Matrix{});
    auto apply = [](const ed::Matrix& m, const Vec4& p) {
        Vec4 out{};
        for (std::size_t r = 0; r < 4; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
        return out;
    };
    const Vec4 view_point = apply(view_from_clip, {0, 0, depth, 1});
    const float z = view_point[3] != 0.0f ? view_point[2] / view_point[3] : -1e30f;
    const Vec4 clip = apply(clip_from_view, {0, 0, z - 0.02f, 1});
    return std::clamp(clip[2] / clip[3], 0.0f, 1.0f);
}

// An empty result stands for the shader's discard. A point exactly on the plane is kept and
// counts.
std::optional<float> count_value(const Vec4& plane, const Vec3& p, bool front_facing) {
    if (plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3] < 0.0f) return std::nullopt;
    return front_facing ? 1.0f : -1.0f;
}

// Pixels off the image read as 0, so along the border the missing neighbours count as outside in
// filled.
float CountImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) return 0.0f;
    return red.at(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x));
}

// Counts are sums of +1 and −1, so −0.5 separates −1 from 0 with room for rounding.
bool inside(const CountImage& count, int x, int y) { return count.at(x, y) < -0.5f; }

// Looks at the eight neighbours. A lone speck has 0 and is dropped; the middle of a line one pixel
// wide has 2 and stays, while its end has 1 and goes. An outside pixel in a straight crack one
// pixel wide has 3 inside neighbours on each side, 6 in all, and is closed.
bool filled(const CountImage& count, int x, int y) {
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx != 0 || dy != 0) && inside(count, x + dx, y + dy)) ++n;
    return inside(count, x, y) ? n >= 2 : n >= 6;
}

// The first half of the shader's shows_fill; filled is the other. An eye exactly on the plane does
// not see the cap.
bool eye_sees_cap(const Vec4& plane, const Vec3& eye) {
    return plane[0] * eye[0] + plane[1] * eye[1] + plane[2] * eye[2] + plane[3] < 0.0f;
}

Vec3 rainbow(float t) {
    // Stops at 5/6 of the hue circle: t = 0 gives red and t = 1 magenta. The full circle would
    // come back to red and make both ends of the ramp look alike.
    const float hue = std::clamp(t, 0.0f, 1.0f) * 5.0f / 6.0f;
    const Vec3 offsets{0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const float wave = std::abs(fract(hue + offsets[i]) * 6.0f - 3.0f);
        const float s = std::clamp(wave - 1.0f, 0.0f, 1.0f);
        // Decodes sRGB to linear, since the plain fill colour it stands in for is decoded as well.
        out[i] = s <= 0.04045f ? s / 12.92f : std::pow((s + 0.055f) / 1.055f, 2.4f);
    }
    return out;
}

// Empty where the shader discards, below half a count either way. Negative counts are red and
// positive ones green; the base of 0.25 keeps small counts visible, and brightness stops growing
// at 4.
std::optional<Vec4> debug_colour(float count) {
    if (std::abs(count) < 0.5f) return std::nullopt;
    const float level = std::min(std::abs(count), 4.0f) / 4.0f;
    if (count < 0.0f) return Vec4{0.25f + 0.75f * level, 0, 0, 1};
    return Vec4{0, 0.25f + 0.75f * level, 0, 1};
}

}  // namespace korvel_render::model::section::programs
