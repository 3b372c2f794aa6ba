// The atmosphere on the OpenGL device against its C++ twin, on the test kit's virtual display
// with the software rasteriser: the probe's cube texel by texel (its +Y face the zenith), the
// sky behind a camera at noon and at sunset (bluer up than along the horizon; redder towards a
// low sun than away from it), the sun's disk, the aerial perspective over near and far surfaces
// read through the depth, the ground's rows drawn by their own program, the multisampled HDR
// picture, and the refusals. Skipped when no display can be made.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "../src/atmosphere.hpp"
#include "korvel_base/vecmath.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/device.hpp"
#include "gl_context.hpp"
#include "gl_pipeline.hpp"

namespace atmosphere_test {
namespace {

namespace gl = korvel_render::gl;
namespace ga = korvel_render::gl::atmosphere;
namespace ed = korvel_render::engine::device;
using Vec3 = std::array<float, 3>;

#define NEED_CONTEXT(c) NEED_GL_CONTEXT(c, "atmosphere")

using korvel_base::vecmath::cross;
using korvel_base::vecmath::normalise;

// The sun at `altitude` degrees above the horizon towards +X.
Vec3 sun_at(float altitude) {
    const float a = altitude * 3.14159265f / 180.0f;
    return {std::cos(a), std::sin(a), 0.0f};
}

// The atmosphere with the eye 2 m above the ground at the world's origin.
ed::Atmosphere planet(Vec3 towards_sun) {
    ed::Atmosphere a;
    a.towards_sun = towards_sun;
    a.sun = {20, 20, 20};
    a.planet_centre = {0, -6'360'002.0, 0};
    a.sun_intensity = 3.0f;
    return a;
}

// A camera at the origin looking along `forward` (horizontal or not), y up, 90° across a square.
struct Camera {
    Vec3 right, up, forward;
    ed::Matrix view() const {
        return {right[0], up[0], -forward[0], 0, right[1], up[1], -forward[1], 0, right[2], up[2], -forward[2], 0, 0, 0, 0, 1};
    }
    // The world direction through the centre of pixel (x, y) of a `side` picture, row 0 the top.
    Vec3 through(int x, int y, int side) const {
        const float nx = 2.0f * (static_cast<float>(x) + 0.5f) / static_cast<float>(side) - 1.0f;
        const float ny = 1.0f - 2.0f * (static_cast<float>(y) + 0.5f) / static_cast<float>(side);
        Vec3 d;
        for (int i = 0; i < 3; ++i) d[i] = nx * right[i] + ny * up[i] + forward[i];
        return normalise(d);
    }
};
Camera looking(Vec3 forward) {
    forward = normalise(forward);
    const Vec3 right = normalise(cross(forward, {0, 1, 0}));
    return {right, cross(right, forward), forward};
}
// Reverse-Z with no far plane, 90° across.
ed::Matrix projection() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0.1f, 0}; }

// The driver's value is the twin's within the half floats' and the drivers' rounding.
void expect_near(const std::array<float, 3>& driver, const std::array<float, 3>& twin, const std::string& where) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(driver[c], twin[c], 0.02f * std::abs(twin[c]) + 2e-4f) << where << " channel " << c;
}

constexpr int side = 32;

// The capture's pixels as the camera sees the atmosphere, with `items` drawn first.
std::vector<float> picture(gl::ModelDevice& device, const ed::Atmosphere& atmosphere, const Camera& camera,
                           std::vector<ed::DrawItem> items = {}) {
    auto capture = device.create_capture({side, side});
    EXPECT_TRUE(capture) << (capture ? "" : capture.error());
    if (!capture) return {};
    EXPECT_TRUE(device.ensure_target({8, 8, 1}));
    ed::CameraPass pass;
    pass.view = camera.view();
    pass.projection = projection();
    pass.clear = ed::Colour{0, 0, 0, 0};
    pass.capture = *capture;
    pass.items = std::move(items);
    pass.atmosphere = atmosphere;
    auto drawn = device.render({pass});
    EXPECT_TRUE(drawn) << (drawn ? "" : drawn.error());
    EXPECT_EQ(device.atmosphere_failure(), std::nullopt) << device.atmosphere_failure().value_or("");
    auto pixels = device.read_capture(*capture);
    device.release_image(*capture);
    return pixels.value_or(std::vector<float>{});
}

std::array<float, 3> at(const std::vector<float>& pixels, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
}

