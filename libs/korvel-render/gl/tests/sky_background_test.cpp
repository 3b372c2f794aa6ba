// The sky's background program on the driver against its twins: the direction, horizon, cloud
// coordinate and glare over grids of pixels and suns (down, low, high, past the axis switch, at
// the zenith); no star cube read without stars; and the device drawing the sky behind the model,
// black at and below the horizon, in place of the cube sky, also through the 4-sample resolve;
// and the installed renderer drawing the embedded detail images on the driver.
// Skipped when no display can be made.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "render_app.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/effects.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/gl/program.hpp"
#include "korvel_render/model/sky.hpp"
#include "korvel_render/model/sky_render.hpp"
#include "../src/sky_background.hpp"
#include "gl_context.hpp"
#include "gl_grid.hpp"
#include "gl_pipeline.hpp"

namespace sky_background_test {
namespace {

namespace gl = korvel_render::gl;
namespace ed = korvel_render::engine::device;
namespace engine = korvel_render::engine;
namespace sky = korvel_render::model::sky;
namespace sr = korvel_render::model::sky::render;

#define NEED_CONTEXT(c) NEED_GL_CONTEXT(c, "sky background")

// A camera at the origin looking along `forward` (unit, not vertical) with y up, its world
// transform's inverse as the view.
ed::Matrix looking(sr::Vec3 forward) {
    return engine::affine_inverse(engine::look_at({0, 0, 0}, forward, {0, 1, 0}).matrix);
}

sr::View view_values(const ed::Matrix& view, const ed::Matrix& projection, int width, int height) {
    return {*ed::inverse(projection), *ed::inverse(view), {0, 0, float(width), float(height)}};
}

struct Texture {
    GLuint name = 0;
    GLenum target = GL_TEXTURE_2D;
    ~Texture() {
        if (name) glDeleteTextures(1, &name);
    }
};

// A single-level 4 × 4 texture of one float value, a plane or a cube.
void fill(Texture& t, GLenum target, float value) {
    t.target = target;
    glCreateTextures(target, 1, &t.name);
    glTextureStorage2D(t.name, 1, GL_R32F, 4, 4);
    const std::vector<float> texels(16, value);
    if (target == GL_TEXTURE_2D)
        glTextureSubImage2D(t.name, 0, 0, 0, 4, 4, GL_RED, GL_FLOAT, texels.data());
    else
        for (int face = 0; face < 6; ++face) glTextureSubImage3D(t.name, 0, 0, 0, face, 4, 4, 1, GL_RED, GL_FLOAT, texels.data());
}

// Draws `fragment` over a width × height grid of RGBA 32-bit floats (rows in gl_FragCoord's order)
// with the light's block at binding 0, the view's values at locations 0 to 2 and `extra` at 3,
// the clouds at unit 3 and the stars at unit 4.
std::optional<std::vector<float>> run_grid(const std::string& fragment, int width, int height, const sky::Light& light,
                                           const sr::View& view, const std::array<float, 4>& extra, GLuint clouds, GLuint stars) {
    const auto bytes = sr::light_bytes(light);
    return gl::testing::run_grid({"sky grid", sr::pipeline_desc({}).vertex, fragment}, width, height, {bytes.begin(), bytes.end()},
                                 {{3, clouds}, {4, stars}}, [&](GLuint id) {
                                     glProgramUniformMatrix4fv(id, 0, 1, GL_FALSE, view.view_from_clip.data());
                                     glProgramUniformMatrix4fv(id, 1, 1, GL_FALSE, view.world_from_view.data());
                                     glProgramUniform4fv(id, 2, 1, view.viewport.data());
                                     glProgramUniform4fv(id, 3, 1, extra.data());
                                 });
}

std::string grid_program(std::string_view main) {
    return "#version 450 core\n" + std::string(sr::glsl_library()) +
           "layout(location = 3) uniform vec4 extra;\nlayout(location = 0) out vec4 colour;\n" + std::string(main);
}

// The direction's parts, then the glare at a fixed pixel width (extra.x).
constexpr std::string_view geometry_main = R"(
void main() {
    vec3 d = view_direction((gl_FragCoord.xy - viewport.xy) / viewport.zw);
    vec2 c = cloud_coordinate(d);
    colour = vec4(d.y, horizon_of(d), c);
}
)";
constexpr std::string_view glare_main = R"(
void main() {
    vec3 d = view_direction((gl_FragCoord.xy - viewport.xy) / viewport.zw);
    colour = vec4(solar_glare(d, extra.y, extra.x), dot(d, light.sun_direction));
}
)";

bool close(float gpu, float twin, float relative, float absolute) {
    return std::abs(gpu - twin) <= absolute + relative * std::abs(twin);
}

