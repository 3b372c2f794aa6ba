// GPU culling on the software rasteriser: the copies of GPU-culled items left out by the frustum
// and, with occlusion culling, by the depth, with the picture the same as the one drawn without
// culling, and the copies that come out from behind a removed occluder drawn in the same frame.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_context.hpp"
#include "gl_pipeline.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/device.hpp"
#include "../src/instance_culling.hpp"

namespace gpu_culling_test {
namespace {

namespace gl = korvel_render::gl;
namespace ed = korvel_render::engine::device;
namespace culling = korvel_render::engine::culling;

#define NEED_CONTEXT(c) NEED_GL_CONTEXT(c, "GPU culling")

// Reverse-Z with no far plane, a 90° field of view and a square picture.
ed::Matrix projection() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0.1f, 0}; }
ed::Matrix at(float x, float y, float z, float sx = 1, float sy = 1, float sz = 1) {
    return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, x, y, z, 1};
}

// The largest channel difference between two pictures, and how many pixels are not the clear colour.
int worst_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int worst = a.size() == b.size() ? 0 : 255;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
    return worst;
}

// A camera at the origin looking down −z: a thin wall at z = −3 in front of a 5 × 5 grid of boxes
// at z = −8 that it hides wholly, two boxes beside the wall that show, and copies outside the view
// (far to each side and behind the eye); the boxes are copies of one instanced item, the wall an
// item of its own. Every item in the depth prepass and the opaque pass.
struct Scene {
    ed::PipelineId pipeline = 0;
    ed::MeshId mesh = 0;
    ed::MaterialId wall_colour = 0, box_colour = 0;
    std::vector<ed::Matrix> boxes;

    bool prepass = false;  // with ambient occlusion, which keeps the depth prepass

    ed::CameraPass camera(bool gpu, bool occlusion, bool wall) const {
        ed::CameraPass pass;
        pass.projection = projection();
        if (prepass) pass.ambient_occlusion = ed::AmbientOcclusion{};
        pass.clear = ed::Colour{0.05f, 0.05f, 0.08f, 1};
        pass.occlusion_culling = occlusion;
        for (ed::Pass kind : {ed::Pass::Depth, ed::Pass::Opaque}) {
            if (wall) pass.items.push_back({kind, pipeline, mesh, wall_colour, at(0, 0, -3, 5, 5, 0.2f), false, {}, gpu});
            pass.items.push_back({kind, pipeline, mesh, box_colour, korvel_render::engine::identity, false, boxes, gpu});
        }
        return pass;
    }
};

ed::MeshData unit_box(bool indexed) {
    ed::MeshData m;
    m.positions = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f,
                   -0.5f, -0.5f, 0.5f,  0.5f, -0.5f, 0.5f,  0.5f, 0.5f, 0.5f,  -0.5f, 0.5f, 0.5f};
    m.indices = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    if (indexed) return m;
    ed::MeshData flat;
    for (std::uint32_t i : m.indices) flat.positions.insert(flat.positions.end(), m.positions.begin() + 3 * i, m.positions.begin() + 3 * i + 3);
    return flat;
}

TEST(GpuCulling, TheDeviceCullsWhereTheContextHasComputeAndIndirectDraws) {
    NEED_CONTEXT(c);
    EXPECT_TRUE(c.caps().gpu_culling);
    EXPECT_TRUE(gl::ModelDevice(c.caps()).gpu_culling());
    gl::Capabilities old = c.caps();
    old.major = 4, old.minor = 1, old.compute = false, old.gpu_culling = false;
    EXPECT_FALSE(gl::ModelDevice(old).gpu_culling()) << "below 4.3 (and so below the model view's 4.5) the processor culls";
}

