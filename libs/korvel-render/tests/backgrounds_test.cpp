// The background behind the model: the procedural cube's colours, the cube's face directions, the
// model environment's mapping, decoding and mean luminance, the mend of a picture that does not
// hold its size, and the background step's leases, previews and environment record.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>

#include "korvel_app/model/scene.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/kept_file.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"
#include "korvel_testkit/testkit.hpp"

namespace backgrounds_test {
namespace {

namespace engine = korvel_render::engine;
namespace environment = korvel_render::model::environment;
namespace bridge = korvel_render::model::bridge;
namespace fixed_memory = korvel_render::model::target::fixed_memory;
using korvel_content::reservation::ResourceLedger;

float half_to_float(std::uint16_t h) {
    const int e = h >> 10 & 0x1F, m = h & 0x3FF;
    const float v = e == 0 ? std::ldexp(static_cast<float>(m), -24) : std::ldexp(1.0f + m / 1024.0f, e - 15);
    return h & 0x8000 ? -v : v;
}

// The red channel of texel (i, j) of face f of a converted cube.
float red_at(const environment::EnvironmentCube& cube, std::uint32_t f, std::uint32_t i, std::uint32_t j) {
    std::uint16_t h = 0;
    std::memcpy(&h, cube.rgba16f.data() + ((std::size_t{f} * cube.face + j) * cube.face + i) * 8, 2);
    return half_to_float(h);
}

// RGBE with exponent 136: a mantissa byte m decodes to m + 0.5.
std::uint32_t word(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r | g << 8 | b << 16 | 136u << 24; }

TEST(ProceduralCube, GradientAndSky) {
    const std::array<float, 3> sun{0, -1, 0};
    EXPECT_FLOAT_EQ(environment::procedural_colour({0, 1, 0}, sun, 0, true)[0], 0.95f);
    EXPECT_FLOAT_EQ(environment::procedural_colour({0, -1, 0}, sun, 0, true)[0], 0.15f);
    EXPECT_FLOAT_EQ(environment::procedural_colour({1, 0, 0}, sun, 0, true)[0], 0.55f);
    EXPECT_EQ(environment::procedural_colour({0, -0.5f, 0.86f}, sun, 0, false), (std::array<float, 3>{0.38f, 0.39f, 0.40f}));
    // The sun below the horizon: no glow even where the direction meets it.
    const auto cube_night = environment::procedural_cube(0, -10, false, 8);
    const auto at_zenith = environment::procedural_colour({0, 1, 0}, {0, 1, 0}, 0, false);
    EXPECT_NEAR(at_zenith[0], 0.20f, 1e-6);
    EXPECT_NEAR(at_zenith[2], 0.72f, 1e-6);
    // A sun at the zenith glows there.
    EXPECT_NEAR(environment::procedural_colour({0, 1, 0}, {0, 1, 0}, 1, false)[0], 1.20f, 1e-6);
    // Bytes: truncated, alpha 255, 64 × 64 × 6 texels.
    const auto cube = environment::procedural_cube(240, 35, true);
    ASSERT_EQ(cube.size(), 64u * 64 * 6 * 4);
    EXPECT_EQ(cube[3], 255);
    // The +y face's texels look up: grey near 0.95.
    const std::size_t up = (2 * 64 * 64 + 32 * 64 + 32) * 4;
    EXPECT_EQ(cube[up], static_cast<std::uint8_t>(std::clamp(0.4f * environment::face_direction(2, 32, 32, 64)[1] + 0.55f, 0.05f, 0.95f) * 255));
    EXPECT_EQ(cube_night.size(), 8u * 8 * 6 * 4);
}

TEST(ProceduralCube, FaceDirections) {
    // The centre of each face (its four middle texels average to the axis).
    const std::array<std::array<float, 3>, 6> axes{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    for (std::uint32_t f = 0; f < 6; ++f) {
        std::array<float, 3> sum{};
        for (std::uint32_t i : {1u, 2u})
            for (std::uint32_t j : {1u, 2u}) {
                const auto d = environment::face_direction(f, i, j, 4);
                for (int k = 0; k < 3; ++k) sum[k] += d[k];
            }
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[k] / 4 / std::abs(sum[f / 2] / 4), axes[f][k], 1e-5) << f;
    }
    // +x face, first texel: s = t = −7/8 → (1, 7/8, 7/8) normalised.
    const auto d = environment::face_direction(0, 0, 0, 8);
    EXPECT_NEAR(d[1] / d[0], 0.875f, 1e-6);
    EXPECT_NEAR(d[2] / d[0], 0.875f, 1e-6);
}

// A picture of 8 × 4 whose column c holds red 10 c.
environment::EnvironmentPicture columns(float rotation) {
    environment::EnvironmentPicture p;
    p.width = 8;
    p.height = 4;
    p.rotation = rotation;
    for (std::uint32_t row = 0; row < 4; ++row)
        for (std::uint32_t c = 0; c < 8; ++c) p.rgbe.push_back(word(static_cast<std::uint8_t>(10 * c), 0, 0));
    return p;
}

TEST(ModelEnvironment, ColumnMapping) {
    // Column fraction 0.5 (x 3.5: between columns 3 and 4) lies along +x, 0.25 along −z, 0.75 along +z.
    const auto cube = environment::convert_environment(columns(0), 16);
    ASSERT_TRUE(cube) << cube.error();
    // Face centres: +x is face 0, +z face 4, −z face 5; texels 7/8 straddle the centre.
    auto centre = [&](std::uint32_t f) {
        return (red_at(*cube, f, 7, 7) + red_at(*cube, f, 8, 7) + red_at(*cube, f, 7, 8) + red_at(*cube, f, 8, 8)) / 4;
    };
    EXPECT_NEAR(centre(0), 35.5f, 0.5f);  // between 30.5 and 40.5
    EXPECT_NEAR(centre(5), 15.5f, 0.5f);  // fraction 0.25: x 1.5
    EXPECT_NEAR(centre(4), 55.5f, 0.5f);  // fraction 0.75: x 5.5
    // Rotated by 90°, subtracted from the longitude: what lay along +z now lies along +x.
    const auto rotated = environment::convert_environment(columns(90), 16);
    ASSERT_TRUE(rotated);
    const float r0 = (red_at(*rotated, 0, 7, 7) + red_at(*rotated, 0, 8, 7) + red_at(*rotated, 0, 7, 8) + red_at(*rotated, 0, 8, 8)) / 4;
    EXPECT_NEAR(r0, 55.5f, 0.5f);
    // Alpha 1 everywhere.
    std::uint16_t alpha = 0;
    std::memcpy(&alpha, cube->rgba16f.data() + 6, 2);
    EXPECT_EQ(half_to_float(alpha), 1.0f);
}

TEST(ModelEnvironment, DecodingAndMeanLuminance) {
    EXPECT_EQ(environment::decode_rgbe(0x00FFFFFF), (std::array<float, 3>{0, 0, 0}));
    const auto c = environment::decode_rgbe(word(1, 2, 3));
    EXPECT_EQ(c, (std::array<float, 3>{1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(environment::decode_rgbe(127 | 128u << 24)[0], 127.5f / 256.0f);
    // Two rows: the luminance is weighted by sin((i + 0.5)π / 2), equal for both rows here.
    environment::EnvironmentPicture p;
    p.width = 1;
    p.height = 2;
    p.rgbe = {word(9, 9, 9), word(1, 1, 1)};  // 9.5 and 1.5 grey
    EXPECT_NEAR(environment::mean_luminance(p), (9.5f + 1.5f) / 2, 1e-5);
    // Three rows: the middle one weighs 1, the others sin(π/6) = 0.5.
    p.height = 3;
    p.rgbe = {word(0, 0, 0), word(9, 9, 9), word(0, 0, 0)};
    EXPECT_NEAR(environment::mean_luminance(p), (0.5f * 0.5f + 9.5f + 0.5f * 0.5f) / 2, 1e-5);
    EXPECT_EQ(environment::to_half(1.0f), 0x3C00);
    EXPECT_EQ(environment::to_half(65504.0f), 0x7BFF);
    EXPECT_EQ(environment::to_half(1e6f), 0x7C00);
}

TEST(ModelEnvironment, PictureThatDoesNotHoldItsSizeIsRefused) {
    environment::EnvironmentPicture p;
    p.width = 0;  // counts as 1
    p.height = 0;
    const auto empty = environment::convert_environment(p, 4);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "picture holds 0 pixels for 1 × 1");
    p.rgbe = {word(1, 1, 1)};
    EXPECT_TRUE(environment::convert_environment(p, 4));
    p.width = 4;
    p.height = 2;
    p.rgbe.assign(7, word(1, 1, 1));
    const auto short_picture = environment::convert_environment(p, 4);
    ASSERT_FALSE(short_picture);
    EXPECT_EQ(short_picture.error(), "picture holds 7 pixels for 4 × 2");
    EXPECT_EQ(environment::mean_luminance(p), 0.0f);
}

// The conversion texel by texel from its direction, as the cube was first made: the reference the
// conversion through the cube's kept angles must match bit for bit.
std::vector<std::uint8_t> converted_directly(const environment::EnvironmentPicture& picture, std::uint32_t face) {
    constexpr float pi = std::numbers::pi_v<float>;
    const std::uint32_t w = std::max(picture.width, 1u), h = std::max(picture.height, 1u);
    const float r = std::isfinite(picture.rotation) ? std::fmod(picture.rotation, 360.0f) * pi / 180.0f : 0.0f;
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    std::vector<std::uint8_t> out(std::size_t{face} * face * 6 * 8);
    std::size_t at = 0;
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t j = 0; j < face; ++j)
            for (std::uint32_t i = 0; i < face; ++i) {
                const auto d = environment::face_direction(f, i, j, face);
                const float u = (std::atan2(-d[2], d[0]) - r) / (-2.0f * pi) + 0.5f;
                const float x = W * (u - std::floor(u)) - 0.5f;
                const float y = std::clamp(std::acos(std::clamp(d[1], -1.0f, 1.0f)) / pi * H - 0.5f, 0.0f, H - 1.0f);
                const float fx = std::floor(x), fy = std::floor(y);
                const float tx = x - fx, ty = y - fy;
                const auto wrap = [&](float c) {
                    const auto m = static_cast<std::int64_t>(c) % static_cast<std::int64_t>(w);
                    return static_cast<std::uint32_t>(m < 0 ? m + w : m);
                };
                const std::uint32_t c0 = wrap(fx), c1 = wrap(fx + 1);
                const std::uint32_t r0 = static_cast<std::uint32_t>(fy), r1 = std::min<std::uint32_t>(r0 + 1, h - 1);
                auto texel = [&](std::uint32_t col, std::uint32_t row) {
                    return environment::decode_rgbe(picture.words()[std::size_t{row} * w + col]);
                };
                const auto a = texel(c0, r0), b = texel(c1, r0), c = texel(c0, r1), e = texel(c1, r1);
                std::array<std::uint16_t, 4> texel_out{0, 0, 0, environment::to_half(1.0f)};
                for (std::size_t k = 0; k < 3; ++k) {
                    const float top = a[k] + (b[k] - a[k]) * tx, bottom = c[k] + (e[k] - c[k]) * tx;
                    texel_out[k] = environment::to_half(top + (bottom - top) * ty);
                }
                std::memcpy(out.data() + at, texel_out.data(), 8);
                at += 8;
            }
    return out;
}

// The mean luminance row after row, texel after texel, as it was first summed.
float mean_directly(const environment::EnvironmentPicture& picture) {
    const std::uint32_t w = std::max(picture.width, 1u), h = std::max(picture.height, 1u);
    double sum = 0, weight = 0;
    for (std::uint32_t i = 0; i < h; ++i) {
        double row = 0;
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto c = environment::decode_rgbe(picture.words()[std::size_t{i} * w + x]);
            row += 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        }
        const double wi = std::sin((i + 0.5) * std::numbers::pi / h);
        sum += wi * row;
        weight += wi * w;
    }
    return weight > 0 ? static_cast<float>(sum / weight) : 0.0f;
}

// Pictures of odd and even sides, one column or one row, turned by nothing, a little, more than a
// turn, backwards and by not a number; texels of every exponent, the brightest among them, so
// that half floats overflow, lose precision and go subnormal.
TEST(ModelEnvironment, ConversionThroughKeptAnglesAndMeanLuminanceMatchTheDirectOnesBitForBit) {
    struct Case {
        std::uint32_t width, height, face;
        float rotation;
    };
    const Case cases[] = {{64, 32, 16, 0}, {37, 19, 13, 30}, {1, 5, 7, 725.5f}, {9, 1, 8, -400},
                          {100, 50, 32, std::numeric_limits<float>::quiet_NaN()}, {256, 128, 24, 179.99f}};
    std::uint32_t state = 7;
    for (const auto& k : cases) {
        environment::EnvironmentPicture p;
        p.width = k.width;
        p.height = k.height;
        p.rotation = k.rotation;
        p.rgbe.resize(std::size_t{k.width} * k.height);
        for (auto& wd : p.rgbe) {
            state = state * 1664525u + 1013904223u;
            wd = (state >> 8 & 0x00FF'FFFF) | (state >> 24) << 24;  // any exponent, 0 (black) and 255 too
        }
        const auto direct = converted_directly(p, k.face);
        std::shared_ptr<const environment::CubeAngles> made;
        const auto own = environment::convert_environment(p, k.face, nullptr, &made);
        ASSERT_TRUE(own) << own.error();
        EXPECT_EQ(own->rgba16f, direct) << k.width << " × " << k.height << " into " << k.face;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(own->mean_luminance), std::bit_cast<std::uint32_t>(mean_directly(p)));
        const auto angles = environment::cube_angles(k.face);
        ASSERT_TRUE(angles);
        // The angles the conversion made on its way are handed back whole.
        ASSERT_TRUE(made);
        EXPECT_EQ(made->face, k.face);
        EXPECT_EQ(std::memcmp(made->angles.data(), angles->angles.data(), angles->angles.size() * 8), 0);
        std::shared_ptr<const environment::CubeAngles> unmade;
        const auto kept = environment::convert_environment(p, k.face, angles.get(), &unmade);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->rgba16f, direct) << k.width << " × " << k.height << " into " << k.face;
        EXPECT_FALSE(unmade);
        // Angles of another size are not read.
        const auto other = environment::cube_angles(k.face + 1);
        const auto mismatched = environment::convert_environment(p, k.face, other.get());
        ASSERT_TRUE(mismatched);
        EXPECT_EQ(mismatched->rgba16f, direct);
    }
}

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool same_bits(const environment::CubeAngles& a, const environment::CubeAngles& b) {
    return a.face == b.face && a.angles.size() == b.angles.size() &&
           std::memcmp(a.angles.data(), b.angles.data(), a.angles.size() * sizeof(a.angles[0])) == 0;
}

// Every texel's angles are the library's own answers for its direction, at the model
// environment's size and at odd and tiny ones (where a face's mirrored coordinates are not exact
// negations), however many threads make them: the shortcuts taken (one call per distinct
// argument, the longitude's sign) must never change a bit.
TEST(ModelEnvironment, CubeAnglesAreTheDirectCallsOnEveryTexelOnOneThreadOrMany) {
    for (const std::uint32_t face : {512u, 1u, 2u, 3u, 13u, 255u}) {
        const auto many = environment::cube_angles(face);
        const auto one = environment::cube_angles(face, 0);
        ASSERT_TRUE(many && one);
        ASSERT_EQ(many->angles.size(), std::size_t{face} * face * 6);
        EXPECT_TRUE(same_bits(*many, *one)) << face;
        std::size_t wrong = 0, at = 0;
        for (std::uint32_t f = 0; f < 6; ++f)
            for (std::uint32_t j = 0; j < face; ++j)
                for (std::uint32_t i = 0; i < face; ++i, ++at) {
                    const auto d = environment::face_direction(f, i, j, face);
                    const float longitude = std::atan2(-d[2], d[0]), up = std::acos(std::clamp(d[1], -1.0f, 1.0f));
                    if (std::bit_cast<std::uint32_t>(many->angles[at][0]) != std::bit_cast<std::uint32_t>(longitude) ||
                        std::bit_cast<std::uint32_t>(many->angles[at][1]) != std::bit_cast<std::uint32_t>(up))
                        ++wrong;
                }
        EXPECT_EQ(wrong, 0u) << "texels of a face of " << face;
    }
}

// The angles kept on disk are the fresh ones bit for bit, and what is loaded is the file's own: a
// file made consistent by hand (its checksum mended after a change) is read as it is. A damaged,
// cut, long, foreign or old file is removed and the angles made and kept again; a folder that
// cannot be written still gives the angles.
TEST(ModelEnvironment, KeptAnglesAreTheFreshOnesAndADamagedFileIsMadeAgain) {
    // Odd (the middle row and column have no mirror), and two pieces of the file: a whole one of
    // 1 MiB and the rest.
    constexpr std::uint32_t face = 151;
    korvel_testkit::TempDir dir;
    const auto fresh = environment::cube_angles(face);
    ASSERT_TRUE(fresh);
    const auto made = environment::kept_cube_angles(face, dir / "environment");
    ASSERT_TRUE(made);
    EXPECT_TRUE(same_bits(*made, *fresh));
    const auto path = environment::kept_angles_file(dir / "environment", face);
    const std::vector<std::uint8_t> good = file_bytes(path);
    constexpr std::size_t header = 24 + 2 * 32, piece = 1 << 20;
    ASSERT_EQ(good.size(), header + std::size_t{face} * face * 6 * 8);
    const auto loaded = environment::kept_cube_angles(face, dir / "environment");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(same_bits(*loaded, *fresh));
    {
        auto forged = good;
        const float other = 1.25f;
        const std::size_t texel = piece / 8 + 100;  // in the second piece
        std::memcpy(forged.data() + header + 8 * texel, &other, 4);
        const auto sum = korvel_render::kept::checksum(std::span(forged).subspan(header + piece));
        std::memcpy(forged.data() + 24 + 32, sum.data(), 32);
        write_bytes(path, forged);
        const auto read = environment::kept_cube_angles(face, dir / "environment");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->angles[texel][0], 1.25f);
        write_bytes(path, good);
    }
    struct Damage {
        const char* name;
        void (*apply)(std::vector<std::uint8_t>&);
    };
    const Damage damages[] = {
        {"empty", [](std::vector<std::uint8_t>& b) { b.clear(); }},
        {"cut by a byte", [](std::vector<std::uint8_t>& b) { b.pop_back(); }},
        {"a byte too long", [](std::vector<std::uint8_t>& b) { b.push_back(0); }},
        {"header only", [](std::vector<std::uint8_t>& b) { b.resize(header); }},
        {"an angle of the first piece changed", [](std::vector<std::uint8_t>& b) { b[header + 4 * 777] ^= 0x10; }},
        {"the last angle changed", [](std::vector<std::uint8_t>& b) { b.back() ^= 0x01; }},
        {"the first piece's checksum changed", [](std::vector<std::uint8_t>& b) { b[30] ^= 0x01; }},
        {"the second piece's checksum changed", [](std::vector<std::uint8_t>& b) { b[24 + 63] ^= 0x80; }},
        {"another count of pieces", [](std::vector<std::uint8_t>& b) { b[12] = 1; }},
        {"an older format", [](std::vector<std::uint8_t>& b) { b[7] = '0'; }},
        {"another file's magic", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }},
        {"another face", [](std::vector<std::uint8_t>& b) { b[8] ^= 0x02; }},
        {"another length", [](std::vector<std::uint8_t>& b) { b[16] ^= 0x08; }},
    };
    for (const Damage& d : damages) {
        auto bytes = good;
        d.apply(bytes);
        write_bytes(path, bytes);
        const auto again = environment::kept_cube_angles(face, dir / "environment");
        ASSERT_TRUE(again) << d.name;
        EXPECT_TRUE(same_bits(*again, *fresh)) << d.name;
        EXPECT_EQ(file_bytes(path), good) << d.name;
    }
    // Another face's angles are a file of their own.
    const auto larger = environment::kept_cube_angles(face + 1, dir / "environment");
    ASSERT_TRUE(larger);
    EXPECT_EQ(larger->face, face + 1);
    EXPECT_EQ(file_bytes(path), good);
    // A folder that is a file: nothing kept, the angles all the same.
    write_bytes(dir / "blocked", good);
    const auto unkept = environment::kept_cube_angles(face, dir / "blocked");
    ASSERT_TRUE(unkept);
    EXPECT_TRUE(same_bits(*unkept, *fresh));
}

