// The screen-space effects on the software rasteriser, against their processor references: the
// ambient occlusion of a crease and of a lone floor, as the stage draws it and as the forward
// program applies it; bloom of one bright texel, as the stage draws it and through an HDR
// camera's finish, with its textures released; and the installed renderer drawing the occlusion
// the effects grant the model camera. Skipped when no display can be made.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "render_app.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/engine/bloom.hpp"
#include "korvel_render/engine/occlusion.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/effects.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/target.hpp"
#include "gl_context.hpp"
#include "gl_pipeline.hpp"

#include "../src/screen_effects.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

namespace screen_effects_test {
namespace {

namespace gl = korvel_render::gl;
namespace ed = korvel_render::engine::device;
namespace engine = korvel_render::engine;
namespace occlusion = korvel_render::engine::occlusion;
namespace bloom = korvel_render::engine::bloom;

#define NEED_CONTEXT(c)                \
    NEED_GL_CONTEXT(c, "screen effects"); \
    if (!c.caps().compute) GTEST_SKIP() << "the driver offers " << c.caps().version

constexpr std::uint32_t side = 64;

// Reverse-Z with no far plane and a 90° field of view on a square picture.
ed::Matrix projection() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0.1f, 0}; }

// The eye above the floor looking towards the wall at z = −1.
ed::Matrix view() { return engine::affine_inverse(engine::look_at({0, 1.2f, 1.5f}, {0, 0.2f, -1}, {0, 1, 0}).matrix); }

// Quads as triangles, counter-clockwise from the side they face: the floor y = 0 facing up and,
// for the crease, the wall z = −1 facing +z.
ed::MeshData crease(bool wall) {
    ed::MeshData m;
    auto quad = [&](std::array<std::array<float, 3>, 4> corners, std::array<float, 3> normal) {
        for (int i : {0, 1, 2, 0, 2, 3}) {
            m.positions.insert(m.positions.end(), corners[static_cast<std::size_t>(i)].begin(), corners[static_cast<std::size_t>(i)].end());
            m.normals.insert(m.normals.end(), normal.begin(), normal.end());
        }
    };
    quad({{{-3, 0, 3}, {3, 0, 3}, {3, 0, -1}, {-3, 0, -1}}}, {0, 1, 0});
    if (wall) quad({{{-3, 0, -1}, {3, 0, -1}, {3, 3, -1}, {-3, 3, -1}}}, {0, 0, 1});
    return m;
}

ed::AmbientOcclusion settings() { return {ed::OcclusionQuality::Ultra, 0.75f, 0.35f}; }

occlusion::Settings reference_settings() {
    occlusion::Settings s;
    s.width = s.height = side;
    s.projection = projection();
    s.view_from_clip = *ed::inverse(projection());
    s.radius = 0.75f;
    s.thickness = 0.35f;
    s.samples = occlusion::samples(ed::OcclusionQuality::Ultra);
    return s;
}

// The view-space position of a pixel's depth, through the inverse projection.
std::array<float, 3> view_position(std::uint32_t x, std::uint32_t y, float d) {
    const auto m = *ed::inverse(projection());
    const float nx = (static_cast<float>(x) + 0.5f) / side * 2 - 1, ny = 1 - (static_cast<float>(y) + 0.5f) / side * 2;
    std::array<float, 4> v{};
    for (int r = 0; r < 4; ++r) v[static_cast<std::size_t>(r)] = m[r] * nx + m[4 + r] * ny + m[8 + r] * d + m[12 + r];
    return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
}
std::array<float, 3> world_position(std::uint32_t x, std::uint32_t y, float d) {
    const auto p = view_position(x, y, d);
    const auto w = engine::look_at({0, 1.2f, 1.5f}, {0, 0.2f, -1}, {0, 1, 0}).matrix;
    std::array<float, 3> out{};
    for (int r = 0; r < 3; ++r) out[static_cast<std::size_t>(r)] = w[r] * p[0] + w[4 + r] * p[1] + w[8 + r] * p[2] + w[12 + r];
    return out;
}

// The crease's depth drawn with the device's conventions (reverse-Z, upper-left origin), as the
// target holds it (single-sampled in a texture, multisampled in a renderbuffer of `samples`
// samples) or, with `renderbuffer`, in a renderbuffer either way, within `scissor` (x, y, width,
// height from the bottom left) when given, and the occlusion of it by `stage` (a fresh one when
// none is given; with `reader_upsamples`, as for shading programs that upsample it themselves).
struct StageRun {
    std::vector<float> depth, visibility;
};
std::expected<StageRun, std::string> run_stage(bool wall, std::uint32_t samples, gl::OcclusionStage* stage = nullptr,
                                               std::optional<std::array<GLint, 4>> scissor = std::nullopt, bool renderbuffer = false,
                                               bool reader_upsamples = false) {
    namespace detail = gl::detail;
    const ed::MeshData mesh = crease(wall);
    GLuint name = 0;
    const bool texture = samples == 1 && !renderbuffer;
    detail::Renderbuffer depth_buffer;
    detail::Texture depth_texture;
    if (texture) {
        glCreateTextures(GL_TEXTURE_2D, 1, &name);
        depth_texture = detail::Texture(name);
        glTextureStorage2D(name, 1, GL_DEPTH_COMPONENT32F, side, side);
        glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    } else {
        glCreateRenderbuffers(1, &name);
        depth_buffer = detail::Renderbuffer(name);
        if (samples > 1)
            glNamedRenderbufferStorageMultisample(name, static_cast<GLsizei>(samples), GL_DEPTH_COMPONENT32F, side, side);
        else
            glNamedRenderbufferStorage(name, GL_DEPTH_COMPONENT32F, side, side);
    }
    glCreateFramebuffers(1, &name);
    detail::Framebuffer framebuffer(name);
    if (texture)
        glNamedFramebufferTexture(name, GL_DEPTH_ATTACHMENT, depth_texture.get(), 0);
    else
        glNamedFramebufferRenderbuffer(name, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_buffer.get());
    glNamedFramebufferDrawBuffer(name, GL_NONE);
    glCreateBuffers(1, &name);
    detail::Buffer buffer(name);
    glNamedBufferStorage(name, static_cast<GLsizeiptr>(mesh.positions.size() * sizeof(float)), mesh.positions.data(), 0);
    glCreateVertexArrays(1, &name);
    detail::VertexArray array(name);
    glVertexArrayVertexBuffer(name, 0, buffer.get(), 0, 3 * sizeof(float));
    glEnableVertexArrayAttrib(name, 0);
    glVertexArrayAttribFormat(name, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(name, 0, 0);
    auto program = gl::Program::start({"depth", "#version 450 core\nlayout(location = 0) in vec3 position;\n"
                                                "layout(location = 0) uniform mat4 projection_view;\n"
                                                "void main() { gl_Position = projection_view * vec4(position, 1.0); }\n",
                                       "#version 450 core\nvoid main() {}\n"});
    if (program.poll(false) != gl::ProgramState::Ok) return std::unexpected(program.error());
    const ed::Matrix pv = ed::multiply(projection(), view());
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.get());
    glViewport(0, 0, side, side);
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GEQUAL);
    glDepthMask(GL_TRUE);
    const GLfloat far_depth = 0.0f;
    glClearBufferfv(GL_DEPTH, 0, &far_depth);
    glUseProgram(program.id());
    glProgramUniformMatrix4fv(program.id(), 0, 1, GL_FALSE, pv.data());
    if (scissor) {
        glEnable(GL_SCISSOR_TEST);
        glScissor((*scissor)[0], (*scissor)[1], (*scissor)[2], (*scissor)[3]);
    }
    glBindVertexArray(array.get());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(mesh.positions.size() / 3));
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(0);
    glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    glDepthFunc(GL_LESS);
    glDisable(GL_DEPTH_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl::OcclusionStage fresh;
    if (!stage) stage = &fresh;
    if (auto done = stage->compute(texture ? depth_texture.get() : depth_buffer.get(), texture ? GL_TEXTURE_2D : GL_RENDERBUFFER,
                                   side, side, samples, projection(), settings(), reader_upsamples);
        !done)
        return std::unexpected(done.error());
    glBindTextureUnit(7, 0);
    return StageRun{stage->read_depth(), stage->read_occlusion()};
}

