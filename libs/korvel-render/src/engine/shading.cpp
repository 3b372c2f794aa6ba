// The standard material's shading, on the processor and as the forward program. The two are
// kept in step line by line: each function below has its GLSL twin in the program's source.
#include "korvel_render/engine/shading.hpp"

#include <algorithm>
#include <cmath>

namespace korvel_render::engine::shading {

namespace {

constexpr float pi = 3.14159265358979f;

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 mul(const Vec3& a, const Vec3& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 normalise(const Vec3& v) {
    const float l = std::sqrt(dot(v, v));
    return l > 0 ? scale(v, 1.0f / l) : v;
}
float saturate(float x) { return std::clamp(x, 0.0f, 1.0f); }

}  // namespace

float exposure(float ev100) { return 1.0f / (1.2f * std::exp2(ev100)); }

Vec3 reinhard(const Vec3& c) { return {c[0] / (1 + c[0]), c[1] / (1 + c[1]), c[2] / (1 + c[2])}; }

Vec3 pbr_neutral(const Vec3& colour) {
    constexpr float start = 0.8f - 0.04f;
    constexpr float desaturation = 0.15f;
    Vec3 c = colour;
    const float x = std::min({c[0], c[1], c[2]});
    const float offset = x < 0.08f ? x - 6.25f * x * x : 0.04f;
    c = {c[0] - offset, c[1] - offset, c[2] - offset};
    const float peak = std::max({c[0], c[1], c[2]});
    if (peak < start) return c;
    constexpr float d = 1.0f - start;
    const float new_peak = 1.0f - d * d / (peak + d - start);
    c = scale(c, new_peak / peak);
    const float g = 1.0f - 1.0f / (desaturation * (peak - new_peak) + 1.0f);
    return {c[0] + (new_peak - c[0]) * g, c[1] + (new_peak - c[1]) * g, c[2] + (new_peak - c[2]) * g};
}

Vec3 tone_map(const Vec3& c, device::ToneMap map) {
    switch (map) {
    case device::ToneMap::None: return c;
    case device::ToneMap::Reinhard: return reinhard(c);
    case device::ToneMap::KhronosPbrNeutral: return pbr_neutral(c);
    }
    return c;
}

float distribution_ggx(float roughness, float n_dot_h) {
    const float a2 = roughness * roughness;
    const float f = n_dot_h * n_dot_h * (a2 - 1.0f) + 1.0f;
    return a2 / (pi * f * f);
}

float visibility_smith_ggx(float roughness, float n_dot_v, float n_dot_l) {
    const float a2 = roughness * roughness;
    const float v = n_dot_l * std::sqrt(n_dot_v * n_dot_v * (1.0f - a2) + a2);
    const float l = n_dot_v * std::sqrt(n_dot_l * n_dot_l * (1.0f - a2) + a2);
    return 0.5f / (v + l);
}

Vec3 fresnel_schlick(const Vec3& f0, float v_dot_h) {
    const float f = std::pow(1.0f - v_dot_h, 5.0f);
    return {f0[0] + (1 - f0[0]) * f, f0[1] + (1 - f0[1]) * f, f0[2] + (1 - f0[2]) * f};
}

Vec3 environment_brdf(const Vec3& f0, float perceptual_roughness, float n_dot_v) {
    const std::array<float, 4> c0{-1.0f, -0.0275f, -0.572f, 0.022f};
    const std::array<float, 4> c1{1.0f, 0.0425f, 1.04f, -0.04f};
    std::array<float, 4> r{};
    for (std::size_t i = 0; i < 4; ++i) r[i] = perceptual_roughness * c0[i] + c1[i];
    const float a004 = std::min(r[0] * r[0], std::exp2(-9.28f * n_dot_v)) * r[0] + r[1];
    const float a = -1.04f * a004 + r[2];
    const float b = 1.04f * a004 + r[3];
    return {f0[0] * a + b, f0[1] * a + b, f0[2] * a + b};
}

float specular_level(float perceptual_roughness, int levels) {
    return std::clamp(perceptual_roughness, 0.0f, 1.0f) * static_cast<float>(std::max(levels - 1, 0));
}

Vec3 shade(const Surface& s, const Vec3& normal, const Vec3& to_eye, const device::Lighting& lighting,
           const ImageLight& image_light) {
    const float perceptual = std::clamp(s.perceptual_roughness, 0.089f, 1.0f);
    const float roughness = perceptual * perceptual;
    const float metallic = saturate(s.metallic);
    const Vec3 diffuse = scale(s.base, 1.0f - metallic);
    const float dielectric = 0.16f * s.reflectance * s.reflectance * (1.0f - metallic);
    const Vec3 f0 = add(Vec3{dielectric, dielectric, dielectric}, scale(s.base, metallic));
    const float n_dot_v = std::max(dot(normal, to_eye), 1e-4f);
    const Vec3 l = lighting.towards_sun;
    const float n_dot_l = saturate(dot(normal, l));
    const Vec3 h = normalise(add(l, to_eye));
    const float n_dot_h = saturate(dot(normal, h));
    const float v_dot_h = saturate(dot(to_eye, h));
    const Vec3 specular = scale(fresnel_schlick(f0, v_dot_h),
                                distribution_ggx(roughness, n_dot_h) * visibility_smith_ggx(roughness, n_dot_v, n_dot_l));
    const Vec3 direct = scale(mul(add(scale(diffuse, 1.0f / pi), specular), lighting.sun), n_dot_l);
    const Vec3 albedo = environment_brdf(f0, perceptual, n_dot_v);
    const Vec3 ambient = mul(add(diffuse, albedo), lighting.ambient);
    const Vec3 image = scale(add(mul(diffuse, image_light.irradiance), mul(albedo, image_light.radiance)), lighting.environment);
    return add(add(direct, ambient), image);
}

Vec3 written(const Surface& s, const Vec3& normal, const Vec3& to_eye, const device::Lighting& lighting,
             const ImageLight& image_light) {
    if (s.unlit || !lighting.lit) return add(s.base, s.emissive);
    return tone_map(add(shade(s, normal, to_eye, lighting, image_light), scale(s.emissive, lighting.exposure)),
                    lighting.tone_map);
}

std::string vertex_source() {
    return R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(location = 3) in mat4 instance_model;
layout(location = 0) uniform mat4 view_projection;
layout(location = 1) uniform mat4 model;
layout(location = 0) out vec2 texture_uv;
layout(location = 1) out vec3 world_position;
layout(location = 2) out vec3 world_normal;
void main() {
    mat4 m = model * instance_model;
    vec4 p = m * vec4(position, 1.0);
    // The normal matrix as the cofactors of the linear part, turned by the determinant's sign so
    // that mirrored placements keep their normals on the side they face.
    vec3 c0 = m[0].xyz, c1 = m[1].xyz, c2 = m[2].xyz;
    mat3 cofactors = mat3(cross(c1, c2), cross(c2, c0), cross(c0, c1));
    float side = dot(c0, cross(c1, c2)) < 0.0 ? -1.0 : 1.0;
    texture_uv = uv;
    world_position = p.xyz;
    world_normal = side * (cofactors * normal);
    gl_Position = view_projection * p;
}
)";
}

std::string fragment_library() {
    return R"(layout(location = 2) uniform vec4 base_colour;
layout(location = 3) uniform int textured;
layout(location = 4) uniform int alpha_mode;
layout(location = 5) uniform float alpha_cutoff;
layout(location = 6) uniform vec4 emissive;
layout(location = 7) uniform vec4 surface;
layout(location = 8) uniform vec4 towards_sun;
layout(location = 9) uniform vec3 sun;
layout(location = 10) uniform vec3 ambient;
layout(location = 11) uniform vec3 eye;
layout(location = 12) uniform vec2 exposure_and_map;
layout(location = 13) uniform float environment;
layout(location = 18) uniform int coverage_samples;
layout(binding = 0) uniform sampler2D base_colour_texture;
layout(binding = 1) uniform samplerCube diffuse_map;
layout(binding = 2) uniform samplerCube specular_map;
layout(location = 0) in vec2 texture_uv;
layout(location = 1) in vec3 world_position;
layout(location = 2) in vec3 world_normal;
layout(location = 0) out vec4 colour;

const float PI = 3.14159265358979;

// The share of the samples an alpha-to-coverage fragment covers: its alpha sharpened to about a
// pixel around the cutoff. Where there are no samples to cover it is cut at the cutoff instead.
float coverage = 1.0;
float coverage_alpha(float a) {
    float sharpened = (a - alpha_cutoff) / max(fwidth(a), 0.0001) + 0.5;
    if (coverage_samples == 0 && sharpened < 0.5) discard;
    return clamp(sharpened, 0.0, 1.0);
}

vec3 reinhard(vec3 c) { return c / (1.0 + c); }

vec3 pbr_neutral(vec3 c) {
    const float start = 0.8 - 0.04;
    const float desaturation = 0.15;
    float x = min(c.r, min(c.g, c.b));
    float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
    c -= offset;
    float peak = max(c.r, max(c.g, c.b));
    if (peak < start) return c;
    const float d = 1.0 - start;
    float new_peak = 1.0 - d * d / (peak + d - start);
    c *= new_peak / peak;
    float g = 1.0 - 1.0 / (desaturation * (peak - new_peak) + 1.0);
    return mix(c, vec3(new_peak), g);
}

float distribution_ggx(float roughness, float n_dot_h) {
    float a2 = roughness * roughness;
    float f = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
    return a2 / (PI * f * f);
}

float visibility_smith_ggx(float roughness, float n_dot_v, float n_dot_l) {
    float a2 = roughness * roughness;
    float v = n_dot_l * sqrt(n_dot_v * n_dot_v * (1.0 - a2) + a2);
    float l = n_dot_v * sqrt(n_dot_l * n_dot_l * (1.0 - a2) + a2);
    return 0.5 / (v + l);
}

vec3 fresnel_schlick(vec3 f0, float v_dot_h) { return f0 + (1.0 - f0) * pow(1.0 - v_dot_h, 5.0); }

vec3 environment_brdf(vec3 f0, float perceptual_roughness, float n_dot_v) {
    const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = perceptual_roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * n_dot_v)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    return f0 * ab.x + ab.y;
}

// What reaches the image-based light's specular part (1: all of it); a program that knows better,
// such as the sky-visibility darkening of the section program, lowers it before shading.
float specular_occlusion = 1.0;

vec3 shade(vec3 base, vec3 n, vec3 v) {
    float perceptual = clamp(surface.y, 0.089, 1.0);
    float roughness = perceptual * perceptual;
    float metallic = clamp(surface.x, 0.0, 1.0);
    vec3 diffuse = base * (1.0 - metallic);
    vec3 f0 = vec3(0.16 * surface.z * surface.z * (1.0 - metallic)) + base * metallic;
    float n_dot_v = max(dot(n, v), 1e-4);
    vec3 l = towards_sun.xyz;
    float n_dot_l = clamp(dot(n, l), 0.0, 1.0);
    vec3 h = normalize(l + v);
    float n_dot_h = clamp(dot(n, h), 0.0, 1.0);
    float v_dot_h = clamp(dot(v, h), 0.0, 1.0);
    vec3 specular = fresnel_schlick(f0, v_dot_h) * distribution_ggx(roughness, n_dot_h) *
                    visibility_smith_ggx(roughness, n_dot_v, n_dot_l);
    vec3 direct = (diffuse / PI + specular) * sun * n_dot_l;
    vec3 albedo = environment_brdf(f0, perceptual, n_dot_v);
    vec3 lit = direct + (diffuse + albedo) * ambient;
    if (environment > 0.0) {
        float level = perceptual * float(max(textureQueryLevels(specular_map) - 1, 0));
        vec3 irradiance = texture(diffuse_map, n).rgb;
        vec3 radiance = textureLod(specular_map, reflect(-v, n), level).rgb;
        lit += (diffuse * irradiance + albedo * radiance * specular_occlusion) * environment;
    }
    return lit;
}

)";
}