// For one and four samples, indexed and not: the frustum step leaves out exactly the copies the
// processor's test leaves out; occlusion culling's first frame (no depth of an earlier frame)
// draws every copy in view early, the second hides the grid behind the wall, and the third,
// with the wall gone, draws the grid in its late step although the earlier depth still hid it.
// Every picture is the one drawn without culling.
TEST(GpuCulling, CulledCopiesLeaveThePictureAsDrawnWithoutCulling) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    ASSERT_TRUE(device.gpu_culling());
    // Each frame draws anew, as a timed frame is never kept.
    device.time_passes(true);
    auto pipeline = device.create_pipeline(korvel_render::engine::unlit_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(gl::testing::settled(device, *pipeline).state, ed::PipelineState::Ok);
    auto wall_colour = device.upload_material(ed::MaterialData{{0.7f, 0.2f, 0.1f, 1}});
    auto box_colour = device.upload_material(ed::MaterialData{{0.2f, 0.6f, 0.3f, 1}});
    ASSERT_TRUE(wall_colour && box_colour);
    Scene scene{*pipeline, 0, *wall_colour, *box_colour, {}};
    // Fifty copies behind the eye first, so that the copies in view straddle the culling's groups
    // of 64 copies, whose drawn copies are packed apart.
    for (int i = 0; i < 50; ++i) scene.boxes.push_back(at(0.1f * static_cast<float>(i), 0, 6));
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) scene.boxes.push_back(at(-2.0f + i, -2.0f + j, -8.0f));
    scene.boxes.push_back(at(-3.6f, 0, -4.5f));
    scene.boxes.push_back(at(3.6f, 1, -4.5f));
    scene.boxes.push_back(at(-12, 0, -4));
    scene.boxes.push_back(at(12, 0, -4));
    scene.boxes.push_back(at(0, 0, 5));
    const ed::Matrix view_projection = projection();
    const auto bounds = culling::local_bounds(unit_box(true));
    ASSERT_TRUE(bounds);
    std::uint64_t outside = 0;
    for (const auto& m : scene.boxes) outside += culling::outside(culling::world_box(*bounds, m), view_projection);
    ASSERT_EQ(outside, 53u);
    const std::uint64_t grid = 25, copies = scene.boxes.size();

    struct Case {
        std::uint32_t samples;
        bool indexed, prepass;
    };
    for (const Case& k : {Case{1, true, false}, Case{4, true, true}, Case{1, false, true}, Case{4, false, false}}) {
            const std::uint32_t samples = k.samples;
            const bool indexed = k.indexed;
            scene.prepass = k.prepass;
            // Without the prepass only the opaque pass's items are culled.
            const std::uint64_t passes = k.prepass ? 2 : 1;
            SCOPED_TRACE(std::to_string(samples) + " samples, " + (indexed ? "indexed" : "not indexed") +
                         (k.prepass ? ", with the depth prepass" : ""));
            auto mesh = device.upload_mesh(unit_box(indexed));
            ASSERT_TRUE(mesh);
            scene.mesh = *mesh;
            ASSERT_TRUE(device.ensure_target({64, 64, samples}));
            auto picture = [&](const ed::CameraPass& camera) {
                EXPECT_TRUE(device.render({camera}));
                auto rgba = device.read_colour();
                EXPECT_TRUE(rgba);
                return rgba.value_or(std::vector<std::uint8_t>{});
            };
            const auto whole = picture(scene.camera(false, false, true));
            const auto without_wall = picture(scene.camera(false, false, false));
            ASSERT_GT(worst_difference(whole, without_wall), 100) << "the wall hides the grid";

            EXPECT_LE(worst_difference(picture(scene.camera(true, false, true)), whole), 1);
            // The boxes in each pass (the wall, a single copy, the device tests itself).
            EXPECT_EQ(device.culling_counts(), (gl::CullingCounts{passes * copies, passes * outside, 0, passes * (copies - outside), 0}));

            EXPECT_LE(worst_difference(picture(scene.camera(true, true, true)), whole), 1) << "first frame";
            EXPECT_EQ(device.culling_counts().drawn_early, passes * (copies - outside));
            EXPECT_LE(worst_difference(picture(scene.camera(true, true, true)), whole), 1) << "second frame";
            EXPECT_EQ(device.culling_counts(), (gl::CullingCounts{passes * copies, passes * outside, passes * grid,
                                                                  passes * (copies - outside - grid), 0}));
            EXPECT_LE(worst_difference(picture(scene.camera(true, true, false)), without_wall), 1) << "the wall removed";
            EXPECT_EQ(device.culling_counts(), (gl::CullingCounts{passes * copies, passes * outside, 0, passes * (copies - outside - grid), passes * grid}));
            EXPECT_EQ(device.culling_failure(), std::nullopt);
            device.release_mesh(*mesh);
        }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A wide box behind a wall that covers the left of the view, its right side a pixel or two short
