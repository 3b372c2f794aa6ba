// Bloom on the processor and as the devices' compute programs; each step below has its GLSL twin
// in the sources at the end.
#include "korvel_render/engine/bloom.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

namespace korvel_render::engine::bloom {

namespace {

using Rgb = std::array<float, 3>;

// The weights sum to 1, so a grey's luminance is its channel value. The first level's program
// takes the same weights in its dot product; the two must change together or the threshold cuts at
// different brightness.
float luminance(const Rgb& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// One level's texels, rows top to bottom, read as the devices' filtered lookups read them:
// bilinear, clamped to the edge, at texture coordinates 0 to 1 across the level.
struct Plane {
    std::uint32_t width = 1, height = 1;
    std::vector<Rgb> texels;
    // Lookups past the border give the border's texel, which lets `filtered` and `tent` step
    // outside the level freely. It needs a width and height of at least 1 and `texels` already
    // sized to match.
    Rgb at(int x, int y) const {
        x = std::clamp(x, 0, static_cast<int>(width) - 1);
        y = std::clamp(y, 0, static_cast<int>(height) - 1);
        return texels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
    }
    Rgb filtered(float u, float v) const {
        // Texel centres lie at half-integers, hence the 0.5: at width 4, u = 0.5 gives x = 1.5, an
        // even mix of texels 1 and 2.
        const float x = u * static_cast<float>(width) - 0.5f, y = v * static_cast<float>(height) - 0.5f;
        // Floor, not a cast, since x may be negative: u = 0 gives x = -0.5, so texels -1 and 0
        // with fx = 0.5, both clamped to texel 0. A cast would round towards 0 and leave a
        // negative fraction.
        const float x0 = std::floor(x), y0 = std::floor(y);
        const float fx = x - x0, fy = y - y0;
        const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
        const Rgb a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
        Rgb out{};
        for (int k = 0; k < 3; ++k) out[k] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
        return out;
    }
    // The 3 × 3 tent of filtered taps around (u, v), `step` apart.
    Rgb tent(float u, float v, float step_u, float step_v) const {
        // The products of these weights are 1/4 for the centre, 1/8 for each side and 1/16 for
        // each corner. They sum to 1, so the tent blurs without changing the amount of light.
        constexpr std::array<float, 3> k{0.25f, 0.5f, 0.25f};
        Rgb sum{};
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                const Rgb s = filtered(u + static_cast<float>(i) * step_u, v + static_cast<float>(j) * step_v);
                for (int c = 0; c < 3; ++c) sum[c] += k[static_cast<std::size_t>(i + 1)] * k[static_cast<std::size_t>(j + 1)] * s[c];
            }
        return sum;
    }
};

// Rounds a colour as an r11f_g11f_b10f image holds it: six mantissa bits for red and green, five
// for blue. `apply` calls it wherever a device program stores to a level, so rounding accumulates
// step by step as it does there.
Rgb stored(const Rgb& c) { return {packed(c[0], 6), packed(c[1], 6), packed(c[2], 5)}; }

}  // namespace

// Sizes the chain: the first level fits the picture's longer side into `max_mip_dimension`, and
// each next one halves it. With 1920 × 1080 and a limit of 512 that is 512 × 288, 256 × 144 and so
// on down to 4 × 2, unless `max_levels` ends it sooner; 2 × 1 would be too thin.
std::vector<Level> levels(std::uint32_t width, std::uint32_t height, const device::Bloom& bloom) {
    std::vector<Level> out;
    // An empty chain means no bloom, and `apply` then returns the picture as it came. The test
    // also keeps a zero size out of the division below.
    if (bloom.max_mip_dimension == 0 || width == 0 || height == 0) return out;
    // The cap at 1 means a picture smaller than the limit is not enlarged.
    const float f = std::min(1.0f, static_cast<float>(bloom.max_mip_dimension) / static_cast<float>(std::max(width, height)));
    // A long thin picture can round to nothing: 4000 × 2 with a limit of 512 gives a height of
    // 0.256, which becomes 0 and is raised to 1.
    Level level{std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(static_cast<float>(width) * f))),
                std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(static_cast<float>(height) * f)))};
    // The first level goes in before any test of its size, so a picture that is not empty has at
    // least one level even if that is 1 × 1.
    out.push_back(level);
    while (out.size() < max_levels) {
        // The division drops the remainder, so 9 becomes 4 and a level is not exactly half the one
        // above. The passes therefore address levels by coordinates from 0 to 1 and not by
        // doubling texel indices.
        const Level next{std::max<std::uint32_t>(1, level.width / 2), std::max<std::uint32_t>(1, level.height / 2)};
        if (std::min(next.width, next.height) < 2) break;
        out.push_back(next);
        level = next;
    }
    return out;
}

