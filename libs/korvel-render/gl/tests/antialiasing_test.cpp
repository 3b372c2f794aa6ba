// The edge smoothing and the temporal resolve on the driver, each held against its C++
// reference: a tilted quad drawn unlit into a small single-sample target, smoothed along its
// edges; the same quad drawn with the frame's jitter and resolved with the history, still and
// with the camera moving, converging towards a supersampled picture; a reset and a new target
// size dropping the history. Skipped when no display can be made.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvel_render/engine/antialiasing.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/device.hpp"
#include "gl_context.hpp"
#include "gl_pipeline.hpp"

namespace {

namespace gl = korvel_render::gl;
namespace ed = korvel_render::engine::device;
namespace aa = korvel_render::engine::antialiasing;

#define NEED_CONTEXT(c) NEED_GL_CONTEXT(c, "antialiasing")

using gl::testing::settled;
using gl::testing::unlit;

// Reverse-Z with no far plane, a 90° field of view, for a picture of width × height.
ed::Matrix projection(float aspect) { return {1 / aspect, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0.1f, 0}; }

constexpr float distance = 2.0f;  // of the quad before the eye: depth 0.1 / 2
constexpr ed::Colour clear{0.02f, 0.03f, 0.05f, 1.0f};
constexpr ed::Colour bright{0.9f, 0.6f, 0.2f, 1.0f};

// An unlit pipeline whose colour is `body` (a statement setting `colour` from the pixel `p` and
// the material's `base_colour`), built and settled.
std::expected<ed::PipelineId, std::string> painted(gl::ModelDevice& device, const char* name, const std::string& body) {
    auto program = unlit(name);
    program.fragment = "#version 450 core\nlayout(location = 2) uniform vec4 base_colour;\nlayout(location = 0) out vec4 colour;\n"
                       "void main() { ivec2 p = ivec2(gl_FragCoord.xy);\n" + body + " }\n";
    auto pipeline = device.create_pipeline(program);
    if (!pipeline) return std::unexpected(pipeline.error());
    if (auto st = settled(device, *pipeline); st.state != ed::PipelineState::Ok) return std::unexpected(st.log);
    return *pipeline;
}

// A quad turned by a small angle about the view axis, so its edges run across rows and columns
// at a slant, well inside the picture.
struct Scene {
    ed::PipelineId pipeline = 0;
    ed::MeshId mesh = 0;
    ed::MaterialId material = 0;
};
std::expected<Scene, std::string> scene(gl::ModelDevice& device) {
    Scene s;
    auto p = device.create_pipeline(unlit());
    if (!p) return std::unexpected(p.error());
    s.pipeline = *p;
    if (auto st = settled(device, s.pipeline); st.state != ed::PipelineState::Ok) return std::unexpected(st.log);
    ed::MeshData mesh;
    const float a = 0.23f, c = std::cos(a), si = std::sin(a);
    for (auto [x, y] : std::array<std::array<float, 2>, 4>{{{-0.9f, -0.7f}, {0.9f, -0.7f}, {0.9f, 0.7f}, {-0.9f, 0.7f}}})
        mesh.positions.insert(mesh.positions.end(), {c * x - si * y, si * x + c * y, -distance});
    mesh.indices = {0, 1, 2, 0, 2, 3};
    auto m = device.upload_mesh(mesh);
    if (!m) return std::unexpected(m.error());
    s.mesh = *m;
    ed::MaterialData material;
    material.base_colour = bright;
    material.double_sided = true;
    auto mat = device.upload_material(material);
    if (!mat) return std::unexpected(mat.error());
    s.material = *mat;
    return s;
}

ed::CameraPass camera_of(const Scene& s, float aspect) {
    ed::CameraPass camera;
    camera.projection = projection(aspect);
    camera.clear = clear;
    camera.items = {{ed::Pass::Depth, s.pipeline, s.mesh, s.material}, {ed::Pass::Opaque, s.pipeline, s.mesh, s.material}};
    return camera;
}

float decode(std::uint8_t b) {
    const float c = b / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

aa::Picture picture(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h) {
    aa::Picture p{w, h, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i)
        p.pixels.push_back({decode(rgba[i * 4]), decode(rgba[i * 4 + 1]), decode(rgba[i * 4 + 2]), rgba[i * 4 + 3] / 255.0f});
    return p;
}

std::vector<std::uint8_t> read(gl::ModelDevice& device) {
    auto rgba = device.read_colour();
    EXPECT_TRUE(rgba) << rgba.error();
    return rgba ? *rgba : std::vector<std::uint8_t>{};
}

// Whether an encoded pixel lies strictly between two colours (by green, which differs most
// between the clear colour and the quad's).
bool between(const std::vector<std::uint8_t>& rgba, std::size_t i, std::array<int, 2> colours) {
    const int g = rgba[i * 4 + 1];
    return g > colours[0] + 2 && g < colours[1] - 2;
}

// The largest difference of a channel between the encoded picture and the reference.
int worst(const std::vector<std::uint8_t>& rgba, const aa::Picture& want, std::size_t* count_off = nullptr, int tolerance = 1) {
    int most = 0;
    for (std::size_t i = 0; i < want.pixels.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const int d = std::abs(int(rgba[i * 4 + k]) - int(ed::encode_srgb(want.pixels[i][k])));
            most = std::max(most, d);
            if (count_off && d > tolerance) ++*count_off;
        }
    return most;
}

// At two sizes: within two tiles of the smoothing's, and over tiles cut short at the right and
// at the end of the rows, with edges crossing from tile to tile and tiles of the quad's inside
// that hold no edge.
TEST(GlAntiAliasing, TheEdgeSmoothingMatchesItsReferenceAndLeavesFlatAreasAlone) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto s = scene(device);
    ASSERT_TRUE(s) << s.error();
    for (const auto [w, h] : {std::array<std::uint32_t, 2>{96, 64}, std::array<std::uint32_t, 2>{333, 210}})
    for (const int way : {0, 1, 2}) {
        // Straight into the target, through an HDR picture smoothed after its finish, and the
        // same with the atmosphere drawn before (whose blending the smoothing must not inherit).
        const bool hdr = way > 0, atmosphere = way == 2;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) +
                     (atmosphere ? ", HDR with the atmosphere" : hdr ? ", HDR" : ", into the target"));
        ASSERT_TRUE(device.ensure_target({w, h, 1}));
        ed::CameraPass camera = camera_of(*s, float(w) / h);
        if (hdr) camera.finish = ed::Finish{ed::ToneMap::Reinhard, {}, false};
        if (atmosphere) {
            ed::Atmosphere air;
            air.towards_sun = {0.0f, 0.6f, 0.8f};
            air.sun = {2.0f, 2.0f, 2.0f};
            air.metres_per_unit = 1000.0;
            camera.atmosphere = air;
        }
        ASSERT_TRUE(device.render({camera}));
        const auto plain = read(device);
        camera.edge_smoothing = true;
        ASSERT_TRUE(device.render({camera}));
        EXPECT_FALSE(device.antialiasing_failure()) << *device.antialiasing_failure();
        EXPECT_FALSE(device.hdr_failure());
        const auto smoothed = read(device);
        ASSERT_EQ(plain.size(), smoothed.size());