// The mean visibility of the floor's pixels near the wall and far from it.
struct FloorShares {
    float corner = 0, far = 0;
    int corner_pixels = 0, far_pixels = 0;
};
FloorShares floor_shares(const std::vector<float>& depth, const std::vector<float>& visibility) {
    FloorShares f;
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 8; x < side - 8; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * side + x;
            if (depth[i] <= 0) continue;
            const auto w = world_position(x, y, depth[i]);
            // The floor (a multisampled depth holds each pixel's first sample, a little off its
            // centre); the wall's foot is left out.
            if (std::abs(w[1]) > 0.05f || w[2] + 1 < 0.03f) continue;
            if (w[2] + 1 < 0.15f) {
                f.corner += visibility[i];
                ++f.corner_pixels;
            } else if (w[2] + 1 > 1.3f) {
                f.far += visibility[i];
                ++f.far_pixels;
            }
        }
    if (f.corner_pixels) f.corner /= static_cast<float>(f.corner_pixels);
    if (f.far_pixels) f.far /= static_cast<float>(f.far_pixels);
    return f;
}

// The reference's own judgement of a crease and a lone floor, with no display needed: the
// corner is darker than the floor far from it, and a lone floor is open everywhere.
TEST(ScreenEffectsReference, ACreaseIsDarkerNearItsCornerAndALoneFloorIsOpen) {
    for (bool wall : {true, false}) {
        // The reference's depth of the scene, ray by ray.
        std::vector<float> depth(side * side, 0.0f);
        const auto camera = engine::look_at({0, 1.2f, 1.5f}, {0, 0.2f, -1}, {0, 1, 0}).matrix;
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                const auto p = view_position(x, y, 1.0f);  // on the near plane
                std::array<float, 3> dir{}, eye{camera[12], camera[13], camera[14]};
                for (int r = 0; r < 3; ++r)
                    dir[static_cast<std::size_t>(r)] = camera[r] * p[0] + camera[4 + r] * p[1] + camera[8 + r] * p[2];
                float t = 1e30f;
                if (dir[1] < 0) {
                    const float tf = -eye[1] / dir[1];
                    const float z = eye[2] + tf * dir[2], xx = eye[0] + tf * dir[0];
                    if (z >= -1 && z <= 3 && std::abs(xx) <= 3) t = tf;
                }
                if (wall && dir[2] < 0) {
                    const float tw = (-1 - eye[2]) / dir[2];
                    const float yy = eye[1] + tw * dir[1], xx = eye[0] + tw * dir[0];
                    if (yy >= 0 && yy <= 3 && std::abs(xx) <= 3) t = std::min(t, tw);
                }
                // View depth: t along a ray whose view z is p's z at t = 1.
                if (t < 1e29f) depth[y * side + x] = 0.1f / (-p[2] * t);
            }
        const auto s = reference_settings();
        const auto visibility = occlusion::visibility(depth, s);
        const auto f = floor_shares(depth, visibility);
        ASSERT_GT(f.far_pixels, 20);
        EXPECT_GT(f.far, 0.98f) << (wall ? "crease" : "floor");
        if (wall) {
            ASSERT_GT(f.corner_pixels, 10);
            EXPECT_LT(f.corner, 0.9f);
        } else {
            for (std::size_t i = 0; i < depth.size(); ++i)
                if (depth[i] > 0) ASSERT_NEAR(visibility[i], 1.0f, 0.02f) << "pixel " << i;
        }
    }
}

// The stage on the driver gives what the reference gives from the same depth, read from a
// texture, a renderbuffer or a multisampled renderbuffer, and the crease and the floor read as
// they should.
TEST(ScreenEffectsOcclusion, TheStageMatchesTheReferenceOnACreaseAndALoneFloor) {
    NEED_CONTEXT(c);
    struct Source {
        std::uint32_t samples;
        bool renderbuffer;
    };
    for (const Source source : {Source{1, false}, Source{1, true}, Source{4, true}})
        for (bool wall : {true, false}) {
            const std::uint32_t samples = source.samples;
            SCOPED_TRACE(std::string(wall ? "crease" : "floor") + ", " + std::to_string(samples) + " samples" +
                         (source.renderbuffer ? ", renderbuffer" : ""));
            auto run = run_stage(wall, samples, nullptr, std::nullopt, source.renderbuffer);
            ASSERT_TRUE(run) << run.error();
            const auto s = reference_settings();
            const auto expected = occlusion::visibility(run->depth, s);
            double total = 0;
            int off = 0;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const float d = std::abs(expected[i] - run->visibility[i]);
                total += d;
                if (d > 0.06f) ++off;
            }
            EXPECT_LT(total / static_cast<double>(expected.size()), 0.01);
            EXPECT_LE(off, static_cast<int>(expected.size() / 50));
            const auto f = floor_shares(run->depth, run->visibility);
            ASSERT_GT(f.far_pixels, 20);
            EXPECT_GT(f.far, 0.98f);
            if (wall) EXPECT_LT(f.corner, 0.9f);
            else
                for (std::size_t i = 0; i < expected.size(); ++i)
                    if (run->depth[i] > 0) ASSERT_NEAR(run->visibility[i], 1.0f, 0.02f) << "pixel " << i;
        }
}

