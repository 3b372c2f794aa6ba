// The filtering of a cube into image-based light: the processor's reference on its own (energy,
// smoothness, the spreading of a bright spot), the device's programs against it on the software
// rasteriser, the device's refusals, and a probe whose filtered maps light a sphere drawn by the
// render world; the maps kept on disk, equal to fresh ones bit for bit, and a damaged kept file
// never trusted. The driver checks are skipped when no display can be made.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "../src/environment_filter.hpp"
#include "korvel_render/engine/environment_probes.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_testkit/testkit.hpp"
#include "gl_context.hpp"

namespace environment_filter_test {
namespace {

namespace gl = korvel_render::gl;
namespace env = korvel_render::gl::environment;
namespace ed = korvel_render::engine::device;
namespace engine = korvel_render::engine;

#define NEED_FILTER_CONTEXT(c) NEED_GL_CONTEXT(c, "environment filter")

float luminance(const env::Colour& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// A cube whose every texel is `radiance(direction)`.
env::Cube cube_of(std::uint32_t side, const std::function<env::Colour(const env::Vec3&)>& radiance) {
    env::Cube c;
    c.side = side;
    c.texels.resize(std::size_t{6} * side * side);
    const float k = 2.0f / static_cast<float>(side);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t j = 0; j < side; ++j)
            for (std::uint32_t i = 0; i < side; ++i)
                c.at(f, i, j) = radiance(env::face_direction(f, (static_cast<float>(i) + 0.5f) * k - 1.0f,
                                                             (static_cast<float>(j) + 0.5f) * k - 1.0f));
    return c;
}

env::Colour constant(const env::Vec3&) { return {0.6f, 0.3f, 0.15f, 1.0f}; }
// Bright above the horizon, dim below.
env::Colour hemispheres(const env::Vec3& d) { return d[1] >= 0 ? env::Colour{2.0f, 1.6f, 1.2f, 1} : env::Colour{0.1f, 0.1f, 0.1f, 1}; }
// A small bright spot around +z on a dark sky.
env::Colour spot(const env::Vec3& d) { return d[2] > 0.995f ? env::Colour{400.0f, 400.0f, 400.0f, 1} : env::Colour{0.01f, 0.01f, 0.01f, 1}; }

// A smooth sky: brighter upwards, with a soft glow around a sun low in the −x, +z quarter.
env::Colour soft_sky(const env::Vec3& d) {
    const float glow = 6.0f * std::exp(6.0f * (-0.6f * d[0] + 0.3f * d[1] + 0.74f * d[2] - 1.0f));
    return {0.5f + 0.3f * d[1] + glow, 0.6f + 0.35f * d[1] + 0.8f * glow, 0.8f + 0.4f * d[1] + 0.5f * glow, 1};
}

// The solid-angle weighted mean luminance of a cube.
double mean_luminance(const env::Cube& c) {
    double sum = 0, weight = 0;
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t j = 0; j < c.side; ++j)
            for (std::uint32_t i = 0; i < c.side; ++i) {
                const double w = env::texel_solid_angle(i, j, c.side);
                sum += w * luminance(c.at(f, i, j));
                weight += w;
            }
    return sum / weight;
}

// The share of a level's energy (solid-angle weighted luminance) that lies more than `degrees`
// away from +z.
double energy_outside(const env::Cube& c, float degrees) {
    const float limit = std::cos(degrees * 3.14159265f / 180.0f);
    double inside = 0, outside = 0;
    const float k = 2.0f / static_cast<float>(c.side);
    for (std::uint32_t f = 0; f < 6; ++f)
        for (std::uint32_t j = 0; j < c.side; ++j)
            for (std::uint32_t i = 0; i < c.side; ++i) {
                const auto d = env::face_direction(f, (static_cast<float>(i) + 0.5f) * k - 1.0f, (static_cast<float>(j) + 0.5f) * k - 1.0f);
                const double e = env::texel_solid_angle(i, j, c.side) * luminance(c.at(f, i, j));
                (d[2] >= limit ? inside : outside) += e;
            }
    return outside / (inside + outside);
}

// The irradiance along directions from the zenith to the nadir through the horizon (in the
// plane y–z), as a list.
std::vector<float> meridian(const env::Cube& diffuse) {
    std::vector<float> out;
    const auto chain = env::mip_chain(diffuse);
    for (int k = 0; k <= 36; ++k) {
        const float a = static_cast<float>(k) * 3.14159265f / 36.0f;
        out.push_back(luminance(env::sample(chain, {0, std::cos(a), std::sin(a)}, 0)));
    }
    return out;
}

TEST(EnvironmentFilterReference, TheLevelsFollowTheForwardProgramsRoughness) {
    EXPECT_EQ(env::specular_levels(64), 5u) << "64, 32, 16, 8 and 4 texels";
    EXPECT_EQ(env::specular_levels(512), 8u);
    EXPECT_EQ(env::specular_levels(4), 1u);
    EXPECT_EQ(env::specular_levels(1), 1u);
    EXPECT_EQ(env::diffuse_size(512), 16u);
    EXPECT_EQ(env::diffuse_size(8), 8u);
    // The forward program reads level perceptual × (levels − 1): the inverse of the filter's.
    for (std::uint32_t level = 0; level < 5; ++level)
        EXPECT_FLOAT_EQ(korvel_render::engine::shading::specular_level(env::level_roughness(level, 5), 5), static_cast<float>(level));
    // A face's texels cover a sixth of the sphere.
    double face = 0;
    for (std::uint32_t j = 0; j < 8; ++j)
        for (std::uint32_t i = 0; i < 8; ++i) face += env::texel_solid_angle(i, j, 8);
    EXPECT_NEAR(face, 4.0 * 3.14159265358979 / 6.0, 1e-5);
}

TEST(EnvironmentFilterReference, ConstantLightStaysConstantAndEnergyIsKept) {
    const auto filtered = env::filter(cube_of(16, constant));
    for (const auto& c : filtered.diffuse.texels)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], constant({})[k], 1e-4f);
    for (const auto& level : filtered.specular)
        for (const auto& c : level.texels)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], constant({})[k], 1e-4f);
    // A convolution by a lobe of its own keeps the sphere's mean light.
    const auto sky = env::filter(cube_of(16, hemispheres));
    EXPECT_NEAR(mean_luminance(sky.diffuse) / mean_luminance(cube_of(16, hemispheres)), 1.0, 0.02);
}