        const aa::Picture input = picture(plain, w, h);
        const aa::Picture want = aa::smoothed(input);
        EXPECT_LE(worst(smoothed, want), 1) << "the driver's smoothing against the reference";
        // The sky behind the quad is no flat colour: the counts below are for a plain background.
        if (atmosphere) {
            EXPECT_NE(plain, smoothed) << "the smoothing changed nothing";
            continue;
        }

        // Drawn with one sample, the quad's slanted edges are a staircase of the two colours; the
        // smoothing puts intermediate values along them, and leaves every pixel away from an edge
        // exactly as it was.
        const auto edges = aa::edges(input);
        std::array<int, 2> colours{255, 0};
        for (std::size_t i = 0; i < plain.size() / 4; ++i)
            colours = {std::min<int>(colours[0], plain[i * 4 + 1]), std::max<int>(colours[1], plain[i * 4 + 1])};
        EXPECT_GT(colours[1] - colours[0], 40);
        std::size_t plain_between = 0, smooth_between = 0, edge_pixels = 0, far_changed = 0, far = 0;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t i = std::size_t{y} * w + x;
                plain_between += between(plain, i, colours);
                smooth_between += between(smoothed, i, colours);
                bool near_edge = false;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int sx = int(x) + dx, sy = int(y) + dy;
                        if (sx >= 0 && sy >= 0 && sx < int(w) && sy < int(h)) {
                            const auto& e = edges[std::size_t(sy) * w + std::size_t(sx)];
                            near_edge = near_edge || e[0] || e[1];
                        }
                    }
                if (edges[i][0] || edges[i][1]) ++edge_pixels;
                if (near_edge) continue;
                ++far;
                for (int k = 0; k < 4; ++k) far_changed += plain[i * 4 + k] != smoothed[i * 4 + k];
            }
        EXPECT_EQ(plain_between, 0u) << "one sample: no pixel between the colours";
        EXPECT_GT(edge_pixels, 80u) << "the quad's outline";
        EXPECT_GT(smooth_between, edge_pixels / 3) << "of " << edge_pixels << " edge pixels";
        EXPECT_GT(far, 2000u);
        EXPECT_EQ(far_changed, 0u) << "flat areas are unchanged";
    }
}

