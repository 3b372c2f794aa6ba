// The standard material's shading, on the processor and as the forward program. The two are
// kept in step line by line: each function below has its GLSL twin in the program's source.
#include "korvel_render/engine/shading.hpp"

#include <algorithm>
#include <cmath>
#include "korvel_base/vecmath.hpp"
#include "korvel_render/engine/bloom.hpp"
#include "korvel_render/engine/occlusion.hpp"

namespace korvel_render::engine::shading {

namespace {

// Works out the colour of a shaded surface and the final 8-bit pixel on the processor, and builds
// the GLSL text that does the same work on the graphics side. For a surface, written calls shade
// and then tone_map; for the picture, finished runs graded, tone_map, the blend over the
// background, the transfer curve and the dither. The source builders join shared text blocks, so
// an edit to one block reaches each program that includes it. No function keeps state between
// calls: results depend on the arguments alone, and a change to a formula has to be made in both
// languages for the two to agree.
constexpr float pi = 3.14159265358979f;

using korvel_base::vecmath::add;
using korvel_base::vecmath::dot;
using korvel_base::vecmath::mul;
using korvel_base::vecmath::scale;
// The shaders' normalize multiplies by the reciprocal length; the twin does as they do.
using korvel_base::vecmath::normalise_by_reciprocal;
float saturate(float x) { return std::clamp(x, 0.0f, 1.0f); }

}  // namespace

// Each added stop halves the result: ev100 of 0 gives 1 / 1.2 = 0.833, and 3 gives 1 / 9.6 =
// 0.104.
float exposure(float ev100) { return 1.0f / (1.2f * std::exp2(ev100)); }

// Each channel is compressed on its own, 1 to 0.5 and 3 to 0.75, so bright colours drift towards
// white. The input is expected to be non-negative, since the divisor reaches 0 at -1.
Vec3 reinhard(const Vec3& c) { return {c[0] / (1 + c[0]), c[1] / (1 + c[1]), c[2] / (1 + c[2])}; }

Vec3 pbr_neutral(const Vec3& colour) {
    constexpr float start = 0.8f - 0.04f;
    constexpr float desaturation = 0.15f;
    Vec3 c = colour;
    const float x = std::min({c[0], c[1], c[2]});
    // The two branches meet at x = 0.08, where 0.08 - 6.25 * 0.0064 = 0.04, and the curve is flat
    // there, so no seam shows. Below that point the smallest channel is left at 6.25 x²: 0.04
    // gives an offset of 0.03 and leaves 0.01.
    const float offset = x < 0.08f ? x - 6.25f * x * x : 0.04f;
    c = {c[0] - offset, c[1] - offset, c[2] - offset};
    const float peak = std::max({c[0], c[1], c[2]});
    // Colours whose peak is under 0.76 leave here with only the offset taken off. This also keeps
    // black away from the division by peak below.
    if (peak < start) return c;
    constexpr float d = 1.0f - start;
    // Compresses the peak towards 1 with no jump at the threshold: with d = 0.24, a peak of 0.76
    // gives 1 - 0.0576 / 0.24 = 0.76, and a peak of 1 gives 1 - 0.0576 / 0.48 = 0.88.
    const float new_peak = 1.0f - d * d / (peak + d - start);
    // One factor for the three channels keeps their ratios, and so the hue, while the peak comes
    // down.
    c = scale(c, new_peak / peak);
    // The more the peak was compressed, the further the colour is mixed towards a grey of
    // new_peak. A peak of 1 gives g = 0.018, while a peak of 10 gives about 0.57, so very bright
    // colours fade to white.
    const float g = 1.0f - 1.0f / (desaturation * (peak - new_peak) + 1.0f);
    return {c[0] + (new_peak - c[0]) * g, c[1] + (new_peak - c[1]) * g, c[2] + (new_peak - c[2]) * g};
}

Vec3 tone_map(const Vec3& c, device::ToneMap map) {
    switch (map) {
    case device::ToneMap::None: return c;
    case device::ToneMap::Reinhard: return reinhard(c);
    case device::ToneMap::KhronosPbrNeutral: return pbr_neutral(c);
    }
    // Reached only by a value that matches no case above; the colour then passes through as it
    // does for None.
    return c;
}

// Takes the roughness already squared from the perceptual one, and squares it again for a2. At
// n_dot_h = 1, f equals a2 and the result is 1 / (pi a2), so roughness 0.5 peaks at 1.27.
// Roughness 0 would give 0 / 0 there, which the floor in shade rules out.
float distribution_ggx(float roughness, float n_dot_h) {
    const float a2 = roughness * roughness;
    const float f = n_dot_h * n_dot_h * (a2 - 1.0f) + 1.0f;
    return a2 / (pi * f * f);
}

// The microfacet denominator 4 n_dot_v n_dot_l is already folded in, so the caller multiplies by
// it and must not divide again. With both cosines 1 the result is 0.5 / 2 = 0.25. At n_dot_l = 0
// the sum stays above 0 as long as n_dot_v and the roughness do.
float visibility_smith_ggx(float roughness, float n_dot_v, float n_dot_l) {
    const float a2 = roughness * roughness;
    const float v = n_dot_l * std::sqrt(n_dot_v * n_dot_v * (1.0f - a2) + a2);
    const float l = n_dot_v * std::sqrt(n_dot_l * n_dot_l * (1.0f - a2) + a2);
    return 0.5f / (v + l);
}

// Runs from f0 when looking along the half vector to 1 at grazing angles. With f0 = 0.04 and
// v_dot_h = 0.5 the power is 0.03125 and the result 0.07. The caller keeps v_dot_h within 0 to 1,
// so the base of the power is never negative.
Vec3 fresnel_schlick(const Vec3& f0, float v_dot_h) {
    const float f = std::pow(1.0f - v_dot_h, 5.0f);
    return {f0[0] + (1 - f0[0]) * f, f0[1] + (1 - f0[1]) * f, f0[2] + (1 - f0[2]) * f};
}

// A fitted formula that stands in for a lookup table of the specular reflection summed over all
// directions. It yields a scale a and a bias b for f0. A smooth surface seen head-on (roughness 0,
// n_dot_v 1) gets a = 0.994 and b = 0.006, so an f0 of 0.04 returns about 0.046.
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

// Spreads roughness evenly over the mip chain, from the sharpest level at 0 to the last at 1: five
// levels and roughness 0.5 give level 2. With no levels or one the result is 0, because the count
// is floored before the multiplication.
float specular_level(float perceptual_roughness, int levels) {
    return std::clamp(perceptual_roughness, 0.0f, 1.0f) * static_cast<float>(std::max(levels - 1, 0));
}

// Finds which cascade covers a point and where in its map to compare. An empty result means that
// no map covers the point; the GLSL sun_visibility returns 1, fully lit, in the same cases.
std::optional<ShadowLookup> shadow_lookup(const device::SunShadows& shadows, const Vec3& towards_sun, const Vec3& position,
                                          const Vec3& normal, float view_distance) {
    // Cascades past the limit are ignored. An empty list gives 0, and the search below then ends
    // in nullopt.
    const std::size_t count = std::min(shadows.cascades.size(), device::max_shadow_cascades);
    std::size_t cascade = count;
    // The first match wins, so the cascades have to be ordered from near to far. The comparison is
    // strict: with bounds of 5 and 20, a distance of 5 falls to the second cascade and 20 to none.
    for (std::size_t i = 0; i < count; ++i)
        if (view_distance < shadows.cascades[i].far_bound) {
            cascade = i;
            break;
        }
    if (cascade == count) return std::nullopt;
    const auto& c = shadows.cascades[cascade];
    // Moves the point towards the sun and along its normal so that a surface does not shadow
    // itself. Both offsets are multiples of the cascade's texel size in the world, so they grow
    // with coarser cascades: a bias of 1.5 on a 0.02 texel moves the point by 0.03.
    const Vec3 biased = add(add(position, scale(towards_sun, shadows.depth_bias * c.texel_world)),
                            scale(normal, shadows.normal_bias * c.texel_world));
    const auto& m = c.light_clip;
    std::array<float, 4> clip{};
    // The matrix is stored by columns: m[4 + r] is row r of the second column, and m[12 + r] holds
    // the translation.
    for (int r = 0; r < 4; ++r) clip[r] = m[r] * biased[0] + m[4 + r] * biased[1] + m[8 + r] * biased[2] + m[12 + r];
    // Only x and y are remapped from -1..1 to 0..1; depth is already taken as 0..1. Nothing is
    // divided by clip[3], so light_clip has to be a projection that keeps w at 1, such as an
    // orthographic one.
    const Vec3 at{clip[0] * 0.5f + 0.5f, clip[1] * 0.5f + 0.5f, clip[2]};
    // A point outside the chosen map is not retried in a later cascade. The GLSL twin stops in the
    // same way.
    if (at[0] < 0 || at[0] > 1 || at[1] < 0 || at[1] > 1 || at[2] > 1 || at[2] < 0) return std::nullopt;
    return ShadowLookup{static_cast<std::uint32_t>(cascade), at};
}

// Adds up three kinds of light: the sun, a uniform ambient and the image-based light. The normal,
// to_eye and towards_sun are used as unit vectors and are not normalised here. The result has
// neither emission nor tone mapping, which written adds.
Vec3 shade(const Surface& s, const Vec3& normal, const Vec3& to_eye, const device::Lighting& lighting,
           const ImageLight& image_light, float sun_visibility, float ambient_visibility) {
    // The floor keeps the highlight finite: 0.089 squared is 0.0079, and squared once more it
    // leaves a2 at about 6.3e-5 rather than 0.
    const float perceptual = std::clamp(s.perceptual_roughness, 0.089f, 1.0f);
    const float roughness = perceptual * perceptual;
    const float metallic = saturate(s.metallic);
    // A full metal has no diffuse part; its base colour goes into f0 below instead.
    const Vec3 diffuse = scale(s.base, 1.0f - metallic);
    // A reflectance of 0.5 gives 0.16 * 0.25 = 0.04. The last factor fades this out as the base
    // colour takes over with rising metallic, so f0 is a blend of the two.
    const float dielectric = 0.16f * s.reflectance * s.reflectance * (1.0f - metallic);
    const Vec3 f0 = add(Vec3{dielectric, dielectric, dielectric}, scale(s.base, metallic));
    // Floored rather than clamped at 0, because the visibility term divides by a sum that would
    // vanish if both cosines were 0. An interpolated normal can face away from the eye at a
    // silhouette.
    const float n_dot_v = std::max(dot(normal, to_eye), 1e-4f);
    const Vec3 l = lighting.towards_sun;
    const float n_dot_l = saturate(dot(normal, l));
    const Vec3 h = normalise_by_reciprocal(add(l, to_eye));
    const float n_dot_h = saturate(dot(normal, h));
    const float v_dot_h = saturate(dot(to_eye, h));
    // No division by the cosines appears here because the visibility term already contains it.
    const Vec3 specular = scale(fresnel_schlick(f0, v_dot_h),
                                distribution_ggx(roughness, n_dot_h) * visibility_smith_ggx(roughness, n_dot_v, n_dot_l));
    // The sun's shadow darkens this term alone. With n_dot_l = 0 the term is 0 whatever the shadow
    // says, which lets the GLSL twin skip the shadow lookup there.
    const Vec3 direct = scale(mul(add(scale(diffuse, 1.0f / pi), specular), lighting.sun), n_dot_l * sun_visibility);
    // Takes the perceptual roughness, not the squared one used for the sun's highlight. The result
    // serves both the ambient and the image-based light.
    const Vec3 albedo = environment_brdf(f0, perceptual, n_dot_v);
    const Vec3 ambient = scale(mul(add(diffuse, albedo), lighting.ambient), ambient_visibility);
    // The diffuse part takes the irradiance and the specular part the radiance, both of which the
    // caller has already looked up. The GLSL twin also multiplies the specular part by
    // specular_occlusion, whose initial value of 1 gives the same result as here.
    const Vec3 image = scale(add(mul(diffuse, image_light.irradiance), mul(albedo, image_light.radiance)),
                             lighting.environment * ambient_visibility);
    return add(add(direct, ambient), image);
}

Vec3 written(const Surface& s, const Vec3& normal, const Vec3& to_eye, const device::Lighting& lighting,
             const ImageLight& image_light, float sun_visibility, float ambient_visibility) {
    // Without lighting the base and the emission are added as they stand, with no exposure and no
    // tone map. On the lit path the emission is scaled by the exposure and joins the light before
    // the tone map, so both are compressed together.
    if (s.unlit || !lighting.lit) return add(s.base, s.emissive);
    return tone_map(add(shade(s, normal, to_eye, lighting, image_light, sun_visibility, ambient_visibility),
                        scale(s.emissive, lighting.exposure)),
                    lighting.tone_map);
}

namespace {

// The Rec. 709 weights add up to 1, so a grey has its own value as its luminance and saturated
// leaves it unchanged.
float luminance(const Vec3& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }
// Needs e0 and e1 to differ. The callers here set them 0.2 apart, and the result is 0.5 halfway
// between.
float smoothstep(float e0, float e1, float x) {
    const float t = saturate((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}
// Moves each channel away from or towards the luminance: s = 0 gives grey, 1 changes nothing, and
// a value above 1 can push a weak channel below 0.
Vec3 saturated(const Vec3& c, float s) {
    const float y = luminance(c);
    return {y + (c[0] - y) * s, y + (c[1] - y) * s, y + (c[2] - y) * s};
}
Vec3 corrected(const Vec3& colour, const device::GradingSection& k) {
    Vec3 c = saturated(colour, k.saturation);
    for (auto& v : c) {
        // Has to come before the powers: saturation can leave a negative channel, and a fractional
        // power of a negative number is NaN.
        v = std::max(v, 0.0f);
        // The contrast pivots on 0.18, which stays put. With a contrast of 2, 0.36 becomes 0.72
        // and 0.09 becomes 0.045.
        v = 0.18f * std::pow(v / 0.18f, k.contrast);
        v = std::pow(v, 1.0f / k.gamma);
        v *= k.gain;
        // Raises the dark end and holds 1 in place: a lift of 0.1 takes 0 to 0.1 and 0.5 to 0.55.
        v += k.lift * (1.0f - v);
    }
    return c;
}

}  // namespace

// The order matters: exposure, white balance and hue come first, because the luminance that picks
// the tonal range is measured on their result. The GLSL version folds those three into the matrix
// made by balance.
Vec3 graded(const Vec3& colour, const device::Grading& g) {
    Vec3 c = scale(colour, std::exp2(g.exposure));
    // A positive temperature raises red and lowers blue by the same share, and a positive tint
    // lowers green.
    c = {c[0] * (1 + g.temperature), c[1] * (1 - g.tint), c[2] * (1 - g.temperature)};
    // The angle is in radians. Greys lie on the axis and do not change, and an angle of 0 would
    // leave any colour as it is, so the turn is skipped.
    if (g.hue != 0) {
        // Rodrigues' turn about the unit grey axis k: c cos + (k × c) sin + k (k · c)(1 − cos).
        const float k = 0.57735027f, cs = std::cos(g.hue), sn = std::sin(g.hue);
        const Vec3 kc{k * (c[2] - c[1]), k * (c[0] - c[2]), k * (c[1] - c[0])};
        const float along = k * (c[0] + c[1] + c[2]) * (1 - cs);
        c = {c[0] * cs + kc[0] * sn + k * along, c[1] * cs + kc[1] * sn + k * along, c[2] * cs + kc[2] * sn + k * along};
    }
    const float y = luminance(c);
    // Each boundary is a ramp 0.2 wide. With a midtones range of 0.2 to 0.7, a luminance of 0.2
    // gets half shadows and half midtones, while 0.5 is all midtones.
    const float shadows = 1 - smoothstep(g.midtones_range[0] - 0.1f, g.midtones_range[0] + 0.1f, y);
    const float highlights = smoothstep(g.midtones_range[1] - 0.1f, g.midtones_range[1] + 0.1f, y);
    // The floor matters when the range is so narrow that the two ramps overlap and their weights
    // add up to more than 1.
    const float midtones = std::max(1 - shadows - highlights, 0.0f);
    // The three sections each start from the same balanced colour and are then blended by weight;
    // none works on another's result.
    const Vec3 s = corrected(c, g.shadows), m = corrected(c, g.midtones), h = corrected(c, g.highlights);
    c = add(add(scale(s, shadows), scale(m, midtones)), scale(h, highlights));
    return saturated(c, g.post_saturation);
}

// Packs the exposure, white balance and hue steps of graded into one matrix for the finish
// program's balance uniform. A change to those steps there has to be repeated here.
std::array<float, 9> balance(const device::Grading& g) {
    const float e = std::exp2(g.exposure);
    const std::array<float, 3> scaled{e * (1 + g.temperature), e * (1 - g.tint), e * (1 - g.temperature)};
    // Rodrigues' turn as a matrix: cos I + sin [k]× + (1 − cos) k kᵀ, with k the unit grey axis.
    float cs = 1, sn = 0;
    // With hue 0 the sine stays 0 and kk becomes 0, so the turn is the identity and the result is
    // a plain diagonal of the three scales.
    if (g.hue != 0) cs = std::cos(g.hue), sn = std::sin(g.hue);
    const float k = 0.57735027f, kk = k * k * (1 - cs);
    const std::array<std::array<float, 3>, 3> turn{{{cs + kk, -k * sn + kk, k * sn + kk},
                                                     {k * sn + kk, cs + kk, -k * sn + kk},
                                                     {-k * sn + kk, k * sn + kk, cs + kk}}};
    std::array<float, 9> out{};
    // Scaling a whole column by its input channel applies the scales before the turn, as graded
    // does. The output is stored by columns, as a GLSL mat3 is: out[6] is how much of the input
    // blue goes into red.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) out[column * 3 + row] = turn[row][column] * scaled[column];
    return out;
}

// A fixed pattern from the pixel's position, from 0 up to but not including 1, so the same pixel
// gets the same value in every picture. The half added to each coordinate matches the pixel
// centres of gl_FragCoord. Pixel (0, 0) gives 52.98 * 0.03647 = 1.9325 and so 0.9325.
float dither(std::uint32_t x, std::uint32_t y) {
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float inner = 0.06711056f * px + 0.00583715f * py;
    const float f = 52.9829189f * (inner - std::floor(inner));
    return f - std::floor(f);
}

// For an opaque picture: with an alpha of 1 the background has a weight of 0, so the black passed
// here does not show.
std::array<int, 3> finished(const Vec3& hdr, const device::Finish& finish, std::uint32_t x, std::uint32_t y) {
    return finished(hdr, 1.0f, {0, 0, 0}, finish, x, y);
}

std::array<int, 3> finished(const Vec3& premultiplied, float alpha, const Vec3& background, const device::Finish& finish,
                            std::uint32_t x, std::uint32_t y) {
    const float a = saturate(alpha);
    auto mapped = [&](const Vec3& v) { return tone_map(graded(v, finish.grading), finish.tone_map); };
    // The colour is divided by its coverage before grading because the curves are not linear;
    // grading the premultiplied value would darken see-through edges. With no coverage the front
    // has no weight, and the test avoids dividing by 0.
    const Vec3 front = a > 0 ? mapped(scale(premultiplied, 1.0f / a)) : Vec3{0, 0, 0};
    const Vec3 back = mapped(background);
    Vec3 c{};
    // Both sides are clamped before the blend, so an overbright front cannot outweigh the
    // background. With a = 0.25, a front of 0.8 and a back of 0.4 give 0.2 + 0.3 = 0.5.
    for (int i = 0; i < 3; ++i) c[i] = saturate(front[i]) * a + saturate(back[i]) * (1 - a);
    std::array<int, 3> out{};
    // The dither is centred on 0 and stays within half an 8-bit step either way. It is added after
    // encoding, where the steps are even: a value of 100.2 rounds to 100 or 101 depending on the
    // pixel.
    const float offset = finish.deband ? (dither(x, y) - 0.5f) / 255.0f : 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float v = saturate(c[i]);
        // The sRGB transfer curve, linear near black and a power above. A linear 0.18 encodes to
        // about 0.461, which is stored as 118.
        const float e = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
        // Clamped after the dither, so black and white cannot leave the range 0 to 255.
        out[i] = static_cast<int>(std::lround(std::clamp(e + offset, 0.0f, 1.0f) * 255.0f));
    }
    return out;
}

namespace {

// The tone maps as the programs that apply them share them (twins of `reinhard` and `pbr_neutral`).
constexpr const char* tone_maps = R"(vec3 reinhard(vec3 c) { return c / (1.0 + c); }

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
)";

}  // namespace

namespace {

// The finish's values and its grading, shared by both stages: the vertex stage finishes the
// background, which is the same for every pixel, once for the picture.
std::string finish_library(bool same_sections) {
    // The define only takes effect in text that follows it, so it leads the block, but the callers
    // put #version ahead of it because GLSL wants that first. The tone maps are spliced in before
    // mapped, which calls them. Both stages declare these uniforms at the same locations, so they
    // have to be built with the same flag to grade background and picture alike.
    return std::string(same_sections ? "#define SAME_SECTIONS 1\n" : "") + R"(
layout(location = 1) uniform vec4 grading_more; // post-saturation, midtones from, to, tone map
layout(location = 2) uniform int deband;
layout(location = 3) uniform vec4 section[3];   // saturation, contrast, gamma, gain
layout(location = 6) uniform vec3 lift;
layout(location = 7) uniform vec4 background;   // linear light as the camera clears to
layout(location = 8) uniform vec4 bloom;        // the picture's share, 1 when blooming, the bloom's first level's size
// The exposure, the white balance (temperature and tint) and the hue's turn about the grey axis as
// one matrix, made on the processor (see `balance`): on the software rasteriser the turn's branch
// and its sine and cosine would run for every pixel whatever the hue.
layout(location = 9) uniform mat3 balance;

)" + std::string(tone_maps) + R"(
float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 saturated(vec3 c, float s) { float y = luminance(c); return vec3(y) + (c - vec3(y)) * s; }
// A section's power and factor: (0.18 (c / 0.18)^contrast)^(1 / gamma) gain =
// c^(contrast / gamma) 0.18^((1 - contrast) / gamma) gain. They are the same for every pixel, so
// the vertex stage works them out once for the picture and hands them to the fragment stage.
vec2 power_and_factor(vec4 k) { return vec2(k.y / k.z, pow(0.18, (1.0 - k.y) / k.z) * k.w); }
vec3 corrected(vec3 c, vec4 k, vec2 power_factor, float l) {
    c = max(saturated(c, k.x), vec3(0.0));
    // The contrast about 0.18, then the gamma and the gain, in one power.
    c = pow(c, vec3(power_factor.x)) * power_factor.y;
    return c + l * (1.0 - c);
}

// `powers`: each section's power_and_factor, the shadows' in xy, the midtones' in zw and the
// highlights' in `highlights_power`.
vec3 graded(vec3 c, vec4 powers, vec2 highlights_power) {
    c = balance * c;
#ifdef SAME_SECTIONS
    // The three ranges correct alike (as every grading of the model view does) and do not meet
    // (the host picks this program only then): at every pixel the shadows' or the highlights'
    // weight is 0, and the weights add up to exactly 1 (w + (1 - w) rounds to 1 for every float w
    // from 0 to 1), so one correction is the sum. On the
    // software rasteriser every branch of a program runs, so three corrections would cost three
    // times one.
    vec3 sum = corrected(c, section[0], powers.xy, lift.x);
#else
    float y = luminance(c);
    float shadows = 1.0 - smoothstep(grading_more.y - 0.1, grading_more.y + 0.1, y);
    float highlights = smoothstep(grading_more.z - 0.1, grading_more.z + 0.1, y);
    float midtones = max(1.0 - shadows - highlights, 0.0);
    // Most pixels lie in one or two of the three ranges: a range of no weight adds nothing.
    vec3 sum = vec3(0.0);
    if (shadows > 0.0) sum += corrected(c, section[0], powers.xy, lift.x) * shadows;
    if (midtones > 0.0) sum += corrected(c, section[1], powers.zw, lift.y) * midtones;
    if (highlights > 0.0) sum += corrected(c, section[2], highlights_power, lift.z) * highlights;
#endif
    return saturated(sum, grading_more.x);
}

vec3 mapped(vec3 c, vec4 powers, vec2 highlights_power) {
    c = graded(c, powers, highlights_power);
    int map = int(grading_more.w);
    if (map == 1) c = reinhard(c);
    else if (map == 2) c = pbr_neutral(c);
    return clamp(c, 0.0, 1.0);
}
)";
}

}  // namespace