TEST(EnvironmentFilterReference, TheIrradianceOfTwoHemispheresFallsSmoothlyAcrossTheHorizon) {
    const auto line = meridian(env::filter(cube_of(16, hemispheres)).diffuse);
    for (std::size_t k = 1; k < line.size(); ++k) EXPECT_LE(line[k], line[k - 1] + 1e-3f) << "step " << k;
    // The cosine lobe: the zenith sees the bright half alone, the horizon half of each.
    const float bright = luminance(hemispheres({0, 1, 0})), dim = luminance(hemispheres({0, -1, 0}));
    EXPECT_NEAR(line.front(), bright, 0.02f * bright);
    EXPECT_NEAR(line[18], 0.5f * (bright + dim), 0.05f * bright);
    EXPECT_NEAR(line.back(), dim, 0.02f * bright);
    // No jump: neighbouring steps of 5° differ by far less than the two halves do.
    for (std::size_t k = 1; k < line.size(); ++k) EXPECT_LT(line[k - 1] - line[k], 0.1f * (bright - dim));
}

TEST(EnvironmentFilterReference, ABrightSpotSpreadsWiderAtRougherLevels) {
    const auto filtered = env::filter(cube_of(64, spot));
    ASSERT_EQ(filtered.specular.size(), 5u);
    double previous = -1;
    for (std::size_t level = 0; level < filtered.specular.size(); ++level) {
        const double outside = energy_outside(filtered.specular[level], 12.0f);
        EXPECT_GT(outside, previous) << "level " << level;
        previous = outside;
    }
    // The roughest level still holds its peak towards the spot.
    const auto& last = filtered.specular.back();
    const auto peak = env::sample({last}, {0, 0, 1}, 0);
    const auto away = env::sample({last}, {0, 0, -1}, 0);
    EXPECT_GT(luminance(peak), 10 * luminance(away));
}

// ---- On the driver ----