// The passes after the halving run over the part of the picture the model covers: a model that
// moves to another part, or leaves it, is occluded as a fresh stage occludes it (nothing of the
// last frame's part is left), as the reference occludes it up to the part's edges, and the rest
// is open.
TEST(ScreenEffectsOcclusion, TheStageFollowsThePartThePictureTheModelCovers) {
    NEED_CONTEXT(c);
    for (std::uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(samples) + " samples");
        gl::OcclusionStage stage;
        // The whole crease, then its lower left, then a strip at the top right (with odd edges,
        // so that the part's margins fall between half-resolution texels), then nothing.
        const std::array<std::optional<std::array<GLint, 4>>, 4> parts{
            std::nullopt, std::array<GLint, 4>{0, 0, 29, 27}, std::array<GLint, 4>{37, 21, 27, 43}, std::array<GLint, 4>{0, 0, 0, 0}};
        for (std::size_t k = 0; k < parts.size(); ++k) {
            SCOPED_TRACE("part " + std::to_string(k));
            auto kept = run_stage(true, samples, &stage, parts[k]);
            ASSERT_TRUE(kept) << kept.error();
            auto fresh = run_stage(true, samples, nullptr, parts[k]);
            ASSERT_TRUE(fresh) << fresh.error();
            ASSERT_EQ(kept->depth, fresh->depth);
            EXPECT_EQ(kept->visibility, fresh->visibility);
            const auto expected = occlusion::visibility(kept->depth, reference_settings());
            int off = 0, covered = 0;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                if (kept->depth[i] <= 0) {
                    ASSERT_EQ(kept->visibility[i], 1.0f) << "pixel " << i << " shows no model";
                    continue;
                }
                ++covered;
                if (std::abs(expected[i] - kept->visibility[i]) > 0.06f) ++off;
            }
            EXPECT_LE(off, covered / 50 + 1);
            if (k == 3) EXPECT_EQ(covered, 0);
            else EXPECT_GT(covered, 200);
        }
    }
}

// Where the shading programs upsample, the stage makes no full-size image (nothing reads it):
// only a frame that upsamples in the stage makes one, which then holds what a fresh stage's does,
// and is kept through the frames after it whoever upsamples.
TEST(ScreenEffectsOcclusion, TheFullImageIsMadeOnlyWhereTheStageUpsamples) {
    NEED_CONTEXT(c);
    gl::OcclusionStage stage;
    const std::uint64_t half_bytes = std::uint64_t{(side + 1) / 2} * ((side + 1) / 2) * 28u;
    auto by_reader = run_stage(true, 1, &stage, std::nullopt, false, true);
    ASSERT_TRUE(by_reader) << by_reader.error();
    EXPECT_EQ(stage.texture(), 0u);
    EXPECT_TRUE(by_reader->visibility.empty());
    EXPECT_EQ(stage.device_bytes(), half_bytes);
    EXPECT_EQ(stage.reading()[0], 2.0f);
    for (const auto& part : {std::optional<std::array<GLint, 4>>{std::array<GLint, 4>{0, 0, 29, 27}}, std::optional<std::array<GLint, 4>>{}}) {
        auto here = run_stage(true, 1, &stage, part);
        ASSERT_TRUE(here) << here.error();
        auto fresh = run_stage(true, 1, nullptr, part);
        ASSERT_TRUE(fresh) << fresh.error();
        EXPECT_NE(stage.texture(), 0u);
        EXPECT_EQ(stage.device_bytes(), half_bytes + std::uint64_t{side} * side * 2u);
        EXPECT_EQ(stage.reading()[0], 1.0f);
        EXPECT_EQ(here->visibility, fresh->visibility);
        ASSERT_TRUE(run_stage(false, 1, &stage, std::nullopt, false, true));
        EXPECT_NE(stage.texture(), 0u);
    }
}

// The halving takes runs of half-resolution texels along a row: at a size whose half width ends
// in a short run (and whose half height is odd), the half depth is the reference's exactly, and
// a patch of model in the picture's last run and rows is found: the blur covers it and its
// neighbours.
TEST(ScreenEffectsOcclusion, TheHalvingCoversAPictureEndingInAShortRun) {
    NEED_CONTEXT(c);
    constexpr std::uint32_t width = 75, height = 37;  // half 38 × 19: runs of 8 leave 6
    static_assert(((width + 1) / 2) % occlusion::halving_span != 0);
    auto sized = reference_settings();
    sized.width = width;
    sized.height = height;
    std::uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    // Scattered depths with holes of none; then a tilted patch alone, in the last run's columns
    // and the last rows.
    std::vector<float> scattered(std::size_t{width} * height), patch(std::size_t{width} * height, 0.0f);
    for (float& d : scattered) d = next() % 4 == 0 ? 0.0f : 0.2f + 0.6f * static_cast<float>(next() % 1000) / 1000.0f;
    for (std::uint32_t y = 30; y < height; ++y)
        for (std::uint32_t x = 67; x < width; ++x) patch[std::size_t{y} * width + x] = 0.5f + 0.001f * static_cast<float>(x + y);
    for (const auto* depth : {&scattered, &patch}) {
        SCOPED_TRACE(depth == &patch ? "patch" : "scattered");
        GLuint name = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &name);
        const gl::detail::Texture texture(name);
        glTextureStorage2D(name, 1, GL_DEPTH_COMPONENT32F, width, height);
        glTextureParameteri(name, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(name, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTextureSubImage2D(name, 0, 0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, depth->data());
        gl::OcclusionStage stage;
        auto done = stage.compute(name, GL_TEXTURE_2D, width, height, 1, projection(), settings(), true);
        ASSERT_TRUE(done) << done.error();
        glBindTextureUnit(7, 0);
        const auto half = occlusion::half_depth(*depth, sized);
        EXPECT_EQ(stage.read_half_depth(), half);
        const auto blurred = stage.read_blurred();
        ASSERT_EQ(blurred.size(), half.size());
        const auto h = occlusion::halved(sized);
        int model = 0;
        for (int y = 0; y < static_cast<int>(h.height); ++y)
            for (int x = 0; x < static_cast<int>(h.width); ++x) {
                if (half[static_cast<std::size_t>(y) * h.width + static_cast<std::size_t>(x)] <= 0) continue;
                ++model;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        const int qx = x + i, qy = y + j;
                        if (qx < 0 || qy < 0 || qx >= static_cast<int>(h.width) || qy >= static_cast<int>(h.height)) continue;
                        EXPECT_NE(blurred[static_cast<std::size_t>(qy) * h.width + static_cast<std::size_t>(qx)], 0.0f)
                            << "texel " << qx << "," << qy << " beside the model's " << x << "," << y;
                    }
            }
        EXPECT_GT(model, depth == &patch ? 10 : 400);
    }
}

