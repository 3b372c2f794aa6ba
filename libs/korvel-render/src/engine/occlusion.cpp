// Screen-space ambient occlusion on the processor and as the devices' compute programs; each
// function below has its GLSL twin in the sources at the end.
#include "korvel_render/engine/occlusion.hpp"

#include <algorithm>
#include <cmath>
#include "korvel_base/vecmath.hpp"

namespace korvel_render::engine::occlusion {

namespace {

using Vec3 = std::array<float, 3>;

// About 137.5°: successive multiples never line up, so any number of points spreads round the
// normal without forming spokes.
constexpr float golden_angle = 2.39996323f;
constexpr float tile_turn = 0.69813170f;  // 2π / 9

using korvel_base::vecmath::cross;
using korvel_base::vecmath::dot;
using korvel_base::vecmath::normalise;
using korvel_base::vecmath::sub;
float fract(float x) { return x - std::floor(x); }

// Column-major product: element r of column k is m[4k + r], so m[12] to m[15] hold the translation
// column.
std::array<float, 4> transform(const device::Matrix& m, const std::array<float, 4>& v) {
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    return out;
}

// Reads a depth image together with the settings it was made for. It holds references only, so
// both must outlive it, and the depth must have exactly width × height values. Depth 0 means that
// the model is not there.
struct Image {
    const std::vector<float>& depth;
    const Settings& s;
    float at(int x, int y) const {
        // Coordinates past an edge give the edge's texel. Width and height must be at least 1 for
        // the clamp to be valid; the loops below never get here with an empty image.
        x = std::clamp(x, 0, static_cast<int>(s.width) - 1);
        y = std::clamp(y, 0, static_cast<int>(s.height) - 1);
        return depth[static_cast<std::size_t>(y) * s.width + static_cast<std::size_t>(x)];
    }
    // Bilinear, clamped to the edge, at texture coordinates (0 to 1 across the image).
    float filtered(float u, float v) const {
        // Texel centres lie at half-integers, hence the -0.5: at width 4, u = 0.5 gives x = 1.5,
        // an even mix of texels 1 and 2. A neighbour without the model enters the mix as 0 and
        // pulls the result towards the far end.
        const float x = u * static_cast<float>(s.width) - 0.5f, y = v * static_cast<float>(s.height) - 0.5f;
        const float x0 = std::floor(x), y0 = std::floor(y);
        const float fx = x - x0, fy = y - y0;
        const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
        const float top = at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx;
        const float bottom = at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }
    // The view-space position at pixel coordinates (from the upper left) and a depth.
    Vec3 view_position(float px, float py, float d) const {
        // Clip y points up while rows run down, so y is turned over: in a 4 × 4 image, pixel (0.5,
        // 0.5) lies at (-0.75, 0.75).
        const float nx = px / static_cast<float>(s.width) * 2 - 1, ny = 1 - py / static_cast<float>(s.height) * 2;
        const auto v = transform(s.view_from_clip, {nx, ny, d, 1});
        // The inverse projection gives a homogeneous point, which is a position only once divided
        // by its w.
        return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
    }
    Vec3 position_at(int x, int y) const {
        return view_position(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, at(x, y));
    }
    bool inside(int x, int y) const {
        // The range is tested before the depth because `at` clamps: a coordinate off the edge
        // would otherwise find the edge's texel and pass as inside.
        return x >= 0 && y >= 0 && x < static_cast<int>(s.width) && y < static_cast<int>(s.height) && at(x, y) > 0;
    }
};

// The difference towards the neighbour nearer in depth along one axis; none when neither exists.
bool difference(const Image& img, int x, int y, int dx, int dy, const Vec3& c, Vec3& out) {
    // A missing neighbour is given the centre's position so that the lines below have values to
    // work with; `take_after` then never selects it.
    const bool before = img.inside(x - dx, y - dy), after = img.inside(x + dx, y + dy);
    if (!before && !after) return false;
    const Vec3 b = before ? img.position_at(x - dx, y - dy) : c;
    const Vec3 a = after ? img.position_at(x + dx, y + dy) : c;
    // The neighbour nearer in depth is the likelier one to lie on the same surface. With z at -5
    // in the centre, -5.1 before and -9 after, the step of 4 is an edge, so the one before is
    // taken. A tie also goes to the one before.
    const bool take_after = after && (!before || std::abs(a[2] - c[2]) < std::abs(c[2] - b[2]));
    // Both forms point the same way, from before to after, so the cross product in `normal_at`
    // keeps its orientation whichever neighbour was taken.
    out = take_after ? sub(a, c) : sub(c, b);
    return true;
}

// The surface normal in view space, rebuilt from depth alone. Where an axis has no usable
// neighbour, as at a lone texel, the direction to the eye serves instead.
Vec3 normal_at(const Image& img, int x, int y, const Vec3& c) {
    Vec3 dx{}, dy{};
    // The eye is the origin of view space, so the way to it from c is -c.
    const Vec3 towards_eye = normalise({-c[0], -c[1], -c[2]});
    if (!difference(img, x, y, 1, 0, c, dx) || !difference(img, x, y, 0, 1, c, dy)) return towards_eye;
    // dy runs down the picture, which sets the operands' order: for a surface facing the eye, dy =
    // (0, -1, 0) and dx = (1, 0, 0) give (0, 0, 1), towards the eye.
    Vec3 n = normalise(cross(dy, dx));
    if (dot(n, n) == 0) return towards_eye;
    // A surface that is seen faces the eye, so a normal pointing away, which noisy differences can
    // give at grazing angles, is turned round.
    if (dot(n, towards_eye) < 0) n = {-n[0], -n[1], -n[2]};
    return n;
}

}  // namespace

std::uint32_t samples(device::OcclusionQuality quality) {
    switch (quality) {
    case device::OcclusionQuality::Low: return 3;
    case device::OcclusionQuality::Medium: return 4;
    case device::OcclusionQuality::High: return 6;
    case device::OcclusionQuality::Ultra: return 8;
    }
    // Reached only by a value that is none of the enumerators; it counts as High.
    return 6;
}

// The settings for the half-resolution passes. Sizes round up, so a width of 5 gives 3 and the odd
// last column still has a texel. The matrices stay as they are because they work on clip
// coordinates, which do not depend on the resolution.
Settings halved(const Settings& s) {
    Settings h = s;
    h.width = (s.width + 1) / 2;
    h.height = (s.height + 1) / 2;
    return h;
}

// Each half-resolution texel takes the greatest depth of its 2 × 2 pixels, which under reverse-Z
// is the nearest surface. A texel is therefore empty only when all its pixels are, so a pixel that
// shows the model always finds its own texel filled in `upsampled`.
std::vector<float> half_depth(const std::vector<float>& depth, const Settings& s) {
    const Settings h = halved(s);
    std::vector<float> out(static_cast<std::size_t>(h.width) * h.height, 0.0f);
    for (std::uint32_t y = 0; y < h.height; ++y)
        for (std::uint32_t x = 0; x < h.width; ++x) {
            float d = 0;
            for (std::uint32_t j = 0; j < 2; ++j)
                for (std::uint32_t i = 0; i < 2; ++i) {
                    const std::uint32_t qx = 2 * x + i, qy = 2 * y + j;
                    // With an odd width or height, the last texel covers pixels beyond the image,
                    // which are left out.
                    if (qx >= s.width || qy >= s.height) continue;
                    d = std::max(d, depth[static_cast<std::size_t>(qy) * s.width + qx]);
                }
            out[static_cast<std::size_t>(y) * h.width + x] = d;
        }
    return out;
}

namespace {

// The view-space depth (z) at texture coordinates and a depth: the inverse projection's z and w rows.
float view_z(const device::Matrix& m, float u, float v, float d) {
    const std::array<float, 4> at{u * 2 - 1, 1 - v * 2, d, 1};
    const auto p = transform(m, at);
    return p[2] / p[3];
}

}  // namespace

// Brings the half-resolution visibility up to full size, weighing four texels by distance and by
// likeness in view depth, so that occlusion does not bleed over silhouettes. `half_visibility` and
// `half` have the size `halved(s)` gives, `depth` that of `s` itself.
std::vector<float> upsampled(const std::vector<float>& half_visibility, const std::vector<float>& half, const std::vector<float>& depth,
                             const Settings& s) {
    const Settings h = halved(s);
    // Pixels without the model are skipped below and keep this 1, fully open.
    std::vector<float> out(static_cast<std::size_t>(s.width) * s.height, 1.0f);
    const float tolerance = 0.1f * s.radius;
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t x = 0; x < s.width; ++x) {
            const float d = depth[static_cast<std::size_t>(y) * s.width + x];
            if (d <= 0) continue;
            // Compared in view space, where distances are in the radius's units; the stored depth
            // is not linear in distance, so one tolerance would not suit near and far alike.
            const float zc = view_z(s.view_from_clip, (static_cast<float>(x) + 0.5f) / static_cast<float>(s.width),
                                    (static_cast<float>(y) + 0.5f) / static_cast<float>(s.height), d);
            // The pixel's centre in half-resolution texels. Pixel 4 gives 1.75, so texels 1 and 2
            // with fx = 0.75; pixel 5 gives 2.25, so texels 2 and 3 with fx = 0.25. Either way the
            // pixel's own texel, 2, weighs more.
            const float ax = (static_cast<float>(x) + 0.5f) * 0.5f - 0.5f, ay = (static_cast<float>(y) + 0.5f) * 0.5f - 0.5f;
            const float bx = std::floor(ax), by = std::floor(ay);
            const float fx = ax - bx, fy = ay - by;
            float sum = 0, weight = 0, best = 1e30f, nearest = 1;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    // Pixel 0 gives -0.25 and so texels -1 and 0; the clamp makes both texel 0,
                    // which is then counted twice and still averages correctly.
                    const int qx = std::clamp(static_cast<int>(bx) + i, 0, static_cast<int>(h.width) - 1);
                    const int qy = std::clamp(static_cast<int>(by) + j, 0, static_cast<int>(h.height) - 1);
                    const std::size_t k = static_cast<std::size_t>(qy) * h.width + static_cast<std::size_t>(qx);
                    // `blurred` leaves 1 where the model is not, and mixing that in would draw a
                    // bright rim round the model.
                    if (half[k] <= 0) continue;
                    const float dz = std::abs(view_z(s.view_from_clip, (static_cast<float>(qx) + 0.5f) / static_cast<float>(h.width),
                                                     (static_cast<float>(qy) + 0.5f) / static_cast<float>(h.height), half[k]) -
                                              zc);
                    const float v = half_visibility[k];
                    // Noted whatever the weight turns out to be, so that a value remains when all
                    // the weights are 0.
                    if (dz < best) {
                        best = dz;
                        nearest = v;
                    }
                    // The bilinear shares are 9/16, 3/16, 3/16 and 1/16; the depth factor falls
                    // from 1 at equal depth to 0 at the tolerance. With a radius of 0.5 the
                    // tolerance is 0.05, so dz = 0.01 gives 0.8, and the pixel's own texel weighs
                    // (0.5625 + 0.001) × 0.8 ≈ 0.451.
                    const float w = ((i == 0 ? 1 - fx : fx) * (j == 0 ? 1 - fy : fy) + 1e-3f) * std::max(0.0f, 1 - dz / tolerance);
                    sum += w * v;
                    weight += w;
                }
            // When all four lie beyond the tolerance, as on a thin part between others, the texel
            // closest in depth decides alone.
            out[static_cast<std::size_t>(y) * s.width + x] = weight > 0 ? sum / weight : nearest;
        }
    return out;
}