std::vector<std::uint8_t> half_level(const env::Cube& c) {
    std::vector<std::uint8_t> bytes(c.texels.size() * 8);
    for (std::size_t t = 0; t < c.texels.size(); ++t)
        for (int k = 0; k < 4; ++k) {
            const std::uint16_t h = korvel_render::model::environment::to_half(c.texels[t][k]);
            std::memcpy(bytes.data() + t * 8 + static_cast<std::size_t>(k) * 2, &h, 2);
        }
    return bytes;
}

// The half-float cube `source` as a six-layer image on `device`.
auto upload_half_cube(gl::ModelDevice& device, const env::Cube& source) {
    ed::ImageData data;
    data.format = korvel_render::resource_memory::TextureFormat::Rgba16Float;
    data.width = data.height = source.side;
    data.layers = 6;
    data.levels = {half_level(source)};
    return device.upload_image(data);
}

// The cube as the device holds it: 16-bit floats, read back as floats.
env::Cube as_halves(const env::Cube& c) {
    env::Cube out = c;
    for (auto& t : out.texels)
        for (auto& v : t) {
            std::uint16_t h = korvel_render::model::environment::to_half(v);
            // Decoding: sign, exponent and mantissa of the 16-bit float.
            const int e = (h >> 10) & 0x1f, m = h & 0x3ff;
            const float magnitude = e == 0 ? std::ldexp(static_cast<float>(m), -24) : std::ldexp(1.0f + static_cast<float>(m) / 1024.0f, e - 15);
            v = (h & 0x8000) ? -magnitude : magnitude;
        }
    return out;
}