// The smoothing keeps nothing of an earlier frame's edges: the quad smoothed at one place and
// then at another, a pixel or two away, matches the reference of the second picture alone. The
// quad is checkered in two colours too close to make edges, so that a pixel beside an edge that
// took a neighbour's area left from the frame before would mix with a colour of its own side
// that differs from its own.
TEST(GlAntiAliasing, TheEdgeSmoothingOfAMovedQuadKeepsNothingOfTheFrameBefore) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto s = scene(device);
    ASSERT_TRUE(s) << s.error();
    auto pipeline = painted(device, "the checkered program", "colour = vec4(base_colour.rgb * (((p.x + p.y) & 1) == 0 ? 1.0 : 1.1), 1.0);");
    ASSERT_TRUE(pipeline) << pipeline.error();
    s->pipeline = *pipeline;
    constexpr std::uint32_t w = 96, h = 64;
    ASSERT_TRUE(device.ensure_target({w, h, 1}));
    auto at = [&](float x, float y, bool smoothed) {
        ed::CameraPass camera = camera_of(*s, float(w) / h);
        camera.view[12] = x;
        camera.view[13] = y;
        camera.edge_smoothing = smoothed;
        EXPECT_TRUE(device.render({camera}));
        EXPECT_FALSE(device.antialiasing_failure()) << *device.antialiasing_failure();
        return read(device);
    };
    struct Move { float from_x, from_y, to_x, to_y; };
    // Moved down and to the right, and back: a pixel beside the new edge has the old one on the
    // side it reads its neighbour's area from.
    for (const Move& m : {Move{0, 0, 0.07f, 0.05f}, Move{0.07f, 0.05f, 0, 0}}) {
        SCOPED_TRACE(std::to_string(m.to_x) + ", " + std::to_string(m.to_y));
        const auto plain = at(m.to_x, m.to_y, false);
        (void)at(m.from_x, m.from_y, true);
        const auto smoothed = at(m.to_x, m.to_y, true);
        std::size_t off = 0;
        EXPECT_LE(worst(smoothed, aa::smoothed(picture(plain, w, h)), &off), 1) << off << " pixels off by more than one step";
    }
}