using gl::testing::settled;

// The crease (or the lone floor) in grey on a device whose target is the stage's size, and the
// camera pass that draws it lit by an ambient light of 0.5.
struct GreyCrease {
    gl::ModelDevice device;
    ed::PipelineId pipeline{};
    ed::MeshId mesh{};
    ed::MaterialId material{};

    explicit GreyCrease(const gl::Capabilities& caps) : device(caps) {}
    // Empty when the device is ready, else what failed.
    std::optional<std::string> ready(bool wall, const ed::PipelineDesc& program = engine::shading::forward_pipeline()) {
        if (!device.ensure_target({side, side, 1})) return "no target";
        auto made = device.create_pipeline(program);
        if (!made) return made.error();
        if (const auto state = settled(device, *made); state.state != ed::PipelineState::Ok) return state.log;
        auto uploaded = device.upload_mesh(crease(wall));
        if (!uploaded) return uploaded.error();
        ed::MaterialData grey;
        grey.base_colour = {0.8f, 0.8f, 0.8f, 1};
        grey.perceptual_roughness = 1.0f;
        auto grey_material = device.upload_material(grey);
        if (!grey_material) return grey_material.error();
        pipeline = *made;
        mesh = *uploaded;
        material = *grey_material;
        return std::nullopt;
    }
    ed::CameraPass pass() const {
        ed::CameraPass pass;
        pass.view = view();
        pass.projection = projection();
        pass.clear = ed::Colour{0, 0, 0, 1};
        pass.lighting.lit = true;
        pass.lighting.towards_sun = {0, 1, 0};
        pass.lighting.ambient = {0.5f, 0.5f, 0.5f};
        pass.lighting.eye = {0, 1.2f, 1.5f};
        pass.items.push_back({ed::Pass::Depth, pipeline, mesh, material});
        pass.items.push_back({ed::Pass::Opaque, pipeline, mesh, material});
        return pass;
    }
};

// Through the device: the forward program, lit by the ambient light alone, darkens the corner by
// the stage's occlusion, and the floor far from it (and a lone floor) keep their colour; the sun's
// light is never occluded.
TEST(ScreenEffectsOcclusion, TheForwardProgramScalesTheAmbientLightByTheOcclusion) {
    NEED_CONTEXT(c);
    for (bool wall : {true, false}) {
        SCOPED_TRACE(wall ? "crease" : "floor");
        auto stage = run_stage(wall, 1);
        ASSERT_TRUE(stage) << stage.error();
        GreyCrease scene(c.caps());
        ASSERT_EQ(scene.ready(wall), std::nullopt);
        auto& device = scene.device;
        auto frame = [&](bool occluded, std::array<float, 3> sun) {
            ed::CameraPass pass = scene.pass();
            pass.lighting.sun = sun;
            if (occluded) pass.ambient_occlusion = settings();
            auto drawn = device.render({pass});
            EXPECT_TRUE(drawn) << drawn.error();
            auto pixels = device.read_colour();
            EXPECT_TRUE(pixels);
            return pixels.value_or(std::vector<std::uint8_t>(side * side * 4));
        };
        const auto open = frame(false, {0, 0, 0});
        const auto occluded = frame(true, {0, 0, 0});
        EXPECT_EQ(device.occlusion_passes(), 1u);
        EXPECT_EQ(device.effects_failure(), std::nullopt);
        int compared = 0;
        for (std::size_t i = 0; i < stage->depth.size(); ++i) {
            if (stage->depth[i] <= 0) continue;
            const float before = ed::decode_srgb(open[i * 4] / 255.0f), after = ed::decode_srgb(occluded[i * 4] / 255.0f);
            if (before < 0.05f) continue;
            // The written colour is the open one times the stage's visibility (a step of the
            // encoding either way).
            EXPECT_NEAR(after, before * stage->visibility[i], 0.012f + 0.02f * before) << "pixel " << i;
            ++compared;
        }
        EXPECT_GT(compared, 1000);
        // The sun alone: occlusion changes nothing.
        const auto sunlit = frame(false, {1, 1, 1});
        const auto sunlit_occluded = frame(true, {1, 1, 1});
        const auto ambient_only = frame(true, {0, 0, 0});
        for (std::size_t i = 0; i < stage->depth.size(); ++i) {
            if (stage->depth[i] <= 0) continue;
            const float sun = ed::decode_srgb(sunlit[i * 4] / 255.0f) - ed::decode_srgb(open[i * 4] / 255.0f);
            const float sun_occluded = ed::decode_srgb(sunlit_occluded[i * 4] / 255.0f) - ed::decode_srgb(ambient_only[i * 4] / 255.0f);
            if (sunlit[i * 4] < 250) EXPECT_NEAR(sun_occluded, sun, 0.02f) << "pixel " << i;
        }
    }
}

// The forward program's library with a fragment that writes the bits of its ambient visibility
// (a 16-bit float) as four nibbles, one a channel, made to survive the target's sRGB encoding.
ed::PipelineDesc visibility_bits_pipeline() {
    auto program = engine::shading::forward_pipeline();
    program.label = "visibility bits";
    program.fragment = "#version 450 core\n" + engine::shading::fragment_library() + R"(void main() {
    uint bits = packHalf2x16(vec2(ambient_visibility(), 0.0)) & 0xffffu;
    vec4 n = vec4(uvec4(bits, bits >> 4, bits >> 8, bits >> 12) & 15u) / 15.0;
    colour = vec4(mix(n.rgb / 12.92, pow((n.rgb + 0.055) / 1.055, vec3(2.4)), step(0.04045, n.rgb)), n.a);
}
)";
    return program;
}

