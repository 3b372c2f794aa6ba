// Filtering a cube into image-based light, on the processor and as the device's programs. The
// two are kept in step: each function of `environment` has its GLSL twin in the programs below.
#include "environment_filter.hpp"

#include "korvel_base/io.hpp"
#include "korvel_render/kept_file.hpp"
#include "korvel_base/blake3.hpp"
#include "korvel_base/vecmath.hpp"
#include "korvel_render/gl/context_strings.hpp"
#include "korvel_render/gl/device.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>

namespace korvel_render::gl {

namespace environment {

namespace {

constexpr float pi = 3.14159265358979f;

using korvel_base::vecmath::cross;
using korvel_base::vecmath::dot;
using korvel_base::vecmath::normalise;

// The face a direction meets and its (s, t) there, the inverse of `face_direction`.
std::pair<std::uint32_t, std::array<float, 2>> face_of(const Vec3& d) {
    // The axis of largest magnitude picks the face, and dividing by it puts s and t in -1 to 1. A
    // tie goes to x before y and to y before z, so a direction on an edge has one answer. For
    // example (0.5, -1, 0.25) meets face 3 at s = 0.5, t = -0.25, and `face_direction(3, 0.5,
    // -0.25)` points back along it.
    const float ax = std::abs(d[0]), ay = std::abs(d[1]), az = std::abs(d[2]);
    if (ax >= ay && ax >= az) {
        if (d[0] >= 0) return {0, {-d[2] / ax, -d[1] / ax}};
        return {1, {d[2] / ax, -d[1] / ax}};
    }
    if (ay >= az) {
        if (d[1] >= 0) return {2, {d[0] / ay, d[2] / ay}};
        return {3, {d[0] / ay, -d[2] / ay}};
    }
    if (d[2] >= 0) return {4, {d[0] / az, -d[1] / az}};
    return {5, {-d[0] / az, -d[1] / az}};
}

// The texel of `c` a direction meets.
const Colour& nearest(const Cube& c, const Vec3& d) {
    const auto [face, st] = face_of(d);
    const float n = static_cast<float>(c.side);
    // The clamp matters at the far edge: with a side of 4, s = 1 scales to 4, one past the last
    // texel, and is held at 3. An s of -0.1 scales to 1.8 and truncates to texel 1.
    const auto i = static_cast<std::uint32_t>(std::clamp((st[0] + 1.0f) * 0.5f * n, 0.0f, n - 1.0f));
    const auto j = static_cast<std::uint32_t>(std::clamp((st[1] + 1.0f) * 0.5f * n, 0.0f, n - 1.0f));
    return c.at(face, i, j);
}

// Bilinear within a face; a tap beyond the face's edge reads the neighbouring face's texel that
// its direction meets, as seamless cube filtering does.
Colour bilinear(const Cube& c, std::uint32_t face, float s, float t) {
    const float n = static_cast<float>(c.side);
    // Texel centres lie at half-integers, hence the half taken off. With a side of 4, s = 0 gives
    // u = 1.5, an even blend of texels 1 and 2, and s = -1 gives u = -0.5, whose left tap is
    // column -1, outside the face.
    const float u = (s + 1.0f) * 0.5f * n - 0.5f, v = (t + 1.0f) * 0.5f * n - 0.5f;
    const float i0 = std::floor(u), j0 = std::floor(v);
    const float fu = u - i0, fv = v - j0;
    auto tap = [&](float i, float j) -> const Colour& {
        // The bounds are tested as floats before the conversion, because a negative float
        // converted to an unsigned index is undefined. The reference points into `c`, so no texel
        // is copied.
        if (i >= 0 && j >= 0 && i < n && j < n) return c.at(face, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j));
        // The face's plane is carried on past its edge to find the neighbour. With a side of 4 on
        // face 0, column -1 has s = -1.25 and the direction (1, -t, 1.25) before scaling; z is now
        // the largest, so `face_of` answers face 4 with s = 0.8, and the tap reads its column 3,
        // the one along the shared edge.
        return nearest(c, face_direction(face, (2.0f * i + 1.0f) / n - 1.0f, (2.0f * j + 1.0f) / n - 1.0f));
    };
    const Colour& a = tap(i0, j0);
    const Colour& b = tap(i0 + 1, j0);
    const Colour& d = tap(i0, j0 + 1);
    const Colour& e = tap(i0 + 1, j0 + 1);
    Colour out{};
    for (int k = 0; k < 4; ++k) out[k] = (a[k] * (1 - fu) + b[k] * fu) * (1 - fv) + (d[k] * (1 - fu) + e[k] * fu) * fv;
    return out;
}

}  // namespace

// Level 0 is counted whatever the side, then one more for each halving that still has at least
// `smallest_specular_side` texels. Were that 8, a side of 512 would have 7 levels, the last of
// side 8. `made`, `load` and `filter` all size the specular cube by this, so a change alters the
// shape a kept file must have.
std::uint32_t specular_levels(std::uint32_t side) {
    std::uint32_t levels = 1;
    while ((side >> levels) >= smallest_specular_side) ++levels;
    return levels;
}

// A source smaller than `diffuse_side` keeps its own side, and the lower bound of 1 keeps the
// divisions by the side defined.
std::uint32_t diffuse_size(std::uint32_t side) { return std::clamp(side, 1u, diffuse_side); }

// Roughness rises evenly from 0 at the first level to 1 at the last: of 5 levels, level 2 has 0.5.
// A single level would divide by zero and is given 0 instead.
float level_roughness(std::uint32_t level, std::uint32_t levels) {
    return levels > 1 ? static_cast<float>(level) / static_cast<float>(levels - 1) : 0.0f;
}

// Rougher levels have wider lobes and take more samples. Both the processor's filter and the
// device's read their counts here, and `filter_identity` writes them into the keys of kept files,
// so changing a count leaves the older files unmatched.
std::uint32_t specular_samples(std::uint32_t level) { return level <= 1 ? 16u : level == 2 ? 32u : 64u; }

// The faces come in OpenGL's order: +x, -x, +y, -y, +z, -z. The signs follow its cube map layout,
// in which t runs downwards on the side faces. `face_of` and the GLSL function of the same name
// must change together with this one. s and t may lie outside -1 to 1, as `bilinear` passes them
// for taps beyond an edge.
Vec3 face_direction(std::uint32_t face, float s, float t) {
    Vec3 d{};
    switch (face) {
    case 0: d = {1, -t, -s}; break;
    case 1: d = {-1, -t, s}; break;
    case 2: d = {s, 1, t}; break;
    case 3: d = {s, -1, -t}; break;
    case 4: d = {s, -t, 1}; break;
    default: d = {-s, -t, -1}; break;
    }
    return normalise(d);
}

float texel_solid_angle(std::uint32_t i, std::uint32_t j, std::uint32_t n) {
    // The solid angle of the face's part from its centre to (x, y) is atan2(xy, √(x² + y² + 1)).
    auto area = [](float x, float y) { return std::atan2(x * y, std::sqrt(x * x + y * y + 1.0f)); };
    // The texel's edges in face coordinates, which span 2 over n texels: with n = 4, texel 1 runs
    // from -0.5 to 0.
    const float k = 2.0f / static_cast<float>(n);
    const float x0 = static_cast<float>(i) * k - 1.0f, x1 = x0 + k;
    const float y0 = static_cast<float>(j) * k - 1.0f, y1 = y0 + k;
    // The four corner areas combine by inclusion and exclusion, which works on both sides of the
    // centre because `area` is signed. With n = 1 the corners are at -1 and 1, each term adds pi /
    // 6, and the sum is 2 pi / 3, a sixth of the sphere.
    return area(x0, y0) - area(x0, y1) - area(x1, y0) + area(x1, y1);
}

// Point i of n in the Hammersley set: i / n beside the bits of i mirrored about the binary point.
// Of 16 points, i = 1 gives (0.0625, 0.5) and i = 3 gives (0.1875, 0.75). The points are fixed, so
// the same source filters to the same result on each run.
std::array<float, 2> hammersley(std::uint32_t i, std::uint32_t n) {
    std::uint32_t bits = i;
    // Halves are swapped first, then single bits, pairs, nibbles and bytes, which together reverse
    // the 32 bits, as `bitfieldReverse` does in the shader.
    bits = (bits << 16) | (bits >> 16);
    bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
    bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
    bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
    bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
    // The factor is 2 to the power -32. With the 64 samples used at most, i has six bits, so the
    // reversed value converts to a float exactly and the second coordinate stays below 1.
    return {static_cast<float>(i) / static_cast<float>(n), static_cast<float>(bits) * 2.3283064365386963e-10f};
}

Vec3 ggx_half_vector(const std::array<float, 2>& xi, float alpha, const Vec3& n) {
    const float phi = 2.0f * pi * xi[0];
    // Inverts the GGX distribution: a second coordinate of 0 gives the normal itself, and larger
    // ones lean further away. With alpha 0.25 and 0.5 the cosine is sqrt(0.5 / 0.53125), about
    // 0.97, or 14 degrees off the normal; with alpha 1 it would be 0.71, or 45 degrees.
    const float cos_theta = std::sqrt((1.0f - xi[1]) / (1.0f + (alpha * alpha - 1.0f) * xi[1]));
    // Rounding can carry the squared cosine just past 1, and the square root of a negative number
    // would be a NaN that spreads into the whole texel's sum.
    const float sin_theta = std::sqrt(std::max(1.0f - cos_theta * cos_theta, 0.0f));
    const Vec3 h{sin_theta * std::cos(phi), sin_theta * std::sin(phi), cos_theta};
    // The helper axis must not be parallel to n, or the cross product vanishes and cannot be
    // normalised. Normals close to the z axis therefore take x instead.
    const Vec3 up = std::abs(n[2]) < 0.999f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    const Vec3 tx = normalise(cross(up, n));
    const Vec3 ty = cross(n, tx);
    return normalise({tx[0] * h[0] + ty[0] * h[1] + n[0] * h[2], tx[1] * h[0] + ty[1] * h[1] + n[1] * h[2],
                      tx[2] * h[0] + ty[2] * h[1] + n[2] * h[2]});
}

// Picks the level whose texels cover about the solid angle one sample stands for, so that few
// samples do not leave bright specks. `alpha` must be above zero: with it and `n_dot_h` = 1, f
// would be 0 and the density 0 / 0. Callers start at level 1, where the roughness is positive.
float sample_lod(float alpha, float n_dot_h, std::uint32_t samples, std::uint32_t source_side, std::uint32_t levels) {
    const float a2 = alpha * alpha;
    const float f = n_dot_h * n_dot_h * (a2 - 1.0f) + 1.0f;
    const float density = a2 / (pi * f * f) / 4.0f;  // of the reflected direction, viewed head-on
    // The angle a sample covers is the inverse of how densely samples fall there. The small addend
    // keeps the quotient finite where the density is nearly zero.
    const float sample_angle = 1.0f / (static_cast<float>(samples) * density + 1e-6f);
    const float side = static_cast<float>(source_side);
    // The mean angle of a level 0 texel: the whole sphere over the cube's 6 * side * side texels.
    const float texel_angle = 4.0f * pi / (6.0f * side * side);
    // A texel's angle grows fourfold per level, so half the base-2 logarithm counts levels, and
    // one more is added for a smoother result. With alpha 1, 64 samples and a side of 128, the
    // ratio is 98304 / 64 = 1536 and the level 5.29 + 1 = 6.29, within the 0 to 7 of a full chain.
    return std::clamp(0.5f * std::log2(sample_angle / texel_angle) + 1.0f, 0.0f, static_cast<float>(levels - 1));
}

// The NaN test comes first because comparisons with a NaN are false, so a clamp cannot remove one.
// Negative values become 0 and infinities the largest finite value. `filter` does this ahead of
// any averaging, where one bad texel would otherwise spread through the chain.
Colour sanitised(const Colour& c) {
    Colour out{};
    for (int k = 0; k < 4; ++k) out[k] = std::isnan(c[k]) ? 0.0f : std::clamp(c[k], 0.0f, largest_half);
    return out;
}

// The chain starts with a copy of `level0` and ends at side 1, each side half the one before,
// rounded down: 8 gives 8, 4, 2, 1. It runs further than the specular levels do, since
// `sample_lod` may ask for any of it.
std::vector<Cube> mip_chain(const Cube& level0) {
    std::vector<Cube> chain{level0};
    while (chain.back().side > 1) {
        // This reference is good only until the `push_back` below, which may move the chain's
        // storage; the new level is therefore built whole on its own and appended last.
        const Cube& above = chain.back();
        Cube next;
        next.side = std::max(above.side / 2, 1u);
        next.texels.assign(std::size_t{6} * next.side * next.side, Colour{});
        for (std::uint32_t f = 0; f < 6; ++f)
            for (std::uint32_t j = 0; j < next.side; ++j)
                for (std::uint32_t i = 0; i < next.side; ++i) {
                    Colour sum{};
                    for (std::uint32_t dj = 0; dj < 2; ++dj)
                        for (std::uint32_t di = 0; di < 2; ++di) {
                            const auto& c = above.at(f, std::min(2 * i + di, above.side - 1), std::min(2 * j + dj, above.side - 1));
                            for (int k = 0; k < 4; ++k) sum[k] += 0.25f * c[k];
                        }
                    next.at(f, i, j) = sum;
                }
        chain.push_back(std::move(next));
    }
    return chain;
}

// Trilinear lookup, as the sampler does in the shader. The face and its coordinates hold for both
// levels, as they do not depend on the side. A level of 6.29 blends 0.71 of level 6 with 0.29 of
// level 7; at the top of the chain both indices are the same, so nothing past the end is read.
Colour sample(const std::vector<Cube>& chain, const Vec3& d, float lod) {
    const auto [face, st] = face_of(d);
    const float l = std::clamp(lod, 0.0f, static_cast<float>(chain.size() - 1));
    const auto l0 = static_cast<std::size_t>(l);
    const std::size_t l1 = std::min(l0 + 1, chain.size() - 1);
    const float f = l - static_cast<float>(l0);
    const Colour a = bilinear(chain[l0], face, st[0], st[1]);
    const Colour b = bilinear(chain[l1], face, st[0], st[1]);
    return {a[0] * (1 - f) + b[0] * f, a[1] * (1 - f) + b[1] * f, a[2] * (1 - f) + b[2] * f, a[3] * (1 - f) + b[3] * f};
}

// Sums the texels of a whole cube level, each weighted by its cosine to `n` and its solid angle,
// then divides by the weights. The result is thus a mean, the irradiance over pi, and a cube of
// one colour gives that colour back. The cost is 6 * side * side for a single output texel, which
// is why callers pass a small level.
Colour irradiance(const Cube& level, const Vec3& n) {
    const float k = 2.0f / static_cast<float>(level.side);
    Vec3 sum{0, 0, 0};
    float weight = 0.0f;
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t j = 0; j < level.side; ++j)
            for (std::uint32_t i = 0; i < level.side; ++i) {
                const Vec3 d = face_direction(f, (static_cast<float>(i) + 0.5f) * k - 1.0f, (static_cast<float>(j) + 0.5f) * k - 1.0f);
                const float w = std::max(dot(n, d), 0.0f) * texel_solid_angle(i, j, level.side);
                // Texels behind the surface have a clamped cosine of 0 and add nothing, so their
                // colour is not fetched.
                if (w <= 0.0f) continue;
                const Colour& c = level.at(f, i, j);
                for (int a = 0; a < 3; ++a) sum[a] += w * c[a];
                weight += w;
            }
    // Written as a negation so that a NaN weight is caught along with zero; the answer is then
    // opaque black instead of a division by zero.
    if (!(weight > 0.0f)) return {0, 0, 0, 1};
    return {sum[0] / weight, sum[1] / weight, sum[2] / weight, 1.0f};
}