// Tells whether the shorter program built with same_sections gives the same picture. With equal
// sections, a midtones range of 0.2 to 0.7 passes, as 0.301 < 0.6, while 0.4 to 0.6 fails, as
// 0.501 is not below 0.5, and the three-section program is needed.
bool corrects_once(const device::Grading& g) {
    // The shadows' weight is 0 from the midtones' start + 0.1 up, the highlights' up to their
    // end - 0.1; the margin covers a program that divides approximately in its smoothstep.
    return g.shadows == g.midtones && g.midtones == g.highlights && g.midtones_range[0] + 0.1f + 1e-3f < g.midtones_range[1] - 0.1f;
}

// Reads no vertex attributes: the position comes from gl_VertexID alone, so a draw of three
// vertices is enough. The outputs are flat because they are the same at each corner, and their
// locations and types have to match the inputs in finish_fragment_source.
std::string finish_vertex_source(bool same_sections) {
    return "#version 450 core\n" + finish_library(same_sections) + R"(
layout(location = 0) flat out vec3 background_finished;
layout(location = 1) flat out vec4 powers;
layout(location = 2) flat out vec2 highlights_power;
void main() {
    // The three corners (-1, -1), (3, -1) and (-1, 3) cover the picture.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    gl_Position = vec4(p, 0.0, 1.0);
    powers = vec4(power_and_factor(section[0]), power_and_factor(section[1]));
    highlights_power = power_and_factor(section[2]);
    background_finished = mapped(background.rgb, powers, highlights_power);
}
)";
}