// The processor's conversion against the rounding one: every half float, the floats just below,
// on and just above each midpoint between two neighbours, and the edges (the largest finite
// half and beyond, subnormals and their halfway points, infinities and not-a-numbers with their
// payloads). Counts not of eight take the remainder's road.
TEST(ModelEnvironment, HalfFloatsOfTheProcessorMatchTheRoundingOne) {
    std::vector<float> in;
    auto with_neighbours = [&](float f) {
        in.push_back(std::nextafter(f, -std::numeric_limits<float>::infinity()));
        in.push_back(f);
        in.push_back(std::nextafter(f, std::numeric_limits<float>::infinity()));
    };
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const float f = half_to_float(static_cast<std::uint16_t>(h));
        if ((h & 0x7C00) == 0x7C00) continue;  // infinities and not-a-numbers below
        with_neighbours(f);
        const float next = half_to_float(static_cast<std::uint16_t>(h + 1));
        if (((h + 1) & 0x7C00) != 0x7C00 && (h & 0x8000) == ((h + 1) & 0x8000)) with_neighbours((f + next) / 2);
    }
    for (float f : {65504.0f, 65519.99f, 65520.0f, 65536.0f, 1e30f, std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), 0x1p-25f, 0x1p-26f, 0x1.8p-25f})
        for (float sign : {1.0f, -1.0f}) with_neighbours(sign * f);
    for (std::uint32_t bits : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u, 0x7F800001u, 0x7FBFFFFFu, 0xFFFFFFFFu, 0x7FC02000u})
        in.push_back(std::bit_cast<float>(bits));
    in.push_back(1.0f);  // a count not of eight
    std::vector<std::uint16_t> out(in.size());
    environment::to_halves(in, out);
    std::size_t differ = 0;
    for (std::size_t k = 0; k < in.size(); ++k)
        if (out[k] != environment::to_half(in[k]) && differ++ < 10)
            ADD_FAILURE() << std::hex << std::bit_cast<std::uint32_t>(in[k]) << ": " << out[k] << " against " << environment::to_half(in[k]);
    EXPECT_EQ(differ, 0u);
}