// The whole effect on the processor: halve the depth, sample the occlusion, blur it, and upsample
// against the full depth. The first passes take the halved settings, since `Image` indexes by
// their width, and `upsampled` takes the full ones and halves them itself.
std::vector<float> visibility(const std::vector<float>& depth, const Settings& s) {
    const Settings h = halved(s);
    const auto half = half_depth(depth, s);
    return upsampled(blurred(raw(half, h), half, h), half, depth, s);
}

// Estimates for each texel how open the surface is: points are spread through the hemisphere about
// its normal and each is compared with the surface the depth shows at the same place in the
// picture. Texels without the model keep a default `RawTexel`; `blurred` tells them by their
// depth, not by that value.
std::vector<RawTexel> raw(const std::vector<float>& depth, const Settings& s) {
    const Image img{depth, s};
    std::vector<RawTexel> out(static_cast<std::size_t>(s.width) * s.height);
    // The least lead a surface needs before it hides a point, so that a flat surface does not
    // shade itself through rounding and the coarse depth. It is also a divisor below, as the
    // thickness is, so both radius and thickness must be above 0.
    const float bias = 0.02f * s.radius;
    // The count is raised to at least 1 here and in the loop's bound alike, so the division for
    // the visibility is never by 0.
    const auto n_samples = static_cast<float>(std::max<std::uint32_t>(s.samples, 1));
    for (int y = 0; y < static_cast<int>(s.height); ++y)
        for (int x = 0; x < static_cast<int>(s.width); ++x) {
            RawTexel& texel = out[static_cast<std::size_t>(y) * s.width + static_cast<std::size_t>(x)];
            if (img.at(x, y) <= 0) continue;
            const Vec3 c = img.position_at(x, y);
            const Vec3 n = normal_at(img, x, y, c);
            // Any axis not nearly parallel to the normal will do; with one that is, the cross
            // product would shrink towards zero and the tangent lose its direction.
            const Vec3 helper = std::abs(n[1]) < 0.99f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
            const Vec3 t = normalise(cross(helper, n));
            // Needs no normalising, as n and t are perpendicular unit vectors.
            const Vec3 b = cross(n, t);
            // Nine turns of 40° repeat over 3 × 3 texels: texel (4, 5) has 1 × 3 + 2 = 5, so 200°.
            // Any 3 × 3 window holds each turn once, and so the blur's window averages the pattern
            // away.
            const float rotation = static_cast<float>((x % 3) * 3 + y % 3) * tile_turn;
            // The points' directions about the normal turn by the golden angle from one to the next.
            float dc = std::cos(rotation), ds = std::sin(rotation);
            // Turning the direction by this fixed rotation spares a cosine and a sine for each
            // point.
            const float gc = std::cos(golden_angle), gs = std::sin(golden_angle);
            float hidden = 0;
            for (std::uint32_t i = 0; i < std::max<std::uint32_t>(s.samples, 1); ++i) {
                const float fi = static_cast<float>(i);
                // Even steps in u, with the radius its square root, spread the points evenly over
                // a disc; lifted to the hemisphere they crowd towards the normal. Four points take
                // u from 0.1125 to 0.7875. The 0.9 keeps u below 0.9 and so the points at least
                // some 18° above the surface, where it would otherwise hide them itself.
                const float u = (fi + 0.5f) / n_samples * 0.9f;
                const float r = std::sqrt(u);
                const Vec3 h{r * dc, r * ds, std::sqrt(1 - u)};
                // Held apart because the next line still needs the old dc.
                const float turned = dc * gc - ds * gs;
                ds = ds * gc + dc * gs;
                dc = turned;
                // Distances lie between 0.2 and 1 radius, scattered by golden-ratio steps so that
                // they do not grow with the angle from the normal: the first three points reach
                // about 0.6, 0.29 and 0.79 of the radius.
                const float reach = s.radius * (0.2f + 0.8f * fract(fi * 0.618034f + 0.5f));
                Vec3 p{};
                for (int k = 0; k < 3; ++k) p[k] = c[k] + (t[k] * h[0] + b[k] * h[1] + n[k] * h[2]) * reach;
                const auto clip = transform(s.projection, {p[0], p[1], p[2], 1});
                // A point level with the eye or behind it has no place in the picture, and
                // dividing by its w would mirror it into view. Points skipped here and below still
                // count in `n_samples`, so they pass as open.
                if (clip[3] <= 0) continue;
                const float su = clip[0] / clip[3] * 0.5f + 0.5f, sv = 0.5f - clip[1] / clip[3] * 0.5f;
                if (su < 0 || su > 1 || sv < 0 || sv > 1) continue;
                const float d = img.filtered(su, sv);
                // Nothing of the model is there, so nothing hides the point.
                if (d <= 0) continue;
                const Vec3 q = img.view_position(su * static_cast<float>(s.width), sv * static_cast<float>(s.height), d);
                // View z is negative ahead of the eye, so a positive delta means that the surface
                // seen lies nearer than the point and covers it.
                const float delta = q[2] - p[2];
                // The first factor fades the hiding in between one and two biases, the second
                // fades it out over the last quarter of the thickness, so that a surface far in
                // front does not darken what is behind it. With a radius of 0.5 (bias 0.01) and a
                // thickness of 0.4, deltas of 0.015 and 0.35 both hide by half.
                hidden += std::clamp((delta - bias) / bias, 0.0f, 1.0f) *
                          std::clamp((s.thickness - delta) / (0.25f * s.thickness), 0.0f, 1.0f);
            }
            texel.visibility = 1 - hidden / n_samples;
            texel.normal = n;
        }
    return out;
}