// Every pixel of the grids against the twins, for suns from below the horizon to the zenith
// (sun heights either side of the axis switch at 0.9 among them), looking at the sun.
TEST(SkyBackground, TheProgramMatchesItsTwinsOverTheSky) {
    NEED_CONTEXT(c);
    const int width = 64, height = 48;
    const ed::Matrix projection = engine::projection_matrix(engine::Projection{1.2f, 0.1f, std::nullopt}, float(width) / height);
    struct Sun {
        float azimuth, altitude;
    };
    // sin(64.16°) ≈ 0.9: 63° lies below the switch, 66° above it.
    const Sun suns[] = {{30, -4}, {30, 3}, {200, 25}, {120, 63}, {120, 66}, {0, 90}};
    Texture none;
    for (const auto& s : suns) {
        sky::Light light = sky::light_from_sun(s.azimuth, s.altitude);
        light.glare_phase = 1.3f;
        // Towards the sun, the eye level kept: a sun at the zenith is looked at from below 70°.
        const auto& sun = light.sun_direction;
        const float level = std::hypot(sun[0], sun[2]);
        const sr::Vec3 forward = level > 0.2f ? sr::Vec3{sun[0] / level * 0.6f, std::min(sun[1], 0.75f), sun[2] / level * 0.6f}
                                              : sr::Vec3{0.0f, 0.9f, -0.45f};
        const ed::Matrix view = looking(forward);
        const sr::View values = view_values(view, projection, width, height);
        const auto geometry = run_grid(grid_program(geometry_main), width, height, light, values, {}, none.name, none.name);
        const float pixel = 0.004f, cloud = 0.3f;
        const auto glare = run_grid(grid_program(glare_main), width, height, light, values, {pixel, cloud, 0, 0}, none.name, none.name);
        ASSERT_TRUE(geometry && glare);
        int glared = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t at = (std::size_t(y) * width + x) * 4;
                const sr::Vec3 d = sr::view_direction(sr::pixel_uv({x + 0.5f, y + 0.5f}, values), values);
                const float* g = &(*geometry)[at];
                ASSERT_NEAR(g[0], d[1], 2e-6f) << x << "," << y;
                ASSERT_NEAR(g[1], sr::horizon(d), 2e-5f) << x << "," << y;
                const auto coordinate = sr::cloud_coordinate(d);
                ASSERT_TRUE(close(g[2], coordinate[0], 1e-5f, 1e-5f) && close(g[3], coordinate[1], 1e-5f, 1e-5f)) << x << "," << y;
                const float* r = &(*glare)[at];
                const sr::Vec3 twin = sr::solar_glare(light, d, cloud, pixel);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_TRUE(std::isfinite(r[k])) << "sun at " << s.altitude << "°, pixel " << x << "," << y;
                    ASSERT_TRUE(close(r[k], twin[k], 2e-3f, 2e-3f))
                        << "sun at " << s.altitude << "°, pixel " << x << "," << y << " channel " << k << ": " << r[k] << " against " << twin[k];
                }
                const bool lit = r[0] > 0 || r[1] > 0 || r[2] > 0;
                glared += lit;
                // No glare nor disk with the sun down, farther than about 19° from it, or at and
                // below the horizon.
                if (sun[1] <= 0 || r[3] < 0.944f || d[1] <= 0) ASSERT_FALSE(lit) << "sun at " << s.altitude << "°, pixel " << x << "," << y;
            }
        if (sun[1] > 0) EXPECT_GT(glared, 50) << "sun at " << s.altitude << "°";
    }
}

// Inside the disk the radiance is 5.5 times the tint, also with the sun at the zenith, where the
// glare's basis turns to the z axis.
TEST(SkyBackground, TheDiskShowsItsConstantRadianceUpToTheZenith) {
    NEED_CONTEXT(c);
    Texture none;
    for (float altitude : {10.0f, 63.0f, 66.0f, 90.0f}) {
        const sky::Light light = sky::light_from_sun(75, altitude);
        const auto& sun = light.sun_direction;
        // A narrow view straight at the sun: the middle pixels lie inside the disk.
        ed::Matrix view = engine::affine_inverse(
            engine::look_at({0, 0, 0}, sun, altitude > 80 ? std::array<float, 3>{0, 0, -1} : std::array<float, 3>{0, 1, 0}).matrix);
        const ed::Matrix projection = engine::projection_matrix(engine::Projection{0.01f, 0.1f, std::nullopt}, 1.0f);
        const sr::View values = view_values(view, projection, 8, 8);
        const auto glare = run_grid(grid_program(glare_main), 8, 8, light, values, {0.0001f, 0, 0, 0}, none.name, none.name);
        ASSERT_TRUE(glare);
        const float* middle = &(*glare)[(4 * 8 + 4) * 4];
        const sr::Vec3 twin = sr::solar_glare(light, sun, 0, 0.0001f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(middle[k], twin[k], 1e-3f) << altitude << "° channel " << k;
            EXPECT_GT(middle[k], 5.0f * 0.43f) << altitude << "°";
        }
    }
}