// The opaque items' programs, bringing the occlusion's blur to their pixels themselves, find the
// visibility the occlusion's own upsample writes into its full image, bit for bit, on the crease
// and the lone floor; and the forward program then draws the same picture, with and without a
// finish.
TEST(ScreenEffectsOcclusion, TheShadingProgramsUpsampleAsTheStageDoes) {
    NEED_CONTEXT(c);
    for (bool wall : {true, false})
        for (int program : {0, 1, 2}) {  // the visibility's bits, forward, forward with a finish
            SCOPED_TRACE(std::string(wall ? "crease" : "floor") + ", program " + std::to_string(program));
            GreyCrease scene(c.caps());
            ASSERT_EQ(scene.ready(wall, program == 0 ? visibility_bits_pipeline() : engine::shading::forward_pipeline()), std::nullopt);
            auto frame = [&](bool occluded, bool in_shading) {
                scene.device.upsample_occlusion_in_shading(in_shading);
                ed::CameraPass pass = scene.pass();
                pass.lighting.sun = {0.6f, 0.6f, 0.6f};
                if (program == 2) pass.finish = ed::Finish{};
                if (occluded) pass.ambient_occlusion = settings();
                auto drawn = scene.device.render({pass});
                EXPECT_TRUE(drawn) << drawn.error();
                EXPECT_EQ(scene.device.effects_failure(), std::nullopt);
                auto pixels = scene.device.read_colour();
                EXPECT_TRUE(pixels);
                return pixels.value_or(std::vector<std::uint8_t>{});
            };
            const auto by_stage = frame(true, false);
            const auto by_shading = frame(true, true);
            ASSERT_EQ(by_shading.size(), by_stage.size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < by_stage.size(); ++i) differ += by_shading[i] != by_stage[i];
            EXPECT_EQ(differ, 0u);
            if (wall) EXPECT_NE(frame(false, true), by_stage) << "the occlusion darkens nothing here";
        }
}

// An HDR camera with ambient occlusion draws the same picture into a target made again at the
// same size as into the first: the HDR picture and the occlusion share the new target's depth,
// not the one given back (whose GL name the new one may well be given).
TEST(ScreenEffectsOcclusion, ATargetMadeAgainIsDrawnAsTheFirst) {
    NEED_CONTEXT(c);
    GreyCrease scene(c.caps());
    ASSERT_EQ(scene.ready(true), std::nullopt);
    auto& device = scene.device;
    auto frame = [&] {
        ed::CameraPass pass = scene.pass();
        pass.finish = ed::Finish{};
        pass.ambient_occlusion = settings();
        auto drawn = device.render({pass});
        EXPECT_TRUE(drawn) << drawn.error();
        EXPECT_EQ(device.effects_failure(), std::nullopt);
        auto pixels = device.read_colour();
        EXPECT_TRUE(pixels);
        return pixels.value_or(std::vector<std::uint8_t>{});
    };
    const auto first = frame();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("made again " + std::to_string(round + 1) + " times");
        device.release_target();
        ASSERT_TRUE(device.ensure_target({side, side, 1}));
        EXPECT_EQ(frame(), first);
    }
    EXPECT_EQ(device.occlusion_passes(), 4u);
}

// A single bright texel over a dim picture, as the stage and the reference bloom it.
std::vector<float> bright_texel_picture(std::uint32_t width, std::uint32_t height) {
    std::vector<float> rgba(static_cast<std::size_t>(width) * height * 4, 0.0f);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = rgba[i + 1] = rgba[i + 2] = 0.01f;
        rgba[i + 3] = 1.0f;
    }
    const std::size_t at = (static_cast<std::size_t>(height / 2) * width + width / 3) * 4;
    rgba[at] = rgba[at + 1] = rgba[at + 2] = 50.0f;
    return rgba;
}

// An HDR picture of RGBA floats as the device's bloom stage takes it.
gl::detail::Texture hdr_picture(const std::vector<float>& rgba, std::uint32_t width, std::uint32_t height) {
    GLuint name = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &name);
    glTextureStorage2D(name, 1, GL_RGBA16F, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glTextureSubImage2D(name, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_FLOAT, rgba.data());
    return gl::detail::Texture(name);
}

ed::Bloom model_bloom(std::uint32_t max_mip) { return {0.07f, 0.35f, 0.95f, 1.0f, 0.0f, 0.0f, true, max_mip, {1, 1}}; }

double energy(const std::vector<float>& rgba) {
    double sum = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
    return sum;
}

// The reference keeps the light, spreads the bright texel to its neighbours, and without energy
// conservation adds the shares' light instead.
TEST(ScreenEffectsReference, BloomSpreadsABrightTexelAndKeepsItsLight) {
    struct Case { std::uint32_t width, height, max_mip; };
    for (const Case& k : {Case{64, 64, 64}, Case{96, 64, 48}, Case{80, 50, 36}}) {
        SCOPED_TRACE(std::to_string(k.width) + " × " + std::to_string(k.height) + " to " + std::to_string(k.max_mip));
        const auto picture = bright_texel_picture(k.width, k.height);
        const auto bloomed = bloom::apply(picture, k.width, k.height, model_bloom(k.max_mip));
        EXPECT_NEAR(energy(bloomed) / energy(picture), 1.0, 0.03);
        const std::size_t at = (static_cast<std::size_t>(k.height / 2) * k.width + k.width / 3) * 4;
        EXPECT_LT(bloomed[at], 50.0f);
        EXPECT_GT(bloomed[at + 4 * 2], 0.01f * 1.5f);
        EXPECT_GT(bloomed[at - 4 * 2 * k.width], 0.01f * 1.5f);
        EXPECT_FLOAT_EQ(bloomed[at + 3], 1.0f);
        auto added = model_bloom(k.max_mip);
        added.energy_conserving = false;
        const auto brighter = bloom::apply(picture, k.width, k.height, added);
        float shares = 0;
        for (float s : bloom::shares(added, bloom::levels(k.width, k.height, added).size())) shares += s;
        EXPECT_NEAR(energy(brighter) / energy(picture), 1.0 + shares, 0.03);
    }
    // The finest level gets none of the boost, the coarsest nearly all; the shares sum to the
    // intensity times the mean boost.
    const auto s = bloom::shares(model_bloom(256), 7);
    EXPECT_NEAR(s[0], 0.07f / 7, 1e-6f);
    EXPECT_NEAR(s[6], 0.07f * 1.35f / 7, 1e-6f);
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    EXPECT_EQ(bloom::levels(1280, 800, model_bloom(256)).front(), (bloom::Level{256, 160}));
    EXPECT_EQ(bloom::levels(1280, 800, model_bloom(256)).size(), 7u);
    EXPECT_TRUE(bloom::levels(64, 64, model_bloom(0)).empty());
}

std::vector<float> read_rgba(GLuint texture, std::uint32_t width, std::uint32_t height) {
    std::vector<float> out(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureImage(texture, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)), out.data());
    return out;
}