TEST(Atmosphere, TheProbeCubeIsTheTwinsSkyAndItsTopFaceTheZenith) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    const ed::Atmosphere a = planet(normalise({1.0f, 0.6f, 0.2f}));
    constexpr std::uint32_t size = 8;
    auto cube = device.render_atmosphere_cube(a, {0, 0, 0}, size);
    ASSERT_TRUE(cube) << cube.error();
    const GLuint texture = device.texture_of(*cube);
    ASSERT_NE(texture, 0u);
    const ga::Frame frame = ga::frame_of(a, {0, 0, 0});
    EXPECT_NEAR(frame.height, 2.0f, 0.5f);
    std::vector<float> texels(size * size * 4);
    for (int face = 0; face < 6; ++face) {
        glGetTextureSubImage(texture, 0, 0, 0, face, size, size, 1, GL_RGBA, GL_FLOAT,
                             static_cast<GLsizei>(texels.size() * sizeof(float)), texels.data());
        for (int row = 0; row < static_cast<int>(size); ++row)
            for (int column = 0; column < static_cast<int>(size); ++column) {
                const float s = 2.0f * (static_cast<float>(column) + 0.5f) / size - 1.0f;
                const float t = 2.0f * (static_cast<float>(row) + 0.5f) / size - 1.0f;
                const Vec3 faces[6] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
                const auto twin = ga::scatter(a, frame, normalise(faces[face]), std::nullopt, false);
                const std::size_t i = (static_cast<std::size_t>(row) * size + static_cast<std::size_t>(column)) * 4;
                expect_near({texels[i], texels[i + 1], texels[i + 2]}, twin.light,
                            "face " + std::to_string(face) + " texel " + std::to_string(column) + "," + std::to_string(row));
                EXPECT_EQ(texels[i + 3], 1.0f);
            }
    }
    // The four texels round the +Y face's centre are the zenith's light within the spread of a
    // texel, blue above all.
    glGetTextureSubImage(texture, 0, 0, 0, 2, size, size, 1, GL_RGBA, GL_FLOAT,
                         static_cast<GLsizei>(texels.size() * sizeof(float)), texels.data());
    const auto zenith = ga::scatter(a, frame, {0, 1, 0}, std::nullopt, false).light;
    for (int ch = 0; ch < 3; ++ch) {
        float mean = 0;
        for (std::uint32_t row : {size / 2 - 1, size / 2})
            for (std::uint32_t column : {size / 2 - 1, size / 2}) mean += texels[(row * size + column) * 4 + ch] / 4.0f;
        EXPECT_NEAR(mean, zenith[ch], 0.05f * zenith[ch]) << "channel " << ch;
    }
    EXPECT_GT(zenith[2], zenith[1]);
    EXPECT_GT(zenith[1], zenith[0]);
    device.release_image(*cube);
    EXPECT_EQ(device.texture_of(*cube), 0u);
}

TEST(Atmosphere, AtNoonTheZenithIsBluerThanTheHorizon) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    const ed::Atmosphere a = planet({0, 1, 0});
    const ga::Frame frame = ga::frame_of(a, {0, 0, 0});
    // Looking up at 45°: the top row nears the zenith, the row under the middle the horizon.
    const Camera camera = looking({1, 1, 0});
    const auto pixels = picture(device, a, camera);
    ASSERT_EQ(pixels.size(), side * side * 4u);
    for (const auto& [x, y] : {std::pair{16, 0}, {16, side - 2}, {3, 20}, {28, 9}})
        expect_near(at(pixels, x, y), ga::scatter(a, frame, camera.through(x, y, side), std::nullopt).light,
                    "pixel " + std::to_string(x) + "," + std::to_string(y));
    const auto up = at(pixels, 16, 0), along = at(pixels, 16, side - 2);
    ASSERT_GT(camera.through(16, side - 2, side)[1], 0.0f);
    EXPECT_LT(camera.through(16, side - 2, side)[1], 0.05f);
    EXPECT_GT(up[2] / (up[0] + up[1] + up[2]), along[2] / (along[0] + along[1] + along[2]));
}

// The sunlight's way through the air is read from a table; where it falls off steeply (a sun near
// or under the horizon, views along the horizon, into the ground's shadow) every pixel still
// holds the twin's light.
TEST(Atmosphere, EveryPixelAlongTheHorizonIsTheTwinsAtDuskAndDawn) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    for (const float altitude : {-3.0f, -0.5f, 0.5f, 4.0f, 25.0f}) {
        const ed::Atmosphere a = planet(normalise(sun_at(altitude)));
        const ga::Frame frame = ga::frame_of(a, {0, 0, 0});
        for (const Vec3 forward : {Vec3{1, 0.05f, 0}, Vec3{-1, 0.05f, 0.3f}, Vec3{0.2f, 0.02f, 1}}) {
            const Camera camera = looking(forward);
            const auto pixels = picture(device, a, camera);
            ASSERT_EQ(pixels.size(), side * side * 4u);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    expect_near(at(pixels, x, y), ga::scatter(a, frame, camera.through(x, y, side), std::nullopt).light,
                                "sun at " + std::to_string(altitude) + "°, looking along " + std::to_string(forward[0]) + "," +
                                    std::to_string(forward[2]) + ", pixel " + std::to_string(x) + "," + std::to_string(y));
        }
    }
}