// Averages the source over the GGX lobe about `n`, taking the viewer to look straight along the
// normal, so that one direction indexes the result. `samples` directions are drawn, each read from
// a coarser level the sparser its neighbours are.
Colour prefiltered(const std::vector<Cube>& chain, const Vec3& n, float perceptual_roughness, std::uint32_t samples) {
    const float alpha = perceptual_roughness * perceptual_roughness;
    const auto levels = static_cast<std::uint32_t>(chain.size());
    Vec3 sum{0, 0, 0};
    float weight = 0.0f;
    for (std::uint32_t i = 0; i < samples; ++i) {
        const Vec3 h = ggx_half_vector(hammersley(i, samples), alpha, n);
        const float v_dot_h = dot(n, h);
        // The view direction, here n, mirrored about the half vector gives the light direction.
        const Vec3 l{2 * v_dot_h * h[0] - n[0], 2 * v_dot_h * h[1] - n[1], 2 * v_dot_h * h[2] - n[2]};
        const float n_dot_l = dot(n, l);
        // A half vector more than 45 degrees off the normal mirrors the view below the horizon,
        // where no light arrives. Such samples count neither in the sum nor in the weight, so they
        // do not darken rough levels.
        if (n_dot_l <= 0.0f) continue;
        // With n and h both normalised, their product may still round to just over 1, outside what
        // `sample_lod` expects, hence the clamp.
        const Colour c = sample(chain, l, sample_lod(alpha, std::clamp(v_dot_h, 0.0f, 1.0f), samples, chain[0].side, levels));
        for (int a = 0; a < 3; ++a) sum[a] += c[a] * n_dot_l;
        weight += n_dot_l;
    }
    if (!(weight > 0.0f)) return {0, 0, 0, 1};
    return {sum[0] / weight, sum[1] / weight, sum[2] / weight, 1.0f};
}