device::PipelineDesc forward_pipeline() {
    return device::PipelineDesc{"korvel_render::engine::forward", vertex_source(),
                                "#version 450 core\n" + fragment_library() + R"(void main() {
    vec4 c = base_colour;
    if (textured != 0) c *= texture(base_colour_texture, texture_uv);
    if (alpha_mode == 2) {
        if (c.a < alpha_cutoff) discard;
        c.a = 1.0;
    } else if (alpha_mode == 3) {
        coverage = coverage_alpha(c.a);
        c.a = 1.0;
    } else if (alpha_mode == 0) {
        c.a = 1.0;
    }
    if (surface.w == 0.0 || towards_sun.w == 0.0) {
        colour = vec4(c.rgb * c.a + emissive.rgb, c.a * coverage);
        return;
    }
    vec3 n = normalize(world_normal);
    if (!gl_FrontFacing) n = -n;
    vec3 v = normalize(eye - world_position);
    vec3 rgb = shade(c.rgb, n, v) + emissive.rgb * exposure_and_map.x;
    int map = int(exposure_and_map.y);
    if (map == 1) rgb = reinhard(rgb);
    else if (map == 2) rgb = pbr_neutral(rgb);
    colour = vec4(rgb * c.a, c.a * coverage);
}
)"};
}

}  // namespace korvel_render::engine::shading