// The stage on the driver blooms as the reference does and keeps the light.
TEST(ScreenEffectsBloom, TheStageMatchesTheReferenceAndKeepsTheLight) {
    NEED_CONTEXT(c);
    // Without a threshold (the model view's bloom, by a program of its own) and with one, over
    // footprints of one texel, of two, and of five texels or four a side.
    struct Case { std::uint32_t width, height, max_mip; float threshold; };
    for (const Case& k : {Case{64, 64, 64, 0}, Case{96, 64, 48, 0}, Case{150, 92, 32, 0}, Case{96, 64, 48, 0.5f}}) {
        SCOPED_TRACE(std::to_string(k.width) + " × " + std::to_string(k.height) + ", threshold " + std::to_string(k.threshold));
        auto settings = model_bloom(k.max_mip);
        settings.threshold = k.threshold;
        settings.threshold_softness = 0.5f;
        auto picture = bright_texel_picture(k.width, k.height);
        // Light about the threshold, which it weighs: a ramp along the rows.
        for (std::uint32_t x = 0; x < k.width; ++x) picture[(std::size_t{k.height / 4} * k.width + x) * 4 + 1] = 0.02f * x;
        const gl::detail::Texture texture = hdr_picture(picture, k.width, k.height);
        const GLuint name = texture.get();
        gl::BloomStage stage;
        auto done = stage.apply(name, k.width, k.height, settings);
        ASSERT_TRUE(done) << done.error();
        EXPECT_NE(stage.texture(), 0u);
        const auto drawn = read_rgba(name, k.width, k.height);
        const auto expected = bloom::apply(picture, k.width, k.height, settings);
        // A threshold keeps back light the picture gave up.
        if (k.threshold == 0) EXPECT_NEAR(energy(drawn) / energy(picture), 1.0, 0.04);
        int off = 0;
        for (std::size_t i = 0; i < drawn.size(); ++i)
            if (std::abs(drawn[i] - expected[i]) > 0.002f + 0.04f * std::abs(expected[i])) ++off;
        EXPECT_LE(off, static_cast<int>(drawn.size() / 100)) << "texels off the reference";
        const std::size_t at = (static_cast<std::size_t>(k.height / 2) * k.width + k.width / 3) * 4;
        EXPECT_LT(drawn[at], 50.0f);
        EXPECT_GT(drawn[at + 4 * 2], 0.015f);
    }
}

// Every level of a bloom stage's chain, as red, green and blue floats a texel.
std::vector<std::vector<float>> stage_levels(const gl::BloomStage& stage, const std::vector<bloom::Level>& sizes) {
    std::vector<std::vector<float>> out;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (std::size_t l = 0; l < sizes.size(); ++l) {
        out.emplace_back(std::size_t{sizes[l].width} * sizes[l].height * 3);
        glGetTextureImage(stage.texture(), static_cast<GLint>(l), GL_RGB, GL_FLOAT,
                          static_cast<GLsizei>(out.back().size() * sizeof(float)), out.back().data());
    }
    return out;
}

// The small levels made together in one dispatch are the levels made one dispatch each, texel for
// texel within a step of the packed format (the shared memory's lookups round a part of a step
// otherwise than the filtered ones, and a step at a coarse level reaches the finer ones through
// their tents), every level of the chain: chains whose small levels start at the second level and
// at the fourth. A level made from the wrong level above, or with its taps half a texel off, is
// several steps out.
TEST(ScreenEffectsBloom, TheSmallLevelsMadeTogetherAreTheLevelsMadeOneByOne) {
    NEED_CONTEXT(c);
    struct Case { std::uint32_t width, height, max_mip; };
    for (const Case& k : {Case{64, 64, 64}, Case{256, 160, 256}}) {
        SCOPED_TRACE(std::to_string(k.width) + " × " + std::to_string(k.height));
        // A gradient under two bright texels, so that every level has light of its own to carry.
        auto picture = bright_texel_picture(k.width, k.height);
        for (std::uint32_t y = 0; y < k.height; ++y)
            for (std::uint32_t x = 0; x < k.width; ++x)
                picture[(std::size_t{y} * k.width + x) * 4 + 1] = 0.02f + 0.5f * static_cast<float>(x) / static_cast<float>(k.width);
        const std::size_t second = (std::size_t{k.height / 4} * k.width + 3 * k.width / 4) * 4;
        picture[second] = picture[second + 2] = 30.0f;
        const auto sizes = bloom::levels(k.width, k.height, model_bloom(k.max_mip));
        ASSERT_GE(sizes.size(), 5u);
        auto levels = [&](bool together) {
            const gl::detail::Texture texture = hdr_picture(picture, k.width, k.height);
            const GLuint name = texture.get();
            gl::BloomStage stage;
            stage.make_small_levels_together(together);
            auto done = stage.apply(name, k.width, k.height, model_bloom(k.max_mip));
            EXPECT_TRUE(done) << (done ? "" : done.error());
            std::vector<std::vector<float>> out = stage_levels(stage, sizes);
            return out;
        };
        const auto together = levels(true), one_by_one = levels(false);
        for (std::size_t l = 0; l < sizes.size(); ++l)
            for (std::size_t i = 0; i < one_by_one[l].size(); ++i) {
                const float want = one_by_one[l][i], step = std::abs(want) / (i % 3 == 2 ? 32.0f : 64.0f);
                ASSERT_NEAR(together[l][i], want, 1.5f * step + 1e-7f)
                    << "level " << l << " texel " << i / 3 % sizes[l].width << "," << i / 3 / sizes[l].width << " channel " << i % 3;
            }
    }
}

// Two levels halved in one dispatch, and brought back up in one, are the levels halved and
// brought up one dispatch each, bit for bit (the group's shared copy of the other level is its
// texels as stored, and its lookups are the filtered ones'), every level of the chain and the
// tented level: a chain whose pair is followed by a level halved alone, and, where the pair's
// last group makes the small levels below it, one whose groups reach past the levels' edges and
// the model view's.
TEST(ScreenEffectsBloom, LevelsHalvedInPairsAreTheLevelsHalvedOneByOne) {
    NEED_CONTEXT(c);
    struct Case { std::uint32_t width, height, max_mip; };
    for (const Case& k : {Case{1280, 800, 512}, Case{272, 264, 256}, Case{1280, 800, 256}}) {
        SCOPED_TRACE(std::to_string(k.width) + " × " + std::to_string(k.height));
        auto picture = bright_texel_picture(k.width, k.height);
        for (std::uint32_t y = 0; y < k.height; ++y)
            for (std::uint32_t x = 0; x < k.width; ++x)
                picture[(std::size_t{y} * k.width + x) * 4 + 1] = 0.02f + 0.5f * static_cast<float>((x * 7 + y * 3) % 29) / 29.0f;
        const auto sizes = bloom::levels(k.width, k.height, model_bloom(k.max_mip));
        const gl::detail::Texture texture = hdr_picture(picture, k.width, k.height);
        auto levels = [&](bool pairs) {
            gl::BloomStage stage;
            stage.make_levels_in_pairs(pairs);
            auto done = stage.apply(texture.get(), k.width, k.height, model_bloom(k.max_mip), true);
            EXPECT_TRUE(done && *done) << (done ? "no tented level" : done.error());
            std::vector<std::vector<float>> out = stage_levels(stage, sizes);
            if (done && *done) {
                out.emplace_back(std::size_t{sizes[0].width + 2} * (sizes[0].height + 2) * 4);
                glGetTextureImage((*done)->texture, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(out.back().size() * sizeof(float)),
                                  out.back().data());
            }
            return out;
        };
        const auto paired = levels(true), one_by_one = levels(false);
        ASSERT_EQ(paired.size(), one_by_one.size());
        for (std::size_t l = 0; l < paired.size(); ++l) EXPECT_TRUE(paired[l] == one_by_one[l]) << "level " << l << " of " << sizes.size();
    }
}