std::vector<env::Cube> read_levels(std::uint32_t texture) {
    GLint levels = 0;
    glGetTextureParameteriv(texture, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    std::vector<env::Cube> out;
    for (GLint level = 0; level < levels; ++level) {
        GLint side = 0;
        glGetTextureLevelParameteriv(texture, level, GL_TEXTURE_WIDTH, &side);
        env::Cube c;
        c.side = static_cast<std::uint32_t>(side);
        c.texels.resize(std::size_t{6} * c.side * c.side);
        glGetTextureImage(texture, level, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(c.texels.size() * sizeof(env::Colour)), c.texels.data());
        out.push_back(std::move(c));
    }
    return out;
}

// A cube's texels as the device holds them, every level, as raw 16-bit floats.
std::vector<std::vector<std::uint16_t>> raw_levels(std::uint32_t texture) {
    GLint levels = 0;
    glGetTextureParameteriv(texture, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    std::vector<std::vector<std::uint16_t>> out;
    for (GLint level = 0; level < levels; ++level) {
        GLint side = 0;
        glGetTextureLevelParameteriv(texture, level, GL_TEXTURE_WIDTH, &side);
        std::vector<std::uint16_t> halves(static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 6 * 4);
        glGetTextureImage(texture, level, GL_RGBA, GL_HALF_FLOAT, static_cast<GLsizei>(halves.size() * 2), halves.data());
        out.push_back(std::move(halves));
    }
    return out;
}

struct DeviceMaps {
    std::vector<env::Cube> diffuse, specular;
};

std::expected<DeviceMaps, std::string> filtered_on(gl::ModelDevice& device, const env::Cube& source) {
    auto image = upload_half_cube(device, source);
    if (!image) return std::unexpected(image.error());
    auto maps = device.filter_environment(*image);
    if (!maps) return std::unexpected(maps.error());
    DeviceMaps out{read_levels(device.texture_of(maps->first)), read_levels(device.texture_of(maps->second))};
    device.release_image(*image);
    device.release_image(maps->first);
    device.release_image(maps->second);
    return out;
}

void expect_close(const env::Cube& seen, const env::Cube& wanted, float relative, float absolute, const char* what) {
    ASSERT_EQ(seen.side, wanted.side) << what;
    int reported = 0;
    for (std::size_t t = 0; t < seen.texels.size() && reported < 5; ++t)
        for (int k = 0; k < 3; ++k) {
            const float w = wanted.texels[t][k];
            if (std::abs(seen.texels[t][k] - w) > absolute + relative * std::abs(w)) {
                ADD_FAILURE() << what << ": texel " << t << " channel " << k << " is " << seen.texels[t][k] << ", the reference " << w;
                ++reported;
            }
        }
}

TEST(EnvironmentFilterDevice, TheProgramsMatchTheReference) {
    NEED_FILTER_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    // Smooth light: the device reads its mips across the faces' edges where the reference holds
    // each face's edge, which only light that changes sharply at an edge tells apart.
    for (std::uint32_t side : {16u, 32u}) {
        SCOPED_TRACE(side);
        const env::Cube source = as_halves(cube_of(side, soft_sky));
        auto maps = filtered_on(device, source);
        ASSERT_TRUE(maps) << maps.error();
        const auto reference = env::filter(source);
        ASSERT_EQ(maps->specular.size(), reference.specular.size());
        ASSERT_EQ(maps->diffuse.size(), 1u);
        // Level 0 is the source itself.
        EXPECT_EQ(maps->specular[0].texels, source.texels);
        expect_close(maps->diffuse[0], as_halves(reference.diffuse), 0.01f, 1e-3f, "irradiance");
        for (std::size_t level = 1; level < reference.specular.size(); ++level)
            expect_close(maps->specular[level], reference.specular[level], 0.03f, 0.01f,
                         ("specular level " + std::to_string(level)).c_str());
    }
}

TEST(EnvironmentFilterDevice, ConstantLightSmoothHemispheresAndASpreadingSpot) {
    NEED_FILTER_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto flat = filtered_on(device, as_halves(cube_of(16, constant)));
    ASSERT_TRUE(flat) << flat.error();
    for (const auto& t : flat->diffuse[0].texels)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(t[k], constant({})[k], 2e-3f);
    auto sky = filtered_on(device, as_halves(cube_of(16, hemispheres)));
    ASSERT_TRUE(sky) << sky.error();
    const auto line = meridian(sky->diffuse[0]);
    for (std::size_t k = 1; k < line.size(); ++k) EXPECT_LE(line[k], line[k - 1] + 2e-3f) << "step " << k;
    auto bright = filtered_on(device, as_halves(cube_of(64, spot)));
    ASSERT_TRUE(bright) << bright.error();
    ASSERT_EQ(bright->specular.size(), 5u);
    double previous = -1;
    for (std::size_t level = 0; level < bright->specular.size(); ++level) {
        const double outside = energy_outside(bright->specular[level], 12.0f);
        EXPECT_GT(outside, previous) << "level " << level;
        previous = outside;
        for (const auto& t : bright->specular[level].texels)
            for (int k = 0; k < 3; ++k) ASSERT_TRUE(std::isfinite(t[k]));
    }
}

TEST(EnvironmentFilterDevice, AnSrgbCubeIsReadAsLinearLight) {
    NEED_FILTER_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    ed::ImageData data;
    data.width = data.height = 8;
    data.layers = 6;
    data.levels = {std::vector<std::uint8_t>(8 * 8 * 6 * 4, 188)};  // sRGB 188: linear 0.5
    auto image = device.upload_image(data);
    ASSERT_TRUE(image) << image.error();
    auto maps = device.filter_environment(*image);
    ASSERT_TRUE(maps) << maps.error();
    const auto diffuse = read_levels(device.texture_of(maps->first));
    const auto specular = read_levels(device.texture_of(maps->second));
    const float linear = ed::decode_srgb(188.0f / 255.0f);
    EXPECT_NEAR(diffuse[0].texels.front()[0], linear, 2e-3f);
    EXPECT_NEAR(specular[0].texels.back()[2], linear, 2e-3f);
    EXPECT_EQ(diffuse[0].side, 8u);
}

TEST(EnvironmentFilterDevice, OnlyCubesTheDeviceHoldsAreFiltered) {
    NEED_FILTER_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    ed::ImageData plane;
    plane.width = plane.height = 4;
    plane.levels = {std::vector<std::uint8_t>(4 * 4 * 4, 255)};
    auto image = device.upload_image(plane);
    ASSERT_TRUE(image);
    EXPECT_EQ(device.filter_environment(*image).error(), "image " + std::to_string(*image) + " is not a cube");
    auto capture = device.create_capture({8, 8});
    ASSERT_TRUE(capture);
    EXPECT_EQ(device.filter_environment(*capture).error(), "capture " + std::to_string(*capture) + " is not a cube");
    EXPECT_EQ(device.filter_environment(999).error(), "no image 999 on the device");
}

// Filling a level's faces in one draw changes no texel: the maps equal those drawn a face at a
// time, bit for bit, for smooth light and for a bright spot.
TEST(EnvironmentFilterDevice, OneDrawALevelMakesTheTexelsOfOneDrawAFace) {
    NEED_FILTER_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    gl::EnvironmentFilter together, apart(gl::EnvironmentFilter::FaceDraws::OneAtATime);
    for (const auto& source : {as_halves(cube_of(64, soft_sky)), as_halves(cube_of(32, spot)), as_halves(cube_of(8, hemispheres))}) {
        SCOPED_TRACE(source.side);
        auto image = upload_half_cube(device, source);
        ASSERT_TRUE(image) << image.error();
        auto a = together.filter(device.texture_of(*image), source.side);
        ASSERT_TRUE(a) << a.error();
        auto b = apart.filter(device.texture_of(*image), source.side);
        ASSERT_TRUE(b) << b.error();
        EXPECT_TRUE(raw_levels(a->diffuse.get()) == raw_levels(b->diffuse.get()));
        const auto specular = raw_levels(a->specular.get());
        ASSERT_EQ(specular.size(), env::specular_levels(source.side));
        EXPECT_TRUE(specular == raw_levels(b->specular.get()));
        device.release_image(*image);
    }
}

// The size is checked before anything is made (no texture is named, none is touched).
TEST(EnvironmentFilterDevice, ACubeAboveTheLimitIsRefusedFirst) {
    gl::EnvironmentFilter filter;
    EXPECT_EQ(filter.filter(0, 4096).error(), "an environment cube of 4096 texels a side is outside the filter's 1 to 2048");
    EXPECT_EQ(filter.filter(0, 0).error(), "an environment cube of 0 texels a side is outside the filter's 1 to 2048");
}

// ---- Maps kept on disk ----

struct RawMaps {
    std::vector<std::vector<std::uint16_t>> diffuse, specular;
    bool operator==(const RawMaps&) const = default;
};

// A fresh device, keeping its maps in `folder`, filters `source`; what it made and whether it
// loaded or stored them.
struct Kept {
    RawMaps maps;
    std::uint64_t loaded = 0, stored = 0;
};
std::expected<Kept, std::string> kept_on(const korvel_render::gl::Capabilities& caps, const std::filesystem::path& folder,
                                         const env::Cube& source) {
    gl::ModelDevice device(caps);
    device.keep_environment_maps(folder);
    auto image = upload_half_cube(device, source);
    if (!image) return std::unexpected(image.error());
    auto maps = device.filter_environment(*image);
    if (!maps) return std::unexpected(maps.error());
    Kept out{{raw_levels(device.texture_of(maps->first)), raw_levels(device.texture_of(maps->second))},
             device.environment_filter()->loaded(), device.environment_filter()->stored()};
    if (const auto& failure = device.environment_filter()->keep_failure()) return std::unexpected("not kept: " + *failure);
    return out;
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) out.push_back(entry.path());
    return out;
}

TEST(EnvironmentFilterKept, KeptMapsEqualFreshOnesBitForBitAndAnotherSkyIsAnotherFile) {
    NEED_FILTER_CONTEXT(c);
    korvel_testkit::TempDir dir;
    const env::Cube sky = as_halves(cube_of(64, soft_sky));
    // Without a folder: the maps as the programs make them.
    RawMaps fresh;
    {
        gl::ModelDevice device(c.caps());
        auto image = upload_half_cube(device, sky);
        ASSERT_TRUE(image) << image.error();
        auto maps = device.filter_environment(*image);
        ASSERT_TRUE(maps) << maps.error();
        fresh = {raw_levels(device.texture_of(maps->first)), raw_levels(device.texture_of(maps->second))};
    }
    ASSERT_EQ(fresh.specular.size(), 5u);
    // The first start filters and keeps them, the next loads them: the same bits either way.
    auto first = kept_on(c.caps(), dir.path(), sky);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->stored, 1u);
    EXPECT_EQ(first->loaded, 0u);
    EXPECT_TRUE(first->maps == fresh);
    ASSERT_EQ(files_in(dir.path()).size(), 1u);
    auto next = kept_on(c.caps(), dir.path(), sky);
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(next->loaded, 1u);
    EXPECT_EQ(next->stored, 0u);
    EXPECT_TRUE(next->maps == fresh) << "a kept cube is the filtered one";
    // Another sky, even one texel of it, is another file.
    env::Cube other = sky;
    other.texels[12345][1] = 7.0f;
    auto changed = kept_on(c.caps(), dir.path(), other);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_EQ(changed->stored, 1u);
    EXPECT_EQ(changed->loaded, 0u);
    EXPECT_FALSE(changed->maps == fresh);
    EXPECT_EQ(files_in(dir.path()).size(), 2u);
}