// of the wall's edge, is hidden: its pixels span nine texels of the pyramid's finest level, and a
// coarse enough level to read it in four texels would reach past the edge to the sky. Beside it, a
// box that shows past the edge is drawn; the picture is the one drawn without culling.
TEST(GpuCulling, ABoxJustBehindAnEdgeOfWhatHidesItIsHidden) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    ASSERT_TRUE(device.gpu_culling());
    device.time_passes(true);
    auto pipeline = device.create_pipeline(korvel_render::engine::unlit_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(gl::testing::settled(device, *pipeline).state, ed::PipelineState::Ok);
    auto wall_colour = device.upload_material(ed::MaterialData{{0.7f, 0.2f, 0.1f, 1}});
    auto box_colour = device.upload_material(ed::MaterialData{{0.2f, 0.6f, 0.3f, 1}});
    auto mesh = device.upload_mesh(unit_box(true));
    ASSERT_TRUE(wall_colour && box_colour && mesh);
    // Copies behind the eye give the item enough triangles for occlusion culling to pay.
    std::vector<ed::Matrix> boxes;
    for (int i = 0; i < 50; ++i) boxes.push_back(at(0.1f * static_cast<float>(i), 0, 6));
    // The wall's edge at x = 0.3 of its front at z = −2.9 (pixel 35.3 of 64); the hidden box from
    // pixel 16 to 33.6 across its front at z = −7.5, the shown one from pixel 37.
    boxes.push_back(at(-1.7f, 0, -8, 4, 2, 1));
    boxes.push_back(at(1.5f, 0, -8, 1, 1, 1));
    auto camera = [&](bool gpu, bool occlusion) {
        ed::CameraPass pass;
        pass.projection = projection();
        pass.clear = ed::Colour{0.05f, 0.05f, 0.08f, 1};
        pass.occlusion_culling = occlusion;
        for (ed::Pass kind : {ed::Pass::Depth, ed::Pass::Opaque}) {
            pass.items.push_back({kind, pipeline.value(), *mesh, *wall_colour, at(-1.35f, 0, -3, 3.3f, 6, 0.2f), false, {}, gpu});
            pass.items.push_back({kind, pipeline.value(), *mesh, *box_colour, korvel_render::engine::identity, false, boxes, gpu});
        }
        return pass;
    };
    ASSERT_TRUE(device.ensure_target({64, 64, 1}));
    auto picture = [&](const ed::CameraPass& pass) {
        EXPECT_TRUE(device.render({pass}));
        auto rgba = device.read_colour();
        EXPECT_TRUE(rgba);
        return rgba.value_or(std::vector<std::uint8_t>{});
    };
    const auto whole = picture(camera(false, false));
    for (int frame = 0; frame < 2; ++frame) EXPECT_LE(worst_difference(picture(camera(true, true)), whole), 1) << "frame " << frame;
    // The opaque pass's copies (the prepass changes nothing here and is left out).
    EXPECT_EQ(device.culling_counts(), (gl::CullingCounts{52, 50, 1, 1, 0}));
    EXPECT_EQ(device.culling_failure(), std::nullopt);
    device.release_mesh(*mesh);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A unit box of 24 corners, each face with its own normal, for the lit program.
ed::MeshData lit_box() {
    ed::MeshData m;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-1.0f, 1.0f}) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const auto first = static_cast<std::uint32_t>(m.positions.size() / 3);
            for (auto [a, b] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
                float p[3], n[3] = {0, 0, 0};
                p[axis] = 0.5f * side, p[u] = 0.5f * a * side, p[v] = 0.5f * b;
                n[axis] = side;
                m.positions.insert(m.positions.end(), p, p + 3);
                m.normals.insert(m.normals.end(), n, n + 3);
            }
            for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(first + i);
        }
    return m;
}