// Averages the visibility over 3 × 3 texels, leaving out those off the centre's surface. `raw` and
// `depth` must both have the size in `s`. Only the visibility is read from `raw`; positions and
// the normal are worked out from the depth.
std::vector<float> blurred(const std::vector<RawTexel>& raw, const std::vector<float>& depth, const Settings& s) {
    const Image img{depth, s};
    std::vector<float> out(static_cast<std::size_t>(s.width) * s.height, 1.0f);
    const float plane = 0.1f * s.radius;
    for (int y = 0; y < static_cast<int>(s.height); ++y)
        for (int x = 0; x < static_cast<int>(s.width); ++x) {
            if (img.at(x, y) <= 0) continue;
            const Vec3 c = img.position_at(x, y);
            const Vec3 n = normal_at(img, x, y, c);
            float sum = 0, weight = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // Comes before the index into `raw` below, which has no clamp: at x = 0 the
                    // window's left column would reach into the row above.
                    if (!img.inside(x + dx, y + dy)) continue;
                    // Distance from the centre's tangent plane, not difference in depth: a floor
                    // seen at a shallow angle changes depth quickly from texel to texel yet stays
                    // in its plane, while a wall behind an edge drops out.
                    if (std::abs(dot(n, sub(img.position_at(x + dx, y + dy), c))) > plane) continue;
                    sum += raw[static_cast<std::size_t>(y + dy) * s.width + static_cast<std::size_t>(x + dx)].visibility;
                    weight += 1;
                }
            // The centre lies in its own plane, so its own visibility is normally always among
            // those averaged.
            out[static_cast<std::size_t>(y) * s.width + static_cast<std::size_t>(x)] = weight > 0 ? sum / weight : 1.0f;
        }
    return out;
}

