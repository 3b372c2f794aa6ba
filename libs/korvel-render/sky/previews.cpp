// Draws the ten built-in sky pictures and writes them as baseline JPEG files into the folder
// named on the command line, preview-0.jpg to preview-9.jpg. Each is 512 × 3072 pixels with
// three components: six 512 × 512 cube faces stacked top to bottom in the order +x, −x, +y, −y,
// +z, −z, with the usual cube-map orientation. The pictures are drawn from fixed settings and
// noise seeds, so the build embeds the same bytes each time.
//
//   0 Kloofendal 48d Partly Cloudy   5 Citrus Orchard Road
//   1 Kloppenheim 06                 6 Sunflowers
//   2 Belfast Sunset                 7 Industrial Sunset
//   3 Autumn Field                   8 Mud Road
//   4 Overcast Soil                  9 Evening Road 01
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Vec = std::array<float, 3>;

// Texels per side of a cube face. The sampling, the buffer size and the JPEG dimensions all derive
// from it, so a picture is face wide and 6 × face high.
constexpr int face = 512;

float dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec mix(const Vec& a, const Vec& b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t}; }
Vec scale(const Vec& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
// Eased step from 0 at e0 to 1 at e1. The edges must differ, because their difference is the
// divisor. smooth(0, 0.35, 0.175) has t = 0.5 and returns 0.5.
float smooth(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The direction of texel (i, j) of face f.
Vec direction(int f, int i, int j) {
    // Samples at texel centres: i = 0 gives about −0.998 and i = 511 about 0.998, so neighbouring
    // faces never sample the same edge direction twice.
    const float s = (2.0f * i + 1) / face - 1, t = (2.0f * j + 1) / face - 1;
    Vec d{};
    // One axis is fixed at ±1 per face, so the vector is never zero and the division by its length
    // below is sound. On the four side faces y is −t, which puts the upward directions in the
    // first rows.
    switch (f) {
        case 0: d = {1, -t, -s}; break;
        case 1: d = {-1, -t, s}; break;
        case 2: d = {s, 1, t}; break;
        case 3: d = {s, -1, -t}; break;
        case 4: d = {s, -t, 1}; break;
        default: d = {-s, -t, -1}; break;
    }
    const float length = std::sqrt(dot(d, d));
    return scale(d, 1 / length);
}

std::uint32_t hash(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t seed) {
    // The casts to unsigned make negative lattice coordinates and the overflowing products wrap in
    // a defined way.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(z) * 2147483647u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
float unit(std::uint32_t h) { return static_cast<float>(h & 0xFFFFFF) / 16777215.0f; }

// Value noise in space, so a picture drawn over directions has no seams between faces.
float noise(const Vec& p, std::uint32_t seed) {
    // Floor, not truncation, because directions have negative components: −0.3 lies in cell −1
    // with fraction 0.7, which keeps the noise continuous across zero.
    const float fx = std::floor(p[0]), fy = std::floor(p[1]), fz = std::floor(p[2]);
    const auto x = static_cast<std::int32_t>(fx), y = static_cast<std::int32_t>(fy), z = static_cast<std::int32_t>(fz);
    auto fade = [](float t) { return t * t * (3 - 2 * t); };
    const float u = fade(p[0] - fx), v = fade(p[1] - fy), w = fade(p[2] - fz);
    auto at = [&](int a, int b, int c) { return unit(hash(x + a, y + b, z + c, seed)); };
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    return lerp(lerp(lerp(at(0, 0, 0), at(1, 0, 0), u), lerp(at(0, 1, 0), at(1, 1, 0), u), v),
                lerp(lerp(at(0, 0, 1), at(1, 0, 1), u), lerp(at(0, 1, 1), at(1, 1, 1), u), v), w);
}
// Sums octaves of noise, each at half the amplitude, and divides by the total weight (1.9375 for
// five octaves), so the result stays in 0..1. It needs at least one octave, or the weight is zero.
// The factor 2.03 instead of 2 keeps the octaves' lattices from lining up regularly.
float fbm(const Vec& p, int octaves, std::uint32_t seed) {
    float sum = 0, weight = 0, amplitude = 1, frequency = 1;
    for (int o = 0; o < octaves; ++o, amplitude *= 0.5f, frequency *= 2.03f) {
        sum += amplitude * noise(scale(p, frequency), seed + static_cast<std::uint32_t>(o) * 101u);
        weight += amplitude;
    }
    return sum / weight;
}

struct Look {
    const char* name;
    float sun_azimuth, sun_altitude;  // degrees; azimuth 0 along +x, 90 along −z
    Vec zenith, horizon, glow;        // linear colours
    float cover;                      // cloud cover 0..1
    Vec cloud;                        // lit cloud colour
    Vec ground, ground_far;           // near and distant ground
    float stripes;                    // rows in the ground (fields, orchards), 0 none
    std::uint32_t seed;
};

// The position in this array is the number in the file name, so reordering the entries changes
// which picture a file holds.
constexpr std::array<Look, 10> looks{{
    {"Kloofendal 48d Partly Cloudy", 120, 48, {0.10f, 0.25f, 0.62f}, {0.62f, 0.74f, 0.88f}, {1.0f, 0.95f, 0.85f}, 0.45f,
     {0.97f, 0.97f, 0.98f}, {0.24f, 0.22f, 0.12f}, {0.38f, 0.40f, 0.36f}, 0, 11},
    {"Kloppenheim 06", 200, 25, {0.22f, 0.36f, 0.62f}, {0.72f, 0.78f, 0.84f}, {1.0f, 0.92f, 0.80f}, 0.30f,
     {0.92f, 0.92f, 0.93f}, {0.20f, 0.30f, 0.12f}, {0.42f, 0.46f, 0.40f}, 40, 23},
    {"Belfast Sunset", 270, 4, {0.16f, 0.20f, 0.40f}, {0.95f, 0.55f, 0.28f}, {1.0f, 0.62f, 0.25f}, 0.50f,
     {0.90f, 0.52f, 0.36f}, {0.08f, 0.07f, 0.07f}, {0.22f, 0.16f, 0.14f}, 0, 37},
    {"Autumn Field", 60, 30, {0.18f, 0.34f, 0.66f}, {0.70f, 0.78f, 0.86f}, {1.0f, 0.93f, 0.80f}, 0.15f,
     {0.95f, 0.94f, 0.92f}, {0.42f, 0.30f, 0.14f}, {0.55f, 0.46f, 0.32f}, 28, 41},
    {"Overcast Soil", 150, 40, {0.52f, 0.54f, 0.57f}, {0.70f, 0.71f, 0.72f}, {0.80f, 0.80f, 0.80f}, 0.95f,
     {0.66f, 0.67f, 0.69f}, {0.26f, 0.19f, 0.13f}, {0.40f, 0.36f, 0.32f}, 0, 53},
    {"Citrus Orchard Road", 30, 55, {0.06f, 0.20f, 0.58f}, {0.58f, 0.72f, 0.90f}, {1.0f, 0.96f, 0.88f}, 0.10f,
     {0.98f, 0.98f, 0.98f}, {0.12f, 0.24f, 0.08f}, {0.36f, 0.42f, 0.34f}, 60, 67},
    {"Sunflowers", 320, 45, {0.10f, 0.26f, 0.62f}, {0.64f, 0.76f, 0.90f}, {1.0f, 0.95f, 0.84f}, 0.35f,
     {0.96f, 0.96f, 0.97f}, {0.50f, 0.42f, 0.08f}, {0.40f, 0.44f, 0.30f}, 90, 71},
    {"Industrial Sunset", 250, 2, {0.24f, 0.22f, 0.34f}, {0.92f, 0.50f, 0.30f}, {1.0f, 0.55f, 0.22f}, 0.25f,
     {0.80f, 0.46f, 0.36f}, {0.10f, 0.10f, 0.11f}, {0.28f, 0.24f, 0.24f}, 0, 83},
    {"Mud Road", 100, 20, {0.42f, 0.46f, 0.52f}, {0.68f, 0.70f, 0.72f}, {0.85f, 0.82f, 0.76f}, 0.70f,
     {0.74f, 0.74f, 0.75f}, {0.25f, 0.18f, 0.11f}, {0.36f, 0.33f, 0.28f}, 0, 97},
    {"Evening Road 01", 300, 8, {0.20f, 0.24f, 0.46f}, {0.86f, 0.64f, 0.58f}, {1.0f, 0.70f, 0.45f}, 0.25f,
     {0.88f, 0.66f, 0.60f}, {0.12f, 0.11f, 0.11f}, {0.32f, 0.28f, 0.30f}, 0, 101},
}};

// Colour seen along unit direction d, in linear light. Results may exceed 1 near the sun; encode
// clamps them.
Vec shade(const Look& look, const Vec& d) {
    constexpr float degrees = 3.14159265f / 180.0f;
    const float a = look.sun_azimuth * degrees, h = look.sun_altitude * degrees;
    const Vec sun{std::cos(a) * std::cos(h), std::sin(h), -std::sin(a) * std::cos(h)};
    // Clamped at zero because the even powers below would otherwise turn a negative cosine
    // positive and light the sky opposite the sun.
    const float toward = std::max(dot(d, sun), 0.0f);
    if (d[1] >= 0) {
        // The sky: horizon to zenith, the glow and disk of the sun, clouds on a dome.
        Vec sky = mix(look.horizon, look.zenith, std::pow(d[1], 0.45f));
        // A wide and a narrow lobe around the sun. At toward = 0.9 the wide one adds about 0.15 of
        // the glow and the narrow one under 0.001; at the centre they add 0.95 together.
        sky = add(sky, scale(look.glow, 0.35f * std::pow(toward, 8.0f) + 0.6f * std::pow(toward, 64.0f)));
        // A cosine of 0.9995 is a disk of about 1.8 degrees radius. It is set before the clouds
        // are mixed in, so they can cover it.
        if (toward > 0.9995f) sky = {1.0f, 0.98f, 0.92f};
        const float height = std::max(d[1], 0.02f);
        const Vec dome{d[0] / (height + 0.15f), 0, d[2] / (height + 0.15f)};
        // The dome has y = 0, so the constant 7.5 selects the slice of the noise the clouds are
        // cut from.
        const float n = fbm(add(scale(dome, 1.6f), {0, 7.5f, 0}), 5, look.seed);
        // More cover lowers the noise value at which clouds begin: 0.45 starts them at 0.55 and
        // makes them full at 0.83. The second factor fades them out towards the horizon.
        const float density = smooth(1.0f - look.cover, 1.0f - look.cover + 0.28f, n) * smooth(0.0f, 0.08f, d[1]);
        const float lit = 0.72f + 0.28f * std::pow(toward, 2.0f);
        const Vec cloud = scale(mix(look.cloud, scale(look.cloud, 0.62f), smooth(0.5f, 0.9f, n)), lit);
        return mix(sky, cloud, density);
    }
    // The ground: near colour under the camera, hazy towards the horizon, rows where the look
    // has them.
    const float depth = -d[1];
    // Projects the direction onto a flat ground, so detail shrinks with distance. The 0.02 keeps
    // the divisor above zero near the horizon.
    const Vec plane{d[0] / (depth + 0.02f), 0, d[2] / (depth + 0.02f)};
    float texture = fbm(scale(plane, 3.0f), 4, look.seed + 7u);
    // The weights 0.7 and 0.3 keep texture in 0..1. The wave depends on x alone, so rows run along
    // z, and a larger stripes value packs them closer.
    if (look.stripes > 0) texture = texture * 0.7f + 0.3f * (0.5f + 0.5f * std::sin(plane[0] * look.stripes));
    const Vec near = scale(look.ground, 0.75f + 0.5f * texture);
    // At depth 0 this yields the horizon colour, which the sky also starts from, so no hard edge
    // shows. At 0.03 the haze is half, and from 0.06 it is gone.
    return mix(look.horizon, mix(look.ground_far, near, smooth(0.0f, 0.35f, depth)), smooth(0.0f, 0.06f, depth));
}

// Applies the sRGB transfer curve, linear near black, and rounds to a byte: 0.5 becomes 188.
std::uint8_t encode(float linear) {
    const float c = std::clamp(linear, 0.0f, 1.0f);
    const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
    return static_cast<std::uint8_t>(std::lround(s * 255));
}

// Expects rgb to hold width × height × 3 bytes, rows packed from the top without padding.
bool write_jpeg(const std::string& path, const std::vector<std::uint8_t>& rgb, int width, int height) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    // The error handler must be set before jpeg_create_compress, which already reports through it.
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Needs the input colour space set above, and must precede the quality call, whose tables it
    // would otherwise reset.
    jpeg_set_defaults(&c);  // baseline, Huffman coded, 4:2:0
    jpeg_set_quality(&c, 82, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // The library advances next_scanline as it accepts rows, so it serves as both loop counter
        // and row offset. The const_cast is needed because JSAMPROW is not const; the rows are
        // only read.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(c.next_scanline) * width * 3);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Writes out the data still buffered, so it has to come before the file is closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    for (std::size_t k = 0; k < looks.size(); ++k) {
        std::vector<std::uint8_t> rgb(std::size_t{face} * face * 6 * 3);
        for (int f = 0; f < 6; ++f)
            for (int j = 0; j < face; ++j)
                for (int i = 0; i < face; ++i) {
                    const Vec c = shade(looks[k], direction(f, i, j));
                    // Faces follow one another whole, which stacks them vertically in the image:
                    // face 1, row 0, column 0 starts at byte 786,432.
                    auto* px = &rgb[((static_cast<std::size_t>(f) * face + j) * face + i) * 3];
                    for (int ch = 0; ch < 3; ++ch) px[ch] = encode(c[static_cast<std::size_t>(ch)]);
                }
        const std::string path = folder + "/preview-" + std::to_string(k) + ".jpg";
        // The first failure ends the run with status 1; pictures already written stay in the
        // folder.
        if (!write_jpeg(path, rgb, face, face * 6)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