// Weighs each level's own light, finest first. With 3 levels, intensity 0.3, a boost of 1,
// curvature 0 and a high pass of 1, the boosts are 0, 0.5 and 1 and the shares 0.1, 0.15 and 0.2.
std::vector<float> shares(const device::Bloom& bloom, std::size_t count) {
    std::vector<float> out(count, 0.0f);
    if (count == 0) return out;
    const float n = static_cast<float>(count);
    // Curvature bends the rise of the boost: 0 gives exponent 1, a straight line, and 0.5 gives 2.
    // The lower bound holds the exponent at 1000 for a curvature of 1, where the division would
    // otherwise be by zero.
    const float exponent = 1.0f / std::max(1.0f - std::clamp(bloom.low_frequency_boost_curvature, 0.0f, 1.0f), 1e-3f);
    float total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // x runs from 0 at the finest level to 1 at the coarsest. A single level takes 0, since
        // the division would be 0 / 0.
        const float x = count > 1 ? static_cast<float>(i) / (n - 1) : 0.0f;
        // The curve is 0 at x = 0 and 1 at x = 1, so the finest level gets no boost and the
        // coarsest gets all of it.
        const float boost = bloom.low_frequency_boost * (1 - std::pow(1 - x, exponent));
        // Levels up to `high_pass_frequency` are kept whole and the cut fades over one level's
        // distance. With 5 levels and a frequency of 0.6, the level at x = 0.5 keeps 1, the one at
        // 0.75 keeps 0.4 and the one at 1 keeps 0. A single level is kept whatever the frequency.
        const float keep = std::clamp((bloom.high_pass_frequency - x) * (n - 1) + 1, 0.0f, 1.0f);
        // Dividing by the count makes unboosted, uncut shares sum to the intensity, however many
        // levels the picture's size gives. A negative result becomes 0, so no level takes light
        // away.
        out[i] = std::max(bloom.intensity * (1 + boost) * keep / n, 0.0f);
        total += out[i];
    }
    // The picture cannot give up more light than it has.
    if (bloom.energy_conserving && total > 1)
        for (float& s : out) s /= total;
    return out;
}

// Gives the fraction of a texel's light that passes the threshold, as one factor for all three
// channels so that the hue stays. With threshold 1 and softness 0.5, luminance 0.5 keeps nothing,
// 1 keeps about 0.125 and 2 keeps 0.5.
float kept(float l, const device::Bloom& bloom) {
    const float t = bloom.threshold;
    // A threshold of 0 or less lets everything through; the device side has a program without the
    // threshold for that case.
    if (t <= 0) return 1.0f;
    const float knee = t * std::clamp(bloom.threshold_softness, 0.0f, 1.0f);
    // The knee spans luminances from t - knee to t + knee. At its upper end the squared curve
    // reaches about knee, which is l - t there, so the soft part joins the straight part without a
    // jump.
    float soft = std::clamp(l - t + knee, 0.0f, 2 * knee);
    // The small addend prevents 0 / 0 when the softness is 0; `soft` is then 0 and the cut is
    // hard.
    soft = soft * soft / (4 * knee + 1e-5f);
    return std::clamp(std::max(soft, l - t) / std::max(l, 1e-5f), 0.0f, 1.0f);
}

// Rounds to the nearest value of an unsigned float with a five-bit exponent and the given mantissa
// bits. With 6 bits, 1.01 has a step of 1/64 and becomes 65/64 = 1.015625.
float packed(float v, int mantissa_bits) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0 along with
    // negative values; the format has no sign.
    if (!(v > 0)) return 0.0f;
    // The largest finite value: 65024 with 6 bits, 64512 with 5. Infinity and anything beyond are
    // held there, so one extreme texel does not spread infinities through the levels.
    const float largest = (2.0f - std::ldexp(1.0f, -mantissa_bits)) * 32768.0f;
    if (v >= largest) return largest;
    // Below 2^-14 the exponent stops falling and the step stays fixed, 2^-20 with 6 bits, as for
    // denormal values; smaller light fades evenly to 0.
    const int e = std::max(static_cast<int>(std::floor(std::log2(v))), -14);
    const float step = std::ldexp(1.0f, e - mantissa_bits);
    return std::min(std::round(v / step) * step, largest);
}