namespace {

// Several programs declare this one buffer, so a change here changes the layout for all of them
// and for whatever fills or dispatches from it. Under std430 the groups start at byte 16, with the
// three dispatches at 16, 32 and 48, the origins at 64, `upsampled` at 112 and `halved_groups` at
// 128. `upsampled` must last from frame to frame.
constexpr const char* extent_block = R"(
// The part of the picture the model covers, in half-resolution texels, found by the halving, and
// the dispatches over it (see `depth_halving_source`).
layout(std430, binding = 3) buffer Extent {
    int lowest_x, lowest_y, highest_x, highest_y;
    uint groups[12];   // three dispatches' (x, y, 1, unused): the occlusion, the blur, the upsample
    ivec4 origins[3];  // the first texel of each
    ivec4 upsampled;   // the model's part the last frame's upsample covered (lowest, highest)
    uint halved_groups;  // the halving's groups that have gathered their part, from 0 each frame
};
)";

// The head of the occlusion and blur programs, matching `Image`, `difference` and `normal_at`
// above. `window_normal` takes positions rather than texels so that the blur can pass those it has
// already read. `depth_at` clamps because a texelFetch outside the map is undefined.
constexpr const char* common = R"(layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 7) uniform sampler2D depth_map;
layout(location = 0) uniform ivec2 size;
layout(location = 1) uniform mat4 projection;
layout(location = 2) uniform mat4 view_from_clip;
layout(location = 3) uniform vec4 params;  // radius, thickness, points, bias

float depth_at(ivec2 p) { return texelFetch(depth_map, clamp(p, ivec2(0), size - 1), 0).r; }

vec3 view_position(vec2 pixel, float d) {
    vec2 ndc = vec2(pixel.x / float(size.x) * 2.0 - 1.0, 1.0 - pixel.y / float(size.y) * 2.0);
    vec4 v = view_from_clip * vec4(ndc, d, 1.0);
    return v.xyz / v.w;
}

vec3 position_at(ivec2 p) { return view_position(vec2(p) + 0.5, depth_at(p)); }

bool inside(ivec2 p) { return all(greaterThanEqual(p, ivec2(0))) && all(lessThan(p, size)) && depth_at(p) > 0.0; }

// The difference towards the nearer in depth of two neighbours along one axis (b before, a
// after the centre c); false when neither exists.
bool window_difference(bool before, bool after, vec3 b, vec3 a, vec3 c, out vec3 result) {
    result = vec3(0.0);
    if (!before && !after) return false;
    if (!before) b = c;
    if (!after) a = c;
    bool take_after = after && (!before || abs(a.z - c.z) < abs(c.z - b.z));
    result = take_after ? a - c : c - b;
    return true;
}