void sunset(const gl::testing::Context& c, float altitude);

TEST(Atmosphere, NearASettingSunTheHorizonIsRedderTowardsItThanAway) {
    NEED_CONTEXT(c);
    for (const float altitude : {2.0f, 3.0f}) {
        SCOPED_TRACE("sun at " + std::to_string(altitude) + "°");
        sunset(c, altitude);
    }
}

void sunset(const gl::testing::Context& c, float altitude) {
    gl::ModelDevice device(c.caps());
    const ed::Atmosphere a = planet(sun_at(altitude));
    const ga::Frame frame = ga::frame_of(a, {0, 0, 0});
    // Under 2° above the horizon and 2° to the side of the sun (outside its 2° disk), and the
    // same opposite it.
    const Camera towards = looking({1, 0, 0}), away = looking({-1, 0, 0});
    const auto near_sun = picture(device, a, towards), opposite = picture(device, a, away);
    ASSERT_EQ(near_sun.size(), side * side * 4u);
    ASSERT_EQ(opposite.size(), side * side * 4u);
    const int x = side / 2, y = side / 2 - 1;
    ASSERT_LT(towards.through(x, y, side)[1], std::sin(altitude * 3.14159265f / 180.0f));
    const auto warm = at(near_sun, x, y), cool = at(opposite, x, y);
    expect_near(warm, ga::scatter(a, frame, towards.through(x, y, side), std::nullopt).light, "towards the sun");
    expect_near(cool, ga::scatter(a, frame, away.through(x, y, side), std::nullopt).light, "away from the sun");
    EXPECT_GT(warm[0] / warm[2], cool[0] / cool[2]);
    EXPECT_GT(warm[0] / warm[2], 1.0f) << "red over blue towards the low sun";
    // Below the horizon the ground shows with its albedo, lit by the sun's few degrees.
    const auto ground = at(near_sun, x, side - 1);
    const auto twin = ga::scatter(a, frame, towards.through(x, side - 1, side), std::nullopt);
    EXPECT_TRUE(twin.ground);
    expect_near(ground, twin.light, "the ground");
}

TEST(Atmosphere, TheSunsDiskShowsAtItsAngularSize) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    ed::Atmosphere a = planet(normalise({1, 1, 0}));
    a.sun_angular_size = 0.2f;  // wide enough to cover a few pixels
    const ga::Frame frame = ga::frame_of(a, {0, 0, 0});
    const Camera camera = looking({1, 1, 0});
    const auto pixels = picture(device, a, camera);
    ASSERT_EQ(pixels.size(), side * side * 4u);
    const auto centre = at(pixels, side / 2, side / 2), beside = at(pixels, side / 2, 2);
    const auto twin = ga::scatter(a, frame, camera.through(side / 2, side / 2, side), std::nullopt);
    expect_near(centre, twin.light, "the disk");
    expect_near(beside, ga::scatter(a, frame, camera.through(side / 2, 2, side), std::nullopt).light, "beside the disk");
    EXPECT_GT(centre[0], 10.0f * beside[0]);
    EXPECT_LT(ga::scatter(a, frame, camera.through(side / 2, side / 2, side), std::nullopt, false).light[0], twin.light[0] / 10.0f);
}

// A base-colour program by the device's conventions.
ed::PipelineDesc unlit() { return gl::testing::unlit("the atmosphere test's unlit program"); }

ed::PipelineId settled(gl::ModelDevice& device) {
    auto id = device.create_pipeline(unlit());
    EXPECT_TRUE(id);
    for (int i = 0; i < 5000 && device.pipeline_state(*id).state == ed::PipelineState::Creating; ++i) SDL_Delay(1);
    EXPECT_EQ(device.pipeline_state(*id).state, ed::PipelineState::Ok) << device.pipeline_state(*id).log;
    return *id;
}