std::string finish_fragment_source(bool same_sections) {
    // The bloom lookup text is spliced in ahead of main, which calls tented_bloom. The picture is
    // fetched texel for texel, so the target's pixels have to line up with it. The stored alpha
    // combines both coverages: a picture alpha of 0.25 over a background alpha of 0.5 gives 0.25 +
    // 0.5 * 0.75 = 0.625. The processor's finished has no bloom step, so the two are comparable
    // only with bloom off.
    return "#version 450 core\n" + finish_library(same_sections) + R"(
layout(binding = 0) uniform sampler2D picture;
layout(binding = 1) uniform sampler2D bloom_light;  // the bloom's tented first level
layout(location = 0) flat in vec3 background_finished;  // mapped(background.rgb)
layout(location = 1) flat in vec4 powers;               // the sections' power_and_factor
layout(location = 2) flat in vec2 highlights_power;
layout(location = 0) out vec4 colour;
)" + bloom::tented_lookup_source() + R"(
float dither(vec2 p) { return fract(52.9829189 * fract(0.06711056 * p.x + 0.00583715 * p.y)); }

vec3 encode(vec3 v) {
    v = clamp(v, 0.0, 1.0);
    return mix(1.055 * pow(v, vec3(1.0 / 2.4)) - 0.055, v * 12.92, lessThanEqual(v, vec3(0.0031308)));
}

void main() {
    // The picture holds what the passes drew over nothing (premultiplied by its coverage); the
    // background is finished on its own and shows where the picture leaves it uncovered, so that
    // what is see-through meets the background as it appears rather than the light it stands for.
    vec4 hdr = texelFetch(picture, ivec2(gl_FragCoord.xy), 0);
    // The bloom spreads its light over the picture as the finish reads it.
    if (bloom.y > 0.0)
        hdr.rgb = bloom.x * hdr.rgb + tented_bloom(bloom_light, gl_FragCoord.xy / vec2(textureSize(picture, 0)), bloom.zw);
    float a = clamp(hdr.a, 0.0, 1.0);
    vec3 front = a > 0.0 ? mapped(hdr.rgb / a, powers, highlights_power) : vec3(0.0);
    // The background is finished only where it shows.
    vec3 c = a < 1.0 ? front * a + background_finished * (1.0 - a) : front;
    // The target's colours are written as they are stored, encoded here rather than decoded for
    // the target to encode again; the dither moves the encoded value by under one step.
    vec3 e = encode(c);
    if (deband != 0) e = clamp(e + (dither(gl_FragCoord.xy) - 0.5) / 255.0, 0.0, 1.0);
    colour = vec4(e, a + clamp(background.a, 0.0, 1.0) * (1.0 - a));
}
)";
}