// The normal from the neighbours' positions (before and after along x, then along y).
vec3 window_normal(bool on[4], vec3 position[4], vec3 c) {
    vec3 towards_eye = normalize(-c);
    vec3 dx, dy;
    if (!window_difference(on[0], on[1], position[0], position[1], c, dx) ||
        !window_difference(on[2], on[3], position[2], position[3], c, dy))
        return towards_eye;
    vec3 n = cross(dy, dx);
    if (dot(n, n) == 0.0) return towards_eye;
    n = normalize(n);
    return dot(n, towards_eye) < 0.0 ? -n : n;
}

// Each neighbour's depth is read once.
vec3 normal_at(ivec2 p, vec3 c) {
    const ivec2 steps[4] = ivec2[4](ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1), ivec2(0, 1));
    bool on[4];
    vec3 position[4];
    for (int k = 0; k < 4; ++k) {
        ivec2 q = p + steps[k];
        bool within = all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size));
        float d = within ? texelFetch(depth_map, q, 0).r : 0.0;
        on[k] = d > 0.0;
        position[k] = on[k] ? view_position(vec2(q) + 0.5, d) : vec3(0.0);
    }
    return window_normal(on, position, c);
}
)";

// The view-space depth at texture coordinates and a depth, from the inverse projection's z and w
// rows (`view_from_clip`): the blur works it out for the upsample.
constexpr const char* view_z_function = R"(
float view_z(vec2 uv, float d) {
    vec4 at = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, d, 1.0);
    return dot(vec4(view_from_clip[0].z, view_from_clip[1].z, view_from_clip[2].z, view_from_clip[3].z), at) /
           dot(vec4(view_from_clip[0].w, view_from_clip[1].w, view_from_clip[2].w, view_from_clip[3].w), at);
}
)";

}  // namespace

// The twin of `raw`, started at `origins[0]` so that only the model's part is run. It takes the
// bias from `params.w` where `raw` uses 0.02 × radius, so the two agree only if the uniform holds
// that. Likewise `textureLod` matches `Image::filtered` only with a linear sampler clamped to the
// edge.
std::string raw_source() {
    // The version directive has to be the first thing in the source, ahead of the shared text.
    return std::string("#version 450 core\n") + common + extent_block + R"(layout(rgba32f, binding = 0) uniform writeonly image2D raw_image;

const float golden_angle = 2.39996323;
const float tile_turn = 0.69813170;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy) + origins[0].xy;
    if (any(greaterThanEqual(p, size))) return;
    if (depth_at(p) <= 0.0) {
        imageStore(raw_image, p, vec4(-1.0, 0.0, 0.0, 0.0));
        return;
    }
    float radius = params.x, thickness = params.y, bias = params.w;
    int count = max(int(params.z), 1);
    vec3 c = position_at(p);
    vec3 n = normal_at(p, c);
    vec3 helper = abs(n.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 t = normalize(cross(helper, n));
    vec3 b = cross(n, t);
    float rotation = float((p.x % 3) * 3 + p.y % 3) * tile_turn;
    // The points' directions about the normal turn by the golden angle from one to the next.
    vec2 direction = vec2(cos(rotation), sin(rotation));
    const vec2 golden = vec2(cos(golden_angle), sin(golden_angle));
    float hidden = 0.0;
    for (int i = 0; i < count; ++i) {
        float fi = float(i);
        float u = (fi + 0.5) / float(count) * 0.9;
        float r = sqrt(u);
        vec3 h = vec3(r * direction, sqrt(1.0 - u));
        direction = vec2(direction.x * golden.x - direction.y * golden.y, direction.y * golden.x + direction.x * golden.y);
        float reach = radius * (0.2 + 0.8 * fract(fi * 0.618034 + 0.5));
        vec3 s = c + (t * h.x + b * h.y + n * h.z) * reach;
        vec4 clip = projection * vec4(s, 1.0);
        if (clip.w <= 0.0) continue;
        vec2 uv = vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
        if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) continue;
        float d = textureLod(depth_map, uv, 0.0).r;
        if (d <= 0.0) continue;
        // Only the depth of the surface seen is compared: the inverse projection's z and w rows.
        vec4 at = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, d, 1.0);
        float q_z = dot(vec4(view_from_clip[0].z, view_from_clip[1].z, view_from_clip[2].z, view_from_clip[3].z), at) /
                    dot(vec4(view_from_clip[0].w, view_from_clip[1].w, view_from_clip[2].w, view_from_clip[3].w), at);
        float delta = q_z - s.z;
        hidden += clamp((delta - bias) / bias, 0.0, 1.0) * clamp((thickness - delta) / (0.25 * thickness), 0.0, 1.0);
    }
    // The view position beside the visibility, so that the blur reads both at once and need not
    // work out its window's positions again. Where the model is not, the visibility is -1.
    imageStore(raw_image, p, vec4(1.0 - hidden / float(count), c));
}
)";
}