// The processor's whole filter, in the order the device's passes follow in `made`: clean the
// source, build its chain, sum the irradiance from a small level, then filter the specular levels.
Filtered filter(const Cube& source) {
    Cube clean = source;
    for (auto& c : clean.texels) c = sanitised(c);
    const auto chain = mip_chain(clean);
    Filtered out;
    // The irradiance sums the first level of at most `irradiance_source_side`.
    std::size_t summed = 0;
    while (chain[summed].side > irradiance_source_side && summed + 1 < chain.size()) ++summed;
    out.diffuse.side = diffuse_size(source.side);
    out.diffuse.texels.resize(std::size_t{6} * out.diffuse.side * out.diffuse.side);
    // Directions go through texel centres: on a side of 32, texel 0 has s = 0.5 / 16 - 1 =
    // -0.96875, and so never touches the face's border.
    const float kd = 2.0f / static_cast<float>(out.diffuse.side);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t j = 0; j < out.diffuse.side; ++j)
            for (std::uint32_t i = 0; i < out.diffuse.side; ++i)
                out.diffuse.at(f, i, j) = irradiance(
                    chain[summed], face_direction(f, (static_cast<float>(i) + 0.5f) * kd - 1.0f, (static_cast<float>(j) + 0.5f) * kd - 1.0f));
    const std::uint32_t levels = specular_levels(source.side);
    // Level 0 is the cleaned source itself, for a roughness of 0. The loop starts at 1 for that
    // reason, and also because `prefiltered` needs a roughness above zero.
    out.specular.push_back(chain[0]);
    for (std::uint32_t level = 1; level < levels; ++level) {
        Cube c;
        c.side = std::max(source.side >> level, 1u);
        c.texels.resize(std::size_t{6} * c.side * c.side);
        const float k = 2.0f / static_cast<float>(c.side);
        const float roughness = level_roughness(level, levels);
        for (std::uint32_t f = 0; f < 6; ++f)
            for (std::uint32_t j = 0; j < c.side; ++j)
                for (std::uint32_t i = 0; i < c.side; ++i)
                    c.at(f, i, j) = prefiltered(
                        chain, face_direction(f, (static_cast<float>(i) + 0.5f) * k - 1.0f, (static_cast<float>(j) + 0.5f) * k - 1.0f),
                        roughness, specular_samples(level));
        out.specular.push_back(std::move(c));
    }
    return out;
}

}  // namespace environment

namespace {

namespace ed = korvel_render::engine::device;

// The corners come from the vertex number alone, so no vertex buffer is read: vertex 1 gives (2,
// 0), which becomes (3, -1), and vertex 2 gives (0, 2), which becomes (-1, 3). What lies outside
// the viewport is clipped.
constexpr const char* vertex_source = R"(#version 450 core
void main() {
    // The three corners (-1, -1), (3, -1) and (-1, 3) cover the face.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The same triangle once per face, instance k into the cube's layer k: one draw fills a level's
// six faces, whose tiles the rasteriser's threads then share (a small level is one tile a face,
// which drawn face by face keeps one thread busy at a time).
constexpr const char* layered_vertex_source = R"(#version 450 core
#extension GL_ARB_shader_viewport_layer_array : require
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
    gl_Position = vec4(p, 0.0, 1.0);
    gl_Layer = gl_InstanceID;
}
)";

// Which face a pass draws: a uniform set before each face's draw, or the layer the instance drew.
constexpr const char* face_uniform = R"(#version 450 core
layout(location = 0) uniform int face;
)";
// The macro lets the shared code and the pass bodies say `face` in either form. In this one there
// is no uniform at location 0, so it must not be set when drawing by layers.
constexpr const char* face_layer = R"(#version 450 core
#define face gl_Layer
)";

// What every pass shares: the face's directions (twin of `face_direction`); row j of a face is
// drawn at gl_FragCoord.y = j + 0.5 (the passes keep the lower-left clip origin).
constexpr const char* common_source = R"(
layout(location = 1) uniform float side;
layout(location = 0) out vec4 colour;
const float PI = 3.14159265358979;

vec3 face_direction(int f, float s, float t) {
    vec3 d;
    if (f == 0) d = vec3(1.0, -t, -s);
    else if (f == 1) d = vec3(-1.0, -t, s);
    else if (f == 2) d = vec3(s, 1.0, t);
    else if (f == 3) d = vec3(s, -1.0, -t);
    else if (f == 4) d = vec3(s, -t, 1.0);
    else d = vec3(-s, -t, -1.0);
    return normalize(d);
}

vec3 texel_direction() {
    vec2 st = 2.0 * gl_FragCoord.xy / side - 1.0;
    return face_direction(face, st.x, st.y);
}
)";

// A level of the box-filtered chain from the level above it, read alone (its base and top
// level) with linear filtering at the corner its four texels share (twin of `mip_chain`).
constexpr const char* halve_body = R"(
layout(binding = 0) uniform sampler2DArray above;
void main() { colour = textureLod(above, vec3(gl_FragCoord.xy / side, float(face)), 0.0); }
)";

// The source's level 0 as a 16-bit float image holds it (twin of `sanitised`).
constexpr const char* copy_body = R"(
layout(binding = 0) uniform sampler2DArray source;
vec4 sanitised(vec4 c) { return clamp(mix(c, vec4(0.0), isnan(c)), 0.0, 65504.0); }
void main() { colour = sanitised(texelFetch(source, ivec3(gl_FragCoord.xy, face), 0)); }
)";