std::string vertex_source() {
    // The instance's matrix applies first, then the model's; as a mat4 attribute it takes up
    // locations 3 to 6. Cofactors need no division, so a flattened placement does not divide by 0.
    // Stretching x by 2 gives cofactors of (1, 2, 2) on the diagonal and turns the normal (1, 1,
    // 0) into (1, 2, 0), still square to the stretched surface. The length is not kept at 1, so
    // the fragment stage normalises.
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

// Returns text with neither a #version line nor a main, so a program adds both around it, as
// forward_pipeline does. Such a main can set specular_occlusion before it calls shade.
std::string fragment_library() {
    // The surface uniform packs metallic, perceptual roughness, reflectance and a lit flag;
    // towards_sun.w is the flag for the lighting as a whole. The shadow filter divides by 9
    // because the weights along each axis add up to 3: at f = 0.25 they are 0.75, 1, 1 and 0.25.
    // The sun's shadow is looked up only where n_dot_l is above 0. The occlusion text is spliced
    // in before upsampled_visibility because GLSL needs functions declared before they are called.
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
layout(location = 20) uniform vec4 shadow;  // cascade count, depth bias, normal bias, 1 / map size
layout(location = 21) uniform vec4 cascade_far;
layout(location = 22) uniform vec4 view_distance_row;
layout(location = 23) uniform vec4 cascade_texel;
layout(location = 24) uniform mat4 cascade_clip[4];
layout(binding = 6) uniform sampler2DArrayShadow shadow_maps;
// x: 1 when the occlusion image is bound; 2 when its half-resolution blur is (visibility, or -1
// where no model is, and view depth), which the fragment brings to its pixel as the occlusion's
// upsample would; then y the occlusion's radius and zw the image's full size.
layout(location = 19) uniform vec4 occlusion;
layout(location = 28) uniform vec4 occlusion_view_z;  // the z and w rows of the view from clip
layout(location = 29) uniform vec4 occlusion_view_w;
layout(binding = 7) uniform sampler2D occlusion_map;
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

)" + std::string(tone_maps) + R"(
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

// The weights of a gather's four comparisons, (i0, j1), (i1, j1), (i1, j0), (i0, j0), from the
// weights of its two columns and its two rows.
vec4 gathered_weights(vec2 columns, vec2 rows) {
    return vec4(columns.x * rows.y, columns.y * rows.y, columns.y * rows.x, columns.x * rows.x);
}

// The sun's share that reaches the fragment: the comparison filtered over the 3 × 3 texels
// around the lookup in the first cascade that reaches the fragment's view distance.
float sun_visibility(vec3 p, vec3 n) {
    int count = int(shadow.x);
    if (count == 0) return 1.0;
    float d = dot(view_distance_row.xyz, p) + view_distance_row.w;
    int cascade = -1;
    for (int i = 0; i < count; ++i) {
        if (d < cascade_far[i]) {
            cascade = i;
            break;
        }
    }
    if (cascade < 0) return 1.0;
    vec3 biased = p + (towards_sun.xyz * shadow.y + n * shadow.z) * cascade_texel[cascade];
    vec4 c = cascade_clip[cascade] * vec4(biased, 1.0);
    vec3 at = vec3(c.xy * 0.5 + 0.5, c.z);
    if (any(lessThan(at, vec3(0.0))) || any(greaterThan(at, vec3(1.0)))) return 1.0;
    // Nine bilinear lookups a texel apart weigh the 4 × 4 texels around the lookup by (1 - f, 1,
    // 1, f) along each axis, f the lookup's place between texel centres; four gathers of the
    // comparisons read each of those texels once, where the nine lookups read 36.
    vec2 texel = at.xy / shadow.w - 0.5;
    vec2 base = floor(texel);
    vec2 f = texel - base;
    // A gather at the corner between two texels reads those two along each axis.
    vec2 near_corner = base * shadow.w, far_corner = (base + 2.0) * shadow.w;
    float layer = float(cascade);
    vec2 low = vec2(1.0 - f.x, 1.0), high = vec2(1.0, f.x);
    vec2 below = vec2(1.0 - f.y, 1.0), above = vec2(1.0, f.y);
    float sum = dot(textureGather(shadow_maps, vec3(near_corner, layer), at.z), gathered_weights(low, below)) +
                dot(textureGather(shadow_maps, vec3(far_corner.x, near_corner.y, layer), at.z), gathered_weights(high, below)) +
                dot(textureGather(shadow_maps, vec3(near_corner.x, far_corner.y, layer), at.z), gathered_weights(low, above)) +
                dot(textureGather(shadow_maps, vec3(far_corner, layer), at.z), gathered_weights(high, above));
    return sum / 9.0;
}

// What reaches the image-based light's specular part (1: all of it); a program that knows better,
// such as the sky-visibility darkening of the section program, lowers it before shading.
float specular_occlusion = 1.0;

)" + occlusion::upsample_weighing_source("occlusion_map") + R"(
// The pixel's visibility from the four blurred texels about it, weighed by their bilinear
// weights and their nearness in view depth, kept to a 16-bit float: the same expressions, in
// the same order, as the occlusion's own upsample into its full image, so the same bits. The
// fragment's depth is the prepass's at the pixel, which the opaque items' depth test matches.
float upsampled_visibility() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    float d = gl_FragCoord.z;
    if (d <= 0.0) return 1.0;
    ivec2 size = ivec2(occlusion.zw);
    ivec2 half_size = (size + 1) / 2;
    ivec2 odd = p & 1;
    ivec2 low = (p >> 1) + odd - 1;
    vec3 t00 = occlusion_texel(low, half_size), t10 = occlusion_texel(low + ivec2(1, 0), half_size);
    vec3 t01 = occlusion_texel(low + ivec2(0, 1), half_size), t11 = occlusion_texel(low + ivec2(1, 1), half_size);
    vec2 f = vec2(odd.x == 1 ? 0.25 : 0.75, odd.y == 1 ? 0.25 : 0.75);
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    vec4 at = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, d, 1.0);
    float zc = dot(occlusion_view_z, at) / dot(occlusion_view_w, at);
    // Kept to a 16-bit float's precision rounded towards zero, as this driver's stores into the
    // 16-bit image round (0 to 1 only: a visibility is never negative).
    float v = occlusion_weighed(t00, t10, t01, t11, f, zc, occlusion.y);
    return v < 6.103515625e-05 ? floor(v * 16777216.0) / 16777216.0 : uintBitsToFloat(floatBitsToUint(v) & 0xffffe000u);
}