// With no stars the star cube is never read: a cube of NaN leaves every pixel exactly black,
// while with stars the same cube reaches the sky.
TEST(SkyBackground, WithoutStarsTheStarCubeIsNeverRead) {
    NEED_CONTEXT(c);
    const int width = 32, height = 24;
    Texture clouds, stars;
    fill(clouds, GL_TEXTURE_2D, 0.0f);
    fill(stars, GL_TEXTURE_CUBE_MAP, std::numeric_limits<float>::quiet_NaN());
    const ed::Matrix projection = engine::projection_matrix(engine::Projection{1.2f, 0.1f, std::nullopt}, float(width) / height);
    const sr::View values = view_values(looking({0, 0.3f, -1}), projection, width, height);
    const std::string whole = sr::pipeline_desc({}).fragment;
    sky::Light night = sky::light_from_sun(0, -30);
    ASSERT_EQ(night.stars, 1.0f);
    sky::Light none = night;
    none.stars = 0;
    const auto dark = run_grid(whole, width, height, none, values, {}, clouds.name, stars.name);
    const auto starry = run_grid(whole, width, height, night, values, {}, clouds.name, stars.name);
    ASSERT_TRUE(dark && starry);
    int read = 0;
    for (std::size_t i = 0; i < dark->size(); i += 4) {
        for (int k = 0; k < 3; ++k) ASSERT_EQ((*dark)[i + k], 0.0f) << "pixel " << i / 4;
        read += std::isnan((*starry)[i]);
    }
    EXPECT_GT(read, width * height / 4) << "the cube is read where stars show";
}

// A BC4 image of random blocks over a full chain of levels: a plane that repeats, or a cube.
ed::ImageData random_bc4(std::uint32_t side, std::uint32_t layers, std::uint32_t seed) {
    ed::ImageData image;
    image.format = korvel_render::resource_memory::TextureFormat::Bc4;
    image.width = image.height = side;
    image.layers = layers;
    image.sampler = ed::ImageSampler{layers == 1, 1, 0.0f, 32.0f};
    for (std::uint32_t s = side;; s /= 2) {
        const std::uint32_t blocks = (s + 3) / 4;
        std::vector<std::uint8_t> level(std::size_t{blocks} * blocks * 8 * layers);
        for (auto& byte : level) byte = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
        image.levels.push_back(std::move(level));
        if (s == 1) break;
    }
    return image;
}