// The twin of `blurred`, reading the positions that the occlusion pass stored instead of
// rebuilding them from depth. With a span of 4, an invocation reads 3 × 6 = 18 texels where four
// separate windows would read 36.
std::string blur_source() {
    // The halving program gets the same `blur_span` as BLUR_SPAN and counts this program's groups
    // from it; if the two differed, the dispatch would leave texels out or run too many.
    return std::string("#version 450 core\n") + common + view_z_function + extent_block + "const int SPAN = " + std::to_string(blur_span) +
           ";\n" + R"(layout(binding = 8) uniform sampler2D raw_map;  // visibility (-1: no model), view position
layout(rg32f, binding = 1) uniform writeonly image2D blurred_image;

// One texel of the window: its visibility, whether the model is there, and its position.
struct Tap {
    float visibility;
    bool on;
    vec3 position;
};

Tap tap(ivec2 q) {
    bool within = all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size));
    vec4 texel = within ? texelFetch(raw_map, q, 0) : vec4(-1.0, 0.0, 0.0, 0.0);
    Tap t;
    t.visibility = texel.x;
    t.on = texel.x >= 0.0;
    t.position = texel.yzw;
    return t;
}

void add(Tap t, vec3 n, vec3 c, float plane, inout float sum, inout float weight) {
    if (t.on && abs(dot(n, t.position - c)) <= plane) {
        sum += t.visibility;
        weight += 1.0;
    }
}

// The blur of texel p from its 3 × 3 window (t0 to t8, rows top to bottom); `centre` its depth.
void blur_texel(ivec2 p, float centre, Tap t0, Tap t1, Tap t2, Tap t3, Tap t4, Tap t5, Tap t6, Tap t7, Tap t8) {
    vec3 c = t4.position;
    bool axis_on[4] = bool[4](t3.on, t5.on, t1.on, t7.on);
    vec3 axis_position[4] = vec3[4](t3.position, t5.position, t1.position, t7.position);
    vec3 n = window_normal(axis_on, axis_position, c);
    float plane = 0.1 * params.x;
    float sum = 0.0, weight = 0.0;
    add(t0, n, c, plane, sum, weight);
    add(t1, n, c, plane, sum, weight);
    add(t2, n, c, plane, sum, weight);
    add(t3, n, c, plane, sum, weight);
    add(t4, n, c, plane, sum, weight);
    add(t5, n, c, plane, sum, weight);
    add(t6, n, c, plane, sum, weight);
    add(t7, n, c, plane, sum, weight);
    add(t8, n, c, plane, sum, weight);
    // The texel's view depth beside the visibility, worked out once here rather than by each of
    // the nine upsample invocations that read it. Where the model is not, the visibility is -1.
    imageStore(blurred_image, p, vec4(weight > 0.0 ? sum / weight : 1.0, view_z((vec2(p) + 0.5) / vec2(size), centre), 0.0, 0.0));
}

// One invocation a run of SPAN texels along a row: the runs' windows overlap, so each texel of
// the 3 × (SPAN + 2) window is read once (and an invocation costs the software rasteriser more
// to start than a texel's blur). The normal's neighbours lie within the window.
void main() {
    ivec2 first = ivec2(gl_GlobalInvocationID.x * SPAN, gl_GlobalInvocationID.y) + origins[1].xy;
    if (any(greaterThanEqual(first, size))) return;
    Tap above[SPAN + 2], row[SPAN + 2], below[SPAN + 2];
    for (int i = 0; i < SPAN + 2; ++i) {
        above[i] = tap(first + ivec2(i - 1, -1));
        row[i] = tap(first + ivec2(i - 1, 0));
        below[i] = tap(first + ivec2(i - 1, 1));
    }
    for (int k = 0; k < SPAN; ++k) {
        ivec2 p = first + ivec2(k, 0);
        if (p.x < size.x) {
            float centre = depth_at(p);
            if (centre <= 0.0)
                imageStore(blurred_image, p, vec4(-1.0, 0.0, 0.0, 0.0));
            else
                blur_texel(p, centre, above[k], above[k + 1], above[k + 2], row[k], row[k + 1], row[k + 2], below[k], below[k + 1],
                           below[k + 2]);
        }
    }
}
)";
}

// The head of a compute program of 8 × 8 that reads the full-resolution depth through
// `depth_at`, from the multisampled depth's first sample or from the single-sample map.
namespace {
// Both variants use binding 7 and the name `depth_at`, so the programs' bodies need not know which
// is in use. Unlike the one in `common`, this `depth_at` does not clamp, so callers must test the
// coordinates against the size first.
std::string depth_reading_head(bool multisampled) {
    return std::string("#version 450 core\n") + (multisampled ? "#define MULTISAMPLED 1\n" : "") + R"(layout(local_size_x = 8, local_size_y = 8) in;
#ifdef MULTISAMPLED
layout(binding = 7) uniform sampler2DMS depth_samples;
float depth_at(ivec2 q) { return texelFetch(depth_samples, q, 0).r; }
#else
layout(binding = 7) uniform sampler2D depth_map;
float depth_at(ivec2 q) { return texelFetch(depth_map, q, 0).r; }
#endif
)";
}
}  // namespace