// Twins of `hammersley`, `ggx_half_vector`, `sample_lod` and `prefiltered`.
constexpr const char* specular_body = R"(
layout(location = 2) uniform float alpha;
layout(location = 3) uniform int samples;
layout(location = 4) uniform float source_side;
layout(location = 5) uniform float source_levels;
layout(binding = 0) uniform samplerCube source;

vec2 hammersley(uint i, uint n) { return vec2(float(i) / float(n), float(bitfieldReverse(i)) * 2.3283064365386963e-10); }

vec3 ggx_half_vector(vec2 xi, float a, vec3 n) {
    float phi = 2.0 * PI * xi.x;
    float cos_theta = sqrt((1.0 - xi.y) / (1.0 + (a * a - 1.0) * xi.y));
    float sin_theta = sqrt(max(1.0 - cos_theta * cos_theta, 0.0));
    vec3 h = vec3(sin_theta * cos(phi), sin_theta * sin(phi), cos_theta);
    vec3 up = abs(n.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    vec3 tx = normalize(cross(up, n));
    vec3 ty = cross(n, tx);
    return normalize(tx * h.x + ty * h.y + n * h.z);
}

float sample_lod(float a, float n_dot_h) {
    float a2 = a * a;
    float f = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
    float density = a2 / (PI * f * f) / 4.0;
    float sample_angle = 1.0 / (float(samples) * density + 1e-6);
    float texel_angle = 4.0 * PI / (6.0 * source_side * source_side);
    return clamp(0.5 * log2(sample_angle / texel_angle) + 1.0, 0.0, source_levels - 1.0);
}

void main() {
    vec3 n = texel_direction();
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int i = 0; i < samples; ++i) {
        vec3 h = ggx_half_vector(hammersley(uint(i), uint(samples)), alpha, n);
        float v_dot_h = dot(n, h);
        vec3 l = 2.0 * v_dot_h * h - n;
        float n_dot_l = dot(n, l);
        if (n_dot_l <= 0.0) continue;
        sum += textureLod(source, l, sample_lod(alpha, clamp(v_dot_h, 0.0, 1.0))).rgb * n_dot_l;
        weight += n_dot_l;
    }
    colour = vec4(weight > 0.0 ? sum / weight : vec3(0.0), 1.0);
}
)";

// Twins of `texel_solid_angle` and `irradiance`.
constexpr const char* diffuse_body = R"(
layout(location = 2) uniform int source_level;
layout(location = 3) uniform int source_side;
layout(binding = 0) uniform sampler2DArray source;

float area(float x, float y) { return atan(x * y, sqrt(x * x + y * y + 1.0)); }
float texel_solid_angle(int i, int j, int n) {
    float k = 2.0 / float(n);
    float x0 = float(i) * k - 1.0, x1 = x0 + k;
    float y0 = float(j) * k - 1.0, y1 = y0 + k;
    return area(x0, y0) - area(x0, y1) - area(x1, y0) + area(x1, y1);
}

void main() {
    vec3 n = texel_direction();
    float k = 2.0 / float(source_side);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (int f = 0; f < 6; ++f)
        for (int j = 0; j < source_side; ++j)
            for (int i = 0; i < source_side; ++i) {
                vec3 d = face_direction(f, (float(i) + 0.5) * k - 1.0, (float(j) + 0.5) * k - 1.0);
                float w = max(dot(n, d), 0.0) * texel_solid_angle(i, j, source_side);
                if (w <= 0.0) continue;
                sum += w * texelFetch(source, ivec3(i, j, f), source_level).rgb;
                weight += w;
            }
    colour = vec4(weight > 0.0 ? sum / weight : vec3(0.0), 1.0);
}
)";

// A pass's program, drawing a face at a time or all six at once.
ed::PipelineDesc pass_program(const char* name, const char* body, bool layered) {
    // The pieces join in a fixed order: the heading with `#version`, which GLSL requires ahead of
    // other code, then the shared functions, which use `face`, then the body, which uses them. The
    // label tells the two forms apart.
    return {std::string("korvel_render::gl::environment::") + name + (layered ? "::layered" : ""),
            layered ? layered_vertex_source : vertex_source, std::string(layered ? face_layer : face_uniform) + common_source + body};
}
ed::PipelineDesc copy_program(bool layered) { return pass_program("copy", copy_body, layered); }
ed::PipelineDesc specular_program(bool layered) { return pass_program("specular", specular_body, layered); }
ed::PipelineDesc diffuse_program(bool layered) { return pass_program("diffuse", diffuse_body, layered); }
ed::PipelineDesc halve_program(bool layered) { return pass_program("halve", halve_body, layered); }

// Whether the driver lets the vertex stage choose the layer.
bool layers_from_vertices() { return has_extension("GL_ARB_shader_viewport_layer_array"); }

// The program is started on the first call and kept in the caller's optional, so `desc` is read
// only then. A later call with another description still answers with the first program, which is
// why `made` fixes its choice of layered or not once. A failed program stays too, and its error is
// given again.
std::expected<GLuint, std::string> built(std::optional<Program>& program, const ed::PipelineDesc& desc) {
    if (!program) program = Program::start({desc.label, desc.vertex, desc.fragment});
    if (program->poll(false) != ProgramState::Ok) return std::unexpected(program->error());
    return program->id();
}

// Storage is allocated once with a fixed size and format, which `glTextureView` demands of a
// texture `layers_of` is to view. The name goes into its owner before the storage is asked for. A
// failed allocation shows up only in `glGetError`, which the callers read afterwards.
detail::Texture cube_texture(std::uint32_t levels, std::uint32_t side) {
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &name);
    detail::Texture texture(name);
    glTextureStorage2D(name, static_cast<GLsizei>(levels), GL_RGBA16F, static_cast<GLsizei>(side), static_cast<GLsizei>(side));
    // A single level has nothing to blend between, so it uses a filter without mipmaps.
    glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) glTextureParameteri(name, wrap, GL_CLAMP_TO_EDGE);
    glTextureParameteri(name, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    return texture;
}

// A view of a cube's faces as the layers of an array, for fetching texels by face.
detail::Texture layers_of(GLuint cube, GLenum internal, std::uint32_t levels) {
    // The name is only reserved here, not created with a target: `glTextureView` accepts only a
    // name that has no target yet, and gives it one.
    GLuint name = 0;
    glGenTextures(1, &name);
    // The view shares the cube's memory and copies no texels. It starts at level 0 and face 0, so
    // level and layer numbers mean the same in both. `internal` must be compatible with the cube's
    // own format.
    glTextureView(name, GL_TEXTURE_2D_ARRAY, cube, internal, 0, levels, 0, 6);
    return detail::Texture(name);
}