// Runs the whole bloom on four floats a texel, row by row. Each plane first holds its level's
// light on the way down and is then replaced, coarsest first, by the weighted sum of itself and
// all coarser levels. The finest plane thus ends with the complete bloom, which is mixed into the
// picture. `rgba` must hold width × height × 4 values.
std::vector<float> apply(const std::vector<float>& rgba, std::uint32_t width, std::uint32_t height, const device::Bloom& bloom) {
    const auto chain = levels(width, height, bloom);
    if (chain.empty()) return rgba;
    const auto share = shares(bloom, chain.size());
    std::vector<Plane> planes(chain.size());
    // The first level: each texel the average of the picture's texels whose centres its
    // footprint holds.
    {
        Plane& first = planes[0];
        first.width = chain[0].width;
        first.height = chain[0].height;
        first.texels.resize(static_cast<std::size_t>(first.width) * first.height);
        // Picture texels to one texel of the first level along each axis; the ratio need not be
        // whole.
        const float sx = static_cast<float>(width) / static_cast<float>(first.width);
        const float sy = static_cast<float>(height) / static_cast<float>(first.height);
        for (std::uint32_t y = 0; y < first.height; ++y)
            for (std::uint32_t x = 0; x < first.width; ++x) {
                // A picture texel belongs to the footprint its centre falls in, and a centre on
                // the boundary goes to the later one. From 10 texels to 4 the ratio is 2.5, and
                // the footprints are 0-1, 2-4, 5-6 and 7-9: no gaps and no overlaps.
                const int x0 = static_cast<int>(std::ceil(static_cast<float>(x) * sx - 0.5f));
                // At least one texel is taken, so `count` below cannot be 0 when it divides.
                const int x1 = std::max(static_cast<int>(std::ceil(static_cast<float>(x + 1) * sx - 0.5f)) - 1, x0);
                const int y0 = static_cast<int>(std::ceil(static_cast<float>(y) * sy - 0.5f));
                const int y1 = std::max(static_cast<int>(std::ceil(static_cast<float>(y + 1) * sy - 0.5f)) - 1, y0);
                Rgb sum{};
                float count = 0;
                for (int j = y0; j <= y1; ++j)
                    for (int i = x0; i <= x1; ++i) {
                        // Holds the index inside the picture should float rounding carry a
                        // footprint past its edge.
                        const int cx = std::clamp(i, 0, static_cast<int>(width) - 1), cy = std::clamp(j, 0, static_cast<int>(height) - 1);
                        const std::size_t at = (static_cast<std::size_t>(cy) * width + static_cast<std::size_t>(cx)) * 4;
                        const Rgb c{rgba[at], rgba[at + 1], rgba[at + 2]};
                        // The threshold acts on each picture texel before averaging, so a small
                        // highlight passes even where its footprint's average would not. The
                        // division by `count` still includes the texels that were cut, which dims
                        // it in proportion.
                        const float k = kept(luminance(c), bloom);
                        for (int c3 = 0; c3 < 3; ++c3) sum[c3] += c[c3] * k;
                        count += 1;
                    }
                first.texels[static_cast<std::size_t>(y) * first.width + x] = stored({sum[0] / count, sum[1] / count, sum[2] / count});
            }
    }
    // Halving.
    for (std::size_t l = 1; l < chain.size(); ++l) {
        // Reads the level above as already rounded by `stored`, so the levels must be made in
        // order.
        const Plane& finer = planes[l - 1];
        Plane& coarser = planes[l];
        coarser.width = chain[l].width;
        coarser.height = chain[l].height;
        coarser.texels.resize(static_cast<std::size_t>(coarser.width) * coarser.height);
        const float tu = 1.0f / static_cast<float>(finer.width), tv = 1.0f / static_cast<float>(finer.height);
        for (std::uint32_t y = 0; y < coarser.height; ++y)
            for (std::uint32_t x = 0; x < coarser.width; ++x) {
                // With exact halving, this point is the corner shared by four finer texels, so a
                // single filtered lookup averages all four.
                const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(coarser.width);
                const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(coarser.height);
                const Rgb c = finer.filtered(u, v), a = finer.filtered(u - tu, v - tv), b = finer.filtered(u + tu, v - tv),
                          d = finer.filtered(u - tu, v + tv), e = finer.filtered(u + tu, v + tv);
                Rgb out{};
                // The centre lookup has half the weight and the four diagonal ones an eighth each,
                // 1 in total. The diagonals lie one finer texel away, so under exact halving the
                // five lookups together cover 4 × 4 finer texels, which softens flicker from small
                // bright spots.
                for (int k = 0; k < 3; ++k) out[k] = 0.5f * c[k] + 0.125f * (a[k] + b[k] + d[k] + e[k]);
                coarser.texels[static_cast<std::size_t>(y) * coarser.width + x] = stored(out);
            }
    }
    // Up: each level its share of its own light plus what the coarser levels bring.
    for (std::size_t l = chain.size(); l-- > 0;) {
        Plane& level = planes[l];
        std::vector<Rgb> next(level.texels.size());
        for (std::uint32_t y = 0; y < level.height; ++y)
            for (std::uint32_t x = 0; x < level.width; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * level.width + x;
                Rgb out{};
                // The share applies to the level's own light alone. What comes from the coarser
                // level already carries its shares and is added unscaled.
                for (int k = 0; k < 3; ++k) out[k] = share[l] * level.texels[at][k];
                if (l + 1 < chain.size()) {
                    const Plane& coarser = planes[l + 1];
                    // `scale` counts in the coarser level's texels: 1 puts the taps one texel
                    // apart, a larger value widens the glow.
                    const Rgb t = coarser.tent((static_cast<float>(x) + 0.5f) / static_cast<float>(level.width),
                                               (static_cast<float>(y) + 0.5f) / static_cast<float>(level.height),
                                               bloom.scale[0] / static_cast<float>(coarser.width),
                                               bloom.scale[1] / static_cast<float>(coarser.height));
                    for (int k = 0; k < 3; ++k) out[k] += t[k];
                }
                next[at] = stored(out);
            }
        level.texels = std::move(next);
    }
    // Spread over the picture.
    float total = 0;
    for (float s : share) total += s;
    // With energy conservation the picture gives up what the bloom hands out: shares summing to
    // 0.15 leave 0.85 of it. Otherwise the bloom is added on top of the full picture.
    const float keep = bloom.energy_conserving ? std::max(1 - total, 0.0f) : 1.0f;
    // Starting from a copy carries alpha through, as the loop below writes the three colour
    // channels only.
    std::vector<float> out = rgba;
    const Plane& first = planes[0];
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
            const Rgb t = first.tent((static_cast<float>(x) + 0.5f) / static_cast<float>(width),
                                     (static_cast<float>(y) + 0.5f) / static_cast<float>(height),
                                     bloom.scale[0] / static_cast<float>(first.width), bloom.scale[1] / static_cast<float>(first.height));
            for (int k = 0; k < 3; ++k) out[at + static_cast<std::size_t>(k)] = keep * rgba[at + static_cast<std::size_t>(k)] + t[k];
        }
    return out;
}