TEST(Atmosphere, AFarSurfaceIsHazierThanANearOne) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    const ed::Atmosphere a = planet(sun_at(30.0f));
    const ga::Frame frame = ga::frame_of(a, {0, 0, 0});
    const ed::PipelineId pipeline = settled(device);
    // Looking along +X (right is +Z): a black wall 500 m away over the left half, another 8 km
    // away over the right half.
    auto wall = [&](float x, float z0, float z1, float half) {
        ed::MeshData mesh;
        mesh.positions = {x, -half, z0, x, -half, z1, x, half, z1, x, half, z0};
        mesh.indices = {0, 1, 2, 0, 2, 3};
        return *device.upload_mesh(mesh);
    };
    ed::MaterialData black;
    black.base_colour = {0, 0, 0, 1};
    black.unlit = true;
    black.double_sided = true;
    const auto material = *device.upload_material(black);
    std::vector<ed::DrawItem> items{{ed::Pass::Opaque, pipeline, wall(500, -1000, 0, 1000), material},
                                    {ed::Pass::Opaque, pipeline, wall(8000, 0, 16000, 16000), material}};
    const Camera camera = looking({1, 0, 0});
    const auto pixels = picture(device, a, camera, items);
    ASSERT_EQ(pixels.size(), side * side * 4u);
    const int y = side / 2 - 3;
    const Vec3 near_direction = camera.through(4, y, side), far_direction = camera.through(side - 5, y, side);
    const auto near_twin = ga::scatter(a, frame, near_direction, 500.0f / near_direction[0]);
    const auto far_twin = ga::scatter(a, frame, far_direction, 8000.0f / far_direction[0]);
    const auto near = at(pixels, 4, y), far = at(pixels, side - 5, y);
    expect_near(near, near_twin.light, "the near wall");
    expect_near(far, far_twin.light, "the far wall");
    EXPECT_GT(far[2], 4.0f * near[2]);
    EXPECT_LT(far_twin.transmittance[2], near_twin.transmittance[2]);
    // The aerial perspective stops at its reach: a surface past it is hazed as one at the reach.
    const auto past = ga::scatter(a, frame, far_direction, 50'000.0f);
    const auto reach = ga::scatter(a, frame, far_direction, a.aerial_max_distance);
    EXPECT_EQ(past.light, reach.light);
}

// The pass drawn straight into a framebuffer of `width` × `height` float texels whose depth is
// the far depth but for a surface 10 m away over the left half, under the clip control's `origin`
// and `depth_mode`: into a plain texture (the sky by the grid's program, which marks the pixels of
// cells it cannot interpolate, and the march's over the blocks of those alone) or into a layer of
// an array texture (the one program that does both). The depth is a renderbuffer, which the pass
// copies, or with `depth_texture` a texture, which it reads where it lies.
// With `surface` (its first and last-plus-one column and row of pixels), the surface lies over
// that box instead, and with `part` the pass is given the model's part of the picture as the
// ambient occlusion finds it, the surface's 2 × 2 blocks. With `over`, the picture's colour is
// that before the pass and, with `scissored`, the pass is drawn with the scissor test on over the
// whole picture.
struct Surface {
    std::array<int, 4> box;
    bool part = false;
};
struct Over {
    std::array<float, 4> colour{0, 0, 0, 0};
    bool scissored = false;
};
std::vector<float> drawn_by_the_pass(ga::AtmospherePass& pass, const ed::Atmosphere& atmosphere, const Camera& camera,
                                     bool layered, GLenum origin, GLenum depth_mode, int width, int height,
                                     bool depth_texture = false, std::optional<Surface> surface = std::nullopt,
                                     Over over = {}) {
    GLuint colour = 0, depth = 0, framebuffer = 0;
    glCreateTextures(layered ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D, 1, &colour);
    if (layered)
        glTextureStorage3D(colour, 1, GL_RGBA32F, width, height, 1);
    else
        glTextureStorage2D(colour, 1, GL_RGBA32F, width, height);
    if (depth_texture) {
        glCreateTextures(GL_TEXTURE_2D, 1, &depth);
        glTextureStorage2D(depth, 1, GL_DEPTH_COMPONENT32F, width, height);
    } else {
        glCreateRenderbuffers(1, &depth);
        glNamedRenderbufferStorage(depth, GL_DEPTH_COMPONENT32F, width, height);
    }
    glCreateFramebuffers(1, &framebuffer);
    if (layered)
        glNamedFramebufferTextureLayer(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0, 0);
    else
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, colour, 0);
    if (depth_texture)
        glNamedFramebufferTexture(framebuffer, GL_DEPTH_ATTACHMENT, depth, 0);
    else
        glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    glClipControl(origin, depth_mode);
    const GLfloat far_depth = 0.0f, surface_depth = 0.01f;
    glDepthMask(GL_TRUE);
    glClearBufferfv(GL_COLOR, 0, over.colour.data());
    glClearBufferfv(GL_DEPTH, 0, &far_depth);
    const std::array<int, 4> box = surface ? surface->box : std::array<int, 4>{0, 0, width / 2, height};
    glEnable(GL_SCISSOR_TEST);
    glScissor(box[0], box[1], box[2] - box[0], box[3] - box[1]);
    glClearBufferfv(GL_DEPTH, 0, &surface_depth);
    glDisable(GL_SCISSOR_TEST);
    GLuint extent = 0;
    std::optional<ga::ModelPart> part;
    if (surface && surface->part) {
        const bool empty = box[0] >= box[2] || box[1] >= box[3];
        const std::array<GLint, 4> blocks = empty ? std::array<GLint, 4>{1 << 30, 1 << 30, -1, -1}
                                                  : std::array<GLint, 4>{box[0] / 2, box[1] / 2, (box[2] - 1) / 2, (box[3] - 1) / 2};
        glCreateBuffers(1, &extent);
        glNamedBufferStorage(extent, sizeof(blocks), blocks.data(), 0);
        part = ga::ModelPart{extent, depth};
    }
    if (over.scissored) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, width, height);
    }
    auto drawn = pass.draw(atmosphere, camera.view(), projection(), width, height, 1, nullptr, part ? &*part : nullptr);
    EXPECT_TRUE(drawn) << (drawn ? "" : drawn.error());
    glDisable(GL_SCISSOR_TEST);
    if (extent != 0) glDeleteBuffers(1, &extent);
    std::vector<float> pixels(std::size_t(width) * height * 4);
    glGetTextureImage(colour, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(pixels.size() * sizeof(float)), pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDeleteFramebuffers(1, &framebuffer);
    if (depth_texture)
        glDeleteTextures(1, &depth);
    else
        glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(1, &colour);
    return pixels;
}