// The background step over its own stores.
struct Step {
    ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;
    bridge::ModelBridge bridge{ledger};
    bridge::ModelReport report;
    fixed_memory::FixedMemory memory;
    engine::Assets<engine::Image> images;
    environment::BackgroundState state;
    std::vector<environment::EnvironmentPicture> pictures;
    environment::PreviewSource previews = environment::built_in_preview;
    bool physical = false;
    std::expected<std::optional<environment::SkyboxChoice>, std::string> run() {
        return environment::background_step({bridge, report, memory, clock, images, pictures, physical, previews}, state);
    }
    std::uint64_t held_device() const { return memory.preview ? memory.preview->lease.device_bytes() : 0; }
};

TEST(BackgroundStep, ProceduralCubeIsLeasedAndKeptWhileItsKeyHolds) {
    Step s;
    s.bridge.environment.background = environment::background::sky;
    auto first = s.run();
    ASSERT_TRUE(first && *first && (*first)->image);
    EXPECT_FLOAT_EQ((*first)->brightness, 998.0956f);
    EXPECT_EQ(s.held_device(), 98'304u);
    EXPECT_EQ(s.images.size(), 1u);
    const auto* image = s.images.get(*(*first)->image);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 64u);
    EXPECT_EQ(image->height, 64u);
    EXPECT_EQ(image->layers, 6u);
    EXPECT_EQ(image->rgba.size(), 64u * 64 * 4 * 6);
    s.images.take_events();
    EXPECT_TRUE(s.run());
    EXPECT_TRUE(s.images.take_events().empty());  // not rebuilt
    s.bridge.environment.altitude = 10;  // the key changed: rebuilt under the same handle
    auto moved = s.run();
    ASSERT_TRUE(moved && *moved);
    EXPECT_EQ((*moved)->image, (*first)->image);
    EXPECT_EQ(s.images.take_events().size(), 1u);
    // A plain background shows no skybox and gives the cube back.
    s.bridge.environment.background = environment::background::white;
    auto plain = s.run();
    ASSERT_TRUE(plain && *plain);
    EXPECT_FALSE((*plain)->image);
    EXPECT_EQ(s.images.size(), 0u);
    EXPECT_FALSE(s.memory.preview);
    // A refused lease pauses the view with the refusal and leaves the skybox as it is.
    Step tight;
    tight.ledger = ResourceLedger{1000, 1000, false};
    tight.bridge.ledger = tight.ledger;
    tight.bridge.environment.background = environment::background::gradient;
    auto refused = tight.run();
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    EXPECT_TRUE(tight.report.pause);
}