namespace {

// The dispatches over the model's part, written by the halving's last group once every group has
// gathered its part. The occlusion reads the half depth anywhere, but the blur only its 3 × 3
// windows and the upsample the blur's: the occlusion runs two texels beyond the model, the blur
// one. The upsample also covers the last frame's part, where it writes 1 for the far depth that
// the model left: outside the two parts the image holds 1 from before, and is not cleared.
constexpr const char* dispatches_function = R"(
void write_dispatches(ivec2 half_size, ivec4 part) {
    bool empty = part.x > part.z || part.y > part.w;
    for (int k = 0; k < 3; ++k) {
        ivec2 low = max(part.xy - (2 - k), ivec2(0));
        ivec2 high = min(part.zw + (2 - k), half_size - 1);
        bool none = empty;
        if (k == 2) {
            ivec4 now = empty ? ivec4(ivec2(0x7fffffff), ivec2(-1)) : ivec4(low, high);
            if (upsampled.x <= upsampled.z && upsampled.y <= upsampled.w) {
                low = empty ? upsampled.xy : min(low, upsampled.xy);
                high = empty ? upsampled.zw : max(high, upsampled.zw);
                none = false;
            }
            upsampled = now;
        }
        origins[k] = ivec4(low, 0, 0);
        // The blur's invocations take runs of BLUR_SPAN texels along a row.
        int run = k == 1 ? BLUR_SPAN : 1;
        uvec2 n = none ? uvec2(0) : uvec2((high - low + ivec2(8 * run, 8)) / ivec2(8 * run, 8));
        groups[4 * k] = n.x;
        groups[4 * k + 1] = n.y;
        groups[4 * k + 2] = 1u;
        groups[4 * k + 3] = 0u;
    }
}
)";

}  // namespace

// The twin of `half_depth`, which also finds the model's extent. The buffer's lowest values must
// start high and its highest at -1, as the atomics only widen the part. Every group adds to
// `halved_groups`, even one wholly outside the picture, since the last is known by the count
// reaching the dispatch's total. The first barrier ends the group's own gathering before it is
// counted; the second lets its other invocations see `last_group`.
std::string depth_halving_source(bool multisampled) {
    // The dispatches, worked for a model's part from (10, 4) to (20, 9) well inside the picture
    // and a blur span of 4: the occlusion covers (8, 2) to (22, 11) in 2 × 2 groups, the blur (9,
    // 3) to (21, 10) in one group of 32 × 8, and the upsample (10, 4) to (20, 9) in 2 × 1, more if
    // the last frame's part reaches further.
    return depth_reading_head(multisampled) + "const int SPAN = " + std::to_string(halving_span) + ";\nconst int BLUR_SPAN = " +
           std::to_string(blur_span) + ";\n" + extent_block + R"(layout(r32f, binding = 0) uniform writeonly image2D half_depth;
layout(location = 0) uniform ivec2 size;
)" + dispatches_function + R"(
shared bool last_group;

// One invocation a run of SPAN half-resolution texels along a row: on the software rasteriser an
// invocation costs more to start than its four fetches cost, and the run's part of the picture
// is gathered once. The group that gathers last writes the dispatches over the part, so that no
// dispatch of its own (which would wait for the rasteriser's threads) is needed for them.
void main() {
    ivec2 half_size = (size + 1) / 2;
    ivec2 first = ivec2(gl_GlobalInvocationID.x * SPAN, gl_GlobalInvocationID.y);
    if (all(lessThan(first, half_size))) {
        int lo = 0x7fffffff, hi = -1;
        for (int k = 0; k < SPAN; ++k) {
            ivec2 h = first + ivec2(k, 0);
            if (h.x >= half_size.x) break;
            // Reverse-Z: the nearest of the four pixels has the greatest depth.
#ifdef MULTISAMPLED
            float d = 0.0;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    ivec2 q = h * 2 + ivec2(i, j);
                    if (all(lessThan(q, size))) d = max(d, depth_at(q));
                }
#else
            // The four in one gather, which costs the software rasteriser little more than one
            // texel fetch; past the last column or row of an odd size, the gather (clamped to the
            // edge) gives the edge's texels again.
            vec4 g = textureGather(depth_map, vec2(h * 2 + 1) / vec2(size));
            float d = max(max(max(g.x, 0.0), g.y), max(g.z, g.w));
#endif
            imageStore(half_depth, h, vec4(d));
            if (d > 0.0) {
                lo = min(lo, h.x);
                hi = max(hi, h.x);
            }
        }
        // Only a texel beyond the part found so far writes: every thread would otherwise wait on
        // the same four words (a stale read costs one write more, never a wrong part).
        if (hi >= 0) {
            if (lo < lowest_x) atomicMin(lowest_x, lo);
            if (first.y < lowest_y) atomicMin(lowest_y, first.y);
            if (hi > highest_x) atomicMax(highest_x, hi);
            if (first.y > highest_y) atomicMax(highest_y, first.y);
        }
    }
    memoryBarrierBuffer();
    barrier();
    if (gl_LocalInvocationIndex == 0u)
        last_group = atomicAdd(halved_groups, 1u) == gl_NumWorkGroups.x * gl_NumWorkGroups.y - 1u;
    barrier();
    if (!last_group || gl_LocalInvocationIndex != 0u) return;
    // Every other group's part is gathered: read through the atomics that gathered it.
    memoryBarrierBuffer();
    write_dispatches(half_size, ivec4(atomicMin(lowest_x, 0x7fffffff), atomicMin(lowest_y, 0x7fffffff), atomicMax(highest_x, -1),
                                      atomicMax(highest_y, -1)));
}
)";
}

// Copies each pixel's sample 0 into a single-sample image, the same sample that the multisampled
// `depth_at` reads, so a program given the copy sees equal depths.
std::string first_sample_source() {
    return R"(#version 450 core
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 7) uniform sampler2DMS depth_samples;
layout(r32f, binding = 0) uniform writeonly image2D first_samples;
layout(location = 0) uniform ivec2 size;

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, size))) return;
    imageStore(first_samples, p, vec4(texelFetch(depth_samples, p, 0).r));
}
)";
}