// A pixel whose only edge is its neighbour's, across the border of the smoothing's tiles (64
// pixels a side), is still mixed. The picture is dark left of a step and bright right of it: in
// the first 64 rows the step lies between columns 63 and 64, in the next ones a column to the
// left. The first tile has no edge of its own, but its last column takes part of the next tile's
// colour where the step's line crosses it. And the tiles cut short at the picture's right and top
// are mixed too, each less than half a tile here: a slanted edge crosses the last tile of a
// 150 × 90 picture.
TEST(GlAntiAliasing, TheEdgeSmoothingMixesAPixelBesideAnEdgeOfTheNextTile) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto s = scene(device);
    ASSERT_TRUE(s) << s.error();
    ed::MeshData mesh;  // over the whole view
    for (auto [x, y] : std::array<std::array<float, 2>, 4>{{{-20, -20}, {20, -20}, {20, 20}, {-20, 20}}})
        mesh.positions.insert(mesh.positions.end(), {x, y, -distance});
    mesh.indices = {0, 1, 2, 0, 2, 3};
    auto m = device.upload_mesh(mesh);
    ASSERT_TRUE(m) << m.error();
    s->mesh = *m;
    struct Case {
        std::uint32_t w, h;
        const char* colour;
        std::uint32_t x0, x1, y0;  // the pixels the reference must mix: columns [x0, x1) of rows y0 on
    };
    for (const Case& k : {Case{160, 100, "p.x >= (p.y < 64 ? 64 : 63)", 63, 64, 0},
                          Case{150, 90, "4 * p.y + p.x >= 447", 128, 150, 64}}) {
        SCOPED_TRACE(k.colour);
        auto pipeline = painted(device, k.colour, std::string("colour = vec4(base_colour.rgb * (") + k.colour + " ? 1.0 : 0.2), 1.0);");
        ASSERT_TRUE(pipeline) << pipeline.error();
        s->pipeline = *pipeline;
        ASSERT_TRUE(device.ensure_target({k.w, k.h, 1}));
        ed::CameraPass camera = camera_of(*s, float(k.w) / k.h);
        ASSERT_TRUE(device.render({camera}));
        const auto plain = read(device);
        camera.edge_smoothing = true;
        ASSERT_TRUE(device.render({camera}));
        EXPECT_FALSE(device.antialiasing_failure()) << *device.antialiasing_failure();
        const auto smoothed = read(device);
        const aa::Picture want = aa::smoothed(picture(plain, k.w, k.h));
        std::size_t mixed_there = 0;
        for (std::uint32_t y = k.y0; y < k.h; ++y)
            for (std::uint32_t x = k.x0; x < k.x1; ++x) {
                const std::size_t i = std::size_t{y} * k.w + x;
                mixed_there += plain[i * 4 + 1] != ed::encode_srgb(want.pixels[i][1]);
            }
        EXPECT_GT(mixed_there, 10u) << "the reference mixes pixels of the tile";
        EXPECT_LE(worst(smoothed, want), 1);
    }
}

// The reference resolve of one frame, with the depth the quad has where the frame shows it.
aa::Picture reference_frame(const aa::Picture& current, const aa::Picture& history, const ed::Matrix& view,
                            const ed::Matrix& projection, const ed::Matrix& unjittered, const ed::Matrix& previous,
                            std::uint32_t frames) {
    std::vector<float> depth(current.pixels.size(), 0.0f);
    for (std::size_t i = 0; i < depth.size(); ++i)
        if (current.pixels[i][1] > 0.2f) depth[i] = 0.1f / distance;
    return aa::resolve({&current, &depth, &history, ed::multiply(projection, view), ed::multiply(unjittered, view), previous,
                        frames});
}

ed::Matrix translation(float x, float y) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1}; }