// How much of the ambient and image-based light reaches the fragment: the camera's ambient
// occlusion at its pixel, 1 without it. The sun's light is the shadow's to darken.
float ambient_visibility() {
    if (occlusion.x == 2.0) return upsampled_visibility();
    return occlusion.x != 0.0 ? texelFetch(occlusion_map, ivec2(gl_FragCoord.xy), 0).r : 1.0;
}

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
    vec3 direct = (diffuse / PI + specular) * sun * (n_dot_l > 0.0 ? n_dot_l * sun_visibility(world_position, n) : 0.0);
    vec3 albedo = environment_brdf(f0, perceptual, n_dot_v);
    float visible = ambient_visibility();
    vec3 lit = direct + (diffuse + albedo) * ambient * visible;
    if (environment > 0.0) {
        float level = perceptual * float(max(textureQueryLevels(specular_map) - 1, 0));
        vec3 irradiance = texture(diffuse_map, n).rgb;
        vec3 radiance = textureLod(specular_map, reflect(-v, n), level).rgb;
        lit += (diffuse * irradiance + albedo * radiance * specular_occlusion) * environment * visible;
    }
    return lit;
}

)";
}

// Alpha modes 0, 2 and 3 write full opacity after their tests, with mode 3 carrying its share in
// coverage; other values keep the alpha for blending. The output colour is premultiplied, which
// finished relies on when it divides by alpha. Back faces flip the normal so that both sides are
// lit. Map values 1 and 2 pick reinhard and pbr_neutral, and others leave the colour unmapped, so
// the host has to send numbers that match.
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
)",
                                // The depth of an opaque material needs none of the light.
                                "#version 450 core\nvoid main() {}\n"};
}

}  // namespace korvel_render::engine::shading