// The upsample's weighing of a pixel's four blurred neighbours, shared by its own pass and by
// the shading programs that do it in their pixels, so that both give the same bits.
std::string upsample_weighing_source(std::string_view blurred_map) {
    // Only functions, with no version line or declarations, so that it can go inside another
    // program; that program must declare the sampler under the name given before this text. The
    // four parts of `acc` play the roles of sum, weight, best and nearest in `upsampled`, with the
    // same tolerance and the same fallback.
    return R"(// A half-resolution texel: its visibility, its view depth and 1 where the model is there.
vec3 occlusion_texel(ivec2 q, ivec2 half_size) {
    q = clamp(q, ivec2(0), half_size - 1);
    vec2 t = texelFetch()" + std::string(blurred_map) + R"(, q, 0).rg;
    return t.x >= 0.0 ? vec3(t, 1.0) : vec3(t.x, 0.0, 0.0);
}

void occlusion_add(vec3 t, float w, float zc, float tolerance, inout vec4 acc) {  // sum, weight, best, nearest
    if (t.z == 0.0) return;
    float dz = abs(t.y - zc);
    if (dz < acc.z) acc.zw = vec2(dz, t.x);
    float weight = (w + 1e-3) * max(0.0, 1.0 - dz / tolerance);
    acc.xy += vec2(weight * t.x, weight);
}

// The visibility at view depth `zc` of a pixel from its four bilinear neighbours (before and
// after along x, then along y), f the weight of those after, for an occlusion of `radius`.
float occlusion_weighed(vec3 t00, vec3 t10, vec3 t01, vec3 t11, vec2 f, float zc, float radius) {
    float tolerance = 0.1 * radius;
    vec4 acc = vec4(0.0, 0.0, 1e30, 1.0);
    occlusion_add(t00, (1.0 - f.x) * (1.0 - f.y), zc, tolerance, acc);
    occlusion_add(t10, f.x * (1.0 - f.y), zc, tolerance, acc);
    occlusion_add(t01, (1.0 - f.x) * f.y, zc, tolerance, acc);
    occlusion_add(t11, f.x * f.y, zc, tolerance, acc);
    return acc.y > 0.0 ? acc.x / acc.y : acc.w;
}
)";
}

// The twin of `upsampled`, turned about: it runs over half-resolution texels and writes four
// pixels from each, so a group of 8 × 8 covers 16 × 16 pixels. The fixed weights are those that
// `upsampled` computes, 0.75 for an even pixel and 0.25 for an odd one.
std::string upsample_source(bool multisampled) {
    // The order of the pieces matters: `view_z` needs `view_from_clip` declared before it, and the
    // weighing needs `blurred_map`. With an odd size the last texel's second pixel falls outside,
    // and `write_pixel` drops it before reading its depth.
    return depth_reading_head(multisampled) + R"(layout(location = 2) uniform mat4 view_from_clip;
)" + view_z_function + extent_block + R"(layout(binding = 8) uniform sampler2D blurred_map;  // visibility (-1: no model), view depth
layout(r16f, binding = 2) uniform writeonly image2D occlusion_image;
layout(location = 0) uniform ivec2 size;
layout(location = 3) uniform vec4 params;  // radius, thickness, points, bias
)" + upsample_weighing_source("blurred_map") + R"(

// A pixel from its four bilinear neighbours (before and after along x, then along y), f the
// weight of those after.
void write_pixel(ivec2 p, vec3 t00, vec3 t10, vec3 t01, vec3 t11, vec2 f) {
    if (any(greaterThanEqual(p, size))) return;
    float d = depth_at(p);
    if (d <= 0.0) {
        imageStore(occlusion_image, p, vec4(1.0));
        return;
    }
    float zc = view_z((vec2(p) + 0.5) / vec2(size), d);
    imageStore(occlusion_image, p, vec4(occlusion_weighed(t00, t10, t01, t11, f, zc, params.x)));
}

// One invocation a half-resolution texel, for the 2 × 2 pixels it covers: their bilinear
// neighbours lie in the 3 × 3 texels about it, read once. A pixel's own texel weighs 3/4 along
// each axis, the neighbour on its side 1/4.
void main() {
    ivec2 h = ivec2(gl_GlobalInvocationID.xy) + origins[2].xy;
    ivec2 half_size = (size + 1) / 2;
    if (any(greaterThanEqual(h, half_size))) return;
    vec3 a = occlusion_texel(h + ivec2(-1, -1), half_size), b = occlusion_texel(h + ivec2(0, -1), half_size), c = occlusion_texel(h + ivec2(1, -1), half_size);
    vec3 d = occlusion_texel(h + ivec2(-1, 0), half_size), e = occlusion_texel(h, half_size), f = occlusion_texel(h + ivec2(1, 0), half_size);
    vec3 g = occlusion_texel(h + ivec2(-1, 1), half_size), k = occlusion_texel(h + ivec2(0, 1), half_size), l = occlusion_texel(h + ivec2(1, 1), half_size);
    ivec2 p = h * 2;
    write_pixel(p, a, b, d, e, vec2(0.75, 0.75));
    write_pixel(p + ivec2(1, 0), b, c, e, f, vec2(0.25, 0.75));
    write_pixel(p + ivec2(0, 1), d, e, g, k, vec2(0.75, 0.25));
    write_pixel(p + ivec2(1, 1), e, f, k, l, vec2(0.25, 0.25));
}
)";
}

}  // namespace korvel_render::engine::occlusion