// Low suns, whose horizons have marked cells under the surface and beside it, under both clip
// origins and depth modes (the march's blocks are placed in window pixels from the clip control),
// in a picture whose sides are no whole number of blocks (the blocks cut by its edges are drawn
// from inside it).
TEST(Atmosphere, TheSkyIsTheSameDrawnByOneProgramOrByTwo) {
    NEED_CONTEXT(c);
    ga::AtmospherePass pass;
    const int width = 33, height = 30;
    const std::array<std::pair<GLenum, GLenum>, 3> controls{{{GL_LOWER_LEFT, GL_ZERO_TO_ONE},
                                                             {GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE},
                                                             {GL_UPPER_LEFT, GL_ZERO_TO_ONE}}};
    for (const auto& [origin, mode] : controls)
        for (const float altitude : {-2.0f, 0.5f, 4.0f}) {
            const ed::Atmosphere a = planet(normalise(sun_at(altitude)));
            const Camera camera = looking({1, 0.05f, 0.4f});
            const auto two = drawn_by_the_pass(pass, a, camera, false, origin, mode, width, height);
            const auto one = drawn_by_the_pass(pass, a, camera, true, origin, mode, width, height);
            ASSERT_EQ(two.size(), one.size());
            for (std::size_t i = 0; i < one.size(); ++i)
                ASSERT_NEAR(two[i], one[i], 1e-5f * std::abs(one[i]) + 1e-7f)
                    << "sun at " << altitude << "°, clip control " << origin << "/" << mode << ", pixel " << (i / 4) % width << ","
                    << i / 4 / width << " channel " << i % 4;
        }
}

// The surface's aerial perspective and the sky beside it are the same whether the pass reads the
// picture's depth texture where it lies or its copy of a depth it cannot read.
TEST(Atmosphere, APictureDepthTextureIsReadAsItsCopyWouldBe) {
    NEED_CONTEXT(c);
    ga::AtmospherePass reading, copying;  // each its own, so that no copy is left for the reading
    const ed::Atmosphere a = planet(normalise(sun_at(20.0f)));
    const Camera camera = looking({1, 0.05f, 0.4f});
    const auto read = drawn_by_the_pass(reading, a, camera, false, GL_UPPER_LEFT, GL_ZERO_TO_ONE, side, side, true);
    const auto copied = drawn_by_the_pass(copying, a, camera, false, GL_UPPER_LEFT, GL_ZERO_TO_ONE, side, side);
    ASSERT_EQ(read.size(), copied.size());
    // The surface 10 m away takes a little light from the air, far less than the sky beside it.
    const auto surface = at(copied, 4, side / 2), sky = at(copied, side - 4, side / 2);
    ASSERT_GT(surface[2], 0.0f);
    ASSERT_LT(surface[2], 0.1f * sky[2]);
    for (std::size_t i = 0; i < copied.size(); ++i)
        ASSERT_EQ(read[i], copied[i]) << "pixel " << (i / 4) % side << "," << i / 4 / side << " channel " << i % 4;
}