// The tented first level, which the finish looks up once for the tent of nine taps, holds at
// each texel the tent of the first level's texels about the one before it (clamped at the edges),
// over a level whose width leaves the tent's runs of texels short at the end.
TEST(ScreenEffectsBloom, TheTentedLevelIsTheTentOfTheFirstLevel) {
    NEED_CONTEXT(c);
    constexpr std::uint32_t width = 95, height = 60;  // the first level 47 × 30, tented 49 × 32
    static_assert((47 + 2) % bloom::tent_span != 0);
    auto picture = bright_texel_picture(width, height);
    for (std::uint32_t x = 0; x < width; ++x) picture[(std::size_t{height / 4} * width + x) * 4 + 1] = 0.03f * static_cast<float>(x);
    const gl::detail::Texture texture = hdr_picture(picture, width, height);
    gl::BloomStage stage;
    auto done = stage.apply(texture.get(), width, height, model_bloom(47), true);
    ASSERT_TRUE(done) << done.error();
    ASSERT_TRUE(done->has_value());
    const auto spread = **done;
    const std::uint32_t w = spread.level[0], h = spread.level[1];
    ASSERT_EQ(w, 47u);
    std::vector<float> level(std::size_t{w} * h * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTextureImage(stage.texture(), 0, GL_RGB, GL_FLOAT, static_cast<GLsizei>(level.size() * sizeof(float)), level.data());
    const auto tented = read_rgba(spread.texture, w + 2, h + 2);
    constexpr std::array<float, 3> k{0.25f, 0.5f, 0.25f};
    for (int y = 0; y < static_cast<int>(h + 2); ++y)
        for (int x = 0; x < static_cast<int>(w + 2); ++x)
            for (int channel = 0; channel < 3; ++channel) {
                float sum = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        const int qx = std::clamp(x - 1 + i, 0, static_cast<int>(w) - 1), qy = std::clamp(y - 1 + j, 0, static_cast<int>(h) - 1);
                        sum += k[static_cast<std::size_t>(i + 1)] * k[static_cast<std::size_t>(j + 1)] *
                               level[(static_cast<std::size_t>(qy) * w + static_cast<std::size_t>(qx)) * 3 + static_cast<std::size_t>(channel)];
                    }
                // Within a step of the 16-bit float the texel is stored as.
                const float got = tented[(static_cast<std::size_t>(y) * (w + 2) + static_cast<std::size_t>(x)) * 4 + static_cast<std::size_t>(channel)];
                ASSERT_NEAR(got, sum, std::abs(sum) / 1024.0f + 1e-7f) << "texel " << x << "," << y << " channel " << channel;
            }
}

// An HDR camera with bloom: the light of a small bright patch reaches the pixels beside it, the
// device keeps bloom's textures until they are released, and a frame without bloom is finished
// exactly as before.
TEST(ScreenEffectsBloom, AnHdrCameraBloomsBeforeItsFinishAndDropsTheTexturesOnRelease) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    auto pipeline = device.create_pipeline(engine::shading::forward_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok);
    // A dark backdrop filling the view at z = −1 and a bright patch before it at the middle.
    ed::MeshData backdrop;
    backdrop.positions = {-2, -2, -1, 2, -2, -1, 2, 2, -1, -2, -2, -1, 2, 2, -1, -2, 2, -1};
    ed::MeshData patch;
    const float h = 0.03f;
    patch.positions = {-h, -h, -0.9f, h, -h, -0.9f, h, h, -0.9f, -h, -h, -0.9f, h, h, -0.9f, -h, h, -0.9f};
    auto back_mesh = device.upload_mesh(backdrop);
    auto patch_mesh = device.upload_mesh(patch);
    ASSERT_TRUE(back_mesh && patch_mesh);
    ed::MaterialData dark;
    dark.unlit = true;
    dark.base_colour = {0.02f, 0.02f, 0.02f, 1};
    ed::MaterialData bright;
    bright.unlit = true;
    bright.base_colour = {0, 0, 0, 1};
    bright.emissive = {40, 40, 40, 1};
    auto dark_material = device.upload_material(dark);
    auto bright_material = device.upload_material(bright);
    ASSERT_TRUE(dark_material && bright_material);
    auto frame = [&](std::optional<ed::Bloom> with) {
        ed::CameraPass pass;
        pass.projection = projection();
        pass.clear = ed::Colour{0, 0, 0, 1};
        pass.finish = ed::Finish{ed::ToneMap::Reinhard, {}, false};
        pass.bloom = with;
        pass.items.push_back({ed::Pass::Opaque, *pipeline, *back_mesh, *dark_material});
        pass.items.push_back({ed::Pass::Opaque, *pipeline, *patch_mesh, *bright_material});
        auto drawn = device.render({pass});
        EXPECT_TRUE(drawn) << drawn.error();
        auto pixels = device.read_colour();
        EXPECT_TRUE(pixels);
        return pixels.value_or(std::vector<std::uint8_t>(side * side * 4));
    };
    const auto plain = frame(std::nullopt);
    EXPECT_FALSE(device.holds_bloom_textures());
    const auto bloomed = frame(model_bloom(side));
    EXPECT_EQ(device.effects_failure(), std::nullopt);
    EXPECT_EQ(device.hdr_failure(), std::nullopt);
    EXPECT_TRUE(device.holds_bloom_textures());
    // Beside the patch (which covers about two pixels around the middle) the bloom brightens
    // the backdrop; far from it, it hardly changes.
    const std::size_t beside = (static_cast<std::size_t>(side / 2) * side + side / 2 + 4) * 4;
    EXPECT_GT(bloomed[beside], plain[beside] + 10);
    const std::size_t corner = (static_cast<std::size_t>(2) * side + 2) * 4;
    EXPECT_NEAR(bloomed[corner], plain[corner], 6);
    device.release_bloom_textures();
    EXPECT_FALSE(device.holds_bloom_textures());
    EXPECT_EQ(frame(std::nullopt), plain);
}