// The context state the passes change, given back when they end.
class SavedState {
public:
    // Must be built before the first change, as it records whatever is current. In `made` it is
    // the first object of its block, so it is destroyed last, after the framebuffer object the
    // passes drew into.
    SavedState() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
        glGetIntegerv(GL_VIEWPORT, viewport_.data());
        glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
        glGetIntegerv(GL_CLIP_ORIGIN, &origin_);
        glGetIntegerv(GL_CLIP_DEPTH_MODE, &depth_mode_);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask_.data());
        for (std::size_t i = 0; i < caps_.size(); ++i) enabled_[i] = glIsEnabled(caps_[i]);
    }
    ~SavedState() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        glUseProgram(static_cast<GLuint>(program_));
        glClipControl(static_cast<GLenum>(origin_), static_cast<GLenum>(depth_mode_));
        glColorMask(mask_[0], mask_[1], mask_[2], mask_[3]);
        for (std::size_t i = 0; i < caps_.size(); ++i) {
            if (enabled_[i])
                glEnable(caps_[i]);
            else
                glDisable(caps_[i]);
        }
        // Texture unit 0 is emptied, not restored: its earlier binding is not recorded, so code
        // that draws after a filtering binds its own texture there.
        glBindTextureUnit(0, 0);
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    // The switches `made` sets, in step with `enabled_` by index. A pass that changes another one
    // adds it here and enlarges both arrays.
    static constexpr std::array<GLenum, 7> caps_{GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB,
                                                 GL_TEXTURE_CUBE_MAP_SEAMLESS, GL_SAMPLE_ALPHA_TO_COVERAGE};
    GLint draw_ = 0, read_ = 0, program_ = 0, origin_ = GL_LOWER_LEFT, depth_mode_ = GL_NEGATIVE_ONE_TO_ONE;
    std::array<GLint, 4> viewport_{};
    std::array<GLboolean, 4> mask_{};
    std::array<GLboolean, 7> enabled_{};
};

// Six faces of 8-byte texels over `levels` levels, with sides held at 1 or more. A side of 4 with
// 3 levels has 16 + 4 + 1 = 21 texels a face and takes 1008 bytes. `load` compares a file's size
// with this sum, so it must match what `store` writes.
std::uint64_t cube_bytes(std::uint32_t side, std::uint32_t levels) {
    std::uint64_t bytes = 0;
    for (std::uint32_t l = 0; l < levels; ++l) {
        const std::uint64_t s = std::max(side >> l, 1u);
        bytes += s * s * 6 * 8;
    }
    return bytes;
}

// A kept file: the magic, the diffuse side, the specular side and its levels, the payload's
// length and checksum, then the payload: the diffuse cube's texels, then the specular cube's levels
// from the first, each face after face, as RGBA 16-bit floats.
constexpr std::array<char, 8> kept_magic{'K', 'V', 'E', 'N', 'V', 'L', '0', '2'};
// The fields start at bytes 0, 8, 12, 16, 20 and 28, and the payload at 60. `load` and `store` use
// these offsets as plain numbers, so a change of layout touches all three places, and the magic,
// so that older files are refused.
constexpr std::size_t kept_header = 8 + 4 + 4 + 4 + 8 + 32;

// Everything the filter's result depends on besides the source and the driver: its programs and
// its constants. A change of any of them names other files.
std::string filter_identity() {
    // A change in how `made` runs its passes shows in neither the programs nor the constants, so
    // this first line has to change with it for the keys to differ.
    std::string all = "environment filter 1\n";
    for (const auto& p : environment_programs()) {
        all += p.vertex;
        // The separator keeps text that moves from the end of one source to the start of the next
        // from giving the same string.
        all += '\0';
        all += p.fragment;
        all += '\0';
    }
    all += std::to_string(environment::diffuse_side) + ' ' + std::to_string(environment::smallest_specular_side) + ' ' +
           std::to_string(environment::irradiance_source_side);
    for (std::uint32_t level = 0; level < 16; ++level) all += ' ' + std::to_string(environment::specular_samples(level));
    return all;
}

// The pixel-store state of reading and writing texels, tightly packed and from client memory
// while it lives, given back after.
class PixelStore {
public:
    // Records the state first, then unbinds the pixel buffers: with one bound, GL would take the
    // pointers passed for texels as offsets into that buffer. Alignment 1 and lengths of 0 mean
    // rows follow one another without padding, which the byte counts elsewhere assume.
    PixelStore() {
        for (std::size_t i = 0; i < names_.size(); ++i) glGetIntegerv(names_[i], &values_[i]);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        for (GLenum name : {GL_PACK_ALIGNMENT, GL_UNPACK_ALIGNMENT}) glPixelStorei(name, 1);
        for (GLenum name : {GL_PACK_ROW_LENGTH, GL_PACK_IMAGE_HEIGHT, GL_UNPACK_ROW_LENGTH, GL_UNPACK_IMAGE_HEIGHT}) glPixelStorei(name, 0);
    }
    ~PixelStore() {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(values_[0]));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(values_[1]));
        // The first two entries of `names_` are buffer bindings, which `glPixelStorei` does not
        // take; they are restored above, and the rest from index 2. The order of `names_` must
        // keep those two in front.
        for (std::size_t i = 2; i < names_.size(); ++i) glPixelStorei(names_[i], values_[i]);
    }
    PixelStore(const PixelStore&) = delete;
    PixelStore& operator=(const PixelStore&) = delete;

private:
    static constexpr std::array<GLenum, 8> names_{GL_PIXEL_PACK_BUFFER_BINDING, GL_PIXEL_UNPACK_BUFFER_BINDING, GL_PACK_ALIGNMENT,
                                                  GL_PACK_ROW_LENGTH,           GL_PACK_IMAGE_HEIGHT,           GL_UNPACK_ALIGNMENT,
                                                  GL_UNPACK_ROW_LENGTH,         GL_UNPACK_IMAGE_HEIGHT};
    std::array<GLint, 8> values_{};
};

using Checksum = environment::Checksum;

}  // namespace


namespace {

// The bytes a kept cube is read, checked and uploaded by at a time (and its source read back and
// checked by): small enough to stay in the cache between the three, and whole rows, or whole faces
// where they fit, so that each piece is one upload.
constexpr std::size_t piece_bytes = 256 << 10;

// The pieces of a cube level of `side` with `texel` bytes a texel, in the order of its bytes
// (faces after faces, rows after rows): for each, its first face and row, and its faces and rows.
struct Piece {
    std::uint32_t face, row, faces, rows;
};
std::vector<Piece> pieces_of(std::uint32_t side, std::size_t texel) {
    std::vector<Piece> out;
    // `side` must be above zero, since both byte counts are divisors below. `filter` refuses 0
    // before any cube gets here.
    const std::size_t row_bytes = std::size_t{side} * texel, face_bytes = row_bytes * side;
    if (face_bytes <= piece_bytes) {
        // As many whole faces as fit, at most six. A side of 128 at 8 bytes has faces of 128 KiB,
        // so two go together and the cube takes three pieces. With four to a piece, the last piece
        // is cut to the two that are left.
        const auto faces = static_cast<std::uint32_t>(std::min<std::size_t>(6, piece_bytes / face_bytes));
        for (std::uint32_t f = 0; f < 6; f += faces) out.push_back({f, 0, std::min(faces, 6 - f), side});
        return out;
    }
    // Larger faces are cut into runs of rows, with a row as the least even if it exceeds
    // `piece_bytes`. A side of 512 at 8 bytes has rows of 4 KiB, so 64 rows to a piece, 8 pieces a
    // face and 48 in all.
    const auto rows = static_cast<std::uint32_t>(std::max<std::size_t>(1, piece_bytes / row_bytes));
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t r = 0; r < side; r += rows) out.push_back({f, r, 1, std::min(rows, side - r)});
    return out;
}

// The first factor is widened so that the whole product is worked out in `std::size_t`, not in 32
// bits.
std::size_t bytes_of(const Piece& piece, std::uint32_t side, std::size_t texel) {
    return std::size_t{piece.faces} * piece.rows * side * texel;
}

// The bytes that hold every piece of `total` bytes of cubes of at most `side` texels a side.
std::size_t piece_buffer(std::uint64_t total, std::uint32_t side, std::size_t texel) {
    // A piece is at most `piece_bytes`, unless a single row is longer, and no piece exceeds the
    // whole. A cube of side 16 at 8 bytes needs just its 12288 bytes.
    return static_cast<std::size_t>(std::min<std::uint64_t>(total, std::max<std::size_t>(piece_bytes, std::size_t{side} * texel)));
}