namespace {

// Opens all the programs made of 8 × 8 groups and has to come first, since `#version` must precede
// other code. What follows it must leave texture unit 7 and uniform location 0 alone.
constexpr const char* head = R"(#version 450 core
layout(local_size_x = 8, local_size_y = 8) in;
layout(binding = 7) uniform sampler2D source;
layout(location = 0) uniform ivec2 size;
)";

// A texel of the level below `finer` at `uv`, halved from `source`'s level `finer`: its texel
// there and the four diagonal neighbours.
constexpr const char* halved = R"(
vec3 halved(vec2 uv, float finer) {
    vec2 t = 1.0 / vec2(textureSize(source, int(finer)));
    vec3 c = textureLod(source, uv, finer).rgb;
    vec3 corners = textureLod(source, uv + vec2(-t.x, -t.y), finer).rgb + textureLod(source, uv + vec2(t.x, -t.y), finer).rgb +
                   textureLod(source, uv + vec2(-t.x, t.y), finer).rgb + textureLod(source, uv + vec2(t.x, t.y), finer).rgb;
    return 0.5 * c + 0.125 * corners;
}
)";

// Defined with the small levels' program below.
std::string small_levels_part(std::uint32_t group, int images, int locations);

// The twin of `Plane::tent`, with the texture unit doing the bilinear work. It matches only if the
// sampler on `source` filters linearly and clamps to the edge.
constexpr const char* tent = R"(
vec3 tent(vec2 uv, vec2 step, float level) {
    vec3 sum = vec3(0.0);
    const float k[3] = float[3](0.25, 0.5, 0.25);
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            sum += k[i + 1] * k[j + 1] * textureLod(source, uv + vec2(i, j) * step, level).rgb;
    return sum;
}
)";

}  // namespace

// The picture is bound twice: `source` gives its size and `picture_image` its exact texels,
// unfiltered. The footprint arithmetic is that of `apply`. A program built without `threshold` has
// no uniform at location 1.
std::string first_level_source(bool threshold) {
    // The define follows `head` because nothing but comments and white space may stand before
    // `#version`.
    return std::string(head) + (threshold ? "#define THRESHOLD 1\n" : "") + R"(layout(r11f_g11f_b10f, binding = 0) uniform writeonly image2D level_image;
layout(rgba16f, binding = 1) readonly uniform image2D picture_image;
#ifdef THRESHOLD
layout(location = 1) uniform vec2 threshold;  // threshold, softness

float kept(float l) {
    float t = threshold.x;
    if (t <= 0.0) return 1.0;
    float knee = t * clamp(threshold.y, 0.0, 1.0);
    float soft = clamp(l - t + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 1e-5);
    return clamp(max(soft, l - t) / max(l, 1e-5), 0.0, 1.0);
}
#endif

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, size))) return;
    ivec2 picture = textureSize(source, 0);
    vec2 s = vec2(picture) / vec2(size);
    ivec2 from = ivec2(ceil(vec2(p) * s - 0.5));
    ivec2 to = max(ivec2(ceil(vec2(p + 1) * s - 0.5)) - 1, from);
    vec3 sum = vec3(0.0);
    float count = 0.0;
    for (int j = from.y; j <= to.y; ++j)
        for (int i = from.x; i <= to.x; ++i) {
            vec3 c = imageLoad(picture_image, clamp(ivec2(i, j), ivec2(0), picture - 1)).rgb;
#ifdef THRESHOLD
            sum += c * kept(dot(c, vec3(0.2126, 0.7152, 0.0722)));
#else
            // Without a threshold every texel keeps all its light (kept() is 1): the software
            // rasteriser would still work it out for every texel of the footprint.
            sum += c;
#endif
            count += 1.0;
        }
    imageStore(level_image, p, vec4(sum / count, 1.0));
}
)";
}

// Makes one level from level `finer` of `source`, with `size` the size of the level written. That
// finer level must be complete and visible to texture reads before the dispatch.
std::string halving_source() {
    return std::string(head) + R"(layout(r11f_g11f_b10f, binding = 0) uniform writeonly image2D level_image;
layout(location = 1) uniform float finer;
)" + halved + R"(
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, size))) return;
    imageStore(level_image, p, vec4(halved((vec2(p) + 0.5) / vec2(size), finer), 1.0));
}
)";
}