engine::Image preview_picture(std::uint32_t width, std::uint32_t height) {
    engine::Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(std::size_t{width} * height * 4, 200);
    return image;
}

TEST(BackgroundStep, Previews) {
    korvel_base::trace::ScopedCapture capture;
    Step s;
    static int decodes = 0;
    decodes = 0;
    s.previews = [](std::uint8_t index) -> std::expected<engine::Image, std::string> {
        ++decodes;
        return index == 3 ? preview_picture(512, 3000) : preview_picture(512, 3072);
    };
    s.bridge.sky_preview = 1;
    auto shown = s.run();
    ASSERT_TRUE(shown && *shown && (*shown)->image);
    EXPECT_EQ(s.held_device(), 6'291'456u);
    EXPECT_TRUE(s.run());
    EXPECT_EQ(decodes, 1);  // not reloaded
    // Wrong dimensions and an unknown index: warned once each, the previous picture stays.
    s.bridge.sky_preview = 3;
    auto kept = s.run();
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ((*kept)->image, (*shown)->image);
    s.bridge.sky_preview = 10;
    EXPECT_TRUE(s.run());
    EXPECT_TRUE(s.run());
    std::vector<std::string> warnings;
    for (const auto& e : capture.events_of("korvel_render::model::environment")) warnings.push_back(e.message);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Sky preview could not be displayed: Unexpected sky preview dimensions",
                                                  "Sky preview could not be displayed: Unknown sky preview"}));
    // None selected: the picture and its lease go.
    s.bridge.sky_preview.reset();
    s.bridge.environment.background = environment::background::black;
    EXPECT_TRUE(s.run());
    EXPECT_EQ(s.images.size(), 0u);
    EXPECT_FALSE(s.memory.preview);
}