TEST(GlAntiAliasing, TheTemporalResolveMatchesItsReferenceAndConvergesTowardsTheSupersampledPicture) {
    NEED_CONTEXT(c);
    // Two devices in one context: one draws the jittered frames as they are, the other resolves
    // them with its history.
    gl::ModelDevice plain_device(c.caps()), device(c.caps());
    auto plain_scene = scene(plain_device);
    auto s = scene(device);
    ASSERT_TRUE(plain_scene && s);
    constexpr std::uint32_t w = 96, h = 64;
    const float aspect = float(w) / h;
    ASSERT_TRUE(plain_device.ensure_target({w, h, 1}));
    ASSERT_TRUE(device.ensure_target({w, h, 1}));

    // The supersampled picture: 8 × 8 samples a pixel, averaged in linear light.
    constexpr std::uint32_t k = 8;
    ASSERT_TRUE(plain_device.ensure_target({w * k, h * k, 1}));
    ASSERT_TRUE(plain_device.render({camera_of(*plain_scene, aspect)}));
    const aa::Picture big = picture(read(plain_device), w * k, h * k);
    aa::Picture supersampled{w, h, std::vector<aa::Rgba>(std::size_t{w} * h, {0, 0, 0, 0})};
    for (std::uint32_t y = 0; y < h * k; ++y)
        for (std::uint32_t x = 0; x < w * k; ++x)
            for (int c2 = 0; c2 < 4; ++c2) supersampled.pixels[std::size_t(y / k) * w + x / k][c2] += big.at(x, y)[c2] / (k * k);
    ASSERT_TRUE(plain_device.ensure_target({w, h, 1}));

    struct Case {
        const char* name;
        float step;  // the camera's move to the right each frame, in world units
    };
    for (const Case& run : {Case{"still", 0.0f}, Case{"moving", 0.004f}}) {
        SCOPED_TRACE(run.name);
        aa::Picture history;
        ed::Matrix previous{};
        std::vector<double> errors;
        for (std::uint32_t frame = 0; frame < 8; ++frame) {
            const ed::Matrix view = translation(-run.step * float(frame), 0.0f);
            ed::CameraPass camera = camera_of(*s, aspect);
            camera.view = view;
            const auto offset = aa::jitter(frame);
            camera.projection = aa::jittered(projection(aspect), offset, w, h);
            camera.temporal = ed::TemporalResolve{projection(aspect), frame == 0};
            ed::CameraPass plain = camera_of(*plain_scene, aspect);
            plain.view = view;
            plain.projection = camera.projection;
            ASSERT_TRUE(plain_device.render({plain}));
            ASSERT_TRUE(device.render({camera}));
            ASSERT_FALSE(device.antialiasing_failure()) << *device.antialiasing_failure();
            const aa::Picture current = picture(read(plain_device), w, h);
            const auto resolved = read(device);
            const aa::Picture want = reference_frame(current, history, view, camera.projection, projection(aspect), previous,
                                                     frame);
            std::size_t off = 0;
            const int most = worst(resolved, want, &off, 2);
            EXPECT_LE(off, std::size_t{w} * h / 200) << "frame " << frame << ": pixels off the reference (worst " << most << ")";
            if (frame == 0) EXPECT_EQ(worst(resolved, current), 0) << "the first frame is the jittered frame";
            history = want;
            previous = ed::multiply(projection(aspect), view);
            if (run.step != 0.0f) continue;
            // The error of the edge pixels against the supersampled picture.
            double error = 0;
            std::size_t n = 0;
            const auto got = picture(resolved, w, h);
            for (std::size_t i = 0; i < got.pixels.size(); ++i) {
                const float g = supersampled.pixels[i][1];
                if (g < 0.05f || g > 0.5f) continue;  // not an edge pixel
                error += std::abs(got.pixels[i][1] - g);
                ++n;
            }
            ASSERT_GT(n, 50u);
            errors.push_back(error / double(n));
        }
        if (run.step == 0.0f) {
            std::printf("edge error against the supersampled picture: first %.4f, eighth %.4f\n", errors.front(), errors.back());
            EXPECT_LT(errors.back(), errors.front() * 0.5) << "the still frames converge";
            for (std::size_t i = 4; i < errors.size(); ++i) EXPECT_LT(errors[i], errors[1]);
        }
    }
}