// A group's window of a level's texels, read as a texel (`at`) and as a bilinear lookup clamped
// to the edge, as a filtered lookup of that level's texture gives it (`filtered`); `size` names
// the level's size in the program.
std::string window_lookups(std::string_view size) {
    // The text needs `WINDOW` and the array `window` declared ahead of it. `at` clamps to the
    // level first and subtracts the origin after: with origin -1, texel -1 becomes texel 0 and is
    // read from window column 1. In the other order, an edge lookup would read the wrong texel.
    const std::string n(size);
    return "vec3 at(ivec2 q, ivec2 origin) {\n"
           "    ivec2 w = clamp(q, ivec2(0), " + n + " - 1) - origin;\n"
           "    return window[w.y * WINDOW + w.x];\n"
           "}\n"
           "vec3 filtered(vec2 uv, ivec2 origin) {\n"
           "    vec2 x = uv * vec2(" + n + ") - 0.5;\n"
           "    vec2 base = floor(x);\n"
           "    vec2 f = x - base;\n"
           "    ivec2 i = ivec2(base);\n"
           "    return mix(mix(at(i, origin), at(i + ivec2(1, 0), origin), f.x),\n"
           "               mix(at(i + ivec2(0, 1), origin), at(i + ivec2(1, 1), origin), f.x), f.y);\n"
           "}\n";
}

// Makes two levels in one dispatch. Each group computes the first-level texels it needs into
// shared memory, then filters its 8 × 8 second-level texels from there. With `small_levels`, the
// last group to finish also makes the remaining levels. A dispatch must cover the second level,
// whose size is `size`.
std::string halving_pair_source(bool small_levels) {
    // 18 texels a side: under exact halving, second-level texel p reads first-level texels 2p - 1
    // to 2p + 2, so a group's 0 to 7 read -1 to 16. The main function's origin of 16 times the
    // group less 1 starts there.
    std::string out = std::string(head) + "const int WINDOW = " + std::to_string(2 * 8 + 2) + ";\n" +
                      R"(layout(r11f_g11f_b10f, binding = 0) coherent uniform image2D first_image;
layout(r11f_g11f_b10f, binding = 1) writeonly uniform image2D second_image;
)" + (small_levels ? "layout(r11f_g11f_b10f, binding = 2) coherent uniform image2D second_copy;\n"
                   : "layout(r11f_g11f_b10f, binding = 2) writeonly uniform image2D second_copy;\n") +
                      R"(layout(location = 1) uniform float finer;
layout(location = 2) uniform ivec2 first_size;

// The first level's texels the group's second-level texels read, as stored: 2 × 8 of its own and
// one beyond on each side (clamped to the edge, as a filtered lookup clamps).
shared vec3 window[WINDOW * WINDOW];

)" + halved + window_lookups("first_size");
    // `second_copy` is readable in this variant because the last group needs texels that other
    // groups stored. The `above_` functions must stand before the shared part, which calls them,
    // and 64 is the 8 × 8 invocations that `head` sets.
    if (small_levels)
        out += R"(
// The groups that have made their texels of the second level, from 0 at each dispatch.
layout(std430, binding = 5) buffer Made { uint made_groups; };
shared bool last_group;

// The second level as every group stored it, looked up as a filtered lookup of its texture gives
// it (bilinear, clamped to the edge).
vec3 above_at(ivec2 q) { return imageLoad(second_copy, clamp(q, ivec2(0), size - 1)).rgb; }
vec3 above_filtered(vec2 uv) {
    vec2 x = uv * vec2(size) - 0.5;
    vec2 base = floor(x);
    vec2 f = x - base;
    ivec2 i = ivec2(base);
    return mix(mix(above_at(i), above_at(i + ivec2(1, 0)), f.x), mix(above_at(i + ivec2(0, 1)), above_at(i + ivec2(1, 1)), f.x), f.y);
}
vec2 above_texel() { return 1.0 / vec2(size); }
)" + small_levels_part(64, small_levels_images, small_levels_locations);
    // The 324 window texels are dealt out 64 apart, so the first four invocations make six and the
    // others five. Each is stored and read back so that the window holds the value as the image
    // format rounds it, just as a separate pass would sample it. The barrier is needed since an
    // invocation reads texels its neighbours made.
    out += R"(
void main() {
    // The first level's texels of the window, each as the halving makes it from the level above;
    // a texel of the window's margin is also made (the same bits) by the group beside it.
    ivec2 origin = ivec2(gl_WorkGroupID.xy) * 16 - 1;
    for (int k = int(gl_LocalInvocationIndex); k < WINDOW * WINDOW; k += 64) {
        ivec2 p = clamp(origin + ivec2(k % WINDOW, k / WINDOW), ivec2(0), first_size - 1);
        imageStore(first_image, p, vec4(halved((vec2(p) + 0.5) / vec2(first_size), finer), 1.0));
        window[k] = imageLoad(first_image, p).rgb;
    }
    memoryBarrierShared();
    barrier();
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
)";
    // The same five lookups as in `halved`, taken from the window instead of the texture, with `t`
    // one first-level texel.
    const char* second = R"(    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    vec2 t = 1.0 / vec2(first_size);
    vec3 c = filtered(uv, origin);
    vec3 corners = filtered(uv + vec2(-t.x, -t.y), origin) + filtered(uv + vec2(t.x, -t.y), origin) +
                   filtered(uv + vec2(-t.x, t.y), origin) + filtered(uv + vec2(t.x, t.y), origin);
    vec4 second = vec4(0.5 * c + 0.125 * corners, 1.0);
    imageStore(second_image, p, second);
    // The way up reads the second level as it is here after its own way up has written it.
    imageStore(second_copy, p, second);
)";
    // An early return is possible here since no barrier follows.
    if (!small_levels) return out + "    if (any(greaterThanEqual(p, size))) return;\n" + second + "}\n";
    // Here the store is wrapped in a condition instead: invocations outside the level must still
    // reach the barriers below. One invocation a group does the counting; `atomicAdd` returns the
    // count before it, so of 3 × 2 groups the last one sees 5. `last_group` is shared, so the
    // whole group leaves or stays together.
    return out + "    if (all(lessThan(p, size))) {\n" + second + R"(    }
    // The group that makes its texels last makes the small levels below the second level, once
    // every group's texels are stored: no dispatch of their own, which would wait for the
    // rasteriser's threads, is needed for them.
    memoryBarrierImage();
    barrier();
    if (gl_LocalInvocationIndex == 0u) last_group = atomicAdd(made_groups, 1u) == gl_NumWorkGroups.x * gl_NumWorkGroups.y - 1u;
    barrier();
    if (!last_group) return;
    memoryBarrierImage();
    make_small_levels();
}
)";
}