Checksum checksum_of(std::span<const std::uint8_t> bytes) { return environment::checksum(bytes); }

// Every byte of `out` from `fd` at `offset`, however many reads it takes.
bool read_at(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < out.size()) {
        // `pread` takes its own offset and leaves the descriptor's position alone, so reads need
        // no seeking between them. It may return fewer bytes than asked, and the loop carries on
        // from there.
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before `out` was full, which is a failure here just as an
        // error is.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}



}  // namespace

// Turns keeping on, for cubes of up to `largest_side`, with `bytes` as the limit later handed to
// the pruning. It needs a current context, whose driver strings go into the keys, and must run
// before `key` can answer. The driver and the filter are digested here once, so that each key adds
// only the source.
void EnvironmentFilter::keep_in(std::filesystem::path folder, std::uint32_t largest_side, std::uint64_t bytes) {
    folder_ = std::move(folder);
    largest_kept_ = largest_side;
    kept_bytes_ = bytes;
    // A driver update changes its version text, and with it every key.
    const std::string driver = context_string(GL_VENDOR) + '\n' + context_string(GL_RENDERER) + '\n' +
                               context_string(GL_VERSION) + '\n' + context_string(GL_SHADING_LANGUAGE_VERSION);
    // What every key starts with, digested once: the filter's programs are long.
    static const std::string identity = filter_identity();
    korvel_base::blake3::Hasher hasher;
    // The lone zero byte needs its length stated: a `string_view` made from the bare literal would
    // stop at the zero and be empty.
    hasher.update(driver).update(std::string_view("\0", 1)).update(identity);
    prefix_ = hasher.finalize();
}

