#pragma once
// The engine's standard material shading: the forward program every camera draws standard
// materials with, and the same arithmetic on the processor, so that checks can say what a pixel
// must be. Metallic-roughness: a Lambert diffuse term and a GGX specular lobe with the
// height-correlated Smith visibility and Schlick's Fresnel term (reflectance at normal incidence
// 0.16 · reflectance² for dielectrics, the base colour for metals), lit by the sun and by the
// ambient light and the image-based light (diffuse, plus the specular part by the analytic
// split-sum fit); then the emissive colour and the tone map.
#include <array>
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

// The specular cube's level for a perceptual roughness, of `levels` levels: the roughest at the
// smallest.
float specular_level(float perceptual_roughness, int levels);

// The linear colour a lit surface reflects towards the eye (normal and view direction unit
// vectors, the view direction from the surface to the eye), before the tone map.
Vec3 shade(const Surface& surface, const Vec3& normal, const Vec3& to_eye, const device::Lighting& lighting,
           const ImageLight& image_light = {});

// The colour the forward program writes (linear, before the target's sRGB encoding): unlit
// surfaces and unlit passes as given plus their emissive colour, lit ones shaded and tone-mapped.
Vec3 written(const Surface& surface, const Vec3& normal, const Vec3& to_eye, const device::Lighting& lighting,
             const ImageLight& image_light = {});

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