// The aerial perspective drawn over the model's part of the picture alone leaves every pixel as
// the one drawn over the whole view, but for the rounding of the values the rasteriser
// interpolates between other corners: under both clip origins and depth modes, for a surface
// inside the picture, one reaching its odd-sized edges, one of a single pixel, and none at all.
TEST(Atmosphere, TheAerialPerspectiveOverTheModelsPartIsTheOneOverTheView) {
    NEED_CONTEXT(c);
    ga::AtmospherePass pass;
    const int width = 33, height = 31;
    const ed::Atmosphere a = planet(normalise(sun_at(20.0f)));
    const Camera camera = looking({1, 0.05f, 0.4f});
    const std::array<std::pair<GLenum, GLenum>, 3> controls{{{GL_LOWER_LEFT, GL_ZERO_TO_ONE},
                                                             {GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE},
                                                             {GL_UPPER_LEFT, GL_ZERO_TO_ONE}}};
    const std::array<std::array<int, 4>, 4> boxes{{{5, 7, 20, 18}, {12, 9, width, height}, {17, 4, 18, 5}, {0, 0, 0, 0}}};
    for (const bool texture : {false, true})
        for (const auto& [origin, mode] : controls)
            for (const auto& box : boxes) {
                const auto whole = drawn_by_the_pass(pass, a, camera, false, origin, mode, width, height, texture, Surface{box, false});
                const auto part = drawn_by_the_pass(pass, a, camera, false, origin, mode, width, height, texture, Surface{box, true});
                ASSERT_EQ(whole.size(), part.size());
                for (std::size_t i = 0; i < whole.size(); ++i)
                    ASSERT_NEAR(part[i], whole[i], 1e-5f * std::abs(whole[i]) + 1e-7f) << "box " << box[0] << "," << box[1] << " to " << box[2] << "," << box[3]
                                                 << ", clip control " << origin << "/" << mode << ", depth texture " << texture
                                                 << ", pixel " << (i / 4) % width << "," << i / 4 / width << " channel " << i % 4;
            }
}

// A camera looking along `forward`, turned by `roll` radians about it.
Camera rolled(Vec3 forward, float roll) {
    const Camera level = looking(forward);
    Camera c = level;
    for (int i = 0; i < 3; ++i) {
        c.right[i] = std::cos(roll) * level.right[i] + std::sin(roll) * level.up[i];
        c.up[i] = std::cos(roll) * level.up[i] - std::sin(roll) * level.right[i];
    }
    return c;
}

// The views of the ground's rows: down, level, rolled and up (where no row is the ground's).
struct GroundView {
    const char* name;
    Camera camera;
    bool rows;
};
std::array<GroundView, 4> ground_views() {
    return {{{"down", looking({1, -0.6f, 0.3f}), true},
             {"level", looking({1, 0.05f, 0.4f}), true},
             {"rolled", rolled({1, -0.1f, 0.4f}, 0.5f), true},
             {"up", looking({1, 1.5f, 0.2f}), false}}};
}