// The lit program's opaque copies, drawn far rows first with the near ones covering them, one
// of them mirrored (so that it shows its inner faces), and beside them the copies of a masked
// material that its cut takes wholly away. With occlusion culling the survivors draw their depth
// first (from the second frame, which has the depth of the first to cull with), through the
// program's depth stage for the opaque copies only, and the picture is the one drawn without
// culling; without culling the prepass, which would change nothing, is left out.
TEST(GpuCulling, TheSurvivorsDrawTheirDepthFirstAndThePictureStays) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    ASSERT_TRUE(device.gpu_culling());
    device.time_passes(true);
    const auto desc = korvel_render::engine::shading::forward_pipeline();
    ASSERT_FALSE(desc.depth_fragment.empty());
    auto pipeline = device.create_pipeline(desc);
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(gl::testing::settled(device, *pipeline).state, ed::PipelineState::Ok);
    ed::MaterialData opaque{{0.6f, 0.5f, 0.4f, 1}};
    ed::MaterialData cut_away{{0.9f, 0.9f, 0.9f, 0.2f}};
    cut_away.alpha_mode = ed::AlphaMode::Mask;
    auto solid = device.upload_material(opaque);
    auto masked = device.upload_material(cut_away);
    auto mesh = device.upload_mesh(lit_box());
    ASSERT_TRUE(solid && masked && mesh);
    std::vector<ed::Matrix> boxes, veils;
    for (int row = 0; row < 6; ++row)
        for (int k = 0; k < 8; ++k)
            boxes.push_back(at(-2.1f + 0.6f * static_cast<float>(k) + 0.3f * static_cast<float>(row % 2), -0.8f + 0.25f * static_cast<float>(row),
                               -9.0f + static_cast<float>(row), 0.8f, 1.2f, 0.8f));
    boxes.push_back(at(1.2f, 1.4f, -4.0f, -0.8f, 0.8f, 0.8f));  // mirrored
    for (int k = 0; k < 4; ++k) veils.push_back(at(-1.5f + static_cast<float>(k), 0, -3.5f, 0.9f, 0.9f, 0.2f));
    auto camera = [&](bool gpu, bool occlusion) {
        ed::CameraPass pass;
        pass.projection = projection();
        pass.clear = ed::Colour{0.05f, 0.05f, 0.08f, 1};
        pass.occlusion_culling = occlusion;
        pass.lighting.lit = true;
        pass.lighting.towards_sun = {0.36f, 0.8f, 0.48f};
        pass.lighting.sun = {2.0f, 1.9f, 1.7f};
        pass.lighting.ambient = {0.3f, 0.3f, 0.35f};
        pass.lighting.tone_map = ed::ToneMap::Reinhard;
        for (ed::Pass kind : {ed::Pass::Depth, ed::Pass::Opaque}) {
            pass.items.push_back({kind, pipeline.value(), *mesh, *solid, korvel_render::engine::identity, false, boxes, gpu});
            pass.items.push_back({kind, pipeline.value(), *mesh, *masked, korvel_render::engine::identity, false, veils, gpu});
        }
        return pass;
    };
    auto has_depth_lap = [&] {
        return std::any_of(device.pass_times().begin(), device.pass_times().end(), [](const auto& t) { return t.pass == "depth"; });
    };
    ASSERT_TRUE(device.ensure_target({64, 64, 1}));
    auto picture = [&](const ed::CameraPass& pass) {
        EXPECT_TRUE(device.render({pass}));
        auto rgba = device.read_colour();
        EXPECT_TRUE(rgba);
        return rgba.value_or(std::vector<std::uint8_t>{});
    };
    const auto whole = picture(camera(false, false));
    EXPECT_FALSE(has_depth_lap());
    ASSERT_EQ(worst_difference(whole, picture(camera(false, false))), 0);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_LE(worst_difference(picture(camera(true, true)), whole), 1) << "frame " << frame;
        EXPECT_EQ(has_depth_lap(), frame > 0) << "frame " << frame << ": the first has no earlier depth, its survivors every copy in view";
    }
    EXPECT_GT(device.culling_counts().hidden + device.culling_counts().drawn_early, 0u);
    EXPECT_EQ(device.culling_failure(), std::nullopt);
    device.release_mesh(*mesh);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The depth pyramid's levels hold the farthest depth of the pixels each texel covers, exactly as