// A filter keeping its maps in `folder`, with at most `largest_side` and `bytes` kept, filters a
// cube of `side` uploaded to `device`.
std::expected<gl::EnvironmentFilter::Maps, std::string> kept_by_filter(gl::ModelDevice& device, gl::EnvironmentFilter& filter,
                                                                        std::uint32_t side) {
    auto image = upload_half_cube(device, as_halves(cube_of(side, soft_sky)));
    if (!image) return std::unexpected(image.error());
    return filter.filter(device.texture_of(*image), side);
}

// Cubes above the largest kept side are filtered each time and keep nothing; the folder keeps
// the most recently used files within its bytes, a new one pushing out the oldest.
TEST(EnvironmentFilterKept, OnlyCubesUpToTheLargestSideAreKeptAndTheOldestGoBeyondTheFoldersBytes) {
    NEED_FILTER_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    korvel_testkit::TempDir dir;
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (int i = 0; i < 3; ++i) {
        const auto path = dir / (std::to_string(i) + ".bin");
        korvel_testkit::write_file(path, korvel_testkit::Bytes(100'000, 1));
        std::filesystem::last_write_time(path, old + std::chrono::minutes(i));
    }
    gl::EnvironmentFilter filter;
    filter.keep_in(dir.path(), 16, 250'000);
    ASSERT_TRUE(kept_by_filter(device, filter, 32));
    EXPECT_EQ(filter.stored() + filter.loaded(), 0u) << "above the largest side";
    EXPECT_EQ(files_in(dir.path()).size(), 3u);
    ASSERT_TRUE(kept_by_filter(device, filter, 16));
    EXPECT_EQ(filter.stored(), 1u);
    EXPECT_EQ(filter.keep_failure(), std::nullopt);
    EXPECT_EQ(files_in(dir.path()).size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir / "0.bin")) << "the oldest went";
    EXPECT_TRUE(std::filesystem::exists(dir / "1.bin"));
    EXPECT_TRUE(std::filesystem::exists(dir / "2.bin"));
}

// The checksum with the processor's vectors and without, and given in pieces, over lengths around
// the stripes (64 bytes) and the blocks (16 stripes) and a large one; a flipped bit, a zero more, two words
// swapped and two stripes swapped are each another checksum.
TEST(EnvironmentFilterKept, TheChecksumIsTheSameOnBothRoadsAndTellsBytesApart) {
    std::vector<std::uint8_t> bytes(300'000);
    std::uint64_t state = 99;
    for (auto& b : bytes) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        b = static_cast<std::uint8_t>(state >> 56);
    }
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (std::size_t n : {1023u, 1024u, 1025u, 3077u, 300'000u}) lengths.push_back(n);
    for (std::size_t n : lengths) {
        SCOPED_TRACE(n);
        const std::span<const std::uint8_t> part(bytes.data(), n);
        const auto sum = env::checksum(part);
        ASSERT_EQ(sum, env::checksum(part, false));
        // Given in pieces of 1, 63, 64, 1000, 1024 and 1500 bytes in turn.
        env::ChecksumStream stream(n);
        for (std::size_t at = 0, k = 0; at < n; ++k) {
            const std::size_t piece = std::min<std::size_t>(n - at, std::array<std::size_t, 6>{1, 63, 64, 1000, 1024, 1500}[k % 6]);
            stream.update(part.subspan(at, piece));
            at += piece;
        }
        EXPECT_EQ(stream.finish(), sum);
        std::vector<std::uint8_t> changed(part.begin(), part.end());
        changed.push_back(0);
        EXPECT_NE(env::checksum(changed), sum) << "a zero more";
        changed.pop_back();
        for (std::size_t at = 0; at < n; at += n > 200 ? 997 : 1) {
            changed[at] ^= 0x10;
            EXPECT_NE(env::checksum(changed), sum) << at;
            EXPECT_EQ(env::checksum(changed), env::checksum(changed, false));
            changed[at] ^= 0x10;
        }
        if (n >= 16 && std::memcmp(changed.data(), changed.data() + 8, 8) != 0) {
            std::swap_ranges(changed.begin(), changed.begin() + 8, changed.begin() + 8);
            EXPECT_NE(env::checksum(changed), sum) << "two words swapped";
            std::swap_ranges(changed.begin(), changed.begin() + 8, changed.begin() + 8);
        }
        if (n >= 128) {
            std::swap_ranges(changed.begin(), changed.begin() + 64, changed.begin() + 64);
            EXPECT_NE(env::checksum(changed), sum) << "two stripes swapped";
        }
    }
}

TEST(EnvironmentFilterKept, ADamagedKeptFileIsRemovedAndTheCubeFilteredAgain) {
    NEED_FILTER_CONTEXT(c);
    const env::Cube sky = as_halves(cube_of(16, hemispheres));
    using Bytes = korvel_testkit::Bytes;
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> damages{
        {"empty", [](Bytes& b) { b.clear(); }},
        {"one byte short", [](Bytes& b) { b.pop_back(); }},
        {"one byte long", [](Bytes& b) { b.push_back(0); }},
        {"another magic", [](Bytes& b) { b[7] ^= 0x01; }},
        {"another shape", [](Bytes& b) { b[12] ^= 0x01; }},
        {"a payload byte flipped", [](Bytes& b) { b[b.size() - 100] ^= 0x40; }},
        {"a digest byte flipped", [](Bytes& b) { b[40] ^= 0x01; }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        korvel_testkit::TempDir dir;
        auto fresh = kept_on(c.caps(), dir.path(), sky);
        ASSERT_TRUE(fresh) << fresh.error();
        const auto files = files_in(dir.path());
        ASSERT_EQ(files.size(), 1u);
        Bytes bytes = korvel_testkit::read_file(files[0]);
        damage(bytes);
        korvel_testkit::write_file(files[0], bytes);
        auto again = kept_on(c.caps(), dir.path(), sky);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->loaded, 0u);
        EXPECT_EQ(again->stored, 1u) << "filtered and kept anew";
        EXPECT_TRUE(again->maps == fresh->maps);
        auto whole = kept_on(c.caps(), dir.path(), sky);
        ASSERT_TRUE(whole) << whole.error();
        EXPECT_EQ(whole->loaded, 1u) << "the file made again is whole";
    }
}

// A unit sphere of latitude and longitude bands, with its normals.
ed::MeshData sphere() {
    ed::MeshData m;
    constexpr int rings = 24, segments = 48;
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            const float theta = 3.14159265f * static_cast<float>(r) / rings, phi = 2 * 3.14159265f * static_cast<float>(s) / segments;
            const float x = std::sin(theta) * std::cos(phi), y = std::cos(theta), z = std::sin(theta) * std::sin(phi);
            m.positions.insert(m.positions.end(), {x, y, z});
            m.normals.insert(m.normals.end(), {x, y, z});
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const auto a = static_cast<std::uint32_t>(r * (segments + 1) + s), b = a + segments + 1;
            m.indices.insert(m.indices.end(), {a, a + 1, b, b, a + 1, b + 1});
        }
    return m;
}

// A white sphere in front of the camera, lit by nothing but a probe's maps of a sky bright and
// warm above the horizon and dark below: the render world filters the probe's cube on the device,
// the camera takes the maps, and the sphere shows the sky's light as the forward program's twin
// gives it, bright at its top and dark at its bottom.
TEST(EnvironmentFilterDevice, AProbesMapsLightASphere) {
    NEED_FILTER_CONTEXT(c);
    auto device = std::make_shared<gl::ModelDevice>(c.caps());
    engine::App app;
    engine::add_asset_plugins(app);
    engine::add_render_plugins(app, device);
    auto& images = app.get<engine::Assets<engine::Image>>();
    auto& world = app.world();
    auto sky = [](const env::Vec3& d) { return d[1] >= 0 ? env::Colour{1.0f, 0.6f, 0.3f, 1} : env::Colour{0.02f, 0.02f, 0.02f, 1}; };
    const env::Cube source = as_halves(cube_of(16, sky));
    engine::Image cube;
    cube.width = cube.height = 16;
    cube.layers = 6;
    cube.format = korvel_render::resource_memory::TextureFormat::Rgba16Float;
    cube.levels = {half_level(source)};
    const auto probe = world.spawn();
    world.insert(probe, engine::GeneratedEnvironmentMapLight{images.add(cube)});
    engine::Image target;
    target.width = target.height = 64;
    target.render_target = true;
    const auto camera = world.spawn();
    world.insert(camera, engine::Camera{true, 0, {images.add(target), 64, 64, 1.0f}, ed::Colour{0, 0, 0, 1}});
    world.insert(camera, engine::look_at({0, 0, 3}, {0, 0, 0}, {0, 1, 0}));
    world.insert(camera, engine::Projection{});
    world.insert(camera, engine::AmbientLight{{1, 1, 1, 1}, 0.0f});   // lit, by the image-based light alone
    world.insert(camera, engine::Exposure{std::log2(1.0f / 1.2f)});  // an exposure of 1
    engine::StandardMaterial white;
    white.perceptual_roughness = 1.0f;
    const auto ball = world.spawn();
    world.insert(ball, engine::Mesh3d{app.get<engine::Assets<engine::Mesh>>().add({sphere()})});
    world.insert(ball, engine::MeshMaterial{app.get<engine::Assets<engine::StandardMaterial>>().add(white)});
    world.insert(ball, engine::Transform{});
    std::vector<std::uint8_t> pixels;
    auto at = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 4;
        return std::array<int, 3>{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    for (int frame = 0; frame < 400; ++frame) {
        app.run_frame();
        if (const auto* maps = world.get<engine::GeneratedEnvironmentMaps>(probe); maps && !world.has<engine::EnvironmentMapLight>(camera))
            world.insert(camera, engine::EnvironmentMapLight{maps->diffuse, maps->specular, 1.0f});
        auto read = device->read_colour();
        ASSERT_TRUE(read) << read.error();
        pixels = *read;
        if (world.has<engine::EnvironmentMapLight>(camera) && at(32, 32)[0] > 0) break;
        SDL_Delay(5);
    }
    ASSERT_TRUE(world.has<engine::EnvironmentMapLight>(camera)) << "the probe's maps came";
    const auto centre = at(32, 32), top = at(32, 14), bottom = at(32, 50);
    EXPECT_GT(top[0], centre[0]);
    EXPECT_GT(centre[0], bottom[0] + 40);
    EXPECT_GT(top[0], top[2] + 40) << "the warm sky lights the top";
    // Each pixel's light as the forward program's twin gives it from the reference filter's maps:
    // irradiance along the sphere's normal there, the roughest level along the mirror direction.
    const auto reference = env::filter(source);
    namespace shading = korvel_render::engine::shading;
    shading::Surface surface;
    surface.perceptual_roughness = 1.0f;
    ed::Lighting lighting;
    lighting.lit = true;
    lighting.environment = 1.0f;
    const float f = 1.0f / std::tan(engine::Projection{}.fov_y / 2.0f);
    for (int y : {14, 32, 50}) {
        // The ray through the pixel's centre from the eye at (0, 0, 3), met by the unit sphere.
        const float ndc = 1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / 64.0f;
        const float dx = (1.0f / 64.0f) / f, dy = ndc / f, length = std::sqrt(dx * dx + dy * dy + 1.0f);
        const env::Vec3 d{dx / length, dy / length, -1.0f / length};
        const float b = 3.0f * d[2], t = -b - std::sqrt(b * b - 8.0f);
        const env::Vec3 n{t * d[0], t * d[1], 3.0f + t * d[2]};
        const env::Vec3 v{-d[0], -d[1], -d[2]};
        const float nv = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
        const env::Vec3 r{2 * nv * n[0] - v[0], 2 * nv * n[1] - v[1], 2 * nv * n[2] - v[2]};
        const auto irradiance = env::sample({reference.diffuse}, n, 0);
        const auto radiance = env::sample({reference.specular.back()}, r, 0);
        const auto wanted = shading::written(surface, n, v, lighting,
                                             {{irradiance[0], irradiance[1], irradiance[2]}, {radiance[0], radiance[1], radiance[2]}}, 1.0f);
        const auto seen = at(32, y);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(seen[k], ed::encode_srgb(wanted[k]), 4) << "row " << y << ", channel " << k;
    }
}

}  // namespace
}  // namespace environment_filter_test