TEST(GlAntiAliasing, AResetANewSizeOrAFrameWithoutItDropTheHistory) {
    NEED_CONTEXT(c);
    gl::ModelDevice plain_device(c.caps()), device(c.caps());
    auto plain_scene = scene(plain_device);
    auto s = scene(device);
    ASSERT_TRUE(plain_scene && s);
    for (std::uint32_t side : {64u, 48u}) {
        ASSERT_TRUE(plain_device.ensure_target({side, side, 1}));
        ASSERT_TRUE(device.ensure_target({side, side, 1}));
        // Frames 0 to 5 build a history; frame 3 resets it, frame 5 comes after one without
        // temporal anti-aliasing; the first frame at the new size has none either.
        for (std::uint32_t frame = 0; frame < 6; ++frame) {
            SCOPED_TRACE("side " + std::to_string(side) + ", frame " + std::to_string(frame));
            ed::CameraPass camera = camera_of(*s, 1.0f);
            camera.projection = aa::jittered(projection(1.0f), aa::jitter(frame), side, side);
            camera.temporal = ed::TemporalResolve{projection(1.0f), frame == 3};
            if (frame == 4) camera.temporal.reset();
            ed::CameraPass plain = camera_of(*plain_scene, 1.0f);
            plain.projection = camera.projection;
            ASSERT_TRUE(plain_device.render({plain}));
            ASSERT_TRUE(device.render({camera}));
            const auto current = read(plain_device), resolved = read(device);
            const bool dropped = frame == 0 || frame == 3 || frame == 4 || frame == 5;
            std::size_t differ = 0;
            for (std::size_t i = 0; i < current.size(); ++i) differ += current[i] != resolved[i];
            if (dropped)
                EXPECT_EQ(differ, 0u) << "the frame equals the jittered frame";
            else
                EXPECT_GT(differ, 20u) << "the history blends in";
        }
    }
}

TEST(GlAntiAliasing, TheJitterFollowsTheHaltonPointsOfBasesTwoAndThree) {
    EXPECT_FLOAT_EQ(aa::halton(1, 2), 0.5f);
    EXPECT_FLOAT_EQ(aa::halton(3, 2), 0.75f);
    EXPECT_FLOAT_EQ(aa::halton(5, 3), 2.0f / 3.0f + 1.0f / 9.0f);
    const auto first = aa::jitter(0);
    EXPECT_FLOAT_EQ(first[0], 0.0f);
    EXPECT_FLOAT_EQ(first[1], 1.0f / 3.0f - 0.5f);
    EXPECT_EQ(aa::jitter(aa::jitter_period + 3), aa::jitter(3)) << "the sequence repeats";
    // The period's offsets lie within the pixel, no two alike, and average near its centre.
    float mx = 0, my = 0;
    for (std::uint32_t f = 0; f < aa::jitter_period; ++f) {
        const auto o = aa::jitter(f);
        EXPECT_LT(std::abs(o[0]), 0.5f);
        EXPECT_LT(std::abs(o[1]), 0.5f);
        for (std::uint32_t g = 0; g < f; ++g) EXPECT_NE(aa::jitter(g), o);
        mx += o[0] / aa::jitter_period;
        my += o[1] / aa::jitter_period;
    }
    EXPECT_LT(std::abs(mx), 0.1f);
    EXPECT_LT(std::abs(my), 0.1f);
    // Half a pixel to the right and down moves a point's picture position by that much.
    const ed::Matrix p = aa::jittered(projection(1.5f), {0.5f, 0.5f}, 96, 64);
    const std::array<float, 4> point{0.3f, -0.2f, -2.0f, 1.0f};
    const auto clip = [&](const ed::Matrix& m) {
        std::array<float, 4> o{};
        for (int r = 0; r < 4; ++r) o[r] = m[r] * point[0] + m[4 + r] * point[1] + m[8 + r] * point[2] + m[12 + r] * point[3];
        return o;
    };
    const auto a = clip(projection(1.5f)), b = clip(p);
    EXPECT_NEAR((b[0] / b[3] - a[0] / a[3]) * 0.5f * 96, 0.5f, 1e-4f);
    EXPECT_NEAR(-(b[1] / b[3] - a[1] / a[3]) * 0.5f * 64, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(b[2] / b[3], a[2] / a[3]) << "the depth stays";
}

}  // namespace