// The ten built-in pictures: baseline JPEG files of 512 × 3072 that become a cube of six
// 512 × 512 layers with their lease, under the offered names.
TEST(BackgroundStep, BuiltInPreviews) {
    EXPECT_EQ(environment::preview_names[0], "Kloofendal 48d Partly Cloudy");
    EXPECT_EQ(environment::preview_names[9], "Evening Road 01");
    for (std::uint8_t k = 0; k < 10; ++k) {
        const auto file = environment::embedded_preview(k);
        ASSERT_GT(file.size(), 4u);
        EXPECT_EQ(file[0], 0xFF);
        EXPECT_EQ(file[1], 0xD8);  // start of image
        // The frame header is a baseline one (SOF0), 3,072 rows of 512 pixels, three components.
        bool baseline = false;
        for (std::size_t i = 2; i + 9 < file.size(); ++i)
            if (file[i] == 0xFF && file[i + 1] == 0xC0) {
                baseline = (file[i + 5] << 8 | file[i + 6]) == 3072 && (file[i + 7] << 8 | file[i + 8]) == 512 && file[i + 9] == 3;
                break;
            }
        EXPECT_TRUE(baseline) << int(k);
        const auto picture = environment::built_in_preview(k);
        ASSERT_TRUE(picture) << picture.error();
        EXPECT_EQ(picture->width, 512u);
        EXPECT_EQ(picture->height, 3072u);
        EXPECT_EQ(picture->rgba.size(), 512u * 3072u * 4u);
    }
    EXPECT_EQ(environment::built_in_preview(10).error(), "Unknown sky preview");
    // A file of other dimensions is refused before its pixels are decoded; a broken one with the
    // decoder's text.
    const auto first = environment::embedded_preview(0);
    std::vector<std::uint8_t> wide(first.begin(), first.end());
    for (std::size_t i = 2; i + 9 < wide.size(); ++i)
        if (wide[i] == 0xFF && wide[i + 1] == 0xC0) {
            wide[i + 5] = 0x02, wide[i + 6] = 0x00;  // 512 rows
            break;
        }
    EXPECT_EQ(environment::decode_preview(wide).error(), "Unexpected sky preview dimensions");
    const std::vector<std::uint8_t> cut(first.begin(), first.begin() + 40);
    const auto broken = environment::decode_preview(cut);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("JPEG: ")) << broken.error();
    // Selected: the cube and its lease.
    Step s;
    s.bridge.sky_preview = 4;
    auto shown = s.run();
    ASSERT_TRUE(shown && *shown && (*shown)->image);
    const auto* cube = s.images.get(*(*shown)->image);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->width, 512u);
    EXPECT_EQ(cube->height, 512u);
    EXPECT_EQ(cube->layers, 6u);
    EXPECT_EQ(cube->rgba.size(), 512u * 512 * 4 * 6);
    EXPECT_TRUE(cube->render_world_only);
    EXPECT_EQ(s.held_device(), 6'291'456u);
}