// Where the driver decodes each block at every lookup, the sky reads its BC4 clouds and stars
// from 8-bit copies of the texels, decoded as the driver decodes them. Every pair of end values
// with each of the eight codes (a block a pair) decodes to the driver's own texels; and every
// lookup of a copy gives the lookup of the blocks bit for bit, magnified, minified and between
// levels, across the plane's repeat and the cube's faces. A copy short of a level, with a face
// out of place or sampled otherwise fails.
TEST(SkyBackground, DecodedBlocksReadAsTheBlocksThemselves) {
    NEED_CONTEXT(c);
    if (!gl::sky_detail::decodes_blocks_at_each_lookup(c.caps())) GTEST_SKIP() << "the driver decodes blocks in its sampler";
    {
        ed::ImageData pairs = random_bc4(1024, 1, 0);
        pairs.levels.resize(1);
        for (std::size_t k = 0; k < 65536; ++k) {
            std::uint8_t* block = &pairs.levels[0][k * 8];
            block[0] = static_cast<std::uint8_t>(k & 255);
            block[1] = static_cast<std::uint8_t>(k >> 8);
            // Codes 0 to 7 along each half of the block.
            std::uint64_t codes = 0;
            for (std::uint64_t t = 0; t < 16; ++t) codes |= (t % 8) << (3 * t);
            for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<std::uint8_t>(codes >> (8 * i));
        }
        auto image = gl::Image::upload(c.caps(), pairs);
        ASSERT_TRUE(image) << image.error();
        const auto decoded = gl::sky_detail::decoded_8bit(*image);
        ASSERT_TRUE(decoded);
        std::vector<std::uint8_t> driver(1024 * 1024), ours(1024 * 1024);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(image->texture(), 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(driver.size()), driver.data());
        glGetTextureImage(decoded->texture(), 0, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(ours.size()), ours.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        std::size_t differ = 0, first = 0;
        for (std::size_t i = 0; i < driver.size(); ++i)
            if (driver[i] != ours[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << "first at texel " << first % 1024 << "," << first / 1024 << ": " << int(driver[first]) << " against "
                              << int(ours[first]);
    }
    const int width = 64, height = 96;
    // Twelve bands of eight rows, each with a level of detail half a level above the last: the
    // plane by its own derivatives (its coordinates spread by the level's footprint, repeating
    // past 1), the cube at that level along directions all round.
    const std::string plane = grid_program(R"(
void main() {
    float lod = 0.5 * float(int(gl_FragCoord.y) / 8) - 2.25;
    colour = vec4(texture(clouds, (gl_FragCoord.xy + vec2(0.3, 0.1)) * exp2(lod) / 64.0).r);
}
)");
    const std::string cube = grid_program(R"(
void main() {
    float lod = 0.5 * float(int(gl_FragCoord.y) / 8) - 1.25;
    float phi = gl_FragCoord.x * 0.1, theta = (mod(gl_FragCoord.y, 8.0) - 4.0) * 0.19;
    colour = vec4(textureLod(stars, vec3(sin(phi) * cos(theta), sin(theta), cos(phi) * cos(theta)), lod).r);
}
)");
    const sr::View values{};
    for (const std::uint32_t layers : {1u, 6u}) {
        auto image = gl::Image::upload(c.caps(), random_bc4(64, layers, 7 + layers));
        ASSERT_TRUE(image) << image.error();
        const auto decoded = gl::sky_detail::decoded_8bit(*image);
        ASSERT_TRUE(decoded) << layers << " layers";
        EXPECT_EQ(decoded->levels(), image->levels());
        const std::string& program = layers == 1 ? plane : cube;
        const GLuint unit = layers == 1 ? 3 : 4;
        auto blocks = gl::testing::run_grid({"blocks", gl::testing::grid_vertex, program}, width, height, {},
                                            {{unit, image->texture()}}, [](GLuint) {});
        auto texels = gl::testing::run_grid({"texels", gl::testing::grid_vertex, program}, width, height, {},
                                            {{unit, decoded->texture()}}, [](GLuint) {});
        ASSERT_TRUE(blocks && texels);
        int differ = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < blocks->size(); i += 4)
            if ((*blocks)[i] != (*texels)[i] && differ++ == 0) first = i / 4;
        EXPECT_EQ(differ, 0) << layers << " layers: first at pixel " << first % width << "," << first / width;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- On the device ----

using gl::testing::settled;

ed::ImageData r8(std::uint8_t value, std::uint32_t layers, bool repeat) {
    ed::ImageData image;
    image.format = korvel_render::resource_memory::TextureFormat::R8Unorm;
    image.width = image.height = 4;
    image.layers = layers;
    image.levels = {std::vector<std::uint8_t>(16 * layers, value)};
    image.sampler = ed::ImageSampler{repeat, 1, 0.0f, 32.0f};
    return image;
}

// What the atmosphere's pictures are drawn with: varied clouds, stars, and a white quad over the
// left quarter of the picture, 2 away, which reaches below the horizon.
struct AirScene {
    std::expected<ed::ImageId, std::string> clouds, stars;
    std::expected<ed::MeshId, std::string> mesh;
    std::expected<ed::MaterialId, std::string> white;
};

AirScene air_scene(gl::ModelDevice& device) {
    ed::ImageData varied = r8(0, 1, true);
    for (std::size_t i = 0; i < varied.levels[0].size(); ++i) varied.levels[0][i] = static_cast<std::uint8_t>(i * 17);
    ed::MeshData quad;
    quad.positions = {-4, -2, -2, -2, -2, -2, -2, 2, -2, -4, 2, -2};
    quad.indices = {0, 1, 2, 0, 2, 3};
    return {device.upload_image(varied), device.upload_image(r8(255, 6, false)), device.upload_mesh(quad),
            device.upload_material({{1, 1, 1, 1}})};
}

// The device draws the sky where nothing else was drawn, as the twin says (the disk's one-pixel
// edge aside), black at and below the horizon, in place of the cube sky; by day the bright star
// cube stays unseen, by night it shows. Single-sampled and through the 4-sample resolve.
TEST(SkyBackground, TheDeviceDrawsTheSkyBehindTheModelAsTheTwinDoes) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    const std::uint32_t width = 64, height = 48;
    auto forward = device.create_pipeline(engine::shading::forward_pipeline());
    ASSERT_TRUE(forward);
    ASSERT_EQ(settled(device, *forward).state, ed::PipelineState::Ok);
    auto clouds = device.upload_image(r8(128, 1, true));
    auto stars = device.upload_image(r8(255, 6, false));
    ed::ImageData red_cube = r8(0, 6, false);
    red_cube.format = korvel_render::resource_memory::TextureFormat::Rgba8Srgb;
    red_cube.levels = {std::vector<std::uint8_t>(16 * 6 * 4, 0)};
    for (std::size_t i = 0; i < red_cube.levels[0].size(); i += 4) red_cube.levels[0][i] = red_cube.levels[0][i + 3] = 255;
    auto cube = device.upload_image(red_cube);
    ASSERT_TRUE(clouds && stars && cube) << (clouds ? stars ? cube.error() : stars.error() : clouds.error());
    ed::MeshData quad;  // the left quarter of the picture, 2 away
    quad.positions = {-4, -2, -2, -2, -2, -2, -2, 2, -2, -4, 2, -2};
    quad.indices = {0, 1, 2, 0, 2, 3};
    auto mesh = device.upload_mesh(quad);
    auto white = device.upload_material({{1, 1, 1, 1}});
    ASSERT_TRUE(mesh && white);
    const ed::Matrix view = looking({0, 0, -1});
    const ed::Matrix projection = engine::projection_matrix(engine::Projection{1.5f, 0.1f, std::nullopt}, float(width) / height);
    const sr::View values = view_values(view, projection, width, height);
    for (std::uint32_t samples : {1u, 4u}) {
        ASSERT_TRUE(device.ensure_target({width, height, samples}));
        auto sky_pipeline = device.create_pipeline(sr::pipeline_desc({korvel_render::resource_memory::TextureFormat::Rgba8Srgb, samples}));
        ASSERT_TRUE(sky_pipeline);
        ASSERT_EQ(settled(device, *sky_pipeline).state, ed::PipelineState::Ok) << settled(device, *sky_pipeline).log;
        // The sun low ahead (azimuth 90° is −z), then below the horizon.
        for (float altitude : {8.0f, -30.0f}) {
            const sky::Light light = sky::light_from_sun(90, altitude);
            const auto bytes = sr::light_bytes(light);
            ed::CameraPass camera;
            camera.view = view;
            camera.projection = projection;
            camera.clear = ed::Colour{0, 0, 0, 1};
            camera.items = {{ed::Pass::Depth, *forward, *mesh, *white}, {ed::Pass::Opaque, *forward, *mesh, *white}};
            camera.sky = ed::Sky{*cube, 1.0f};
            camera.sky_program = ed::SkyProgram{*sky_pipeline, {bytes.begin(), bytes.end()}, {*clouds, *stars}};
            ASSERT_TRUE(device.render({camera}));
            ASSERT_FALSE(device.sky_failure()) << *device.sky_failure();
            auto rgba = device.read_colour();
            ASSERT_TRUE(rgba);
            int compared = 0, stars_seen = 0;
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::size_t at = (std::size_t{y} * width + x) * 4;
                    const std::array<int, 3> seen{(*rgba)[at], (*rgba)[at + 1], (*rgba)[at + 2]};
                    const std::string where = std::to_string(samples) + " samples, sun at " + std::to_string(altitude) +
                                              "°, pixel " + std::to_string(x) + "," + std::to_string(y);
                    if (x < 14) continue;  // the quad and its edge
                    const sr::Vec3 d = sr::view_direction(sr::pixel_uv({x + 0.5f, y + 0.5f}, values), values);
                    if (d[1] <= 0) {
                        ASSERT_EQ(seen, (std::array<int, 3>{0, 0, 0})) << where << ": black at and below the horizon";
                        continue;
                    }
                    // The disk's edge depends on how the driver takes derivatives.
                    const float off_sun = std::acos(std::min(1.0f, d[0] * light.sun_direction[0] + d[1] * light.sun_direction[1] +
                                                                       d[2] * light.sun_direction[2]));
                    if (std::abs(off_sun - std::asin(light.disk_radius)) < 0.02f) continue;
                    const auto twin = sr::fragment(light, {x + 0.5f, y + 0.5f}, values,
                                                   [](const sr::Vec2&) { return 128.0f / 255.0f; },
                                                   [](const sr::Vec3&) { return 1.0f; });
                    for (int k = 0; k < 3; ++k)
                        ASSERT_NEAR(seen[k], ed::encode_srgb(std::min(twin[k], 1.0f)), 2) << where << " channel " << k;
                    ASSERT_NE(seen, (std::array<int, 3>{255, 0, 0})) << where << ": the red cube sky is not drawn";
                    stars_seen += altitude < 0 && seen[2] > 0;
                    ++compared;
                }
            EXPECT_GT(compared, 500) << samples << " samples, sun at " << altitude;
            // The quad stays in front of the sky.
            const std::size_t quad_at = (std::size_t{24} * width + 4) * 4;
            EXPECT_EQ((*rgba)[quad_at], 255);
            if (altitude < 0) EXPECT_GT(stars_seen, 100) << "the star cube shows at night, below the clouds";
        }
        // An image the device does not hold: no sky, the frame is still drawn, and the failure says why.
        ed::CameraPass camera;
        camera.view = view;
        camera.projection = projection;
        camera.sky_program = ed::SkyProgram{*sky_pipeline, {}, {*clouds, 9999}};
        ASSERT_TRUE(device.render({camera}));
        ASSERT_TRUE(device.sky_failure());
        EXPECT_EQ(*device.sky_failure(), "no image 9999 on the device for the sky");
        device.release_pipeline(*sky_pipeline);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Under the atmosphere the sky is shaded by the atmosphere's own sky programs, in the same
// pixels: the picture must be the sky drawn first with the air laid over it. The air over a black
// and over a white clear gives each pixel's inscattered light A0 and transmittance A1 − A0, so the
// sky S seen through it is A0 + (A1 − A0) × S; over the model's surface the clear never shows and
// the picture is the air over the surface alone. Low suns ahead put the sun's disk, its glare and
// cells the grid cannot interpolate (marched ray by ray) in view, and varied clouds show a
// direction gone wrong; a sun behind the view (no glare), a night sky (stars) and a light with
// both make the grid's other programs draw. An atmosphere that draws nothing leaves the sky drawn
// as without one.
TEST(SkyBackground, UnderTheAtmosphereTheSkyIsSeenThroughTheAirAsIfDrawnFirst) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    const std::uint32_t width = 48, height = 32;
    auto forward = device.create_pipeline(engine::shading::forward_pipeline());
    ASSERT_TRUE(forward);
    ASSERT_EQ(settled(device, *forward).state, ed::PipelineState::Ok);
    auto [clouds, stars, mesh, white] = air_scene(device);
    ASSERT_TRUE(clouds && stars && mesh && white);
    ASSERT_TRUE(device.ensure_target({8, 8, 1}));
    auto sky_pipeline = device.create_pipeline(sr::pipeline_desc({korvel_render::resource_memory::TextureFormat::Rgba16Float, 1}));
    ASSERT_TRUE(sky_pipeline);
    ASSERT_EQ(settled(device, *sky_pipeline).state, ed::PipelineState::Ok) << settled(device, *sky_pipeline).log;
    const ed::Matrix view = looking(korvel_base::vecmath::normalise({0, 0.15f, -1}));
    const ed::Matrix projection = engine::projection_matrix(engine::Projection{1.2f, 0.1f, std::nullopt}, float(width) / height);
    struct Sun {
        float azimuth, altitude, stars;  // stars < 0: the light's own
    };
    // Azimuth 90° is −z, ahead.
    const Sun suns[] = {{90, -1, -1}, {90, 3, -1}, {90, 12, -1}, {270, 12, -1}, {90, -20, -1}, {80, 6, 0.7f}};
    for (const Sun& sun : suns) {
        sky::Light light = sky::light_from_sun(sun.azimuth, sun.altitude);
        if (sun.stars >= 0) light.stars = sun.stars;
        const std::string which = "sun at " + std::to_string(sun.azimuth) + "°, " + std::to_string(sun.altitude) + "°";
        const auto bytes = sr::light_bytes(light);
        ed::Atmosphere air;
        air.towards_sun = light.sun_direction;
        air.sun = {20, 20, 20};
        air.planet_centre = {0, -6'360'002.0, 0};
        air.sun_intensity = 3.0f;
        auto draw = [&](bool with_sky, std::optional<ed::Atmosphere> atmosphere, float clear) {
            auto capture = device.create_capture({width, height});
            EXPECT_TRUE(capture);
            if (!capture) return std::vector<float>{};
            ed::CameraPass camera;
            camera.view = view;
            camera.projection = projection;
            camera.clear = ed::Colour{clear, clear, clear, 1};
            camera.capture = *capture;
            camera.items = {{ed::Pass::Depth, *forward, *mesh, *white}, {ed::Pass::Opaque, *forward, *mesh, *white}};
            if (with_sky) camera.sky_program = ed::SkyProgram{*sky_pipeline, {bytes.begin(), bytes.end()}, {*clouds, *stars}};
            camera.atmosphere = atmosphere;
            EXPECT_TRUE(device.render({camera}));
            EXPECT_FALSE(device.sky_failure()) << device.sky_failure().value_or("");
            auto pixels = device.read_capture(*capture);
            device.release_image(*capture);
            return pixels.value_or(std::vector<float>{});
        };
        const auto sky_alone = draw(true, std::nullopt, 0);
        const auto air_over_black = draw(false, air, 0), air_over_white = draw(false, air, 1);
        const auto both = draw(true, air, 0);
        ASSERT_EQ(sky_alone.size(), std::size_t{width} * height * 4);
        ASSERT_TRUE(air_over_black.size() == sky_alone.size() && air_over_white.size() == sky_alone.size() &&
                    both.size() == sky_alone.size());
        int through = 0;
        for (std::size_t i = 0; i < both.size(); ++i) {
            if (i % 4 == 3) continue;
            const float transmittance = air_over_white[i] - air_over_black[i];
            const float expected = air_over_black[i] + transmittance * sky_alone[i];
            through += transmittance > 0.05f && sky_alone[i] > 0.05f;
            ASSERT_NEAR(both[i], expected, 2e-3f * (std::abs(air_over_white[i]) * (1 + sky_alone[i]) + std::abs(both[i])) + 1e-4f)
                << which << ", pixel " << (i / 4) % width << "," << i / 4 / width << " channel " << i % 4;
        }
        EXPECT_GT(through, 200) << which << ": the sky shows through the air";
        // Radii that make no air: the atmosphere draws nothing and the sky is drawn alone.
        ed::Atmosphere no_air = air;
        no_air.top_radius = no_air.bottom_radius;
        const auto unaired = draw(true, no_air, 0);
        EXPECT_TRUE(device.atmosphere_failure());
        ASSERT_EQ(unaired.size(), sky_alone.size());
        for (std::size_t i = 0; i < unaired.size(); ++i) ASSERT_EQ(unaired[i], sky_alone[i]) << which << ", texel part " << i;
    }
    device.release_pipeline(*sky_pipeline);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The sky under the atmosphere drawn ahead of the model, which then covers its own pixels, is the
// sky drawn after it, bit for bit: with the sky program's background and without (the air over
// the clear colour), over a model drawn with its depth first and without, looking level at low
// suns whose horizons have cells the grid cannot interpolate (marched under the model and beside
// it) and down at the ground, into a capture and into the HDR picture. A model whose opaque items
// might leave a pixel they wrote at the far depth (a depth test other than greater or equal), a
// cube sky, or several samples have the sky drawn after the model.
TEST(SkyBackground, TheSkyDrawnAheadOfTheModelIsTheSkyDrawnAfterIt) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    const std::uint32_t width = 48, height = 40;
    auto forward = device.create_pipeline(engine::shading::forward_pipeline());
    ASSERT_TRUE(forward);
    ASSERT_EQ(settled(device, *forward).state, ed::PipelineState::Ok);
    auto [clouds, stars, mesh, white] = air_scene(device);
    auto cube = device.upload_image(r8(90, 6, false));
    ed::MaterialData nearer_only{{1, 1, 1, 1}};
    nearer_only.depth_compare = ed::DepthCompare::Greater;
    auto greater = device.upload_material(nearer_only);
    ASSERT_TRUE(clouds && stars && cube && mesh && white && greater);
    auto sky_pipeline = device.create_pipeline(sr::pipeline_desc({korvel_render::resource_memory::TextureFormat::Rgba16Float, 1}));
    ASSERT_TRUE(sky_pipeline);
    ASSERT_EQ(settled(device, *sky_pipeline).state, ed::PipelineState::Ok) << settled(device, *sky_pipeline).log;
    const ed::Matrix projection = engine::projection_matrix(engine::Projection{1.2f, 0.1f, std::nullopt}, float(width) / height);
    enum class Into { Capture, Picture };
    struct Case {
        const char* what;
        sr::Vec3 forward;
        float altitude;  // of the sun ahead (azimuth 90° is −z)
        bool sky, prepass;
        Into into;
        bool ahead;  // whether the sky is drawn ahead of the model
        ed::MaterialId material = 0;
        bool cube_sky = false;
        std::uint32_t samples = 1;
    };
    const Case cases[] = {
        {"level, the sun on the horizon, the sky program", {0, 0.02f, -1}, 0.5f, true, true, Into::Capture, true},
        {"level, the sun below the horizon, the air over the clear", {0, 0.02f, -1}, -2, false, true, Into::Capture, true},
        {"level at dusk, the model without its depth first", {0, 0.02f, -1}, 3, true, false, Into::Capture, true},
        {"down at the ground", {0, -0.8f, -1}, 4, true, true, Into::Capture, true},
        {"level into the HDR picture", {0, 0.05f, -1}, 2, true, true, Into::Picture, true},
        {"a model that may leave its pixels at the far depth", {0, 0.02f, -1}, 0.5f, true, true, Into::Capture, false, *greater},
        {"under a cube sky", {0, 0.02f, -1}, 0.5f, false, true, Into::Capture, false, 0, true},
        {"into four samples", {0, 0.05f, -1}, 2, true, true, Into::Picture, false, 0, false, 4},
    };
    for (const Case& k : cases) {
        const sky::Light light = sky::light_from_sun(90, k.altitude);
        const auto bytes = sr::light_bytes(light);
        ed::Atmosphere air;
        air.towards_sun = light.sun_direction;
        air.sun = {20, 20, 20};
        air.planet_centre = {0, -6'360'002.0, 0};
        air.sun_intensity = 3.0f;
        ed::CameraPass camera;
        camera.view = looking(korvel_base::vecmath::normalise(k.forward));
        camera.projection = projection;
        camera.clear = ed::Colour{0.25f, 0.5f, 0.75f, 1};
        const ed::MaterialId material = k.material != 0 ? k.material : *white;
        if (k.prepass) camera.items.push_back({ed::Pass::Depth, *forward, *mesh, material});
        camera.items.push_back({ed::Pass::Opaque, *forward, *mesh, material});
        if (k.sky) camera.sky_program = ed::SkyProgram{*sky_pipeline, {bytes.begin(), bytes.end()}, {*clouds, *stars}};
        if (k.cube_sky) camera.sky = ed::Sky{*cube, 1.0f};
        camera.atmosphere = air;
        if (k.into == Into::Picture) camera.finish = ed::Finish{ed::ToneMap::Reinhard};
        ASSERT_TRUE(device.ensure_target(k.into == Into::Picture ? ed::TargetDesc{width, height, k.samples} : ed::TargetDesc{8, 8, 1}));
        auto draw = [&](bool ahead) {
            device.draw_sky_ahead(ahead);
            std::optional<ed::ImageId> capture;
            if (k.into == Into::Capture) {
                capture = *device.create_capture({width, height});
                camera.capture = *capture;
            }
            const std::uint64_t before = device.sky_ahead_passes();
            EXPECT_TRUE(device.render({camera}));
            EXPECT_EQ(device.sky_ahead_passes() - before, ahead && k.ahead ? 1u : 0u) << k.what;
            EXPECT_FALSE(device.atmosphere_failure()) << k.what << ": " << device.atmosphere_failure().value_or("");
            EXPECT_FALSE(device.sky_failure()) << k.what << ": " << device.sky_failure().value_or("");
            std::vector<float> pixels;
            if (capture) {
                pixels = device.read_capture(*capture).value_or(std::vector<float>{});
                device.release_image(*capture);
            } else if (auto colour = device.read_colour()) {
                pixels.assign(colour->begin(), colour->end());
            }
            return pixels;
        };
        const auto after = draw(false), ahead = draw(true);
        ASSERT_FALSE(after.empty()) << k.what;
        ASSERT_EQ(ahead.size(), after.size()) << k.what;
        for (std::size_t i = 0; i < after.size(); ++i)
            ASSERT_EQ(ahead[i], after[i]) << k.what << ", pixel " << (i / 4) % width << "," << i / 4 / width << " channel " << i % 4;
    }
    device.draw_sky_ahead(true);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- The installed renderer ----

// The renderer installed over the OpenGL device as the window installs it, physical daylight
// granted as if the atmosphere were drawn: the model camera looks level under a high sun, and the
// sky's embedded detail images (block-compressed where the driver samples BC4) reach the device
// and show above the horizon of the HDR picture.
TEST(SkyBackground, TheInstalledRendererDrawsTheEmbeddedSkyOnTheDriver) {
    NEED_CONTEXT(c);
    engine::App app;
    auto device = std::make_shared<gl::ModelDevice>(c.caps());
    auto queue = std::make_shared<korvel_render::fakes::FakeQueue>();
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;
    ASSERT_TRUE(korvel_render::testing::install_renderer(app, device, ledger, clock, queue));
    app.get<korvel_render::model::effects::Capabilities>().atmosphere = true;
    auto& bridge = app.get<korvel_render::model::bridge::ModelBridge>();
    bridge.scene = std::make_shared<korvel_render::model::bridge::Scene>();
    bridge.view_active = true;
    bridge.viewport = {96, 64};
    bridge.samples = 1;
    bridge.bc_compression = c.caps().native_bc;
    bridge.camera.pitch = 0;
    bridge.environment.altitude = 60;
    auto& target = app.get<korvel_render::model::target::ModelTarget>();
    // The view waits for the atmosphere's own light, which this check does not draw; the sky is
    // drawn meanwhile, once its pipeline has been built and its images are on the device.
    auto sky_drawn = [&] {
        const auto* views = app.render_app()->find<engine::ExtractedViews>();
        const auto& cache = app.render_app()->get<engine::PipelineCache>();
        if (!views) return false;
        for (const auto& v : views->views)
            if (v.sky_program && cache.ready_render_pipeline(v.sky_program->pipeline)) return true;
        return false;
    };
    int frames = 0;
    for (; frames < 5000 && !sky_drawn(); ++frames) {
        korvel_render::testing::run_frame(app, *queue);
        SDL_Delay(1);
    }
    ASSERT_TRUE(target.sky_images) << "the sky's detail images; "
                                   << korvel_base::json::to_text(app.get<korvel_render::model::bridge::ModelReport>().diagnostics);
    ASSERT_TRUE(sky_drawn()) << "after " << frames << " frames";
    EXPECT_FALSE(device->sky_failure()) << *device->sky_failure();
    auto rgba = device->read_colour();
    ASSERT_TRUE(rgba);
    // The upper rows look up into the clouds: lit where the cloud layer is, dark between.
    std::size_t lit = 0;
    int brightest = 0, darkest = 255 * 3;
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 96; ++x) {
            const std::size_t at = (std::size_t{y} * 96 + x) * 4;
            const int sum = (*rgba)[at] + (*rgba)[at + 1] + (*rgba)[at + 2];
            lit += sum > 30;
            brightest = std::max(brightest, sum);
            darkest = std::min(darkest, sum);
        }
    EXPECT_GT(lit, 96u * 16u / 4) << "the clouds above the horizon";
    EXPECT_GT(brightest - darkest, 150) << "the cloud layer's pattern";
}

}  // namespace
}  // namespace sky_background_test