// Takes two levels of the way up in one dispatch: the coarser one over the group's window, then
// the finer one from that window. Neighbouring groups overlap and write the same coarser texels,
// so the input comes from `coarser_down`, a separate copy; reading `coarser_image` could apply the
// share twice.
std::string up_pair_source() {
    // Eight texels a side give each invocation one window texel to make. Under exact halving and a
    // spread of 1, finer texels 0 to 7 read coarser texels -2 to 5, which fills the window
    // exactly; a wider spread would reach past it.
    return std::string(head) + "const int WINDOW = 8;\n" + R"(layout(r11f_g11f_b10f, binding = 0) uniform image2D finer_image;
layout(r11f_g11f_b10f, binding = 1) coherent uniform image2D coarser_image;
layout(r11f_g11f_b10f, binding = 2) readonly uniform image2D coarser_down;
layout(location = 1) uniform float coarsest;  // the level below the coarser one, in `source`; below 0 for none
layout(location = 2) uniform vec2 shares;     // the finer level's, the coarser's
layout(location = 3) uniform vec2 spread;     // the tent's step in coarser texels: 1 × 1 here
layout(location = 4) uniform ivec2 coarser_size;
layout(location = 5) uniform int taps;        // 9

// The coarser level's texels the group's finer texels' tents read, as stored after its own way
// up: 8 × 4 of its own and two beyond before them and two after (clamped to the edge).
shared vec3 window[WINDOW * WINDOW];

)" + window_lookups("coarser_size") + R"(
)" + tent + R"(
void main() {
    // The coarser level's way up over the window, as its own pass makes it: its share of its
    // light (as the halving left it) and the tent of the level below it.
    ivec2 origin = ivec2(gl_WorkGroupID.xy) * 4 - 2;
    {
        ivec2 q = clamp(origin + ivec2(gl_LocalInvocationID.xy), ivec2(0), coarser_size - 1);
        vec3 c = shares.y * imageLoad(coarser_down, q).rgb;
        if (coarsest >= 0.0) {
            vec2 step = spread / vec2(textureSize(source, int(coarsest)));
            c += tent((vec2(q) + 0.5) / vec2(coarser_size), step, coarsest);
        }
        imageStore(coarser_image, q, vec4(c, 1.0));
        window[gl_LocalInvocationIndex] = imageLoad(coarser_image, q).rgb;
    }
    memoryBarrierShared();
    barrier();
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, size))) return;
    vec3 c = shares.x * imageLoad(finer_image, p).rgb;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    vec2 step = spread / vec2(coarser_size);
    vec3 sum = vec3(0.0);
    const float k[3] = float[3](0.25, 0.5, 0.25);
    // The tent's nine taps in the way up's order, in a loop the compiler keeps (unrolled, the
    // program takes the software rasteriser far longer to build).
    for (int t = 0; t < taps; ++t) {
        int i = t % 3 - 1, j = t / 3 - 1;
        sum += k[i + 1] * k[j + 1] * filtered(uv + vec2(i, j) * step, origin);
    }
    c += sum;
    imageStore(finer_image, p, vec4(c, 1.0));
}
)";
}

// One level's way up, for dispatching from the coarsest level to the finest, with a barrier
// between so that `source` shows the coarser result. A negative `coarser` marks the coarsest
// level, which just takes its share. Updating in place works because each invocation touches its
// own texel alone, but running it twice would apply the share twice.
std::string up_source() {
    return std::string(head) + R"(layout(r11f_g11f_b10f, binding = 0) uniform image2D level_image;
layout(location = 1) uniform float coarser;
layout(location = 2) uniform float share;
layout(location = 3) uniform vec2 spread;
)" + tent + R"(
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, size))) return;
    vec3 c = share * imageLoad(level_image, p).rgb;
    if (coarser >= 0.0) {
        vec2 step = spread / vec2(textureSize(source, int(coarser)));
        c += tent((vec2(p) + 0.5) / vec2(size), step, coarser);
    }
    imageStore(level_image, p, vec4(c, 1.0));
}
)";
}