// The rows the pass gives the ground's program: every corner of every pixel in them looks at the
// ground as the twin decides it, and they are no fewer than the rows whose pixels' corners the twin
// puts a hundredth of a radian under the horizon. Under both clip origins, in a viewport away
// from the window's corner.
TEST(AtmosphereTwin, TheGroundsRowsLookAtTheGroundAlone) {
    const ed::Atmosphere a = planet(normalise(sun_at(20.0f)));
    const ga::Frame frame = ga::frame_of(a, {0, 0, 0});
    const std::array<GLint, 4> viewport{7, 5, 40, 36};
    for (const auto& view : ground_views())
        for (const bool upper_left : {false, true}) {
            const ed::Matrix v = view.camera.view();
            ed::Matrix rotation = v;
            rotation[12] = rotation[13] = rotation[14] = 0.0f;
            const auto direction_from_clip = ed::inverse(ed::multiply(projection(), rotation));
            ASSERT_TRUE(direction_from_clip);
            const auto bottom = static_cast<float>(a.bottom_radius);
            const auto [first, last] = ga::ground_rows(*direction_from_clip, frame, bottom, viewport, upper_left);
            const std::string where = std::string(view.name) + (upper_left ? ", upper left" : ", lower left");
            // The world direction through window position (x, y) and its elevation.
            auto direction = [&](double x, double y) {
                const double px = 2.0 * (x - viewport[0]) / viewport[2] - 1.0;
                const double py = (upper_left ? -1.0 : 1.0) * (2.0 * (y - viewport[1]) / viewport[3] - 1.0);
                Vec3 d;
                for (int i = 0; i < 3; ++i)
                    d[i] = static_cast<float>(px * view.camera.right[i] + py * view.camera.up[i] + view.camera.forward[i]);
                return normalise(d);
            };
            auto row_under = [&](int row, float below) {
                for (const double y : {0.0, 1.0})
                    for (const double x : {0.0, static_cast<double>(viewport[2])}) {
                        const Vec3 d = direction(viewport[0] + x, viewport[1] + row + y);
                        if (!ga::scatter(a, frame, d, std::nullopt).ground || !(std::asin(d[1]) < -below)) return false;
                    }
                return true;
            };
            int deep = 0;
            for (int row = 0; row < viewport[3]; ++row) deep += row_under(row, 0.01f) ? 1 : 0;
            EXPECT_EQ(deep > 0, view.rows) << where;
            EXPECT_GE(last - first, deep) << where;
            EXPECT_LE(0, first) << where;
            EXPECT_LE(last, viewport[3]) << where;
            for (int row = first; row < last; ++row) EXPECT_TRUE(row_under(row, 0.0f)) << where << ", row " << row;
            // Of those, the rows whose pixels all fall in the grid's ground cells of a row or below
            // (as the programs place a direction: its elevation under the horizon's, spread as a
            // square over 32 rows of cells down to the nadir): every corner in them does, and they
            // are no fewer than the rows whose corners fall a whole cell further down.
            const double half_pi = 1.5707963267948966, h = frame.height, b = bottom;
            const auto lowest = static_cast<float>(std::asin(-std::sqrt(h * (2.0 * b + h)) / (b + h)));
            const std::array<float, 3> span{lowest, static_cast<float>(1.0 / (half_pi + lowest)),
                                            static_cast<float>(1.0 / (half_pi - lowest))};
            auto row_in_cells = [&](int row, double cell) {
                for (const double y : {0.0, 1.0})
                    for (const double x : {0.0, static_cast<double>(viewport[2])}) {
                        const Vec3 d = direction(viewport[0] + x, viewport[1] + row + y);
                        const double s = std::sqrt(std::clamp((lowest - std::asin(static_cast<double>(d[1]))) * span[1], 0.0, 1.0));
                        if (!(s * 32.0 >= cell)) return false;
                    }
                return true;
            };
            for (const std::uint32_t clear_from : {1u, 4u, 12u}) {
                const auto [clear_first, clear_last] =
                    ga::clear_ground_rows(*direction_from_clip, frame, span, clear_from, viewport, upper_left);
                int lower = 0;
                for (int row = 0; row < viewport[3]; ++row) lower += row_in_cells(row, clear_from + 1.0) ? 1 : 0;
                const std::string cells = where + ", cells from row " + std::to_string(clear_from);
                EXPECT_GE(clear_last - clear_first, lower) << cells;
                for (int row = clear_first; row < clear_last; ++row)
                    EXPECT_TRUE(row_under(row, 0.0f) && row_in_cells(row, clear_from)) << cells << ", row " << row;
            }
        }
}

// The rows where every pixel looks at the ground are drawn by the ground's own program, bit for bit
// as the sky's program draws them (as it does with the scissor test on): over a picture whose
// colour shows through the air, in views down, level, rolled and up, under both clip origins,
// with low suns whose horizons have marked cells (and, once the marks are read back, the rows
// below them by the program of the unmarked cells).
TEST(Atmosphere, TheGroundsRowsAreTheSkyProgramsPixels) {
    NEED_CONTEXT(c);
    ga::AtmospherePass pass;
    const int width = 37, height = 34;
    const Over behind{{0.25f, 0.5f, 1.0f, 1.0f}, false};
    Over scissored = behind;
    scissored.scissored = true;
    for (const auto& view : ground_views())
        for (const GLenum origin : {GL_LOWER_LEFT, GL_UPPER_LEFT})
            for (const float altitude : {-2.0f, 4.0f}) {
                const ed::Atmosphere a = planet(normalise(sun_at(altitude)));
                const Surface surface{{3, 2, 12, 9}, false};
                // The rows are drawn second, once the grid's marks made by the first draw are
                // known: those that fall below the last marked cells are then the unmarked
                // cells' program's.
                const auto whole =
                    drawn_by_the_pass(pass, a, view.camera, false, origin, GL_ZERO_TO_ONE, width, height, false, surface, scissored);
                const auto rows =
                    drawn_by_the_pass(pass, a, view.camera, false, origin, GL_ZERO_TO_ONE, width, height, false, surface, behind);
                ASSERT_EQ(rows.size(), whole.size());
                for (std::size_t i = 0; i < whole.size(); ++i)
                    ASSERT_EQ(rows[i], whole[i]) << view.name << ", sun at " << altitude << "°, clip origin " << origin << ", pixel "
                                                 << (i / 4) % width << "," << i / 4 / width << " channel " << i % 4;
            }
}