// Where the bloom's taps lie a texel apart the finish spreads it as it reads the picture, from the
// first level tented once; the picture is the one the taps spread over it give (a scale a hair
// off 1 takes that way), to the edges of the view, where a bright patch lies close to a corner.
TEST(ScreenEffectsBloom, TheFinishSpreadsTheBloomAsTheTapsDo) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    constexpr std::uint32_t width = 96, height = 64;
    ASSERT_TRUE(device.ensure_target({width, height, 1}));
    auto pipeline = device.create_pipeline(engine::shading::forward_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok);
    // A dim backdrop filling the view at z = −1; bright patches near the top left corner and
    // right of the middle.
    auto quad = [](float x0, float y0, float x1, float y1, float z) {
        ed::MeshData m;
        m.positions = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y0, z, x1, y1, z, x0, y1, z};
        return m;
    };
    auto backdrop = device.upload_mesh(quad(-2, -2, 2, 2, -1));
    auto corner = device.upload_mesh(quad(-0.98f, 0.9f, -0.9f, 0.98f, -0.9f));
    auto middle = device.upload_mesh(quad(0.2f, -0.1f, 0.3f, 0.05f, -0.9f));
    ASSERT_TRUE(backdrop && corner && middle);
    ed::MaterialData dim;
    dim.unlit = true;
    dim.base_colour = {0.05f, 0.04f, 0.03f, 1};
    ed::MaterialData bright;
    bright.unlit = true;
    bright.base_colour = {0, 0, 0, 1};
    bright.emissive = {30, 20, 60, 1};
    auto dim_material = device.upload_material(dim);
    auto bright_material = device.upload_material(bright);
    ASSERT_TRUE(dim_material && bright_material);
    auto frame = [&](std::optional<ed::Bloom> with) {
        ed::CameraPass pass;
        pass.projection = projection();
        pass.clear = ed::Colour{0, 0, 0, 1};
        pass.finish = ed::Finish{ed::ToneMap::Reinhard, {}, false};
        pass.bloom = with;
        pass.items.push_back({ed::Pass::Opaque, *pipeline, *backdrop, *dim_material});
        pass.items.push_back({ed::Pass::Opaque, *pipeline, *corner, *bright_material});
        pass.items.push_back({ed::Pass::Opaque, *pipeline, *middle, *bright_material});
        auto drawn = device.render({pass});
        EXPECT_TRUE(drawn) << drawn.error();
        EXPECT_EQ(device.effects_failure(), std::nullopt);
        auto pixels = device.read_colour();
        EXPECT_TRUE(pixels);
        return pixels.value_or(std::vector<std::uint8_t>(std::size_t{width} * height * 4));
    };
    const auto plain = frame(std::nullopt);
    const auto finished = frame(model_bloom(48));
    ed::Bloom tapped = model_bloom(48);
    tapped.scale = {1.0001f, 1.0f};
    const auto spread = frame(tapped);
    ASSERT_EQ(finished.size(), spread.size());
    int brightened = 0, off = 0;
    for (std::size_t i = 0; i < finished.size(); ++i) {
        brightened += finished[i] > plain[i] + 8;
        off += std::abs(int(finished[i]) - int(spread[i])) > 1;
    }
    EXPECT_GT(brightened, 50) << "the bloom shows";
    EXPECT_EQ(off, 0) << "channels off the tapped spread";
}

// The installed renderer over the driver, with enhanced shading on: the effects grant the model
// camera ambient occlusion and bloom, the device draws the occlusion on its pass, and when bloom
// goes its textures go in the same frame's clean-up.
TEST(ScreenEffectsEngine, TheModelCameraGrantedAmbientOcclusionGetsThePass) {
    NEED_CONTEXT(c);
    engine::App app;
    auto device = std::make_shared<gl::ModelDevice>(c.caps());
    auto queue = std::make_shared<korvel_render::fakes::FakeQueue>();
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;
    ASSERT_TRUE(korvel_render::testing::install_renderer(app, device, ledger, clock, queue));
    const auto& caps = app.get<korvel_render::model::effects::Capabilities>();
    ASSERT_TRUE(caps.ambient_occlusion) << "the driver offers " << device->effect_limits().storage_images_per_stage
                                        << " storage images a stage";
    auto& bridge = app.get<korvel_render::model::bridge::ModelBridge>();
    bridge.scene = std::make_shared<korvel_render::model::bridge::Scene>();
    bridge.view_active = true;
    bridge.viewport = {96, 64};
    bridge.samples = 1;
    bridge.environment.enhanced_shading = true;
    bridge.environment.background = korvel_render::model::environment::background::black;
    const auto mesh = app.get<engine::Assets<engine::Mesh>>().add(engine::Mesh{crease(true)});
    const auto material = app.get<engine::Assets<engine::StandardMaterial>>().add({{0.5f, 0.5f, 0.5f, 1}, false});
    const auto e = app.world().spawn();
    app.world().insert(e, engine::Mesh3d{mesh});
    app.world().insert(e, engine::MeshMaterial{material});
    app.world().insert(e, engine::Transform{});
    app.world().insert(e, engine::RenderLayers::layer(2));
    auto frame = [&] {
        korvel_render::testing::run_frame(app, *queue);
    };
    const auto& target = app.get<korvel_render::model::target::ModelTarget>();
    for (int i = 0; i < 3000 && (!target.is_presented() || device->occlusion_passes() == 0); ++i) {
        frame();
        SDL_Delay(1);
    }
    ASSERT_TRUE(target.is_presented()) << clock.pipeline_failure().value_or("never presented");
    const auto cameras = app.world().with<korvel_render::model::target::ModelCamera>();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_TRUE(app.world().has<engine::ScreenSpaceAmbientOcclusion>(cameras[0]));
    EXPECT_GT(device->occlusion_passes(), 0u);
    EXPECT_EQ(device->effects_failure(), std::nullopt);
    // Bloom comes with physical daylight only; when the camera has it, taking it away frees the
    // device's textures in the same frame.
    if (app.world().has<engine::Bloom>(cameras[0])) {
        EXPECT_TRUE(device->holds_bloom_textures());
        app.world().remove<engine::Bloom>(cameras[0]);
        bridge.environment.enhanced_shading = false;
        frame();
        frame();
        EXPECT_FALSE(device->holds_bloom_textures());
    }
}

}  // namespace
}  // namespace screen_effects_test