// halving the depth level by level on the processor gives them: level 0 from 2 × 2 pixels (those
// past the depth's edge the nearest depth), each further level from 2 × 2 texels of the one above
// clamped to its edge, for sizes odd and even, a single pixel and a row, with one sample and four.
TEST(GpuCullingPyramid, EachLevelIsTheFarthestDepthOfWhatItCovers) {
    NEED_CONTEXT(c);
    struct Case {
        std::uint32_t width, height, samples;
    };
    for (const Case k : {Case{37, 23, 1}, Case{64, 40, 4}, Case{1, 1, 1}, Case{9, 1, 1}, Case{2, 70, 1}}) {
        SCOPED_TRACE(testing::Message() << k.width << " x " << k.height << ", " << k.samples << " samples");
        GLuint renderbuffer = 0, framebuffer = 0;
        glCreateRenderbuffers(1, &renderbuffer);
        if (k.samples > 1)
            glNamedRenderbufferStorageMultisample(renderbuffer, static_cast<GLsizei>(k.samples), GL_DEPTH_COMPONENT32F,
                                                  static_cast<GLsizei>(k.width), static_cast<GLsizei>(k.height));
        else
            glNamedRenderbufferStorage(renderbuffer, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(k.width), static_cast<GLsizei>(k.height));
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferRenderbuffer(framebuffer, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        ASSERT_EQ(glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        // A depth of its own for every pixel, written one pixel at a time.
        std::vector<float> depth(std::size_t{k.width} * k.height);
        std::uint32_t seed = 12345;
        glEnable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        for (std::uint32_t y = 0; y < k.height; ++y)
            for (std::uint32_t x = 0; x < k.width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const float d = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
                depth[std::size_t{y} * k.width + x] = d;
                glScissor(static_cast<GLint>(x), static_cast<GLint>(y), 1, 1);
                glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &d);
            }
        glDisable(GL_SCISSOR_TEST);
        gl::DepthPyramid pyramid;
        auto built = pyramid.build(renderbuffer, k.width, k.height, k.samples, {});
        ASSERT_TRUE(built) << built.error();
        // The processor's pyramid.
        std::uint32_t w = std::bit_ceil(std::max(1u, (k.width + 1) / 2)), h = std::bit_ceil(std::max(1u, (k.height + 1) / 2));
        std::vector<float> level(std::size_t{w} * h, 1.0f);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (std::uint32_t dy = 0; dy < 2; ++dy)
                    for (std::uint32_t dx = 0; dx < 2; ++dx)
                        if (2 * x + dx < k.width && 2 * y + dy < k.height)
                            level[std::size_t{y} * w + x] = std::min(level[std::size_t{y} * w + x], depth[std::size_t{2 * y + dy} * k.width + 2 * x + dx]);
        ASSERT_EQ(pyramid.levels(), static_cast<std::uint32_t>(std::bit_width(std::max(w, h))));
        for (std::uint32_t l = 0; l < pyramid.levels(); ++l) {
            std::vector<float> seen(level.size());
            glGetTextureImage(pyramid.texture(), static_cast<GLint>(l), GL_RED, GL_FLOAT, static_cast<GLsizei>(seen.size() * sizeof(float)),
                              seen.data());
            EXPECT_EQ(seen, level) << "level " << l;
            const std::uint32_t nw = std::max(1u, w / 2), nh = std::max(1u, h / 2);
            std::vector<float> next(std::size_t{nw} * nh, 1.0f);
            for (std::uint32_t y = 0; y < nh; ++y)
                for (std::uint32_t x = 0; x < nw; ++x)
                    for (std::uint32_t dy = 0; dy < 2; ++dy)
                        for (std::uint32_t dx = 0; dx < 2; ++dx)
                            next[std::size_t{y} * nw + x] = std::min(next[std::size_t{y} * nw + x],
                                                                     level[std::size_t{std::min(2 * y + dy, h - 1)} * w + std::min(2 * x + dx, w - 1)]);
            level = std::move(next), w = nw, h = nh;
        }
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &renderbuffer);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace gpu_culling_test