TEST(Atmosphere, TheMultisampledHdrPictureShowsABlueSkyOverTheGround) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    ed::Atmosphere a = planet({0, 1, 0});
    a.sun = {4, 4, 4};
    ASSERT_TRUE(device.ensure_target({side, side, 4}));
    ed::CameraPass pass;
    const Camera camera = looking({0, 0, -1});
    pass.view = camera.view();
    pass.projection = projection();
    pass.clear = ed::Colour{1, 0, 0, 1};  // hidden behind the sky
    pass.finish = ed::Finish{ed::ToneMap::Reinhard};
    pass.atmosphere = a;
    ASSERT_TRUE(device.render({pass}));
    EXPECT_EQ(device.atmosphere_failure(), std::nullopt) << device.atmosphere_failure().value_or("");
    EXPECT_EQ(device.hdr_failure(), std::nullopt) << device.hdr_failure().value_or("");
    auto colour = device.read_colour();
    ASSERT_TRUE(colour);
    const auto* top = colour->data() + (2 * side + side / 2) * 4;
    EXPECT_GT(top[2], top[0] + 20) << int(top[0]) << " " << int(top[1]) << " " << int(top[2]);
    EXPECT_GT(top[2], top[1]);
    EXPECT_EQ(top[3], 255);
    const auto* bottom = colour->data() + ((side - 2) * side + side / 2) * 4;
    EXPECT_GT(bottom[0], 10) << "the lit ground";
    EXPECT_EQ(bottom[3], 255);
}

TEST(Atmosphere, AnAtmosphereWithoutAirOrACubeOutsideTheLimitsIsRefused) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    EXPECT_FALSE(device.render_atmosphere_cube(planet({0, 1, 0}), {0, 0, 0}, 0));
    EXPECT_FALSE(device.render_atmosphere_cube(planet({0, 1, 0}), {0, 0, 0}, ga::limits::cube_side + 1));
    ed::Atmosphere airless = planet({0, 1, 0});
    airless.top_radius = airless.bottom_radius;
    const auto refused = device.render_atmosphere_cube(airless, {0, 0, 0}, 4);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the atmosphere's radii make no air above the ground");
    // Over a camera the refusal is kept and the rest of the picture drawn.
    auto capture = device.create_capture({8, 8});
    ASSERT_TRUE(capture);
    ASSERT_TRUE(device.ensure_target({8, 8, 1}));
    ed::CameraPass pass;
    pass.projection = projection();
    pass.capture = *capture;
    pass.clear = ed::Colour{0.5f, 0.5f, 0.5f, 1};
    pass.atmosphere = airless;
    ASSERT_TRUE(device.render({pass}));
    EXPECT_EQ(device.atmosphere_failure(), std::optional<std::string>("the atmosphere's radii make no air above the ground"));
    const auto pixels = device.read_capture(*capture);
    ASSERT_TRUE(pixels);
    EXPECT_NEAR((*pixels)[0], 0.5f, 1e-3f);
}

// An eye far above the top of the air, or at the planet's centre, keeps inside it.
TEST(AtmosphereTwin, TheEyeStaysInsideTheAir) {
    ed::Atmosphere a = planet({0, 1, 0});
    EXPECT_NEAR(ga::frame_of(a, {0, 500'000, 0}).height, static_cast<float>(a.top_radius - a.bottom_radius - 1.0), 1.0f);
    a.planet_centre = {0, 0, 0};
    const auto centre = ga::frame_of(a, {0, 0, 0});
    EXPECT_EQ(centre.height, 0.0f);
    EXPECT_EQ(centre.up, (Vec3{0, 1, 0}));
    a.planet_centre = {6'360'010.0, 0, 0};
    const auto side_on = ga::frame_of(a, {0, 0, 0});
    EXPECT_NEAR(side_on.up[0], -1.0f, 1e-6f);
    EXPECT_NEAR(side_on.height, 10.0f, 0.01f);
}

}  // namespace
}  // namespace atmosphere_test