namespace {

// The small levels' part of a program, which the small levels' own program and the halving pair
// whose last group makes them share: their images from image unit `images` (r11f_g11f_b10f, read
// and written), their count at uniform location `locations`, the tent's step at 2 past it (vec2),
// their sizes from 3 past it (ivec2 each) and their shares after those (float each), and
// `make_small_levels()`, which `group` invocations call together. The level above the first small
// one is `above_filtered(uv)` and `above_texel()` (its texel's size in texture coordinates), which
// the program defines before this part.
std::string small_levels_part(std::uint32_t group, int images, int locations) {
    // The stride with which invocations divide a level: with 64 of them, a level of 128 texels
    // gives each two. A barrier after each level, down and up, makes it complete before the next
    // one reads it. `offsets` is not shared, so each invocation fills in its own.
    const std::string n = std::to_string(max_small_levels), step = std::to_string(group);
    // Location `locations` + 1 is left free, and an array takes one location an element, so
    // `shares` starts after all of `sizes`. The store for texels counts on a first small level of
    // at most `max_small_texels` and on quarters after it, whose sum 1/4 + 1/16 + ... stays below
    // a third; one more a level allows for rounding.
    return "layout(r11f_g11f_b10f, binding = " + std::to_string(images) + ") coherent uniform image2D level_images[" + n +
           "];\nlayout(location = " + std::to_string(locations) +
           ") uniform int count;        // the small levels, the last of them the coarsest\nlayout(location = " +
           std::to_string(locations + 2) + ") uniform vec2 spread;      // the tent's step in coarser texels\nlayout(location = " +
           std::to_string(locations + 3) + ") uniform ivec2 sizes[" + n + "];\nlayout(location = " +
           std::to_string(locations + 3 + static_cast<int>(max_small_levels)) + ") uniform float shares[" + n + R"(];

// Each small level's texels as stored (read back from its image), rows of its width one after
// the other, the levels one after the other.
shared vec3 texels[)" + std::to_string(max_small_texels + max_small_texels / 3 + max_small_levels) + R"(];
int offsets[)" + n + R"(];

vec3 at(int level, ivec2 q) {
    ivec2 size = sizes[level];
    q = clamp(q, ivec2(0), size - 1);
    return texels[offsets[level] + q.y * size.x + q.x];
}
// A bilinear lookup clamped to the edge, as a filtered lookup of the level's texture gives it.
vec3 filtered(int level, vec2 uv) {
    vec2 x = uv * vec2(sizes[level]) - 0.5;
    vec2 base = floor(x);
    vec2 f = x - base;
    ivec2 i = ivec2(base);
    return mix(mix(at(level, i), at(level, i + ivec2(1, 0)), f.x), mix(at(level, i + ivec2(0, 1)), at(level, i + ivec2(1, 1)), f.x),
               f.y);
}
// The stored value of `c` at texel `p` of the level, kept for the levels after it.
void store(int level, ivec2 p, vec3 c) {
    imageStore(level_images[level], p, vec4(c, 1.0));
    texels[offsets[level] + p.y * sizes[level].x + p.x] = imageLoad(level_images[level], p).rgb;
}

void make_small_levels() {
    int total = 0;
    for (int l = 0; l < count; ++l) {
        offsets[l] = total;
        total += sizes[l].x * sizes[l].y;
    }
    uint me = gl_LocalInvocationIndex;
    // Down: the first small level from the level above it, each next one from the last.
    for (int l = 0; l < count; ++l) {
        ivec2 size = sizes[l];
        for (int k = int(me); k < size.x * size.y; k += )" + step + R"() {
            ivec2 p = ivec2(k % size.x, k / size.x);
            vec2 uv = (vec2(p) + 0.5) / vec2(size);
            vec3 c, corners;
            if (l == 0) {
                vec2 t = above_texel();
                c = above_filtered(uv);
                corners = above_filtered(uv + vec2(-t.x, -t.y)) + above_filtered(uv + vec2(t.x, -t.y)) +
                          above_filtered(uv + vec2(-t.x, t.y)) + above_filtered(uv + vec2(t.x, t.y));
            } else {
                vec2 t = 1.0 / vec2(sizes[l - 1]);
                c = filtered(l - 1, uv);
                corners = filtered(l - 1, uv + vec2(-t.x, -t.y)) + filtered(l - 1, uv + vec2(t.x, -t.y)) +
                          filtered(l - 1, uv + vec2(-t.x, t.y)) + filtered(l - 1, uv + vec2(t.x, t.y));
            }
            store(l, p, 0.5 * c + 0.125 * corners);
        }
        memoryBarrierShared();
        barrier();
    }
    // Up, from the coarsest level: each its share of its own light plus the tent of the one below.
    const float k3[3] = float[3](0.25, 0.5, 0.25);
    for (int l = count - 1; l >= 0; --l) {
        ivec2 size = sizes[l];
        for (int k = int(me); k < size.x * size.y; k += )" + step + R"() {
            ivec2 p = ivec2(k % size.x, k / size.x);
            vec3 c = shares[l] * texels[offsets[l] + k];
            if (l + 1 < count) {
                vec2 uv = (vec2(p) + 0.5) / vec2(size);
                vec2 step = spread / vec2(sizes[l + 1]);
                vec3 sum = vec3(0.0);
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) sum += k3[i + 1] * k3[j + 1] * filtered(l + 1, uv + vec2(i, j) * step);
                c += sum;
            }
            store(l, p, c);
        }
        memoryBarrierShared();
        barrier();
    }
}
)";
}

}  // namespace