TEST(BackgroundStep, ModelEnvironment) {
    korvel_base::trace::ScopedCapture capture;
    Step s;
    s.bridge.environment.background = environment::background::environment;
    environment::EnvironmentPicture lit = columns(0);
    lit.identity = 7;
    lit.light_intensity = 2.0f;  // lights the model, no skybox
    environment::EnvironmentPicture broken;
    broken.width = 4;
    broken.height = 4;
    broken.rgbe.assign(3, word(1, 1, 1));
    broken.identity = 8;
    broken.skybox_intensity = 1.0f;
    s.pictures = {lit, broken};
    s.bridge.environment.image = 0;
    auto first = s.run();
    ASSERT_TRUE(first && *first);
    EXPECT_FALSE((*first)->image);
    ASSERT_TRUE(s.state.pending);
    EXPECT_EQ(s.state.pending->identity, 7u);
    EXPECT_EQ(s.state.pending->light_intensity, 2.0f);
    EXPECT_FALSE(s.state.pending->skybox_intensity);
    EXPECT_TRUE(s.state.pending->cube);
    EXPECT_NEAR(s.state.pending->mean_luminance, environment::mean_luminance(lit), 1e-6);
    EXPECT_EQ(s.held_device(), 46'186'496u);
    const auto* cube = s.images.get(*s.state.pending->cube);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->width, 512u);
    EXPECT_EQ(cube->height, 512u);
    EXPECT_EQ(cube->layers, 6u);
    ASSERT_EQ(cube->levels.size(), 1u);
    EXPECT_EQ(cube->levels[0].size(), 512u * 512 * 8 * 6);
    // The cube's angles stay with the lease for the next picture, and go with it.
    ASSERT_TRUE(s.state.environment_angles);
    EXPECT_EQ(s.state.environment_angles->face, 512u);
    {
        // With a folder to keep them in, they are kept there for the next run.
        korvel_testkit::TempDir dir;
        Step other;
        other.state.angles_folder = dir.path();
        other.bridge.environment.background = environment::background::environment;
        other.pictures = {lit};
        other.bridge.environment.image = 0;
        ASSERT_TRUE(other.run());
        ASSERT_TRUE(other.state.environment_angles);
        EXPECT_TRUE(same_bits(*other.state.environment_angles, *s.state.environment_angles));
        EXPECT_EQ(std::filesystem::file_size(environment::kept_angles_file(dir.path(), 512)), 24u + 12 * 32 + 512u * 512 * 6 * 8);
        other.bridge.environment.background = environment::background::white;
        ASSERT_TRUE(other.run());
        EXPECT_FALSE(other.state.environment_angles);
        EXPECT_FALSE(other.memory.preview);
    }
    // Shown as the skybox too, at its own brightness; converted once.
    s.pictures[0].skybox_intensity = 0.5f;
    s.images.take_events();
    auto shown = s.run();
    ASSERT_TRUE(shown && *shown && (*shown)->image);
    EXPECT_NEAR((*shown)->brightness, 0.5f / 0.001001908f, 1e-2);
    EXPECT_TRUE(s.images.take_events().empty());
    // A picture that does not hold its size: no skybox, one warning however many frames.
    s.bridge.environment.image = 1;
    s.state.pending.reset();
    auto refused = s.run();
    ASSERT_TRUE(refused && *refused);
    EXPECT_FALSE((*refused)->image);
    EXPECT_FALSE(s.state.pending);
    EXPECT_TRUE(s.run());
    const auto warnings = capture.events_of("korvel_render::model::environment");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "Model environment could not be displayed: picture holds 3 pixels for 4 × 4");
    // An index past the scene's environments: no skybox.
    s.bridge.environment.image = 5;
    auto missing = s.run();
    ASSERT_TRUE(missing && *missing);
    EXPECT_FALSE((*missing)->image);
}