// Names the kept file of a source by its texels, its format and its side, on top of `prefix_`.
// Only level 0 is read, as `made` reads no other. No value means the cube is not to be kept:
// keeping is off, the side is too large, the format is not one of the three below, or the driver
// failed to read it back.
std::optional<std::string> EnvironmentFilter::key(std::uint32_t source, std::uint32_t side) const {
    if (!folder_ || side > largest_kept_) return std::nullopt;
    GLint internal = 0;
    glGetTextureLevelParameteriv(source, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    // Formats read back as they are held, so that the digest tells every source apart.
    GLenum type = 0;
    std::size_t texel = 0;
    switch (internal) {
        case GL_RGBA16F: type = GL_HALF_FLOAT, texel = 8; break;
        case GL_RGBA32F: type = GL_FLOAT, texel = 16; break;
        case GL_RGBA8: type = GL_UNSIGNED_BYTE, texel = 4; break;
        default: return std::nullopt;
    }
    // Read back and checked a piece at a time, in the cache between the two. Not cleared first:
    // the driver writes every byte.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(piece_buffer(std::uint64_t{side} * side * 6 * texel, side, texel));
    environment::ChecksumStream sum(std::uint64_t{side} * side * 6 * texel);
    {
        PixelStore store;
        // Errors left over from earlier calls are taken out first, so that the test after the loop
        // speaks of this read-back alone.
        while (glGetError() != GL_NO_ERROR) {
        }
        for (const Piece& piece : pieces_of(side, texel)) {
            const std::size_t bytes = bytes_of(piece, side, texel);
            // For a cube map the z offset and depth count faces, so a piece of several faces is
            // one call.
            glGetTextureSubImage(source, 0, 0, static_cast<GLint>(piece.row), static_cast<GLint>(piece.face), static_cast<GLsizei>(side),
                                 static_cast<GLsizei>(piece.rows), static_cast<GLsizei>(piece.faces), GL_RGBA, type,
                                 static_cast<GLsizei>(bytes), buffer.get());
            sum.update({buffer.get(), bytes});
        }
        if (glGetError() != GL_NO_ERROR) return std::nullopt;
    }
    korvel_base::blake3::Hasher hasher;
    hasher.update(prefix_);
    // The format goes in as well as the texels, because the same bytes mean other colours in
    // another format. The space and the line end keep the two numbers from running together.
    hasher.update(std::to_string(internal) + ' ' + std::to_string(side) + '\n');
    hasher.update(sum.finish());
    return korvel_base::blake3::to_hex(hasher.finalize());
}

// Gives the kept maps for `key`, or nothing, on which `filter` makes them anew. A missing file is
// the ordinary case and returns early; one with the wrong size, header or checksum is removed, so
// that `store` can write it afresh. Requires `folder_`, which holds whenever `key` gave a name.
std::optional<EnvironmentFilter::Maps> EnvironmentFilter::load(const std::string& key, std::uint32_t side) {
    const std::filesystem::path path = *folder_ / (key + ".bin");
    const korvel_base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    std::error_code ec;
    // Whatever is wrong with the file, it goes, and the cube is filtered.
    auto drop = [&] {
        std::filesystem::remove(path, ec);
        return std::nullopt;
    };
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::uint32_t levels = environment::specular_levels(side);
    const std::uint32_t diffuse_side = environment::diffuse_size(side);
    const std::uint64_t diffuse_bytes = cube_bytes(diffuse_side, 1), specular_bytes = cube_bytes(side, levels);
    // The size must match exactly before anything is read, so a file cut short or of another shape
    // costs neither textures nor uploads.
    if (size != kept_header + diffuse_bytes + specular_bytes) return drop();
    std::array<std::uint8_t, kept_header> header{};
    if (!read_at(file.get(), header, 0)) return drop();
    std::array<std::uint32_t, 3> shape{};
    std::uint64_t length = 0;
    // The fields are copied out instead of read in place, as the header is a plain byte array
    // without their alignment. They are in the machine's own byte order, just as `store` writes
    // them.
    std::memcpy(shape.data(), header.data() + 8, 12);
    std::memcpy(&length, header.data() + 20, 8);
    if (std::memcmp(header.data(), kept_magic.data(), kept_magic.size()) != 0 || shape != std::array{diffuse_side, side, levels} ||
        length != diffuse_bytes + specular_bytes)
        return drop();
    while (glGetError() != GL_NO_ERROR) {
    }
    Maps maps;
    maps.diffuse = cube_texture(1, diffuse_side);
    maps.specular = cube_texture(levels, side);
    // A piece at a time: read, checked and uploaded while in the cache. The maps are given out
    // only when the whole file's checksum holds; else they go with the file.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(piece_buffer(length, std::max(side, diffuse_side), 8));
    environment::ChecksumStream sum(length);
    std::uint64_t offset = kept_header;
    bool read = true;
    {
        PixelStore store;
        auto upload = [&](GLuint texture, std::uint32_t level, std::uint32_t level_side) {
            for (const Piece& piece : pieces_of(level_side, 8)) {
                const std::size_t bytes = bytes_of(piece, level_side, 8);
                if (!read_at(file.get(), {buffer.get(), bytes}, offset)) return false;
                // The offset runs on from one level to the next, so the order of the uploads must
                // be the file's: the diffuse cube, then the specular levels from the first.
                offset += bytes;
                sum.update({buffer.get(), bytes});
                glTextureSubImage3D(texture, static_cast<GLint>(level), 0, static_cast<GLint>(piece.row), static_cast<GLint>(piece.face),
                                    static_cast<GLsizei>(level_side), static_cast<GLsizei>(piece.rows),
                                    static_cast<GLsizei>(piece.faces), GL_RGBA, GL_HALF_FLOAT, buffer.get());
            }
            return true;
        };
        read = upload(maps.diffuse.get(), 0, diffuse_side);
        for (std::uint32_t level = 0; read && level < levels; ++level) read = upload(maps.specular.get(), level, std::max(side >> level, 1u));
    }
    // The stored digest sits in the header's last 32 bytes and covers the payload alone. A short
    // read is tested first, since the sum would then be incomplete. Leaving here destroys `maps`,
    // and the textures already filled go with it.
    if (!read || std::memcmp(sum.finish().data(), header.data() + 28, 32) != 0) return drop();
    // A device without room for them fails the filtering too, which says so.
    if (glGetError() != GL_NO_ERROR) return std::nullopt;
    // Used now: the last to be pruned.
    (void)::futimens(file.get(), nullptr);
    maps.diffuse_side = diffuse_side;
    maps.specular_side = side;
    maps.specular_levels = levels;
    maps.diffuse_bytes = diffuse_bytes;
    maps.specular_bytes = specular_bytes;
    return maps;
}

// Reads the maps back from the device, puts the header before them and writes the file. `folder_`
// must be set, as it is whenever `key` gave a name. A failure is returned as text and leaves the
// maps usable.
std::expected<void, std::string> EnvironmentFilter::store(const std::string& key, const Maps& maps) {
    const std::uint64_t length = maps.diffuse_bytes + maps.specular_bytes;
    // The maps read back straight into the file's place after its header. Not cleared first: the
    // driver writes every byte, or the maps are not kept.
    const auto size = static_cast<std::size_t>(kept_header + length);
    const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    const std::span<const std::uint8_t> file(bytes.get(), size), payload = file.subspan(kept_header);
    {
        PixelStore store;
        std::uint8_t* at = bytes.get() + kept_header;
        auto read = [&](GLuint texture, std::uint32_t level, std::uint32_t level_side) {
            const std::size_t level_bytes = std::size_t{level_side} * level_side * 6 * 8;
            // A cube map's level comes back with its six faces one after another, the order in
            // which `load` uploads them. The size passed bounds what the driver may write, and
            // `at` then moves on to the next level's place.
            glGetTextureImage(texture, static_cast<GLint>(level), GL_RGBA, GL_HALF_FLOAT, static_cast<GLsizei>(level_bytes), at);
            at += level_bytes;
        };
        read(maps.diffuse.get(), 0, maps.diffuse_side);
        for (std::uint32_t level = 0; level < maps.specular_levels; ++level)
            read(maps.specular.get(), level, std::max(maps.specular_side >> level, 1u));
        if (const GLenum e = glGetError(); e != GL_NO_ERROR)
            return std::unexpected("the driver does not give the maps back (GL error " + std::to_string(e) + ")");
    }
    std::memcpy(bytes.get(), kept_magic.data(), kept_magic.size());
    const std::array<std::uint32_t, 3> shape{maps.diffuse_side, maps.specular_side, maps.specular_levels};
    std::memcpy(bytes.get() + 8, shape.data(), 12);
    std::memcpy(bytes.get() + 20, &length, 8);
    // The header is filled in after the read-back because its checksum needs the finished payload.
    std::memcpy(bytes.get() + 28, checksum_of(payload).data(), 32);
    const std::filesystem::path& folder = *folder_;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(folder.string() + ": " + ec.message());
    const std::filesystem::path path = folder / (key + ".bin");
    if (auto written = kept::write_kept_file(path, file); !written) return std::unexpected(std::move(written.error()));
    // Pruning follows the write, so the new file is already in the folder when its size is weighed
    // against `kept_bytes_`.
    kept::prune(folder, kept_bytes_);
    return {};
}

// Both forms of the four passes, whichever this device will use. `filter_identity` digests them in
// this order, so reordering them alone changes the name of each kept file.
std::vector<ed::PipelineDesc> environment_programs() {
    return {copy_program(false), halve_program(false), specular_program(false), diffuse_program(false),
            copy_program(true),  halve_program(true),  specular_program(true),  diffuse_program(true)};
}

// The way in for callers: check the side, look for a kept result, and otherwise filter and keep.
// Without a key, both the lookup and the storing are skipped. `source` must be a cube texture
// whose level 0 is `side` texels wide.
std::expected<EnvironmentFilter::Maps, std::string> EnvironmentFilter::filter(std::uint32_t source, std::uint32_t side) {
    if (side == 0 || side > environment::largest_source_side)
        return std::unexpected("an environment cube of " + std::to_string(side) + " texels a side is outside the filter's 1 to " +
                               std::to_string(environment::largest_source_side));
    const auto name = key(source, side);
    if (name) {
        if (auto kept = load(*name, side)) {
            ++loaded_;
            return std::move(*kept);
        }
    }
    auto maps = made(source, side);
    if (maps && name) {
        // A result that cannot be kept is still a good result: the reason goes into
        // `keep_failure_`, the next successful store clears it, and the maps are returned in
        // either case.
        if (auto kept = store(*name, *maps); !kept) {
            keep_failure_ = kept.error();
        } else {
            keep_failure_.reset();
            ++stored_;
        }
    }
    return maps;
}

// Filters on the device. The programs come first, so that a build failure returns before any state
// is touched; then the source is copied and cleaned, its chain built, and the specular and diffuse
// maps drawn from the chain. Errors of the whole run are read once at the end.
std::expected<EnvironmentFilter::Maps, std::string> EnvironmentFilter::made(std::uint32_t source, std::uint32_t side) {
    // Decided on the first call and then held, as the kept programs are built for one form only
    // and would not match the other way of drawing.
    if (!layered_) layered_ = draws_ == FaceDraws::Automatic && layers_from_vertices();
    const bool layered = *layered_;
    auto copy = built(copy_, copy_program(layered));
    if (!copy) return std::unexpected(copy.error());
    auto halve = built(halve_, halve_program(layered));
    if (!halve) return std::unexpected(halve.error());
    auto specular = built(specular_, specular_program(layered));
    if (!specular) return std::unexpected(specular.error());
    auto diffuse = built(diffuse_, diffuse_program(layered));
    if (!diffuse) return std::unexpected(diffuse.error());
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint internal = 0;
    glGetTextureLevelParameteriv(source, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    // The number of levels down to side 1: 256 has nine, and 6 has three (6, 3, 1).
    const auto full_chain = static_cast<std::uint32_t>(std::bit_width(side));
    const std::uint32_t levels = environment::specular_levels(side);
    const std::uint32_t diffuse_side = environment::diffuse_size(side);
    Maps maps;
    {
        SavedState saved;
        // Anything here left on by the caller could discard, blend or convert what the passes
        // write. Seamless filtering, turned on below, lets lookups near an edge blend across
        // faces, as `bilinear` does.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        // The lower-left origin makes row j of a face land at `gl_FragCoord.y` = j + 0.5, which
        // `texel_direction` relies on. With the other origin the faces would come out upside down.
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        GLuint name = 0;
        glCreateFramebuffers(1, &name);
        detail::Framebuffer framebuffer(name);
        glBindFramebuffer(GL_FRAMEBUFFER, name);
        // Draws every face of `level` of `texture` with `program`.
        auto faces = [&](GLuint program, GLuint texture, std::uint32_t level, std::uint32_t level_side) {
            glUseProgram(program);
            // Location 1 is `side` in the shared code: the size of the level being drawn, not of
            // the source. It has to match the viewport, since `texel_direction` divides by it.
            glProgramUniform1f(program, 1, static_cast<float>(level_side));
            glViewport(0, 0, static_cast<GLsizei>(level_side), static_cast<GLsizei>(level_side));
            if (layered) {
                // Attaching the whole level makes the framebuffer layered, and the six instances
                // of the triangle each pick their face through `gl_Layer`.
                glNamedFramebufferTexture(name, GL_COLOR_ATTACHMENT0, texture, static_cast<GLint>(level));
                detail::draw_without_attributes(GL_TRIANGLES, 3, 6);
                return;
            }
            for (GLint face = 0; face < 6; ++face) {
                glNamedFramebufferTextureLayer(name, GL_COLOR_ATTACHMENT0, texture, static_cast<GLint>(level), face);
                glProgramUniform1i(program, 0, face);
                detail::draw_full_view_triangle();
            }
        };
        // The source's level 0 in 16-bit floats with its box-filtered chain.
        detail::Texture mipped = cube_texture(full_chain, side);
        {
            // The view has the source's own format, so its texels are read as they are, and
            // drawing them into `mipped` converts them to 16-bit floats.
            detail::Texture source_layers = layers_of(source, static_cast<GLenum>(internal), 1);
            glBindTextureUnit(0, source_layers.get());
            faces(*copy, mipped.get(), 0, side);
            glBindTextureUnit(0, 0);
        }
        // The chain a level at a time, each from a view of the level above alone, so that no
        // draw reads what it writes (the driver's own mipmap generation takes a draw a face and
        // level, each of which the rasteriser's threads meet one at a time). A side that is not a
        // power of two halves unevenly somewhere, which is left to the driver's own filter.
        if (!std::has_single_bit(side)) {
            glGenerateTextureMipmap(mipped.get());
        } else {
            detail::Texture above = layers_of(mipped.get(), GL_RGBA16F, full_chain);
            // A target texel's centre falls on the corner shared by four texels above, where
            // linear filtering weighs each by a quarter. Going from side 8 to 4, the first centre
            // is 0.5 / 4 = 0.125, or 1.0 in texels of the level above, the border between texels 0
            // and 1.
            glTextureParameteri(above.get(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(above.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T}) glTextureParameteri(above.get(), wrap, GL_CLAMP_TO_EDGE);
            glBindTextureUnit(0, above.get());
            for (std::uint32_t level = 1; level < full_chain; ++level) {
                // Narrowing the view to one level makes level 0 in the shader's lookup mean `level
                // - 1`, and keeps the level being drawn out of what the texture can read.
                glTextureParameteri(above.get(), GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(level - 1));
                glTextureParameteri(above.get(), GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(level - 1));
                faces(*halve, mipped.get(), level, std::max(side >> level, 1u));
            }
            glBindTextureUnit(0, 0);
        }
        // The specular levels: the source itself, then the lobes of rising roughness.
        maps.specular = cube_texture(levels, side);
        // A plain copy is enough, as both cubes hold 16-bit floats and `mipped` is already
        // cleaned. The final 6 counts faces.
        glCopyImageSubData(mipped.get(), GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0, maps.specular.get(), GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0,
                           static_cast<GLsizei>(side), static_cast<GLsizei>(side), 6);
        glBindTextureUnit(0, mipped.get());
        glProgramUniform1f(*specular, 4, static_cast<float>(side));
        // The lobes read the full chain down to side 1, so its length bounds the lookup's level,
        // not the smaller number of specular levels.
        glProgramUniform1f(*specular, 5, static_cast<float>(full_chain));
        for (std::uint32_t level = 1; level < levels; ++level) {
            const float roughness = environment::level_roughness(level, levels);
            // The shader takes alpha, the square of the perceptual roughness, which `prefiltered`
            // works out for itself on the processor. A roughness of 0.5 is passed as 0.25.
            glProgramUniform1f(*specular, 2, roughness * roughness);
            glProgramUniform1i(*specular, 3, static_cast<GLint>(environment::specular_samples(level)));
            faces(*specular, maps.specular.get(), level, std::max(side >> level, 1u));
        }
        glBindTextureUnit(0, 0);
        // The irradiance from the first level of the chain small enough to sum whole.
        std::uint32_t summed = 0;
        while ((side >> summed) > environment::irradiance_source_side && summed + 1 < full_chain) ++summed;
        maps.diffuse = cube_texture(1, diffuse_side);
        {
            // The irradiance pass fetches texels by face and index, which GLSL's `texelFetch` does
            // not offer for cube samplers, hence the array view.
            detail::Texture mipped_layers = layers_of(mipped.get(), GL_RGBA16F, full_chain);
            glBindTextureUnit(0, mipped_layers.get());
            // The shader is told both the level and its side, because it walks every texel of that
            // level for each texel it draws.
            glProgramUniform1i(*diffuse, 2, static_cast<GLint>(summed));
            glProgramUniform1i(*diffuse, 3, static_cast<GLint>(std::max(side >> summed, 1u)));
            faces(*diffuse, maps.diffuse.get(), 0, diffuse_side);
            glBindTextureUnit(0, 0);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Errors were cleared before the first pass, so one found here comes from the filtering. Lack
    // of memory is told apart, as it concerns the device and not the source's format or shape. On
    // either return `maps` frees its textures.
    if (const GLenum e = glGetError(); e == GL_OUT_OF_MEMORY)
        return std::unexpected(std::string("the device has no memory for the environment light"));
    else if (e != GL_NO_ERROR)
        return std::unexpected("the driver refuses to filter the environment light (GL error " + std::to_string(e) + ")");
    maps.diffuse_side = diffuse_side;
    maps.specular_side = side;
    maps.specular_levels = levels;
    maps.diffuse_bytes = cube_bytes(diffuse_side, 1);
    maps.specular_bytes = cube_bytes(side, levels);
    return maps;
}

// May be called before or after the first filtering, as either creates the filter if there is
// none. The largest side and the byte limit are the defaults of `keep_in`.
void ModelDevice::keep_environment_maps(std::filesystem::path folder) {
    if (!environment_filter_) environment_filter_ = std::make_unique<EnvironmentFilter>();
    environment_filter_->keep_in(std::move(folder));
}

// Filters an image already on the device and registers the two results as images of their own, the
// diffuse cube first in the pair. The source stays as it was. Nothing is registered unless both
// maps were made.
std::expected<std::pair<ed::ImageId, ed::ImageId>, std::string> ModelDevice::filter_environment(ed::ImageId cube) {
    if (refusal_) return std::unexpected(*refusal_);
    auto it = images_.find(cube);
    if (it == images_.end()) {
        // A capture has an id too but is held apart from the images, so it gets a message that
        // says what is wrong with it.
        if (captures_.contains(cube)) return std::unexpected("capture " + std::to_string(cube) + " is not a cube");
        return std::unexpected("no image " + std::to_string(cube) + " on the device");
    }
    GLint kind = 0;
    // The texture itself is asked for its kind, since the filter would otherwise run its passes on
    // something without six faces.
    glGetTextureParameteriv(it->second.texture(), GL_TEXTURE_TARGET, &kind);
    if (kind != GL_TEXTURE_CUBE_MAP) return std::unexpected("image " + std::to_string(cube) + " is not a cube");
    if (!environment_filter_) environment_filter_ = std::make_unique<EnvironmentFilter>();
    // The faces of a cube map are square, so the width alone is passed as the side.
    auto maps = environment_filter_->filter(it->second.texture(), it->second.width());
    if (!maps) return std::unexpected(maps.error());
    using resource_memory::TextureFormat;
    const ed::ImageId diffuse = next_++;
    // `release` gives up the texture's ownership to the adopted image; otherwise it would be
    // deleted when `maps` goes out of scope. The byte count goes along with it.
    images_.emplace(diffuse, Image::adopt(maps->diffuse.release(), TextureFormat::Rgba16Float, maps->diffuse_side,
                                          maps->diffuse_side, 1, maps->diffuse_bytes));
    const ed::ImageId specular = next_++;
    images_.emplace(specular, Image::adopt(maps->specular.release(), TextureFormat::Rgba16Float, maps->specular_side,
                                           maps->specular_side, maps->specular_levels, maps->specular_bytes));
    return std::pair{diffuse, specular};
}

}  // namespace korvel_render::gl