// A single group does all the work, as the shared part divides texels by the invocation's index
// within its group; more groups would repeat it. Here the level above is sampled from `source`.
std::string small_levels_source() {
    // `head` is not used, as the group is a line of `small_group` invocations and there is no
    // `size`. With the part's locations starting at 0, `finer` takes the free location 1.
    return std::string(R"(#version 450 core
layout(local_size_x = )") + std::to_string(small_group) + R"() in;
layout(binding = 7) uniform sampler2D source;
layout(location = 1) uniform float finer;      // the level above the first small one, in `source`
vec3 above_filtered(vec2 uv) { return textureLod(source, uv, finer).rgb; }
vec2 above_texel() { return 1.0 / vec2(textureSize(source, int(finer))); }
)" + small_levels_part(small_group, 0, 0) + R"(
void main() { make_small_levels(); }
)";
}

// The last step of `apply`: `size` is the picture's, and level 0 of `source` must already hold the
// way up's final result. Alpha is loaded and stored unchanged.
std::string spread_source() {
    return std::string(head) + R"(layout(rgba16f, binding = 1) uniform image2D picture;
layout(location = 2) uniform float keep;
layout(location = 3) uniform vec2 spread;
)" + tent + R"(
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, size))) return;
    vec4 c = imageLoad(picture, p);
    vec2 step = spread / vec2(textureSize(source, 0));
    c.rgb = keep * c.rgb + tent((vec2(p) + 0.5) / vec2(size), step, 0.0);
    imageStore(picture, p, c);
}
)";
}

// Prepares the tent once at the first level's resolution so that the spread needs one lookup a
// picture texel instead of nine. Both filters are linear and the taps lie whole texels apart, so
// their order can be swapped; that holds for a tent step of one texel, not for other scales.
// `tented` must be two texels wider and higher than the level.
std::string tent_source() {
    // The window starts two texels before the run: output texel 0 is the tent round level texel
    // -1, which reads -2 to 0. A run of 4 loads 18 texels where separate tents would load 36. Each
    // group covers 8 × SPAN by 8 output texels.
    return std::string(head) + "const int SPAN = " + std::to_string(tent_span) + ";\n" +
           R"(layout(rgba16f, binding = 0) uniform writeonly image2D tented;
layout(r11f_g11f_b10f, binding = 1) readonly uniform image2D first_level;

// Texel p of the tented level holds the tent of the first level round its texel p - 1, over one
// texel more on each side than the level has: a bilinear lookup of it anywhere over the picture is
// the tent of bilinear lookups one texel apart that the spread takes, in one lookup. One
// invocation a run of SPAN texels along a row, whose windows overlap: each texel of the
// 3 × (SPAN + 2) window is read once.
void main() {
    ivec2 first = ivec2(gl_GlobalInvocationID.x * SPAN, gl_GlobalInvocationID.y);
    ivec2 level = textureSize(source, 0);
    if (any(greaterThanEqual(first, level + 2))) return;
    const float k[3] = float[3](0.25, 0.5, 0.25);
    vec3 window[3][SPAN + 2];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < SPAN + 2; ++i)
            window[j][i] = imageLoad(first_level, clamp(first - 2 + ivec2(i, j), ivec2(0), level - 1)).rgb;
    for (int s = 0; s < SPAN; ++s) {
        if (first.x + s >= level.x + 2) break;
        vec3 sum = vec3(0.0);
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) sum += k[i + 1] * k[j + 1] * window[j + 1][s + i + 1];
        imageStore(tented, first + ivec2(s, 0), vec4(sum, 1.0));
    }
}
)";
}

std::string tented_lookup_source() {
    // Adding 1 skips the margin texel. For a level 4 wide, uv 0 maps to 1/6, midway between the
    // centres of texels 0 and 1, and uv 1 to 5/6, so no lookup from 0 to 1 needs the sampler's
    // clamping. The text has no version line or bindings, so another program can include it.
    return R"(
// The bloom's light at uv (0 to 1 across the picture) from the tented first level of `level`
// texels (one more on each side in the texture).
vec3 tented_bloom(sampler2D tented, vec2 uv, vec2 level) {
    return textureLod(tented, (uv * level + 1.0) / (level + 2.0), 0.0).rgb;
}
)";
}

// Does the work of `spread_source` with the single lookup, so `source` must be the texture that
// `tent_source` filled, sampled linearly. `level` is the first level's size without the margin;
// passing the texture's own size would shift and stretch the glow.
std::string tented_spread_source() {
    return std::string(head) + R"(layout(rgba16f, binding = 1) uniform image2D picture;
layout(location = 2) uniform float keep;
layout(location = 3) uniform vec2 level;
)" + tented_lookup_source() + R"(
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, size))) return;
    vec4 c = imageLoad(picture, p);
    c.rgb = keep * c.rgb + tented_bloom(source, (vec2(p) + 0.5) / vec2(size), level);
    imageStore(picture, p, c);
}
)";
}

}  // namespace korvel_render::engine::bloom