TEST(BackgroundStep, TheScenesOwnPicturesAreShownAndLightTheModel) {
    Step s;
    // The scene's list as model loading makes it: each picture shown as the skybox and lighting the
    // model at intensity 1, its words shared with the document's record.
    const environment::EnvironmentPicture source = columns(0);
    auto words = std::make_shared<const std::vector<std::uint32_t>>(source.rgbe);
    korvel_app::model::scene::Scene scene;
    scene.environments = std::make_shared<const std::vector<korvel_app::model::scene::SceneEnvironment>>(
        std::vector<korvel_app::model::scene::SceneEnvironment>{
            {.width = source.width, .height = source.height, .rgbe = words, .skybox_intensity = 1.0f, .light_intensity = 1.0f},
            {.width = 4, .height = 4, .rgbe = nullptr, .skybox_intensity = 1.0f}});
    environment::ScenePictures made;
    const auto pictures = environment::scene_pictures(scene, made);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].words().data(), words->data());  // not copied
    EXPECT_TRUE(pictures[1].words().empty());
    EXPECT_NE(pictures[0].identity, pictures[1].identity);
    // The same list again: the same pictures; a copy of the scene sharing the list too.
    const auto first_identity = pictures[0].identity;
    korvel_app::model::scene::Scene copy = scene;
    EXPECT_EQ(environment::scene_pictures(copy, made)[0].identity, first_identity);
    s.pictures.assign(pictures.begin(), pictures.end());
    s.bridge.environment.background = environment::background::environment;
    s.bridge.environment.image = 0;
    auto shown = s.run();
    ASSERT_TRUE(shown && *shown && (*shown)->image);
    EXPECT_NEAR((*shown)->brightness, 1.0f / 0.001001908f, 1e-2);
    ASSERT_TRUE(s.state.pending);
    EXPECT_EQ(s.state.pending->light_intensity, 1.0f);
    EXPECT_EQ(s.state.pending->identity, first_identity);
    EXPECT_NEAR(s.state.pending->mean_luminance, environment::mean_luminance(source), 1e-6);
    // The same cube as the picture's own words give.
    const auto* cube = s.images.get(*s.state.pending->cube);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->levels[0], environment::convert_environment(source)->rgba16f);
    // Another scene's list (another model): new identities, so that its picture is converted anew.
    korvel_app::model::scene::Scene other;
    other.environments = std::make_shared<const std::vector<korvel_app::model::scene::SceneEnvironment>>(*scene.environments);
    const auto remade = environment::scene_pictures(other, made);
    ASSERT_EQ(remade.size(), 2u);
    EXPECT_NE(remade[0].identity, first_identity);
    // A scene without environments: none.
    EXPECT_TRUE(environment::scene_pictures(korvel_app::model::scene::Scene{}, made).empty());
}

}  // namespace
}  // namespace backgrounds_test
