// The opaque pass after a single-sampled prepass draws only the triangles the prepass found
// nearest as it drew them, and its picture is the one drawing every triangle gives, bit for bit.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "gl_context.hpp"
#include "gl_pipeline.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/device.hpp"
#include "../src/visible_triangles.hpp"

namespace visible_triangles_test {
namespace {

namespace gl = korvel_render::gl;
namespace ed = korvel_render::engine::device;

#undef NEED_CONTEXT
#define NEED_CONTEXT(c) NEED_GL_CONTEXT(c, "the opaque pass's visible triangles")

// Reverse-Z with no far plane, a 90° field of view and a square picture.
ed::Matrix projection() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0.1f, 0}; }
ed::Matrix at(float x, float y, float z, float s = 1) { return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, x, y, z, 1}; }
// A turn about the vertical axis, then a rise of the scene in the view by `up`.
ed::Matrix turned(float radians, float up = 0) {
    const float c = std::cos(radians), s = std::sin(radians);
    return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, up, 0, 1};
}

// A grid of `n` × `n` quads over [-1, 1]² in the plane z = 0, its corners shared and its normals
// tilted from corner to corner (so that neighbouring triangles shade apart), with 16-bit or
// 32-bit indices.
ed::MeshData grid(int n, bool short_indices) {
    ed::MeshData m;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = -1 + 2.0f * static_cast<float>(i) / static_cast<float>(n);
            const float y = -1 + 2.0f * static_cast<float>(j) / static_cast<float>(n);
            m.positions.insert(m.positions.end(), {x, y, 0.0f});
            const float tx = 0.4f * std::sin(3.1f * static_cast<float>(i)), ty = 0.4f * std::cos(2.3f * static_cast<float>(j));
            const float length = std::sqrt(tx * tx + ty * ty + 1);
            m.normals.insert(m.normals.end(), {tx / length, ty / length, 1 / length});
        }
    auto corner = [&](int i, int j) { return static_cast<std::uint32_t>(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            for (std::uint32_t k : {corner(i, j), corner(i + 1, j), corner(i + 1, j + 1), corner(i, j), corner(i + 1, j + 1), corner(i, j + 1)})
                if (short_indices)
                    m.indices16.push_back(static_cast<std::uint16_t>(k));
                else
                    m.indices.push_back(k);
    return m;
}

// Two quads on the same plane, the second over the first with another normal: where they tie in
// depth the one drawn last shows.
ed::MeshData overlapping_quads() {
    ed::MeshData m;
    const float tilt[2][3] = {{0, 0, 1}, {0.6f, 0, 0.8f}};
    for (int q = 0; q < 2; ++q) {
        const float lo = q == 0 ? -1.0f : -0.4f;
        for (auto [x, y] : {std::pair{lo, lo}, {1.0f, lo}, {1.0f, 1.0f}, {lo, 1.0f}}) {
            m.positions.insert(m.positions.end(), {x, y, 0.0f});
            m.normals.insert(m.normals.end(), tilt[q], tilt[q] + 3);
        }
        const auto first = static_cast<std::uint32_t>(4 * q);
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(first + i);
    }
    return m;
}

// A lit camera with ambient occlusion (which keeps the depth prepass) over items in front of and
// behind each other: fine grids partly behind a wall and a masked panel, overlapping quads tied
// in depth within an item and with a second item on their plane, a grid seen from its back that
// shows both faces, and a few GPU-culled copies of a grid, the second out of view (numbered copy
// by copy, each copy in view its own triangles' numbers). The picture of each view, in
// turn, is the same whether the opaque pass draws the visible triangles or every one, and from a
// view to the next nothing of the last one stays. With the first grid finer the prepass is
// handed to the rasteriser in parts, the later items (the grid's back, the copies) tested
// against the depth and marks of the earlier ones; with a few thousand triangles it is whole.
TEST(VisibleTriangles, TheOpaquePassDrawsWhatThePrepassLeftNearestAndThePictureStays) {
    NEED_CONTEXT(c);
    struct Case {
        int fineness;  // of the first grid, in quads a side
        bool in_parts;
    };
    for (const Case& k : {Case{24, false}, Case{96, true}}) {
        SCOPED_TRACE(testing::Message() << "a first grid of " << k.fineness << " quads a side");
        gl::ModelDevice device(c.caps());
        const auto desc = korvel_render::engine::shading::forward_pipeline();
        ASSERT_FALSE(desc.depth_fragment.empty());
        auto pipeline = device.create_pipeline(desc);
        ASSERT_TRUE(pipeline);
        ASSERT_EQ(gl::testing::settled(device, *pipeline).state, ed::PipelineState::Ok);
        auto material = [&](ed::Colour colour, ed::AlphaMode mode = ed::AlphaMode::Opaque, bool double_sided = false) {
            ed::MaterialData m{colour};
            m.alpha_mode = mode;
            m.double_sided = double_sided;
            return device.upload_material(m).value_or(0);
        };
        const auto fine_short = device.upload_mesh(grid(k.fineness, true)), fine = device.upload_mesh(grid(9, false));
        const auto quads = device.upload_mesh(overlapping_quads()), wall = device.upload_mesh(grid(1, false));
        ASSERT_TRUE(fine_short && fine && quads && wall);
        const auto warm = material({0.8f, 0.5f, 0.3f, 1}), cool = material({0.3f, 0.5f, 0.8f, 1}), grey = material({0.6f, 0.6f, 0.6f, 1});
        const auto masked = material({0.9f, 0.9f, 0.2f, 0.8f}, ed::AlphaMode::Mask);
        const auto both_sides = material({0.4f, 0.8f, 0.4f, 1}, ed::AlphaMode::Opaque, true);
        struct Placed {
            ed::MeshId mesh;
            ed::MaterialId material;
            ed::Matrix model;
            std::vector<ed::Matrix> copies = {};
        };
        const ed::Matrix back_of_grid{-1.2f, 0, 0, 0, 0, 1.2f, 0, 0, 0, 0, -1.2f, 0, -1.5f, 1.2f, -5.5f, 1};
        const std::vector<Placed> placed{
            {*fine_short, warm, at(0.3f, -0.2f, -6.0f, 2.5f)},
            {*wall, grey, at(-1.2f, 0.0f, -3.0f, 1.0f)},
            {*fine, cool, at(0.8f, 0.6f, -4.0f, 1.2f)},
            {*quads, warm, at(1.0f, -1.1f, -4.5f, 0.9f)},
            {*quads, cool, at(1.0f, -1.1f, -4.5f, 0.6f)},
            {*fine_short, masked, at(0.2f, 0.9f, -3.5f, 0.5f)},
            {*fine, both_sides, back_of_grid},
            {*fine, grey, korvel_render::engine::identity,
             {at(-2.0f, -1.5f, -7.0f), at(40.0f, 0, -7.0f), at(3.5f, -2.0f, -7.0f), at(-3.5f, 2.5f, -7.5f)}},
        };
        auto camera = [&](const ed::Matrix& view, bool hdr) {
            ed::CameraPass pass;
            if (hdr) pass.finish = ed::Finish{ed::ToneMap::Reinhard, {}, false};
            pass.projection = projection();
            pass.view = view;
            pass.clear = ed::Colour{0.05f, 0.05f, 0.08f, 1};
            pass.ambient_occlusion = ed::AmbientOcclusion{};
            pass.lighting.lit = true;
            pass.lighting.towards_sun = {0.36f, 0.8f, 0.48f};
            pass.lighting.sun = {2.0f, 1.9f, 1.7f};
            pass.lighting.ambient = {0.3f, 0.3f, 0.35f};
            pass.lighting.tone_map = ed::ToneMap::Reinhard;
            for (ed::Pass kind : {ed::Pass::Depth, ed::Pass::Opaque})
                for (const Placed& p : placed) pass.items.push_back({kind, *pipeline, p.mesh, p.material, p.model, false, p.copies, !p.copies.empty()});
            return pass;
        };
        ASSERT_TRUE(device.ensure_target({96, 80, 1}));
        auto picture = [&](const ed::CameraPass& pass, bool visible) {
            device.draw_visible_triangles(visible);
            EXPECT_TRUE(device.render({pass}));
            auto rgba = device.read_colour();
            EXPECT_TRUE(rgba);
            return rgba.value_or(std::vector<std::uint8_t>{});
        };
        // The views in turn, the last as the first; one with the scene in the upper part of the view.
        // Into the target and into an HDR picture the finish tone-maps.
        for (bool hdr : {false, true})
        for (auto [yaw, up] : {std::pair{0.0f, 0.0f}, {0.05f, 0.0f}, {-0.3f, 0.0f}, {0.0f, 2.5f}, {0.0f, 0.0f}}) {
            SCOPED_TRACE(testing::Message() << (hdr ? "HDR, " : "") << "turned by " << yaw << ", raised by " << up);
            const auto before = device.visible_triangle_passes();
            const auto handed = device.prepass_handovers();
            const auto drawn = picture(camera(turned(yaw, up), hdr), true);
            EXPECT_EQ(device.visible_triangle_passes(), before + 1);
            EXPECT_EQ(device.prepass_handovers() > handed, k.in_parts);
            EXPECT_EQ(device.visible_triangles_failure(), std::nullopt);
            const auto every = picture(camera(turned(yaw, up), hdr), false);
            EXPECT_EQ(device.visible_triangle_passes(), before + 1);
            ASSERT_EQ(drawn.size(), every.size());
            std::size_t differ = 0, shown = 0;
            for (std::size_t i = 0; i < drawn.size(); i += 4) {
                differ += !std::equal(drawn.begin() + static_cast<std::ptrdiff_t>(i), drawn.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                      every.begin() + static_cast<std::ptrdiff_t>(i));
                shown += every[i] != every[0] || every[i + 1] != every[1] || every[i + 2] != every[2];
            }
            EXPECT_EQ(differ, 0u);
            EXPECT_GT(shown, drawn.size() / 4 / 8) << "the scene shows in the picture";
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// A few copies of an item are numbered copy by copy, not culled on the GPU, where the culling
// would test them against the frustum alone; where the copies hold triangles enough for
// occlusion culling to pay (an eighth of the pixels), the GPU culls them as before. Either way
// the picture is the one drawing every triangle gives.
TEST(VisibleTriangles, AFewCopiesAreNumberedUnlessTheyWouldBeCulledByOcclusion) {
    NEED_CONTEXT(c);
    struct Case {
        const char* what;
        bool occlusion_culling;
        std::uint64_t tested;  // copies the GPU culling tested in the frame
    };
    for (const Case& k : {Case{"the frustum alone", false, 0}, Case{"occlusion culling", true, 2 * 3}}) {
        SCOPED_TRACE(k.what);
        gl::ModelDevice device(c.caps());
        if (!device.gpu_culling()) GTEST_SKIP() << "no GPU culling";
        auto pipeline = device.create_pipeline(korvel_render::engine::shading::forward_pipeline());
        ASSERT_TRUE(pipeline);
        ASSERT_EQ(gl::testing::settled(device, *pipeline).state, ed::PipelineState::Ok);
        const auto mesh = device.upload_mesh(grid(9, false));
        const auto material = device.upload_material(ed::MaterialData{{0.6f, 0.5f, 0.4f, 1}});
        ASSERT_TRUE(mesh && material);
        ed::CameraPass pass;
        pass.projection = projection();
        pass.clear = ed::Colour{0.05f, 0.05f, 0.08f, 1};
        pass.ambient_occlusion = ed::AmbientOcclusion{};
        pass.occlusion_culling = k.occlusion_culling;
        pass.lighting.lit = true;
        pass.lighting.towards_sun = {0.36f, 0.8f, 0.48f};
        pass.lighting.sun = {2.0f, 1.9f, 1.7f};
        // Three copies of 162 triangles, two passes: more than an eighth of 32 × 32 pixels.
        const std::vector<ed::Matrix> copies{at(-1.0f, 0, -5.0f), at(1.0f, 0.5f, -6.0f), at(0, -1.0f, -4.0f, 0.5f)};
        for (ed::Pass kind : {ed::Pass::Depth, ed::Pass::Opaque})
            pass.items.push_back({kind, *pipeline, *mesh, *material, korvel_render::engine::identity, false, copies, true});
        ASSERT_TRUE(device.ensure_target({32, 32, 1}));
        device.time_passes(true);  // each frame drawn anew
        ASSERT_TRUE(device.render({pass}));
        EXPECT_EQ(device.culling_counts().tested, k.tested);
        EXPECT_EQ(device.visible_triangles_failure(), std::nullopt);
        const auto drawn = device.read_colour();
        device.draw_visible_triangles(false);
        ASSERT_TRUE(device.render({pass}));
        const auto every = device.read_colour();
        ASSERT_TRUE(drawn && every);
        EXPECT_TRUE(*drawn == *every);
    }
}

}  // namespace
}  // namespace visible_triangles_test

#undef NEED_CONTEXT
