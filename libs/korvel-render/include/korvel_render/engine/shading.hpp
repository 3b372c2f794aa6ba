#pragma once
// The engine's standard material shading: the forward program every camera draws standard
// materials with, and the same arithmetic on the processor, so that checks can say what a pixel
// must be. Metallic-roughness: a Lambert diffuse term and a GGX specular lobe with the
// height-correlated Smith visibility and Schlick's Fresnel term (reflectance at normal incidence
// 0.16 · reflectance² for dielectrics, the base colour for metals), lit by the sun and by the
// ambient light and the image-based light (diffuse, plus the specular part by the analytic
// split-sum fit); then the emissive colour and the tone map.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "korvel_render/engine/device.hpp"

namespace korvel_render::engine::shading {

using Vec3 = std::array<float, 3>;

// What a fragment of a standard material brings to the shading.
struct Surface {
    Vec3 base{1, 1, 1};  // linear, after the base-colour image
    float metallic = 0.0f;
    float perceptual_roughness = 0.5f;
    float reflectance = 0.5f;
    Vec3 emissive{0, 0, 0};
    bool unlit = false;
};

// The camera's exposure for an EV100 value: 1 / (1.2 · 2^EV100).
float exposure(float ev100);

// Tone maps, applied to each linear colour before it is encoded.
Vec3 reinhard(const Vec3& c);
Vec3 pbr_neutral(const Vec3& c);
Vec3 tone_map(const Vec3& c, device::ToneMap map);

// The specular pieces: the GGX normal distribution, the visibility term and Schlick's Fresnel,
// with `roughness` the squared perceptual roughness.
float distribution_ggx(float roughness, float n_dot_h);
float visibility_smith_ggx(float roughness, float n_dot_v, float n_dot_l);
Vec3 fresnel_schlick(const Vec3& f0, float v_dot_h);
// The directional albedo of the specular lobe for ambient light (scale and bias on f0).
Vec3 environment_brdf(const Vec3& f0, float perceptual_roughness, float n_dot_v);

// What the image-based light's cubes give a fragment: the diffuse cube along the normal and the
// specular cube along the reflected view direction, as sampled (before the light's scale).
struct ImageLight {
    Vec3 irradiance{0, 0, 0};
    Vec3 radiance{0, 0, 0};
};

// How much of the sun reaches a fragment, 0 to 1 (`sun_visibility` scales the sun's light).
// The shadow lookup: the cascade a fragment at `position` (with unit `normal`) reads and where it
// reads it (map x and y, 0 to 1, and the depth compared), after the biases; none when the
// fragment lies beyond the last cascade, outside its map or nearer the sun than the map reaches,
// and is then in the light.
struct ShadowLookup {
    std::uint32_t cascade = 0;
    Vec3 coordinates{0, 0, 0};
};
std::optional<ShadowLookup> shadow_lookup(const device::SunShadows& shadows, const Vec3& towards_sun, const Vec3& position,
                                          const Vec3& normal, float view_distance);

// The specular cube's level for a perceptual roughness, of `levels` levels: the roughest at the
// smallest.
float specular_level(float perceptual_roughness, int levels);

// The linear colour a lit surface reflects towards the eye (normal and view direction unit
// vectors, the view direction from the surface to the eye), before the tone map.
// `ambient_visibility` (the camera's ambient occlusion, 0 to 1) scales the ambient and
// image-based light, never the sun's.
Vec3 shade(const Surface& surface, const Vec3& normal, const Vec3& to_eye, const device::Lighting& lighting,
           const ImageLight& image_light = {}, float sun_visibility = 1.0f, float ambient_visibility = 1.0f);

// The colour the forward program writes (linear, before the target's sRGB encoding): unlit
// surfaces and unlit passes as given plus their emissive colour, lit ones shaded and tone-mapped.
Vec3 written(const Surface& surface, const Vec3& normal, const Vec3& to_eye, const device::Lighting& lighting,
             const ImageLight& image_light = {}, float sun_visibility = 1.0f, float ambient_visibility = 1.0f);

// The finish of an HDR camera (see `device::Finish`): the grading of a linear colour, the
// dither's offset at a pixel (0 to 1, from the pixel's column and row, row 0 at the top), and
// the 8-bit sRGB-encoded colour the finish writes at that pixel.
Vec3 graded(const Vec3& c, const device::Grading& g);
float dither(std::uint32_t x, std::uint32_t y);
std::array<int, 3> finished(const Vec3& hdr, const device::Finish& finish, std::uint32_t x, std::uint32_t y);
// The same over a background: `premultiplied` is what the passes drew with coverage `alpha` over
// nothing; the background (the camera's clear colour) is finished on its own and shows through
// the uncovered share.
std::array<int, 3> finished(const Vec3& premultiplied, float alpha, const Vec3& background, const device::Finish& finish,
                            std::uint32_t x, std::uint32_t y);

// The finishing program: reads the HDR picture at texture unit 0 and the finish's values at
// uniform locations 1 (post-saturation, the midtones' range, the tone map), 2 (deband: 1 or 0),
// 3 to 5 (the shadows', midtones' and highlights' saturation, contrast, gamma and gain), 6
// (their lifts), 7 (the background, linear), 8 (the bloom's spread) and 9 (`balance` of the
// grading's exposure, temperature, tint and hue, a mat3); the vertex stage finishes the
// background once for the picture, and each section's power and factor. `same_sections`: the
// variant for a grading that `corrects_once`, which corrects each pixel once instead of three
// times.
std::string finish_vertex_source(bool same_sections = false);
// Whether the grading's three sections are equal and the shadows' and the highlights' ranges
// do not meet (with a margin), so that at every pixel one of their weights is 0 and the three
// weights add up to exactly 1.
bool corrects_once(const device::Grading& g);
// The grading's exposure, temperature, tint and hue as the one linear map they make together,
// columns first: the hue's turn about the grey axis after the exposure and the white balance.
std::array<float, 9> balance(const device::Grading& g);
std::string finish_fragment_source(bool same_sections = false);

// The forward program's vertex stage (world position at output location 1, world normal at 2,
// texture coordinates at 0), which the material programs share.
std::string vertex_source();
// The forward fragment stage without its `#version` line and `main`: the material and camera
// uniforms, the base-colour and environment images, the inputs, the output `colour` and the
// shading functions (`shade`, the tone maps), for programs that shade as the forward one does.
std::string fragment_library();

// The forward program (see `device::PipelineDesc` for its attributes and uniforms).
device::PipelineDesc forward_pipeline();

}  // namespace korvel_render::engine::shading
