// The model renderer's OpenGL backend on the test kit's virtual display with the software
// rasteriser (an OpenGL 4.5 core context): what the context offers, pipelines compiled in the
// background, a hand-built scene drawn unlit into the sRGB target and read back, with and
// without the 4-sample resolve, and the planar reflection's capture of a generated model drawn
// by the mirror camera and read back. Skipped when no display can be made.
#include <gtest/gtest.h>

// The model fixtures reach the project readers' headers, which the X headers' macros would break.
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/model_loading.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_render/model/reflection.hpp"
#include "korvel_testkit/mdp_writer.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/vuve_project.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvel_content/overlay_image.hpp"
#include "korvel_render/gl/capabilities.hpp"
#include "fakes.hpp"
#include "render_app.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/gl/mesh.hpp"
#include "korvel_render/resource_memory.hpp"
#include "korvel_render/model/environment.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/section/count.hpp"
#include "korvel_render/model/section/programs.hpp"
#include "korvel_render/model/plane_depth.hpp"
#include "korvel_render/model/drawing.hpp"
#include "korvel_render/model/section/material.hpp"
#include "korvel_render/host.hpp"
#include "korvel_testkit/background.hpp"
#include "gl_context.hpp"
#include "gl_grid.hpp"
#include "gl_pipeline.hpp"

namespace gl_backend_test {
namespace {

namespace gl = korvel_render::gl;

#define NEED_CONTEXT(c) NEED_GL_CONTEXT(c, "model backend")

namespace ed = korvel_render::engine::device;

using gl::testing::settled;
using gl::testing::unlit;

// Reverse-Z with no far plane, a 90° field of view and a square picture: depth = 0.1 / distance.
ed::Matrix projection() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0.1f, 0}; }

ed::Colour linear(float r, float g, float b) {
    const auto c = gl::linear_from_srgb(r, g, b);
    return {c[0], c[1], c[2], c[3]};
}

TEST(GlBackendCapabilities, TheSoftwareRasteriserOffersTheModelViewWithGpuCulling) {
    NEED_CONTEXT(c);
    const gl::Capabilities& caps = c.caps();
    EXPECT_TRUE(caps.native_bc) << "S3TC, RGTC and BPTC";
    EXPECT_TRUE(caps.gpu_culling);
    EXPECT_EQ(gl::model_view_refusal(caps), std::nullopt);
    EXPECT_NE(std::find(caps.multisample_counts.begin(), caps.multisample_counts.end(), 4u), caps.multisample_counts.end());
    EXPECT_GE(caps.max_texture_side, 8192u);
}

// Below 4.5 nothing of the model view is made: every pipeline fails with the refusal, and no
// target or mesh is created (no GL call is made, so no context is needed).
TEST(GlBackendCapabilities, BelowOpenGl45EveryPipelineFailsWithTheRefusal) {
    gl::Capabilities old;
    old.major = 3;
    old.minor = 3;
    old.version = "3.3 (Core Profile) Mesa 22.3.6";
    old.max_texture_side = 16384;
    gl::ModelDevice device(old);
    const std::string refusal = "OpenGL 4.5 is needed for the model view; the driver offers 3.3 (Core Profile) Mesa 22.3.6";
    auto id = device.create_pipeline(unlit());
    ASSERT_TRUE(id);
    const auto status = device.pipeline_state(*id);
    EXPECT_EQ(status.state, ed::PipelineState::Failed);
    EXPECT_EQ(status.log, refusal);
    EXPECT_EQ(device.ensure_target({64, 64, 1}).error(), refusal);
    EXPECT_EQ(device.upload_mesh({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {}}).error(), refusal);
    EXPECT_EQ(device.colour_texture(), std::nullopt);
}

TEST(GlBackendPipelines, CompiledInTheBackgroundOrFailedWithTheDriversLog) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto good = device.create_pipeline(unlit());
    auto broken_desc = unlit("the broken program");
    broken_desc.fragment = "#version 450 core\nout vec4 colour;\nvoid main() { colour = no_such_value; }\n";
    auto broken = device.create_pipeline(broken_desc);
    auto unlinked_desc = unlit("the unlinked program");
    // Both stages compile; the link finds the fragment stage's input of another type.
    unlinked_desc.vertex = "#version 450 core\nlayout(location = 0) in vec3 position;\nlayout(location = 3) out flat vec4 v;\n"
                           "void main() { v = vec4(1.0); gl_Position = vec4(position, 1.0); }\n";
    unlinked_desc.fragment = "#version 450 core\nlayout(location = 3) in flat ivec4 v;\nout vec4 colour;\n"
                             "void main() { colour = vec4(v); }\n";
    auto unlinked = device.create_pipeline(unlinked_desc);
    ASSERT_TRUE(good && broken && unlinked);
    EXPECT_EQ(settled(device, *good).state, ed::PipelineState::Ok);
    const auto b = settled(device, *broken);
    EXPECT_EQ(b.state, ed::PipelineState::Failed);
    EXPECT_EQ(b.log.rfind("the broken program fragment stage does not compile: ", 0), 0u) << b.log;
    EXPECT_NE(b.log.find("no_such_value"), std::string::npos) << "the driver's log: " << b.log;
    const auto u = settled(device, *unlinked);
    EXPECT_EQ(u.state, ed::PipelineState::Failed);
    EXPECT_EQ(u.log.rfind("the unlinked program does not link: ", 0), 0u) << u.log;
    EXPECT_EQ(device.pipeline_state(*good).state, ed::PipelineState::Ok) << "asking again changes nothing";
    device.release_pipeline(*good);
    EXPECT_EQ(device.pipeline_state(*good).state, ed::PipelineState::Failed);
}

struct Scene {
    ed::PipelineId pipeline = 0;
    ed::MeshId near_mesh = 0, far_mesh = 0;
    ed::MaterialId near_colour = 0, far_colour = 0;
};

// A near quad in the upper half (x ±0.25, y 0 to 0.5 on screen, 2 away) and a wider far quad
// (±0.5, 4 away) as plain triangles.
std::expected<Scene, std::string> hand_built(gl::ModelDevice& device) {
    Scene s;
    auto pipeline = device.create_pipeline(unlit());
    if (!pipeline) return std::unexpected(pipeline.error());
    s.pipeline = *pipeline;
    const auto status = settled(device, s.pipeline);
    if (status.state != ed::PipelineState::Ok) return std::unexpected(status.log);
    auto near_mesh = device.upload_mesh({{-0.5f, 0, -2, 0.5f, 0, -2, 0.5f, 1, -2, -0.5f, 1, -2}, {0, 1, 2, 0, 2, 3}});
    auto far_mesh = device.upload_mesh({{-2, -2, -4, 2, -2, -4, 2, 2, -4, -2, -2, -4, 2, 2, -4, -2, 2, -4}, {}});
    if (!near_mesh) return std::unexpected(near_mesh.error());
    if (!far_mesh) return std::unexpected(far_mesh.error());
    s.near_mesh = *near_mesh;
    s.far_mesh = *far_mesh;
    s.near_colour = *device.upload_material({linear(0.8f, 0.2f, 0.1f)});
    s.far_colour = *device.upload_material({linear(0.1f, 0.6f, 0.3f)});
    return s;
}

std::array<int, 3> pixel(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

void expect_near(std::array<int, 3> seen, std::array<int, 3> wanted, const char* where) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(seen[i], wanted[i], 1) << where << ", channel " << i;
}

// The near quad is drawn first, in the depth prepass and the opaque pass, the far one after it:
// with reverse-Z the near one stays in front; row 0 of the read-back is the top; the clear
// colour sRGB (0.24, 0.28, 0.33) reads back as (61, 71, 84) and the items as their base colours,
// single-sampled and through the 4-sample resolve.
TEST(GlBackendScene, AHandBuiltSceneReadsBackInSrgbAlsoThroughTheResolve) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto scene = hand_built(device);
    ASSERT_TRUE(scene) << scene.error();
    ed::CameraPass camera;
    camera.projection = projection();
    camera.clear = linear(0.24f, 0.28f, 0.33f);
    camera.items = {{ed::Pass::Depth, scene->pipeline, scene->near_mesh, scene->near_colour},
                    {ed::Pass::Opaque, scene->pipeline, scene->near_mesh, scene->near_colour},
                    {ed::Pass::Opaque, scene->pipeline, scene->far_mesh, scene->far_colour}};
    for (std::uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(samples) + " samples");
        constexpr std::uint32_t side = 64;
        ASSERT_TRUE(device.ensure_target({side, side, samples}));
        const auto frames = device.frames();
        ASSERT_TRUE(device.render({camera}));
        EXPECT_EQ(device.frames(), frames + 1);
        const auto texture = device.colour_texture();
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->width, side);
        EXPECT_NE(texture->name, 0u);
        const auto rgba = device.read_colour();
        ASSERT_TRUE(rgba) << rgba.error();
        ASSERT_EQ(rgba->size(), std::size_t{side} * side * 4);
        EXPECT_EQ(pixel(*rgba, side, 2, 2), (std::array<int, 3>{61, 71, 84}));
        EXPECT_EQ(pixel(*rgba, side, 61, 61), (std::array<int, 3>{61, 71, 84}));
        expect_near(pixel(*rgba, side, 32, 20), {204, 51, 26}, "the near quad, above the middle");
        expect_near(pixel(*rgba, side, 32, 44), {26, 153, 77}, "the far quad, below the middle");
        expect_near(pixel(*rgba, side, 20, 20), {26, 153, 77}, "the far quad beside the near one");
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// The same cameras again draw nothing (the target holds their picture and the frame count stays);
// any change draws: other cameras, the target made again, a mesh released, a temporal resolve.
TEST(GlBackendScene, TheSameCamerasAgainKeepThePictureAndAnyChangeDraws) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto scene = hand_built(device);
    ASSERT_TRUE(scene) << scene.error();
    ed::CameraPass camera;
    camera.projection = projection();
    camera.clear = linear(0.24f, 0.28f, 0.33f);
    camera.items = {{ed::Pass::Opaque, scene->pipeline, scene->near_mesh, scene->near_colour},
                    {ed::Pass::Opaque, scene->pipeline, scene->far_mesh, scene->far_colour}};
    ed::CameraPass moved = camera;
    moved.items[0].model[12] = 0.5f;
    constexpr std::uint32_t side = 64;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    auto draws = [&](const ed::CameraPass& pass) {
        const auto before = device.frames();
        EXPECT_TRUE(device.render({pass}));
        return device.frames() != before;
    };
    auto picture = [&] {
        auto rgba = device.read_colour();
        EXPECT_TRUE(rgba) << rgba.error();
        return rgba.value_or(std::vector<std::uint8_t>{});
    };
    EXPECT_TRUE(draws(camera));
    const auto first = picture();
    EXPECT_FALSE(draws(camera)) << "the same cameras again";
    EXPECT_EQ(picture(), first);
    EXPECT_TRUE(draws(moved)) << "a moved item";
    EXPECT_NE(picture(), first);
    EXPECT_TRUE(draws(camera)) << "back as they were";
    EXPECT_EQ(picture(), first);
    ASSERT_TRUE(device.ensure_target({side, side, 4}));
    EXPECT_TRUE(draws(camera)) << "into a target made again";
    EXPECT_FALSE(draws(camera));
    ed::CameraPass temporal = camera;
    temporal.temporal = ed::TemporalResolve{camera.projection, false};
    EXPECT_TRUE(draws(temporal));
    EXPECT_TRUE(draws(temporal)) << "a temporal resolve blends each frame into its history";
    EXPECT_TRUE(draws(camera));
    auto spare = device.upload_mesh({{0, 0, -1, 1, 0, -1, 0, 1, -1}, {0, 1, 2}});
    ASSERT_TRUE(spare);
    device.release_mesh(*spare);
    EXPECT_TRUE(draws(camera)) << "after a release";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A one-sided material shows the front faces only (counter-clockwise as the camera sees them); a
// double-sided one shows both.
TEST(GlBackendScene, OneSidedMaterialsHideTheirBackFaces) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto scene = hand_built(device);
    ASSERT_TRUE(scene) << scene.error();
    // The far plane's square wound clockwise: its back faces the camera.
    auto behind = device.upload_mesh({{-2, -2, -4, 2, 2, -4, 2, -2, -4, -2, -2, -4, -2, 2, -4, 2, 2, -4}, {}});
    ASSERT_TRUE(behind) << behind.error();
    ed::MaterialData two_sided{linear(0.1f, 0.6f, 0.3f)};
    two_sided.double_sided = true;
    const auto both = device.upload_material(two_sided);
    ASSERT_TRUE(both) << both.error();
    constexpr std::uint32_t side = 64;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    for (const auto& [material, shown] : {std::pair{scene->far_colour, false}, std::pair{*both, true}}) {
        SCOPED_TRACE(shown ? "double-sided" : "one-sided");
        ed::CameraPass camera;
        camera.projection = projection();
        camera.clear = linear(0.24f, 0.28f, 0.33f);
        camera.items = {{ed::Pass::Opaque, scene->pipeline, *behind, material}};
        ASSERT_TRUE(device.render({camera}));
        const auto rgba = device.read_colour();
        ASSERT_TRUE(rgba) << rgba.error();
        expect_near(pixel(*rgba, side, 32, 32), shown ? std::array<int, 3>{26, 153, 77} : std::array<int, 3>{61, 71, 84},
                    "the square's middle");
    }
}

// A transparent item that writes depth (a placed drawing, drawn first among them) hides the
// transparent items behind it; one that does not lets them blend over it.
TEST(GlBackendScene, ATransparentItemThatWritesDepthHidesWhatLiesBehindIt) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto scene = hand_built(device);
    ASSERT_TRUE(scene) << scene.error();
    ed::MaterialData half{{0.4f, 0.1f, 0.05f, 0.5f}};  // premultiplied
    half.alpha_mode = ed::AlphaMode::Blend;
    const auto near_half = device.upload_material(half);
    ASSERT_TRUE(near_half) << near_half.error();
    constexpr std::uint32_t side = 64;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    auto frame = [&](std::vector<ed::DrawItem> items) {
        ed::CameraPass camera;
        camera.projection = projection();
        camera.clear = linear(0.24f, 0.28f, 0.33f);
        camera.items = std::move(items);
        EXPECT_TRUE(device.render({camera}));
        const auto rgba = device.read_colour();
        EXPECT_TRUE(rgba) << rgba.error();
        return rgba ? pixel(*rgba, side, 32, 20) : std::array<int, 3>{};
    };
    const ed::DrawItem near_item{ed::Pass::Transparent, scene->pipeline, scene->near_mesh, *near_half};
    ed::DrawItem far_item{ed::Pass::Transparent, scene->pipeline, scene->far_mesh, scene->far_colour};
    const auto alone = frame({near_item});
    ed::DrawItem writing = near_item;
    writing.depth_write = true;
    EXPECT_EQ(frame({writing, far_item}), alone) << "the far item is hidden behind the one that wrote depth";
    EXPECT_NE(frame({near_item, far_item}), alone) << "without depth writes the far item is drawn over it";
}

// A frame naming something the device does not hold, or a pipeline not ready, draws nothing.
TEST(GlBackendScene, AFrameWithAnUnknownObjectIsRefusedAndLeavesTheTarget) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto scene = hand_built(device);
    ASSERT_TRUE(scene) << scene.error();
    ed::CameraPass camera;
    camera.projection = projection();
    camera.clear = linear(0.24f, 0.28f, 0.33f);
    EXPECT_FALSE(device.render({camera})) << "no target yet";
    ASSERT_TRUE(device.ensure_target({16, 16, 1}));
    ASSERT_TRUE(device.render({camera}));
    const auto before = device.read_colour();
    struct Case {
        const char* name;
        ed::DrawItem item;
    };
    const Case cases[] = {
        {"unknown mesh", {ed::Pass::Opaque, scene->pipeline, 999, scene->far_colour}},
        {"unknown material", {ed::Pass::Opaque, scene->pipeline, scene->far_mesh, 999}},
        {"unknown pipeline", {ed::Pass::Opaque, 999, scene->far_mesh, scene->far_colour}},
    };
    for (const Case& k : cases) {
        ed::CameraPass red = camera;
        red.clear = linear(1, 0, 0);
        red.items = {k.item};
        EXPECT_FALSE(device.render({red})) << k.name;
        EXPECT_EQ(device.read_colour(), before) << k.name;
    }
}

TEST(GlBackendScene, TargetsAndMeshesOutsideTheirLimitsAreRefused) {
    NEED_CONTEXT(c);
    struct Case {
        const char* name;
        std::uint32_t width, height, samples;
    };
    const Case targets[] = {{"no width", 0, 64, 1}, {"past the side limit", 64, 70000, 1}, {"no samples", 64, 64, 0},
                            {"three samples", 64, 64, 3}};
    gl::ModelDevice device(c.caps());
    for (const Case& t : targets) EXPECT_FALSE(device.ensure_target({t.width, t.height, t.samples})) << t.name;
    EXPECT_EQ(device.colour_texture(), std::nullopt);
    EXPECT_EQ(device.upload_mesh({{0, 0, 0, 1}, {}}).error(), "mesh positions are not whole vertices");
    EXPECT_EQ(device.upload_mesh({{}, {}}).error(), "mesh has no vertices");
    EXPECT_EQ(device.upload_mesh({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3}}).error(), "mesh index outside its vertices");
    ed::MeshData both{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}, {0, 1, 2}};
    EXPECT_EQ(device.upload_mesh(both).error(), "mesh has both 32-bit and 16-bit indices");
    ed::MeshData short_normals{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {0, 0, 1}};
    EXPECT_EQ(device.upload_mesh(short_normals).error(), "mesh normals do not match its vertices");
    ed::MeshData short_uvs{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {}, {}, {0, 0}};
    EXPECT_EQ(device.upload_mesh(short_uvs).error(), "mesh texture coordinates do not match its vertices");
    ed::MeshData odd_lines{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {}, {}, {}, {}, ed::Topology::Lines};
    EXPECT_EQ(device.upload_mesh(odd_lines).error(), "mesh lines are not whole segments");
    EXPECT_EQ(device.mesh_memory().slabs(), 0u) << "nothing is allocated for a refused mesh";
}

// ---- Mesh slabs ----

std::vector<float> triangle_at(float x) { return {x, 0, -2, x + 0.1f, 0, -2, x, 0.1f, -2}; }

// Small meshes share one 4 MiB slab per kind (vertex, index), counted once; a block of 4 MiB or
// more has a buffer of its own.
TEST(GlBackendMeshSlabs, SmallMeshesShareOneSlabAndLargeOnesHaveTheirOwn) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    ASSERT_TRUE(device.upload_mesh({triangle_at(0), {}}));
    ASSERT_TRUE(device.upload_mesh({triangle_at(1), {}}));
    EXPECT_EQ(device.mesh_memory().slabs(), 1u);
    EXPECT_EQ(device.mesh_memory().device_bytes(), gl::limits::slab_bytes) << "two meshes, one slab charged once";
    ed::MeshData indexed{triangle_at(2), {}, {0, 1, 2}};
    ASSERT_TRUE(device.upload_mesh(indexed));
    EXPECT_EQ(device.mesh_memory().slabs(), 2u) << "indices have a slab of their own kind";
    // Just past 4 MiB of positions: 349,527 vertices × 12 bytes.
    ed::MeshData large;
    large.positions.assign(349'527 * 3, 0.0f);
    ASSERT_TRUE(device.upload_mesh(large));
    EXPECT_EQ(device.mesh_memory().slabs(), 3u);
    EXPECT_EQ(device.mesh_memory().device_bytes(), 2 * gl::limits::slab_bytes + 349'527u * 12);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A freed block comes back only once the GPU has finished the frames that may still read it:
// until its retire serial completes a new block does not take its place, and the slab stays.
TEST(GlBackendMeshSlabs, AFreedBlockComesBackOnlyAfterItsSerialCompletes) {
    NEED_CONTEXT(c);
    korvel_render::completion::GpuCompletion clock;
    gl::MeshMemory memory;
    const std::vector<std::uint8_t> bytes(1000, 7);
    auto a = memory.allocate(bytes.size(), false, bytes.data());
    auto b = memory.allocate(bytes.size(), false, bytes.data());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->slab, b->slab);
    EXPECT_NE(a->offset, b->offset);
    clock.submitted->store(5);
    const std::uint64_t serial = clock.retire_serial();
    EXPECT_EQ(serial, 7u);
    memory.free(*a, serial);
    memory.collect(&clock);
    auto c2 = memory.allocate(bytes.size(), false, bytes.data());
    ASSERT_TRUE(c2);
    EXPECT_NE(c2->offset, a->offset) << "the retiring block is not handed out again";
    memory.free(*b, serial);
    memory.free(*c2, serial);
    korvel_render::completion::raise_to(*clock.completed, 6);
    memory.collect(&clock);
    EXPECT_EQ(memory.retiring(), 3u);
    EXPECT_EQ(memory.slabs(), 1u);
    korvel_render::completion::raise_to(*clock.completed, 7);
    memory.collect(&clock);
    EXPECT_EQ(memory.retiring(), 0u);
    EXPECT_EQ(memory.slabs(), 0u) << "the emptied slab is given back";
    EXPECT_EQ(memory.device_bytes(), 0u);
    auto d = memory.allocate(bytes.size(), false, bytes.data());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->offset, 0u);
    // The device frees a released mesh's blocks the same way once given the clock.
    gl::ModelDevice device(c.caps());
    device.retire_with(clock);
    auto mesh = device.upload_mesh({triangle_at(0), {}});
    ASSERT_TRUE(mesh);
    device.release_mesh(*mesh);
    EXPECT_EQ(device.mesh_memory().retiring(), 1u);
    EXPECT_EQ(device.mesh_memory().slabs(), 1u);
    korvel_render::completion::raise_to(*clock.completed, clock.submitted->load() + 2);
    ASSERT_TRUE(device.upload_mesh({triangle_at(1), {}}));
    EXPECT_EQ(device.mesh_memory().retiring(), 0u);
    EXPECT_EQ(device.mesh_memory().slabs(), 1u);
}

// ---- Sampled images ----

using TF = korvel_render::resource_memory::TextureFormat;

// An image of `width` × `height` with every level of its chain filled with bytes of `seed`.
ed::ImageData image_of(TF format, std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    const auto block = *korvel_render::resource_memory::block_layout(format);
    ed::ImageData image{format, width, height, {}};
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint32_t i = 0; (width >> i) > 0 || (height >> i) > 0; ++i) {
        const std::uint32_t w = std::max(width >> i, 1u), h = std::max(height >> i, 1u);
        std::vector<std::uint8_t> level(std::size_t{(w + block.width - 1) / block.width} * ((h + block.height - 1) / block.height) *
                                        block.bytes);
        for (auto& byte : level) {
            x = x * 1664525u + 1013904223u;
            byte = static_cast<std::uint8_t>(x >> 24);
        }
        image.levels.push_back(std::move(level));
    }
    return image;
}

std::vector<std::uint8_t> read_level(GLuint texture, TF format, int level, std::size_t bytes) {
    std::vector<std::uint8_t> out(bytes);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (format == TF::Rgba8Srgb)
        glGetTextureImage(texture, level, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(bytes), out.data());
    else if (format == TF::R8Unorm)
        glGetTextureImage(texture, level, GL_RED, GL_UNSIGNED_BYTE, static_cast<GLsizei>(bytes), out.data());
    else if (format == TF::Rgba16Float)
        glGetTextureImage(texture, level, GL_RGBA, GL_HALF_FLOAT, static_cast<GLsizei>(bytes), out.data());
    else
        glGetCompressedTextureImage(texture, level, static_cast<GLsizei>(bytes), out.data());
    return out;
}

// Every format reaches its texture: each level reads back as it was given, the texture is
// immutable with the image's level count, and the sampler is the one the image asked for.
TEST(GlBackendImages, EveryFormatReachesItsTextureLevelByLevel) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    const auto features = device.sampled_features();
    namespace gf = korvel_render::gpu::features;
    EXPECT_EQ(features, gf::texture_compression_bc | gf::texture_compression_etc2 | gf::texture_compression_astc)
        << "the software rasteriser samples every compressed family";
    for (TF format : {TF::Rgba8Srgb, TF::Bc1Srgb, TF::Bc3Srgb, TF::Bc4, TF::Bc7Srgb, TF::Etc2Rgb8Srgb, TF::Etc2Rgba8Srgb,
                      TF::Astc4x4Srgb}) {
        SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)));
        auto image = image_of(format, 20, 12, static_cast<std::uint32_t>(format));
        ASSERT_EQ(image.levels.size(), 5u);
        if (format == TF::Bc7Srgb) image.sampler = {false, 1, 0, 32};
        auto id = device.upload_image(image);
        ASSERT_TRUE(id) << id.error();
        const GLuint texture = device.texture_of(*id);
        ASSERT_NE(texture, 0u);
        GLint immutable = 0, levels = 0, internal = 0;
        glGetTextureParameteriv(texture, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
        glGetTextureParameteriv(texture, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        EXPECT_EQ(immutable, GL_TRUE);
        EXPECT_EQ(levels, 5);
        EXPECT_EQ(static_cast<std::uint32_t>(internal), gl::internal_format(format));
        for (std::size_t i = 0; i < image.levels.size(); ++i)
            EXPECT_EQ(read_level(texture, format, static_cast<int>(i), image.levels[i].size()), image.levels[i]) << "level " << i;
        GLint wrap = 0;
        GLfloat anisotropy = 0;
        glGetTextureParameteriv(texture, GL_TEXTURE_WRAP_S, &wrap);
        glGetTextureParameterfv(texture, GL_TEXTURE_MAX_ANISOTROPY, &anisotropy);
        if (format == TF::Bc7Srgb) {
            EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
            EXPECT_EQ(anisotropy, 1.0f);
        } else {
            EXPECT_EQ(wrap, GL_REPEAT);
            EXPECT_EQ(anisotropy, c.caps().anisotropic ? std::min(8.0f, c.caps().max_anisotropy) : 1.0f);
        }
        device.release_image(*id);
        EXPECT_EQ(device.texture_of(*id), 0u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// Six faces of one size, each level holding the faces one after another.
ed::ImageData cube_of(TF format, std::uint32_t side, std::uint32_t seed) {
    ed::ImageData cube = image_of(format, side, side, seed);
    for (std::uint32_t face = 1; face < 6; ++face) {
        const auto more = image_of(format, side, side, seed + face * 101);
        for (std::size_t i = 0; i < cube.levels.size(); ++i)
            cube.levels[i].insert(cube.levels[i].end(), more.levels[i].begin(), more.levels[i].end());
    }
    cube.layers = 6;
    return cube;
}

// Six-layer images become cube textures whose faces read back level by level in face order (the
// sky's single-channel and block-compressed detail, the float environment cubes, the sRGB
// pictures); a single-channel plane is a plane; other layer counts, or cubes with faces that
// are not square, are refused before any GL call.
TEST(GlBackendImages, CubesReadBackFaceByFaceAndOddLayersAreRefused) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    for (TF format : {TF::R8Unorm, TF::Bc4, TF::Rgba16Float, TF::Rgba8Srgb}) {
        SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)));
        const auto cube = cube_of(format, 16, static_cast<std::uint32_t>(format));
        ASSERT_EQ(cube.levels.size(), 5u);
        auto id = device.upload_image(cube);
        ASSERT_TRUE(id) << id.error();
        const GLuint texture = device.texture_of(*id);
        GLint target = 0, levels = 0;
        glGetTextureParameteriv(texture, GL_TEXTURE_TARGET, &target);
        glGetTextureParameteriv(texture, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
        EXPECT_EQ(target, GL_TEXTURE_CUBE_MAP);
        EXPECT_EQ(levels, 5);
        for (std::size_t i = 0; i < cube.levels.size(); ++i)
            EXPECT_EQ(read_level(texture, format, static_cast<int>(i), cube.levels[i].size()), cube.levels[i]) << "level " << i;
        device.release_image(*id);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    auto plane = image_of(TF::R8Unorm, 8, 4, 3);
    auto id = device.upload_image(plane);
    ASSERT_TRUE(id) << id.error();
    GLint target = 0;
    glGetTextureParameteriv(device.texture_of(*id), GL_TEXTURE_TARGET, &target);
    EXPECT_EQ(target, GL_TEXTURE_2D);
    EXPECT_EQ(read_level(device.texture_of(*id), TF::R8Unorm, 0, 32), plane.levels[0]);
    auto three = image_of(TF::R8Unorm, 4, 4, 1);
    three.layers = 3;
    EXPECT_EQ(device.upload_image(three).error(), "image of 3 layers is neither a plane nor a cube");
    auto oblong = image_of(TF::R8Unorm, 8, 4, 1);
    oblong.layers = 6;
    EXPECT_EQ(device.upload_image(oblong).error(), "image of 6 layers is neither a plane nor a cube");
    auto short_face = cube_of(TF::Bc4, 8, 1);
    short_face.levels[1].resize(short_face.levels[1].size() - 8);
    EXPECT_EQ(device.upload_image(short_face).error(), "image level 1 has 40 bytes; its blocks take 48");
}

// A format the context does not sample is refused, by admission (with the device's feature
// bits) and by the device alike, with the system's text; level sizes that do not fit the
// format are refused before any GL call.
TEST(GlBackendImages, AFormatMaskedOffOrLevelsOffTheirBlocksAreRefused) {
    NEED_CONTEXT(c);
    namespace rm = korvel_render::resource_memory;
    for (int masked = 0; masked < 3; ++masked) {
        gl::Capabilities caps = c.caps();
        TF format = TF::Bc7Srgb;
        if (masked == 0) caps.native_bc = false;
        if (masked == 1) caps.etc2 = false, format = TF::Etc2Rgba8Srgb;
        if (masked == 2) caps.astc = false, format = TF::Astc4x4Srgb;
        gl::ModelDevice device(caps);
        const auto image = image_of(format, 16, 16, 1);
        rm::TextureDescription d{16, 16, 1, 5, 1, rm::TextureDimension::D2, format};
        std::uint64_t payload = 0;
        for (const auto& level : image.levels) payload += level.size();
        korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
        const auto admitted = rm::admit_stream_image(ledger, d, payload, device.sampled_features());
        ASSERT_FALSE(admitted);
        EXPECT_EQ(admitted.error(), rm::texts::image_format);
        EXPECT_EQ(device.upload_image(image).error(), rm::texts::image_format);
    }
    gl::ModelDevice device(c.caps());
    EXPECT_EQ(device.upload_image({TF::Depth24Stencil8, 4, 4, {std::vector<std::uint8_t>(64)}}).error(), rm::texts::image_format);
    auto short_level = image_of(TF::Bc1Srgb, 16, 16, 2);
    short_level.levels[2].pop_back();
    EXPECT_EQ(device.upload_image(short_level).error(), "image level 2 has 7 bytes; its blocks take 8");
    auto too_many = image_of(TF::Rgba8Srgb, 4, 4, 3);
    too_many.levels.push_back({0, 0, 0, 0});
    EXPECT_EQ(device.upload_image(too_many).error(), "image has 4 mip levels; 1 to 3 fit its size");
    EXPECT_EQ(device.upload_image({TF::Rgba8Srgb, 4, 4, {}}).error(), "image has 0 mip levels; 1 to 3 fit its size");
    EXPECT_EQ(device.upload_image({TF::Rgba8Srgb, 0, 4, {{}}}).error().rfind("image of 0 × 4 texels is outside 1 to ", 0), 0u);
    EXPECT_EQ(device.upload_material({{1, 1, 1, 1}, 12345}).error(), "no image 12345 on the device");
}

// The renderer's unlit program samples a material's image by the mesh's texture coordinates
// (here a 2 × 1 image, red left and blue right, on a quad with 16-bit indices and packed
// normals), multiplies it by the base colour, and cuts an alpha-masked material below its
// cutoff; a line mesh draws its segments.
TEST(GlBackendImages, TheUnlitProgramSamplesTheBaseColourImage) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto pipeline = device.create_pipeline(korvel_render::engine::unlit_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok) << settled(device, *pipeline).log;
    // Left texel red and opaque, right texel blue with alpha 0.2.
    ed::ImageData picture{TF::Rgba8Srgb, 2, 1, {{255, 0, 0, 255, 0, 0, 255, 51}}, {false, 1, 0, 32}};
    auto image = device.upload_image(picture);
    ASSERT_TRUE(image) << image.error();
    // The quad fills the picture: x and y ±2 at distance 2 with a 90° lens.
    ed::MeshData quad;
    quad.positions = {-2, -2, -2, 2, -2, -2, 2, 2, -2, -2, 2, -2};
    quad.indices16 = {0, 1, 2, 0, 2, 3};
    const std::uint32_t up = 511u << 10;  // (0, 1, 0)
    quad.packed_normals = {up, up, up, up};
    quad.uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    auto mesh = device.upload_mesh(quad);
    ASSERT_TRUE(mesh) << mesh.error();
    ed::MaterialData textured;
    textured.base_colour = {1, 1, 1, 1};
    textured.base_colour_texture = *image;
    ed::MaterialData masked = textured;
    masked.alpha_mode = ed::AlphaMode::Mask;
    masked.alpha_cutoff = 0.5f;
    masked.base_colour = {0.5f, 0.5f, 0.5f, 1};
    auto plain = device.upload_material(textured);
    auto cut = device.upload_material(masked);
    ASSERT_TRUE(plain && cut);
    constexpr std::uint32_t side = 64;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    ed::CameraPass camera;
    camera.projection = projection();
    camera.clear = linear(0, 0, 0);
    camera.items = {{ed::Pass::Opaque, *pipeline, *mesh, *plain}};
    ASSERT_TRUE(device.render({camera}));
    auto rgba = device.read_colour();
    ASSERT_TRUE(rgba);
    expect_near(pixel(*rgba, side, 8, 32), {255, 0, 0}, "the left texel");
    expect_near(pixel(*rgba, side, 56, 32), {0, 0, 255}, "the right texel, opaque");
    camera.items = {{ed::Pass::Opaque, *pipeline, *mesh, *cut}};
    ASSERT_TRUE(device.render({camera}));
    rgba = device.read_colour();
    ASSERT_TRUE(rgba);
    expect_near(pixel(*rgba, side, 8, 32), {188, 0, 0}, "the left texel at half the base colour");
    expect_near(pixel(*rgba, side, 56, 32), {0, 0, 0}, "the right texel is cut away");
    // A horizontal line through the middle.
    ed::MeshData line{{-2, 0, -2, 2, 0, -2}, {}, {}, {}, {}, {}, ed::Topology::Lines};
    auto segment = device.upload_mesh(line);
    ASSERT_TRUE(segment) << segment.error();
    auto white = device.upload_material({{1, 1, 1, 1}});
    ASSERT_TRUE(white);
    camera.items = {{ed::Pass::Opaque, *pipeline, *segment, *white}};
    ASSERT_TRUE(device.render({camera}));
    rgba = device.read_colour();
    ASSERT_TRUE(rgba);
    const bool drawn = pixel(*rgba, side, 32, 31) == std::array<int, 3>{255, 255, 255} ||
                       pixel(*rgba, side, 32, 32) == std::array<int, 3>{255, 255, 255};
    EXPECT_TRUE(drawn) << "the line crosses the middle";
    EXPECT_EQ(pixel(*rgba, side, 32, 10), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// An instanced draw of N boxes (the renderer's unlit pipeline, the matrices in one draw call)
// gives the same pixels as the N boxes drawn one by one, indexed or not, through the 4-sample
// resolve as well; a single draw after it still sees the identity instance matrix.
TEST(GlBackendScene, AnInstancedDrawOfBoxesMatchesTheBoxesDrawnOneByOne) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto pipeline = device.create_pipeline(korvel_render::engine::unlit_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok) << settled(device, *pipeline).log;
    // A unit box, indexed, and the same triangles without indices.
    ed::MeshData indexed;
    indexed.positions = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f,
                         -0.5f, -0.5f, 0.5f,  0.5f, -0.5f, 0.5f,  0.5f, 0.5f, 0.5f,  -0.5f, 0.5f, 0.5f};
    indexed.indices16 = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    ed::MeshData flat;
    for (std::uint16_t i : indexed.indices16)
        flat.positions.insert(flat.positions.end(), indexed.positions.begin() + 3 * i, indexed.positions.begin() + 3 * i + 3);
    auto box = device.upload_mesh(indexed);
    auto loose = device.upload_mesh(flat);
    ASSERT_TRUE(box && loose);
    ed::MaterialData shade{linear(0.8f, 0.3f, 0.1f)};
    shade.double_sided = true;
    auto material = device.upload_material(shade);
    ASSERT_TRUE(material);
    // Seven boxes turned, stretched and spread over the view, some overlapping.
    std::vector<ed::Matrix> placements;
    for (int i = 0; i < 7; ++i) {
        const float a = 0.4f * static_cast<float>(i), s = 0.6f + 0.1f * static_cast<float>(i);
        placements.push_back({s * std::cos(a), s * std::sin(a), 0, 0, -std::sin(a), std::cos(a), 0, 0, 0, 0, 1.3f, 0,
                              -2.4f + 0.8f * static_cast<float>(i), (i % 3 - 1) * 0.9f, -4.0f - 0.5f * static_cast<float>(i), 1});
    }
    // The pass's own model matrix applies to every instance.
    const ed::Matrix lift{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0.2f, 0, 1};
    auto one_by_one = [&](ed::MeshId mesh) {
        ed::CameraPass camera;
        camera.projection = projection();
        camera.clear = linear(0.24f, 0.28f, 0.33f);
        for (ed::Pass pass : {ed::Pass::Depth, ed::Pass::Opaque})
            for (const auto& m : placements) camera.items.push_back({pass, *pipeline, mesh, *material, ed::multiply(lift, m)});
        return camera;
    };
    auto instanced = [&](ed::MeshId mesh) {
        ed::CameraPass camera;
        camera.projection = projection();
        camera.clear = linear(0.24f, 0.28f, 0.33f);
        for (ed::Pass pass : {ed::Pass::Depth, ed::Pass::Opaque})
            camera.items.push_back({pass, *pipeline, mesh, *material, lift, false, placements});
        return camera;
    };
    constexpr std::uint32_t side = 64;
    for (std::uint32_t samples : {1u, 4u})
        for (ed::MeshId mesh : {*box, *loose}) {
            SCOPED_TRACE(std::to_string(samples) + " samples, " + (mesh == *box ? "indexed" : "not indexed"));
            ASSERT_TRUE(device.ensure_target({side, side, samples}));
            ASSERT_TRUE(device.render({one_by_one(mesh)}));
            const auto separate = device.read_colour();
            ASSERT_TRUE(device.render({instanced(mesh)}));
            const auto together = device.read_colour();
            ASSERT_TRUE(separate && together);
            ASSERT_EQ(separate->size(), together->size());
            int covered = 0, worst = 0;
            for (std::size_t i = 0; i < separate->size(); i += 4) {
                if (pixel(*separate, side, (i / 4) % side, (i / 4) / side) != std::array<int, 3>{61, 71, 84}) ++covered;
                for (std::size_t k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int{(*separate)[i + k]} - int{(*together)[i + k]}));
            }
            EXPECT_GT(covered, 300) << "the boxes cover part of the view";
            EXPECT_LE(worst, 1) << "largest channel difference";
        }
    // A single draw after the instanced one: the instance matrix is the identity again.
    ed::CameraPass single;
    single.projection = projection();
    single.clear = linear(0.24f, 0.28f, 0.33f);
    single.items = {{ed::Pass::Opaque, *pipeline, *box, *material, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -2, 1}}};
    ASSERT_TRUE(device.render({instanced(*box)}));
    ASSERT_TRUE(device.render({single}));
    const auto rgba = device.read_colour();
    ASSERT_TRUE(rgba);
    expect_near(pixel(*rgba, side, 32, 32), {204, 77, 26}, "the single box fills the middle");
    expect_near(pixel(*rgba, side, 2, 2), {61, 71, 84}, "and only the middle");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The renderer's unlit program adds a material's emissive colour to its base colour (a
// highlighted element glows brighter than its surroundings), and a material with depth bias wins
// over a coplanar one drawn after it (a regional highlight over its merged draw).
TEST(GlBackendImages, EmissiveColourAddsLightAndDepthBiasWinsOverCoplanarItems) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto pipeline = device.create_pipeline(korvel_render::engine::unlit_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok) << settled(device, *pipeline).log;
    ed::MeshData quad;
    quad.positions = {-2, -2, -2, 2, -2, -2, 2, 2, -2, -2, 2, -2};
    quad.indices = {0, 1, 2, 0, 2, 3};
    auto mesh = device.upload_mesh(quad);
    ASSERT_TRUE(mesh) << mesh.error();
    ed::MaterialData plain{{0.2f, 0.2f, 0.2f, 1}};
    ed::MaterialData glowing = plain;
    glowing.emissive = {0, 0.10f, 0.115f, 1};
    ed::MaterialData biased = glowing;
    biased.depth_bias = 2.0f;
    auto dull = device.upload_material(plain);
    auto bright = device.upload_material(glowing);
    auto winning = device.upload_material(biased);
    ASSERT_TRUE(dull && bright && winning);
    constexpr std::uint32_t side = 64;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    auto middle = [&](std::vector<ed::DrawItem> items) {
        ed::CameraPass camera;
        camera.projection = projection();
        camera.clear = linear(0, 0, 0);
        camera.items = std::move(items);
        EXPECT_TRUE(device.render({camera}));
        const auto rgba = device.read_colour();
        EXPECT_TRUE(rgba) << rgba.error();
        return rgba ? pixel(*rgba, side, 32, 32) : std::array<int, 3>{};
    };
    auto both = [&](ed::MaterialId first, ed::MaterialId second) {
        return std::vector<ed::DrawItem>{{ed::Pass::Depth, *pipeline, *mesh, first},
                                         {ed::Pass::Depth, *pipeline, *mesh, second},
                                         {ed::Pass::Opaque, *pipeline, *mesh, first},
                                         {ed::Pass::Opaque, *pipeline, *mesh, second}};
    };
    const std::array<int, 3> grey{ed::encode_srgb(0.2f), ed::encode_srgb(0.2f), ed::encode_srgb(0.2f)};
    const std::array<int, 3> lit{ed::encode_srgb(0.2f), ed::encode_srgb(0.3f), ed::encode_srgb(0.315f)};
    expect_near(middle({{ed::Pass::Opaque, *pipeline, *mesh, *dull}}), grey, "the base colour alone");
    expect_near(middle({{ed::Pass::Opaque, *pipeline, *mesh, *bright}}), lit, "the base colour and the emissive light");
    expect_near(middle(both(*bright, *dull)), grey, "without bias the later coplanar item is seen");
    expect_near(middle(both(*winning, *dull)), lit, "with bias the earlier item stays in front");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A cube image of one sRGB colour per face, four texels a side.
ed::ImageData cube_of(const std::array<std::array<std::uint8_t, 3>, 6>& faces) {
    std::vector<std::uint8_t> texels;
    for (const auto& face : faces)
        for (int t = 0; t < 16; ++t) texels.insert(texels.end(), {face[0], face[1], face[2], 255});
    return {TF::Rgba8Srgb, 4, 4, {texels}, {false, 1, 0, 32}, 6};
}

// The forward program shades as the processor's reference does, on a grid of materials (a
// dielectric, a polished metal, a rough one, an unlit one), normals facing, tilted and turned
// aside, the sun behind the eye, grazing and behind the surface, each tone map, and with and
// without an image-based light (cubes of one colour, so that every lookup reads that colour).
// Every pixel is compared at its own position (the view direction changes across the quad).
TEST(GlBackendShading, TheForwardProgramMatchesTheReferenceShading) {
    NEED_CONTEXT(c);
    namespace shading = korvel_render::engine::shading;
    gl::ModelDevice device(c.caps());
    auto pipeline = device.create_pipeline(shading::forward_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok) << settled(device, *pipeline).log;
    constexpr std::uint32_t side = 64;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    struct Material {
        shading::Surface surface;
        const char* name;
    };
    const std::vector<Material> materials{
        {{{0.8f, 0.3f, 0.2f}, 0.0f, 0.5f, 0.5f, {0, 0, 0}, false}, "dielectric"},
        {{{0.9f, 0.8f, 0.5f}, 1.0f, 0.3f, 0.5f, {0, 0, 0}, false}, "polished metal"},
        {{{0.4f, 0.6f, 0.9f}, 0.0f, 1.0f, 0.8f, {0.0f, 40.0f, 45.0f}, false}, "rough, glowing"},
        {{{0.3f, 0.7f, 0.2f}, 0.0f, 0.5f, 0.5f, {0.0f, 0.04f, 0.045f}, true}, "unlit"},
    };
    const std::vector<shading::Vec3> normals{{0, 0, 1}, {0.6f, 0, 0.8f}, {0, -0.6f, 0.8f}};
    const std::vector<shading::Vec3> suns{{0, 0, 1}, {0.7071f, 0.7071f, 0}, {0, 0, -1}};
    const std::vector<ed::ToneMap> maps{ed::ToneMap::None, ed::ToneMap::Reinhard, ed::ToneMap::KhronosPbrNeutral};
    const std::array<std::uint8_t, 3> sky_blue{90, 140, 200}, warm{220, 180, 120};
    auto diffuse_cube = device.upload_image(cube_of({sky_blue, sky_blue, sky_blue, sky_blue, sky_blue, sky_blue}));
    auto specular_cube = device.upload_image(cube_of({warm, warm, warm, warm, warm, warm}));
    ASSERT_TRUE(diffuse_cube && specular_cube);
    const auto decoded = [](const std::array<std::uint8_t, 3>& c) {
        return shading::Vec3{ed::decode_srgb(c[0] / 255.0f), ed::decode_srgb(c[1] / 255.0f), ed::decode_srgb(c[2] / 255.0f)};
    };
    const float exposure = shading::exposure(9.7f);
    EXPECT_NEAR(exposure, 1.0f / (1.2f * 831.7464f), 1e-8f);
    // The middle pixel of the facing dielectric under Reinhard, by sun.
    std::vector<std::array<int, 3>> facing_dielectric;
    for (const auto& n : normals) {
        ed::MeshData quad;
        quad.positions = {-2, -2, -2, 2, -2, -2, 2, 2, -2, -2, 2, -2};
        quad.indices = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 4; ++k) quad.normals.insert(quad.normals.end(), n.begin(), n.end());
        auto mesh = device.upload_mesh(quad);
        ASSERT_TRUE(mesh) << mesh.error();
        for (const auto& m : materials) {
            ed::MaterialData data{{m.surface.base[0], m.surface.base[1], m.surface.base[2], 1}};
            data.metallic = m.surface.metallic;
            data.perceptual_roughness = m.surface.perceptual_roughness;
            data.reflectance = m.surface.reflectance;
            data.emissive = {m.surface.emissive[0], m.surface.emissive[1], m.surface.emissive[2], 1};
            data.unlit = m.surface.unlit;
            auto material = device.upload_material(data);
            ASSERT_TRUE(material);
            for (const auto& towards : suns)
                for (auto map : maps)
                for (const bool image_lit : {false, true}) {
                    ed::CameraPass camera;
                    camera.projection = projection();
                    camera.clear = linear(0, 0, 0);
                    camera.items = {{ed::Pass::Opaque, *pipeline, *mesh, *material}};
                    camera.lighting.lit = true;
                    camera.lighting.towards_sun = towards;
                    const float sun = 10'000.0f * exposure, sky = 350.0f * exposure;
                    camera.lighting.sun = {sun, sun * 0.95f, sun * 0.9f};
                    camera.lighting.ambient = {sky, sky, sky};
                    camera.lighting.exposure = exposure;
                    camera.lighting.tone_map = map;
                    shading::ImageLight image_light;
                    if (image_lit) {
                        camera.lighting.diffuse_map = *diffuse_cube;
                        camera.lighting.specular_map = *specular_cube;
                        camera.lighting.environment = 0.3f;
                        image_light = {decoded(sky_blue), decoded(warm)};
                    }
                    ASSERT_TRUE(device.render({camera}));
                    const auto rgba = device.read_colour();
                    ASSERT_TRUE(rgba) << rgba.error();
                    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    const shading::Vec3 unit{n[0] / length, n[1] / length, n[2] / length};
                    for (std::uint32_t y : {8u, 32u, 55u})
                        for (std::uint32_t x : {8u, 32u, 55u}) {
                            const float wx = ((x + 0.5f) / side * 2 - 1) * 2, wy = -((y + 0.5f) / side * 2 - 1) * 2;
                            const float d = std::sqrt(wx * wx + wy * wy + 4.0f);
                            const auto want =
                                shading::written(m.surface, unit, {-wx / d, -wy / d, 2.0f / d}, camera.lighting, image_light);
                            const std::array<int, 3> wanted{ed::encode_srgb(want[0]), ed::encode_srgb(want[1]),
                                                             ed::encode_srgb(want[2])};
                            const auto seen = pixel(*rgba, side, x, y);
                            if (&n == &normals[0] && &m == &materials[0] && map == ed::ToneMap::Reinhard && !image_lit &&
                                x == 32 && y == 32)
                                facing_dielectric.push_back(seen);
                            for (int i = 0; i < 3; ++i)
                                ASSERT_NEAR(seen[i], wanted[i], 2)
                                    << m.name << ", normal (" << n[0] << ", " << n[1] << ", " << n[2] << "), sun ("
                                    << towards[0] << ", " << towards[1] << ", " << towards[2] << "), tone map "
                                    << static_cast<int>(map) << (image_lit ? ", image light" : "") << ", pixel " << x
                                    << ", " << y << ", channel " << i;
                        }
                }
        }
    }
    // Lit from the eye's side it is brighter than by the ambient light alone, which is all that
    // reaches it when the sun grazes or lies behind it (and which keeps it from black).
    ASSERT_EQ(facing_dielectric.size(), 3u);
    EXPECT_GT(facing_dielectric[0][0], facing_dielectric[1][0] + 40);
    EXPECT_EQ(facing_dielectric[1], facing_dielectric[2]);
    EXPECT_GT(facing_dielectric[2][0], 20);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A pass without light shows the materials' colours as given, whatever the materials say.
TEST(GlBackendShading, APassWithoutLightDrawsTheColoursAsGiven) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto pipeline = device.create_pipeline(korvel_render::engine::shading::forward_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok) << settled(device, *pipeline).log;
    ed::MeshData quad;
    quad.positions = {-2, -2, -2, 2, -2, -2, 2, 2, -2, -2, 2, -2};
    quad.indices = {0, 1, 2, 0, 2, 3};
    quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    auto mesh = device.upload_mesh(quad);
    ASSERT_TRUE(mesh);
    ed::MaterialData metal{{0.2f, 0.5f, 0.7f, 1}};
    metal.metallic = 1.0f;
    auto material = device.upload_material(metal);
    ASSERT_TRUE(material);
    ASSERT_TRUE(device.ensure_target({64, 64, 1}));
    ed::CameraPass camera;
    camera.projection = projection();
    camera.items = {{ed::Pass::Opaque, *pipeline, *mesh, *material}};
    camera.lighting.tone_map = ed::ToneMap::Reinhard;
    ASSERT_TRUE(device.render({camera}));
    const auto rgba = device.read_colour();
    ASSERT_TRUE(rgba);
    expect_near(pixel(*rgba, 64, 20, 40), {ed::encode_srgb(0.2f), ed::encode_srgb(0.5f), ed::encode_srgb(0.7f)},
                "the base colour");
}

// The sun's shadow: a square 1 in front of a floor, lit from the right, shades the floor where
// the processor's projection of the square towards the sun meets it, as the reference shading
// with no sun there; outside it (and everywhere without shadows) the floor is lit as the reference
// with the whole sun. Pixels within the lookup's filter of the shadow's edges are left out.
// A camera looking down −z from the origin onto a black background, lit by a sun of 10,000 lux
// from `towards` and a sky of 2,000 at the default exposure, tone-mapped by Reinhard.
ed::CameraPass sunlit_camera(const std::array<float, 3>& towards) {
    const float exposure = korvel_render::engine::shading::exposure(9.7f);
    ed::CameraPass camera;
    camera.projection = projection();
    camera.clear = linear(0, 0, 0);
    camera.lighting.lit = true;
    camera.lighting.towards_sun = towards;
    const float sun = 10'000.0f * exposure, sky = 2'000.0f * exposure;
    camera.lighting.sun = {sun, sun, sun};
    camera.lighting.ambient = {sky, sky, sky};
    camera.lighting.exposure = exposure;
    camera.lighting.tone_map = ed::ToneMap::Reinhard;
    return camera;
}

// That sun's shadow over the camera's view: two cascades of 1,024 texels up to 20 units, with the
// light's default biases and the camera's items as casters.
ed::SunShadows sun_shadows(const ed::CameraPass& camera, const std::array<float, 3>& towards) {
    namespace engine = korvel_render::engine;
    ed::SunShadows shadows;
    shadows.size = 1024;
    shadows.depth_bias = 0.02f;
    shadows.normal_bias = 1.8f;
    const auto cascades = engine::shadow_cascades(engine::build_cascades(2, 0.1f, 20.0f, 8.0f, 0.2f),
                                                  {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, camera.projection,
                                                  towards, shadows.size, 20.0f);
    for (const auto& k : cascades) shadows.cascades.push_back({k.light_clip, k.far_bound, k.texel_world});
    shadows.casters = camera.items;
    return shadows;
}

TEST(GlBackendShading, TheSunsShadowFallsWhereTheProjectedOccluderMeetsTheFloor) {
    NEED_CONTEXT(c);
    namespace shading = korvel_render::engine::shading;
    namespace engine = korvel_render::engine;
    gl::ModelDevice device(c.caps());
    auto pipeline = device.create_pipeline(shading::forward_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok) << settled(device, *pipeline).log;
    constexpr std::uint32_t side = 64;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    auto square = [&](float half, float z) {
        ed::MeshData quad;
        quad.positions = {-half, -half, z, half, -half, z, half, half, z, -half, half, z};
        quad.indices = {0, 1, 2, 0, 2, 3};
        quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
        return device.upload_mesh(quad);
    };
    auto floor = square(3, -5), occluder = square(1, -4);
    ASSERT_TRUE(floor && occluder);
    const shading::Surface grey{{0.6f, 0.6f, 0.6f}, 0.0f, 0.9f, 0.5f, {0, 0, 0}, false};
    auto material = device.upload_material({{0.6f, 0.6f, 0.6f, 1}, 0, 0.0f, 0.9f, 0.5f});
    auto dark = device.upload_material({{0.05f, 0.05f, 0.05f, 1}, 0, 0.0f, 0.9f, 0.5f});
    ASSERT_TRUE(material && dark);
    const shading::Vec3 towards{0.8f, 0.0f, 0.6f};
    ed::CameraPass camera = sunlit_camera(towards);
    camera.items = {{ed::Pass::Opaque, *pipeline, *floor, *material}, {ed::Pass::Opaque, *pipeline, *occluder, *dark}};
    const ed::SunShadows shadows = sun_shadows(camera, towards);
    ASSERT_EQ(shadows.cascades.size(), 2u);
    for (const bool shadowed : {true, false}) {
        ed::CameraPass pass = camera;
        if (shadowed) pass.shadows = shadows;
        ASSERT_TRUE(device.render({pass}));
        EXPECT_FALSE(device.shadow_failure()) << *device.shadow_failure();
        const auto rgba = device.read_colour();
        ASSERT_TRUE(rgba) << rgba.error();
        int in_shadow = 0, in_light = 0;
        for (std::uint32_t y = 14; y < 50; ++y)
            for (std::uint32_t x = 14; x < 50; ++x) {
                const float nx = (x + 0.5f) / side * 2 - 1, ny = -((y + 0.5f) / side * 2 - 1);
                if (std::abs(nx) < 0.27f && std::abs(ny) < 0.27f) continue;  // the occluder and its edge
                const shading::Vec3 p{nx * 5, ny * 5, -5};
                if (std::abs(p[0]) > 2.9f || std::abs(p[1]) > 2.9f) continue;
                // Towards the sun until the occluder's plane, 1 nearer.
                const float t = 1.0f / towards[2];
                const float ox = p[0] + towards[0] * t, oy = p[1] + towards[1] * t;
                const float edge = std::min(std::abs(std::abs(ox) - 1), std::abs(std::abs(oy) - 1));
                if (edge < 0.15f) continue;
                const bool dark_here = shadowed && std::abs(ox) < 1 && std::abs(oy) < 1;
                const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                const auto want = shading::written(grey, {0, 0, 1}, {-p[0] / d, -p[1] / d, -p[2] / d}, pass.lighting, {},
                                                   dark_here ? 0.0f : 1.0f);
                if (shadowed) {
                    const auto lookup = shading::shadow_lookup(shadows, towards, p, {0, 0, 1}, 5.0f);
                    ASSERT_TRUE(lookup) << "the floor lies inside the first cascade's map";
                    EXPECT_EQ(lookup->cascade, 0u);
                }
                const auto seen = pixel(*rgba, side, x, y);
                for (int i = 0; i < 3; ++i)
                    ASSERT_NEAR(seen[i], ed::encode_srgb(want[i]), 3)
                        << (shadowed ? "with" : "without") << " shadows, pixel " << x << ", " << y << ", channel " << i;
                (dark_here ? in_shadow : in_light) += 1;
            }
        if (shadowed) {
            EXPECT_GT(in_shadow, 20);
        }
        EXPECT_GT(in_light, 300);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The copies of a GPU-culled instanced caster are culled against each cascade: the copies far
// outside both cascades' maps are left out and the shadow is the one the whole caster casts.
TEST(GlBackendShading, GpuCulledCasterCopiesCastTheShadowOfTheWholeCaster) {
    NEED_CONTEXT(c);
    namespace shading = korvel_render::engine::shading;
    const std::array<float, 3> towards{0.8f, 0.0f, 0.6f};
    // The occluder in front of the floor, a copy 500 units aside and one 500 units behind it.
    const std::vector<ed::Matrix> copies{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 500, 0, 1},
                                         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -500, 1}};
    // Each on a device of its own, as a device keeps shadow layers whose casters stay.
    std::vector<std::vector<std::uint8_t>> pictures;
    for (bool gpu : {false, true}) {
        gl::ModelDevice device(c.caps());
        ASSERT_TRUE(device.gpu_culling());
        auto pipeline = device.create_pipeline(shading::forward_pipeline());
        ASSERT_TRUE(pipeline);
        ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok) << settled(device, *pipeline).log;
        ASSERT_TRUE(device.ensure_target({64, 64, 1}));
        auto square = [&](float half, float z) {
            ed::MeshData quad;
            quad.positions = {-half, -half, z, half, -half, z, half, half, z, -half, half, z};
            quad.indices = {0, 1, 2, 0, 2, 3};
            quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
            return device.upload_mesh(quad);
        };
        auto floor = square(3, -5), occluder = square(1, -4);
        auto material = device.upload_material({{0.6f, 0.6f, 0.6f, 1}, 0, 0.0f, 0.9f, 0.5f});
        ASSERT_TRUE(floor && occluder && material);
        ed::CameraPass pass = sunlit_camera(towards);
        pass.items = {{ed::Pass::Opaque, *pipeline, *floor, *material}};
        pass.shadows = sun_shadows(pass, towards);
        pass.shadows->casters.push_back({ed::Pass::Opaque, *pipeline, *occluder, *material, korvel_render::engine::identity, false,
                                         copies, gpu});
        ASSERT_TRUE(device.render({pass}));
        EXPECT_FALSE(device.shadow_failure());
        auto rgba = device.read_colour();
        ASSERT_TRUE(rgba);
        pictures.push_back(*rgba);
        if (!gpu) continue;
        const auto counts = device.caster_culling_counts();
        EXPECT_EQ(counts.tested, 3u) << "the last cascade's copies";
        EXPECT_EQ(counts.drawn_early, 1u);
        EXPECT_EQ(device.culling_failure(), std::nullopt);
    }
    int worst = 0, dark = 0;
    for (std::size_t i = 0; i < pictures[0].size(); ++i) worst = std::max(worst, std::abs(int{pictures[0][i]} - int{pictures[1][i]}));
    for (std::size_t i = 0; i < pictures[0].size(); i += 4) dark += pictures[0][i] < 40;
    EXPECT_LE(worst, 1);
    EXPECT_GT(dark, 20) << "the occluder's shadow on the floor";
}

// A shadow layer is drawn again only when what it would draw changes: frames with the sun,
// cascades and casters of the last one keep its depth, and each change (a caster moved, a
// cascade's list of casters, the casters put back) shows the picture a fresh device draws.
TEST(GlBackendShading, AShadowLayerIsKeptOnlyWhileItsSunCascadeAndCastersStay) {
    NEED_CONTEXT(c);
    namespace shading = korvel_render::engine::shading;
    constexpr std::uint32_t side = 64;
    const shading::Vec3 towards{0.8f, 0.0f, 0.6f};
    // The same scene on two devices: `kept` draws every frame in turn, a fresh one each frame alone.
    struct Scene {
        std::unique_ptr<gl::ModelDevice> device;
        ed::CameraPass camera;
    };
    auto make = [&]() -> std::optional<Scene> {
        Scene s{std::make_unique<gl::ModelDevice>(c.caps()), sunlit_camera(towards)};
        auto pipeline = s.device->create_pipeline(shading::forward_pipeline());
        if (!pipeline || settled(*s.device, *pipeline).state != ed::PipelineState::Ok) return std::nullopt;
        if (!s.device->ensure_target({side, side, 1})) return std::nullopt;
        auto square = [&](float half, float z) {
            ed::MeshData quad;
            quad.positions = {-half, -half, z, half, -half, z, half, half, z, -half, half, z};
            quad.indices = {0, 1, 2, 0, 2, 3};
            quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
            return s.device->upload_mesh(quad);
        };
        auto floor = square(3, -5), occluder = square(1, -4);
        auto material = s.device->upload_material({{0.6f, 0.6f, 0.6f, 1}, 0, 0.0f, 0.9f, 0.5f});
        if (!floor || !occluder || !material) return std::nullopt;
        s.camera.items = {{ed::Pass::Opaque, *pipeline, *floor, *material}, {ed::Pass::Opaque, *pipeline, *occluder, *material}};
        s.camera.shadows = sun_shadows(s.camera, towards);
        return s;
    };
    // The frames: as made; the occluder moved right; the first cascade drawing only the floor;
    // as made again, twice.
    auto frame = [&](ed::CameraPass camera, int k) {
        if (k == 1) camera.shadows->casters[1].model[12] = 1.0f;
        if (k == 2) camera.shadows->cascades[0].casters = std::vector<std::uint32_t>{0};
        return camera;
    };
    const std::array frames{0, 0, 1, 1, 2, 0, 0};
    auto kept = make();
    ASSERT_TRUE(kept) << "the scene could not be made";
    std::vector<std::vector<std::uint8_t>> seen;
    for (const int k : frames) {
        ASSERT_TRUE(kept->device->render({frame(kept->camera, k)}));
        ASSERT_FALSE(kept->device->shadow_failure()) << *kept->device->shadow_failure();
        auto rgba = kept->device->read_colour();
        ASSERT_TRUE(rgba) << rgba.error();
        seen.push_back(std::move(*rgba));
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto fresh = make();
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(fresh->device->render({frame(fresh->camera, frames[i])}));
        const auto want = fresh->device->read_colour();
        ASSERT_TRUE(want) << want.error();
        EXPECT_EQ(seen[i], *want) << "frame " << i << " differs from the same frame on a fresh device";
    }
    EXPECT_NE(seen[0], seen[2]) << "the moved occluder's shadow moves";
    EXPECT_NE(seen[0], seen[4]) << "the first cascade without the occluder leaves the floor lit";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A box standing on a floor, cut by a plane across its middle whose removed side is its top: as
// a caster of a material cut by that plane it shades the floor only by its kept lower half (each
// floor pixel as the reference shading with the sun or without it, ±3, by where the kept half
// meets the ray towards the sun); the same box of a material not cut shades it by its whole
// height. The box only casts, so that nothing hides the floor.
TEST(GlBackendShading, WhatThePlaneRemovesCastsNoShadow) {
    NEED_CONTEXT(c);
    namespace shading = korvel_render::engine::shading;
    namespace engine = korvel_render::engine;
    gl::ModelDevice device(c.caps());
    auto pipeline = device.create_pipeline(shading::forward_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok) << settled(device, *pipeline).log;
    constexpr std::uint32_t side = 64;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    ed::MeshData quad;
    quad.positions = {-3, -3, -5, 3, -3, -5, 3, 3, -5, -3, 3, -5};
    quad.indices = {0, 1, 2, 0, 2, 3};
    quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    // The box from (−0.25, −1, −4.5) to (0.25, 1, −1.5): its six faces, normals outwards.
    const std::array<float, 3> low{-0.25f, -1, -4.5f}, high{0.25f, 1, -1.5f};
    ed::MeshData box;
    for (int axis = 0; axis < 3; ++axis)
        for (int s = 0; s < 2; ++s) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const auto first = static_cast<std::uint32_t>(box.positions.size() / 3);
            for (const auto& [cu, cv] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                std::array<float, 3> p{}, n{};
                p[axis] = s ? high[axis] : low[axis];
                p[u] = cu ? high[u] : low[u];
                p[v] = cv ? high[v] : low[v];
                n[axis] = s ? 1.0f : -1.0f;
                box.positions.insert(box.positions.end(), p.begin(), p.end());
                box.normals.insert(box.normals.end(), n.begin(), n.end());
            }
            box.indices.insert(box.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        }
    auto floor = device.upload_mesh(quad);
    auto occluder = device.upload_mesh(box);
    ASSERT_TRUE(floor && occluder);
    const shading::Surface grey{{0.6f, 0.6f, 0.6f}, 0.0f, 0.9f, 0.5f, {0, 0, 0}, false};
    auto material = device.upload_material({{0.6f, 0.6f, 0.6f, 1}, 0, 0.0f, 0.9f, 0.5f});
    // The plane z = −3.5, keeping what lies below it: −z − 3.5 ≥ 0; the rest of the block zero.
    constexpr float cut_z = -3.5f;
    ed::MaterialData cut_material{{0.05f, 0.05f, 0.05f, 1}, 0, 0.0f, 0.9f, 0.5f};
    cut_material.block.assign(112, 0);
    const std::array<float, 4> plane{0, 0, -1, cut_z};
    std::memcpy(cut_material.block.data(), plane.data(), sizeof plane);
    cut_material.block_plane = true;
    ed::MaterialData whole_material = cut_material;
    whole_material.block_plane = false;
    auto cut = device.upload_material(cut_material);
    auto whole = device.upload_material(whole_material);
    ASSERT_TRUE(material && cut && whole);
    const shading::Vec3 towards{0.6f, 0.0f, 0.8f};
    ed::CameraPass camera = sunlit_camera(towards);
    camera.items = {{ed::Pass::Opaque, *pipeline, *floor, *material}};
    const ed::SunShadows shadows = sun_shadows(camera, towards);
    // Whether the ray from p towards the sun passes through the box up to `top`, grown by `grow`.
    const auto shaded = [&](const shading::Vec3& p, float top, float grow) {
        if (std::abs(p[1]) > high[1] + grow) return false;
        const float t0 = std::max((low[2] - grow - p[2]) / towards[2], (low[0] - grow - p[0]) / towards[0]);
        const float t1 = std::min((top + grow - p[2]) / towards[2], (high[0] + grow - p[0]) / towards[0]);
        return t1 >= std::max(t0, 0.0f);
    };
    for (const bool cut_away : {true, false}) {
        SCOPED_TRACE(cut_away ? "cut" : "whole");
        const float top = cut_away ? cut_z : high[2];
        ed::CameraPass pass = camera;
        pass.shadows = shadows;
        pass.shadows->casters = {{ed::Pass::Opaque, *pipeline, *occluder, cut_away ? *cut : *whole}};
        ASSERT_TRUE(device.render({pass}));
        EXPECT_FALSE(device.shadow_failure()) << *device.shadow_failure();
        const auto rgba = device.read_colour();
        ASSERT_TRUE(rgba) << rgba.error();
        int in_shadow = 0, in_light = 0, beyond_the_cut = 0;
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                const float nx = (x + 0.5f) / side * 2 - 1, ny = -((y + 0.5f) / side * 2 - 1);
                const shading::Vec3 p{nx * 5, ny * 5, -5};
                if (std::abs(p[0]) > 2.9f || std::abs(p[1]) > 2.9f) continue;
                // Pixels near the shadow's edge, which the filtered lookup softens, are left out.
                const bool dark_here = shaded(p, top, 0);
                if (shaded(p, top, 0.15f) != shaded(p, top, -0.15f)) continue;
                const float d = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
                const auto want = shading::written(grey, {0, 0, 1}, {-p[0] / d, -p[1] / d, -p[2] / d}, pass.lighting, {},
                                                   dark_here ? 0.0f : 1.0f);
                const auto seen = pixel(*rgba, side, x, y);
                for (int i = 0; i < 3; ++i)
                    ASSERT_NEAR(seen[i], ed::encode_srgb(want[i]), 3)
                        << "pixel " << x << ", " << y << " is " << (dark_here ? "shaded" : "lit") << ", channel " << i;
                (dark_here ? in_shadow : in_light) += 1;
                beyond_the_cut += !shaded(p, cut_z, 0.15f) && shaded(p, high[2], -0.15f);
            }
        EXPECT_GT(in_shadow, 40);
        EXPECT_GT(in_light, 300);
        EXPECT_GT(beyond_the_cut, 30) << "floor pixels only the removed part would shade";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// An HDR camera's picture is graded, tone-mapped and dithered into the target as the processor's
// reference finishes it: an unlit quad far above 1 over a clear colour, with every grading value
// away from its default, with three equal sections whose ranges overlap, and with three equal
// sections over the model view's ranges, which do not meet (its gradings, which the device
// finishes with a program of their own), through one sample and through the 4-sample resolve;
// without the dither no pixel moves by more than the encoding's rounding, with it pixels move by
// at most one step.
TEST(GlBackendShading, AnHdrCameraIsFinishedAsTheReferenceFinishesIt) {
    NEED_CONTEXT(c);
    namespace shading = korvel_render::engine::shading;
    gl::ModelDevice device(c.caps());
    auto pipeline = device.create_pipeline(shading::forward_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok) << settled(device, *pipeline).log;
    ed::MeshData quad;
    quad.positions = {-2, -2, -2, 0, -2, -2, 0, 2, -2, -2, 2, -2};
    quad.indices = {0, 1, 2, 0, 2, 3};
    quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    auto mesh = device.upload_mesh(quad);
    ASSERT_TRUE(mesh);
    ed::MaterialData bright{{0.8f, 0.3f, 0.2f, 1}};
    bright.unlit = true;
    bright.emissive = {2.0f, 1.0f, 0.5f, 1};
    auto material = device.upload_material(bright);
    ASSERT_TRUE(material);
    ed::Finish finish;
    finish.tone_map = ed::ToneMap::KhronosPbrNeutral;
    finish.grading = {0.5f, 0.1f, 0.05f, 0.3f, 0.9f, {0.25f, 0.6f}, {1.1f, 0.9f, 1.2f, 0.95f, 0.03f},
                      {0.8f, 1.1f, 0.9f, 1.05f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.9f, 0.01f}};
    const shading::Vec3 clear{0.1f, 0.2f, 0.4f}, lit{0.8f + 2.0f, 0.3f + 1.0f, 0.2f + 0.5f};
    constexpr std::uint32_t side = 64;
    ed::Finish equal = finish;
    equal.grading.midtones_range = {0.35f, 0.2f};
    equal.grading.shadows = equal.grading.midtones = equal.grading.highlights = {0.9f, 0.97f, 1.0f, 1.0f, 0.015f};
    ed::Finish apart = equal;
    apart.grading.midtones_range = {0.2f, 0.7f};
    for (const ed::Finish* graded : {&finish, &equal, &apart})
        for (const std::uint32_t samples : {1u, 4u})
            for (const bool deband : {false, true}) {
                SCOPED_TRACE(std::to_string(samples) + (deband ? " samples, dithered" : " samples") +
                             (graded == &equal ? ", equal sections" : graded == &apart ? ", equal sections apart" : ""));
                ASSERT_TRUE(device.ensure_target({side, side, samples}));
                ed::CameraPass camera;
                camera.projection = projection();
                camera.clear = ed::Colour{clear[0], clear[1], clear[2], 1};
                camera.items = {{ed::Pass::Opaque, *pipeline, *mesh, *material}};
                camera.lighting.lit = true;
                camera.lighting.tone_map = finish.tone_map;
                camera.finish = *graded;
                camera.finish->deband = deband;
                ASSERT_TRUE(device.render({camera}));
                EXPECT_FALSE(device.hdr_failure()) << *device.hdr_failure();
                const auto rgba = device.read_colour();
                ASSERT_TRUE(rgba) << rgba.error();
                std::size_t moved = 0;
                for (std::uint32_t y = 4; y < side; y += 9)
                    for (std::uint32_t x = 4; x < side; x += 9) {
                        if (x >= 30 && x <= 33) continue;  // the quad's edge
                        const shading::Vec3& hdr = x < 32 ? lit : clear;
                        const auto want = shading::finished(hdr, *camera.finish, x, y);
                        auto plain = *camera.finish;
                        plain.deband = false;
                        const auto undithered = shading::finished(hdr, plain, x, y);
                        const auto seen = pixel(*rgba, side, x, y);
                        for (int i = 0; i < 3; ++i) {
                            ASSERT_NEAR(seen[i], want[i], 1) << "pixel " << x << ", " << y << ", channel " << i;
                            EXPECT_LE(std::abs(seen[i] - undithered[i]), deband ? 2 : 1);
                            moved += seen[i] != undithered[i];
                        }
                    }
                if (deband) {
                    EXPECT_GT(moved, 5u) << "the dither moves some pixels";
                }
            }
    // A half see-through blue quad over the white background's clear value of 64 shows as a mix
    // of the two as they appear, not washed out by the light the background stands for.
    {
        ASSERT_TRUE(device.ensure_target({side, side, 1}));
        ed::MaterialData glass{{0.1f, 0.2f, 0.8f, 0.5f}};
        glass.unlit = true;
        glass.alpha_mode = ed::AlphaMode::Blend;
        auto see_through = device.upload_material(glass);
        ASSERT_TRUE(see_through);
        ed::CameraPass camera;
        camera.projection = projection();
        camera.clear = ed::Colour{64, 64, 64, 1};
        camera.items = {{ed::Pass::Transparent, *pipeline, *mesh, *see_through}};
        camera.lighting.lit = true;
        camera.finish = finish;
        ASSERT_TRUE(device.render({camera}));
        const auto rgba = device.read_colour();
        ASSERT_TRUE(rgba);
        const auto seen = pixel(*rgba, side, 16, 32), white = pixel(*rgba, side, 48, 32);
        const auto want = shading::finished({0.05f, 0.1f, 0.4f}, 0.5f, {64, 64, 64}, finish, 16, 32);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(seen[i], want[i], 1) << "channel " << i;
        EXPECT_LT(seen[0], white[0] - 40) << "the quad shows over the white";
        EXPECT_EQ(white, shading::finished({64, 64, 64}, finish, 48, 32));
    }
    // The finish differs from the forward program's own tone map: grading changes the colours.
    const auto graded = shading::finished(lit, finish, 0, 0);
    ed::Finish neutral;
    neutral.tone_map = finish.tone_map;
    const auto ungraded = shading::finished(lit, neutral, 0, 0);
    EXPECT_NE(graded, ungraded);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The sky fills what nothing covers, each pixel from the cube face its view direction meets (the
// eye looks down −z, then turned to look along +x), at its brightness; a quad over the left half
// keeps its own colour, and the sky never passes in front of it.
TEST(GlBackendShading, TheSkyFillsWhatNothingCoversAlongTheViewDirection) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    auto pipeline = device.create_pipeline(korvel_render::engine::shading::forward_pipeline());
    ASSERT_TRUE(pipeline);
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok) << settled(device, *pipeline).log;
    // Faces +x, −x, +y, −y, +z, −z.
    const std::array<std::array<std::uint8_t, 3>, 6> faces{{{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}, {0, 200, 200}, {200, 0, 200}}};
    auto cube = device.upload_image(cube_of(faces));
    ASSERT_TRUE(cube) << cube.error();
    ed::MeshData quad;  // the left half of the picture at distance 2
    quad.positions = {-2, -2, -2, 0, -2, -2, 0, 2, -2, -2, 2, -2};
    quad.indices = {0, 1, 2, 0, 2, 3};
    auto mesh = device.upload_mesh(quad);
    auto white = device.upload_material({{1, 1, 1, 1}});
    ASSERT_TRUE(mesh && white);
    constexpr std::uint32_t side = 64;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    ed::CameraPass camera;
    camera.projection = projection();
    camera.clear = linear(0, 0, 0);
    camera.items = {{ed::Pass::Depth, *pipeline, *mesh, *white}, {ed::Pass::Opaque, *pipeline, *mesh, *white}};
    camera.sky = ed::Sky{*cube, 1.0f};
    const auto face = [&](int k, float brightness) {
        return std::array<int, 3>{ed::encode_srgb(ed::decode_srgb(faces[k][0] / 255.0f) * brightness),
                                  ed::encode_srgb(ed::decode_srgb(faces[k][1] / 255.0f) * brightness),
                                  ed::encode_srgb(ed::decode_srgb(faces[k][2] / 255.0f) * brightness)};
    };
    ASSERT_TRUE(device.render({camera}));
    auto rgba = device.read_colour();
    ASSERT_TRUE(rgba);
    expect_near(pixel(*rgba, side, 48, 32), face(5, 1.0f), "looking down -z, the -z face");
    expect_near(pixel(*rgba, side, 16, 32), {255, 255, 255}, "the quad stays in front of the sky");
    camera.sky->brightness = 0.5f;
    ASSERT_TRUE(device.render({camera}));
    rgba = device.read_colour();
    ASSERT_TRUE(rgba);
    expect_near(pixel(*rgba, side, 48, 32), face(5, 0.5f), "at half the brightness");
    // Turned a quarter to the right: the eye looks along +x (the world-to-view rotation maps +x
    // onto −z), and the quad, still down −z, is out of sight.
    camera.view = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    camera.sky->brightness = 1.0f;
    ASSERT_TRUE(device.render({camera}));
    rgba = device.read_colour();
    ASSERT_TRUE(rgba);
    expect_near(pixel(*rgba, side, 32, 32), face(0, 1.0f), "looking along +x, the +x face");
    expect_near(pixel(*rgba, side, 8, 32), face(0, 1.0f), "the sky fills the whole picture");
    EXPECT_FALSE(device.sky_failure());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace engine = korvel_render::engine;

// The installed renderer on the OpenGL device, as the window runs it: one triangle on the model
// view's layer, a 4-sample target; `device` is 4.5 (the software rasteriser) or a 3.3 stand-in.
// The black background as the target stores it.
constexpr std::uint8_t black = 0;

struct InstalledRenderer {
    engine::App app;
    std::shared_ptr<gl::ModelDevice> device;
    std::shared_ptr<korvel_render::fakes::FakeQueue> queue = std::make_shared<korvel_render::fakes::FakeQueue>();
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;

    explicit InstalledRenderer(const gl::Capabilities& caps) : device(std::make_shared<gl::ModelDevice>(caps)) {}
    bool install() {
        if (!korvel_render::testing::install_renderer(app, device, ledger, clock, queue)) return false;
        auto& bridge = app.get<korvel_render::model::bridge::ModelBridge>();
        bridge.scene = std::make_shared<korvel_render::model::bridge::Scene>();
        bridge.view_active = true;
        bridge.viewport = {320, 200};
        bridge.samples = 4;
        // A plain background, so that what is not drawn reads as one known colour.
        bridge.environment.background = korvel_render::model::environment::background::black;
        const auto mesh = app.get<engine::Assets<engine::Mesh>>().add(engine::Mesh{{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {}}});
        const auto material = app.get<engine::Assets<engine::StandardMaterial>>().add({{0.5f, 0.5f, 0.5f, 1}, false});
        const auto e = app.world().spawn();
        app.world().insert(e, engine::Mesh3d{mesh});
        app.world().insert(e, engine::MeshMaterial{material});
        app.world().insert(e, engine::Transform{});
        app.world().insert(e, engine::RenderLayers::layer(2));
        return true;
    }
    void frame() {
        korvel_render::testing::run_frame(app, *queue);
    }
};

// The renderer's own unlit pipeline builds on the driver in the background, and the frame that
// presents the model view has the background colour in the resolved 4-sample target.
TEST(GlBackendEngine, TheInstalledRendererPresentsTheModelViewOnTheDriver) {
    NEED_CONTEXT(c);
    InstalledRenderer r(c.caps());
    ASSERT_TRUE(r.install());
    const auto& target = r.app.get<korvel_render::model::target::ModelTarget>();
    for (int i = 0; i < 5000 && !target.is_presented(); ++i) {
        r.frame();
        if (!target.is_presented()) SDL_Delay(1);
    }
    ASSERT_TRUE(target.is_presented()) << r.clock.pipeline_failure().value_or("the pipeline never built");
    EXPECT_EQ(r.clock.pipeline_failure(), std::nullopt);
    const auto texture = r.device->colour_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 320u);
    EXPECT_EQ(texture->height, 200u);
    const auto pixels = r.device->read_colour();
    ASSERT_TRUE(pixels) << pixels.error();
    EXPECT_EQ((std::vector<std::uint8_t>(pixels->begin(), pixels->begin() + 4)), (std::vector<std::uint8_t>{black, black, black, 255}));
}

// With a section plane the count camera renders first into its float count image (a capture of
// the device), and the model view presents beside it.
TEST(GlBackendEngine, TheModelViewPresentsBesideTheActiveCountCamera) {
    NEED_CONTEXT(c);
    InstalledRenderer r(c.caps());
    ASSERT_TRUE(r.install());
    auto scene = std::make_shared<korvel_render::model::bridge::Scene>();
    scene->section = korvel_app::model::scene::ActiveSection{{0, 1, 0, -1}};
    r.app.get<korvel_render::model::bridge::ModelBridge>().scene = scene;
    const auto& target = r.app.get<korvel_render::model::target::ModelTarget>();
    for (int i = 0; i < 5000 && !target.is_presented(); ++i) {
        r.frame();
        if (!target.is_presented()) SDL_Delay(1);
    }
    ASSERT_TRUE(target.is_presented()) << r.clock.pipeline_failure().value_or("the view never presented");
    const auto& cut = r.app.get<korvel_render::model::section::count::CutCount>();
    ASSERT_TRUE(cut.image);
    auto& world = r.app.world();
    EXPECT_TRUE(world.get<engine::Camera>(world.with<korvel_render::model::section::count::CountCamera>().front())->active);
    const auto texture = r.device->colour_texture();
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->width, 320u);
    const auto pixels = r.device->read_colour();
    ASSERT_TRUE(pixels) << pixels.error();
    EXPECT_EQ((std::vector<std::uint8_t>(pixels->begin(), pixels->begin() + 4)), (std::vector<std::uint8_t>{black, black, black, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A scene copy with a drawing laid into it: an 8 × 8 ASTC picture of constant-colour blocks
// (red, opaque) on a 0.4 × 0.4 square of the ground plane (z up) around the camera's target.
std::shared_ptr<const korvel_render::model::bridge::Scene> scene_with_red_drawing() {
    static auto pictures = korvel_content::reservation::ResourceLedger::unbounded();
    auto lease = korvel_render::resource_memory::staging_lease(pictures, 0);
    std::vector<std::uint8_t> blocks;
    for (int b = 0; b < 4; ++b)
        blocks.insert(blocks.end(), {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF});
    auto picture = std::make_shared<korvel_content::overlay_image::OverlayImage>(
        korvel_content::overlay_image::OverlayImage{std::move(blocks), {8, 8, 8, 8, 1, 64}, 0, {}, std::move(*lease)});
    auto scene = std::make_shared<korvel_render::model::bridge::Scene>();
    scene->overlay = korvel_app::model::drawing::DrawingOverlay{
        picture, 0, {-0.2f, -0.2f, 0, 0.2f, -0.2f, 0, 0.2f, 0.2f, 0, -0.2f, 0.2f, 0}, {0, 0, 1, 0}, 0};
    return scene;
}

// The placed drawing through the installed renderer on the driver: its picture reaches a
// texture, its quad is drawn (red where it lies), and at transparency 50 it mixes half and half
// with the background in linear light.
TEST(GlBackendEngine, APlacedDrawingIsDrawnWithItsTransparency) {
    NEED_CONTEXT(c);
    InstalledRenderer r(c.caps());
    ASSERT_TRUE(r.install());
    auto& bridge = r.app.get<korvel_render::model::bridge::ModelBridge>();
    bridge.samples = 1;
    // Without enhanced shading: the picture is not graded, so the mix reads in plain linear light.
    bridge.environment.enhanced_shading = false;
    bridge.scene = scene_with_red_drawing();
    auto red_pixels = [&](const std::vector<std::uint8_t>& rgba) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (rgba[i] >= 250 && rgba[i + 1] <= 5 && rgba[i + 2] <= 5) at.push_back(i);
        return at;
    };
    std::vector<std::size_t> red;
    for (int i = 0; i < 2000 && red.empty(); ++i) {
        r.frame();
        if (auto pixels = r.device->read_colour()) red = red_pixels(*pixels);
        if (red.empty()) SDL_Delay(1);
    }
    const auto& report = r.app.get<korvel_render::model::bridge::ModelReport>();
    ASSERT_FALSE(red.empty()) << report.failure.value_or("the drawing never showed");
    EXPECT_EQ(report.failure, std::nullopt);
    EXPECT_TRUE(report.drawing_ready);
    const auto background = r.device->read_colour();
    ASSERT_TRUE(background);
    // A pixel of the background, where the drawing is not.
    std::size_t plain = background->size();
    for (std::size_t i = 0; i + 3 < background->size(); i += 4)
        if ((*background)[i] == black && (*background)[i + 1] == black && (*background)[i + 2] == black) plain = i;
    ASSERT_LT(plain, background->size()) << "the drawing leaves some background";
    bridge.transparency = 50;
    for (int i = 0; i < 4; ++i) r.frame();
    const auto mixed = r.device->read_colour();
    ASSERT_TRUE(mixed);
    const std::size_t at = red[red.size() / 2];
    const float clear[3] = {black, black, black};
    const float drawing[3] = {255, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const float linear_mix = 0.5f * ed::decode_srgb(drawing[k] / 255) + 0.5f * ed::decode_srgb(clear[k] / 255);
        EXPECT_NEAR((*mixed)[at + static_cast<std::size_t>(k)], ed::encode_srgb(linear_mix), 4) << "channel " << k;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- The planar reflection's capture -----------------------------------------------------------

namespace sda = korvel_testkit::sda;
namespace scene_ns = korvel_app::model::scene;

constexpr std::uint64_t pane_instance = 71;

// A generated project seen from the camera at yaw 0 and pitch 0, which looks along model +y: a
// glass pane (a window element, opacity 0.3) in the plane y = 1 facing the camera, a red box
// between camera and pane, and a grey slab behind the pane, which the mirror's oblique near plane
// clips away.
std::shared_ptr<const scene_ns::Scene> glass_scene() {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    const auto object = [&](std::uint64_t id, const sda::Geometry& g, std::uint64_t material, std::uint64_t instance) {
        sda::MeshSpec mesh = b.add_geometry(0, g);
        mesh.ranges = {{.material = sda::id(material), .triangle_count = static_cast<std::uint32_t>(g.triangles.size())}};
        b.objects.push_back({.id = sda::id(id), .meshes = {mesh}, .instances = {{.id = sda::id(instance)}}});
    };
    sda::Geometry pane;
    pane.positions = {{-2, 1, -1.5f}, {2, 1, -1.5f}, {2, 1, 1.5f}, {-2, 1, 1.5f}};
    pane.attributes.assign(4, {128, 0, 128, 0, 0, 0, 0, 0});
    pane.triangles = {{0, 1, 2}, {0, 2, 3}};
    object(10, pane, 30, pane_instance);
    object(11, sda::closed_box({-0.6f, -1.6f, -0.6f}, {0.6f, -0.4f, 0.6f}), 31, 72);
    object(12, sda::closed_box({-3, 2, -2}, {3, 2.3f, 2}), 32, 73);
    sda::MaterialSpec glass{.id = sda::id(30)}, red{.id = sda::id(31)}, grey{.id = sda::id(32)};
    glass.values[0] = glass.values[1] = glass.values[2] = 0.8f;
    glass.values[12] = 0.7f;  // transparency: opacity 0.3
    red.values[0] = 0.9f;
    grey.values[0] = grey.values[1] = grey.values[2] = 0.5f;
    b.materials = {glass, red, grey};
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Glass", .sda_payload = b.build(), .mdp_payload = [](const std::string& id) {
                           korvel_testkit::mdp::MdpBuilder package;
                           package.model({.id = id});
                           package.element({.id = korvel_testkit::vuve::guid_text(pane_instance), .type = "WIND"});
                           return package.build();
                       }});
    auto document = korvel_content::lib::Source::open(std::make_shared<korvel_testkit::MemorySource>(project.build()), 1 << 24);
    if (!document) return nullptr;
    namespace reader = korvel_app::reader;
    const reader::ModelSteps steps = reader::default_model_steps();
    const std::atomic<bool> cancel{false};
    const reader::loading::ProgressHandle progress{reader::loading::make_progress_state(), 0};
    const reader::ModelOptions options{korvel_content::resident::model_option_for_block_format(0xFF), 0xFF};
    auto prepared = reader::loading::prepare_model_in_session(*document, 0, cancel, progress, options, steps);
    if (!prepared) return nullptr;
    auto scene = reader::loading::load_model_steps(std::move(*prepared), cancel, progress, steps);
    return scene ? *scene : nullptr;
}

// The pixels of a width × height picture (rows top to bottom) covered by the triangles, given in
// clip space, at their centres.
std::vector<bool> covered(const std::vector<std::array<std::array<float, 4>, 3>>& triangles, std::uint32_t width,
                          std::uint32_t height) {
    std::vector<bool> mask(std::size_t{width} * height, false);
    for (const auto& t : triangles) {
        std::array<std::array<double, 2>, 3> p{};
        for (int v = 0; v < 3; ++v) {
            if (!(t[v][3] > 0)) return {};
            p[v] = {(t[v][0] / t[v][3] * 0.5 + 0.5) * width, (0.5 - t[v][1] / t[v][3] * 0.5) * height};
        }
        const auto edge = [](const std::array<double, 2>& a, const std::array<double, 2>& b, double x, double y) {
            return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
        };
        const double area = edge(p[0], p[1], p[2][0], p[2][1]);
        if (area == 0) continue;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                const double e0 = edge(p[0], p[1], cx, cy) / area, e1 = edge(p[1], p[2], cx, cy) / area,
                             e2 = edge(p[2], p[0], cx, cy) / area;
                if (e0 >= 0 && e1 >= 0 && e2 >= 0) mask[std::size_t{y} * width + x] = true;
            }
    }
    return mask;
}

// The mask shrunk (`keep` true where every pixel within `by` is set) or grown (set where any is).
std::vector<bool> morphed(const std::vector<bool>& mask, std::uint32_t width, std::uint32_t height, int by, bool grow) {
    std::vector<bool> out(mask.size(), false);
    for (int y = 0; y < int(height); ++y)
        for (int x = 0; x < int(width); ++x) {
            bool all = true, any = false;
            for (int dy = -by; dy <= by; ++dy)
                for (int dx = -by; dx <= by; ++dx) {
                    const int u = x + dx, v = y + dy;
                    const bool set = u >= 0 && v >= 0 && u < int(width) && v < int(height) && mask[std::size_t(v) * width + u];
                    all = all && set;
                    any = any || set;
                }
            out[std::size_t(y) * width + x] = grow ? any : all;
        }
    return out;
}

// The installed renderer on the driver with glass reflections on and the HDR allowance granted
// (enhanced shading, lit): the mirror camera draws the red box into the capture where the box's
// triangles fall through the mirror camera's own matrices, the slab behind the glass is clipped
// by the oblique near plane, and nothing else is red. A section plane then gives the capture up,
// and once the GPU has completed the release serial its memory is back in the ledger.
TEST(GlBackendEngine, TheMirrorCaptureShowsTheBoxInFrontOfThePane) {
    NEED_CONTEXT(c);
    namespace reflection = korvel_render::model::reflection;
    const auto scene = glass_scene();
    ASSERT_TRUE(scene && scene->instances) << "the generated model loads";
    InstalledRenderer r(c.caps());
    ASSERT_TRUE(r.install());
    auto& bridge = r.app.get<korvel_render::model::bridge::ModelBridge>();
    bridge.samples = 1;
    bridge.viewport = {640, 480};
    bridge.scene = scene;
    bridge.generation = 1;
    bridge.glass_reflections = true;
    bridge.camera = scene->home_camera;
    bridge.camera.yaw = 0;
    bridge.camera.pitch = 0;
    auto& state = r.app.get<reflection::Reflection>();
    auto& world = r.app.world();
    const auto mirror = world.with<reflection::MirrorCamera>().front();
    const auto& target = r.app.get<korvel_render::model::target::ModelTarget>();
    // Until the capture has been drawn and the mirror camera rests.
    int still = 0;
    for (int i = 0; i < 5000 && still < 3; ++i) {
        r.frame();
        still = state.capture && target.is_presented() && !world.get<engine::Camera>(mirror)->active ? still + 1 : 0;
        if (still == 0) SDL_Delay(1);
    }
    const auto& report = r.app.get<korvel_render::model::bridge::ModelReport>();
    ASSERT_TRUE(state.capture) << korvel_base::json::to_text(report.diagnostics) << " "
                               << r.clock.pipeline_failure().value_or("");
    ASSERT_EQ(still, 3) << "the mirror camera rests once the capture is drawn";
    ASSERT_TRUE(state.chosen);
    EXPECT_EQ(state.planes.size(), 1u) << "only the pane is glass";
    const auto& memory = r.app.get<korvel_render::model::target::fixed_memory::FixedMemory>();
    ASSERT_TRUE(memory.target && memory.target->config.enhanced_shading);
    const auto size = state.capture->size;
    EXPECT_EQ(size, (std::array<std::uint32_t, 2>{320, 240}));

    // The capture as the device holds it, and the red box through the mirror camera.
    const auto& prepared = r.app.render_app()->get<engine::PreparedImages>().entries;
    const auto entry = prepared.find(state.capture->image.identity());
    ASSERT_NE(entry, prepared.end());
    const auto capture_asset = entry->first;
    EXPECT_FALSE(r.device->holds_capture_depth(entry->second.id)) << "between captures it keeps no depth buffer";
    const auto pixels = r.device->read_capture(entry->second.id);
    ASSERT_TRUE(pixels) << pixels.error();
    ASSERT_EQ(pixels->size(), std::size_t{size[0]} * size[1] * 4);
    const auto* lens = world.get<engine::Projection>(mirror);
    ASSERT_TRUE(lens && lens->matrix);
    const auto clip = ed::multiply(*lens->matrix, engine::affine_inverse(world.get<engine::Transform>(mirror)->matrix));
    std::optional<std::uint64_t> red_material;
    for (std::size_t m = 0; m < scene->appearance->materials.size(); ++m)
        if (scene->appearance->materials[m].color[0] > 0.8f && scene->appearance->materials[m].color[1] < 0.1f) red_material = m;
    ASSERT_TRUE(red_material);
    std::vector<std::array<std::array<float, 4>, 3>> red_triangles;
    for (const auto& batch : *scene->instances) {
        if (batch.material != *red_material) continue;
        for (std::uint64_t t = 0; t < scene_ns::triangle_count(batch); ++t) {
            const auto points = scene_ns::world_triangle(batch, t);
            ASSERT_TRUE(points);
            std::array<std::array<float, 4>, 3> out{};
            for (int v = 0; v < 3; ++v)
                for (int k = 0; k < 4; ++k)
                    out[v][k] = clip[k] * (*points)[v][0] + clip[4 + k] * (*points)[v][1] + clip[8 + k] * (*points)[v][2] + clip[12 + k];
            red_triangles.push_back(out);
        }
    }
    ASSERT_EQ(red_triangles.size(), 12u);
    const auto mask = covered(red_triangles, size[0], size[1]);
    ASSERT_EQ(mask.size(), std::size_t{size[0]} * size[1]) << "the box lies in front of the mirror camera";
    const auto inner = morphed(mask, size[0], size[1], 2, false), near = morphed(mask, size[0], size[1], 2, true);
    // The box is shaded in the capture as in the view: red-dominant wherever it is seen.
    auto is_red = [&](std::size_t i) {
        const float* p = &(*pixels)[i * 4];
        return ed::encode_srgb(p[0]) - std::max(ed::encode_srgb(p[1]), ed::encode_srgb(p[2])) > 60;
    };
    std::size_t inside = 0, inside_red = 0, outside_red = 0, outside_lit = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (inner[i]) {
            ++inside;
            inside_red += is_red(i);
        } else if (!near[i]) {
            outside_red += is_red(i);
            outside_lit += (*pixels)[i * 4] > 0.01f || (*pixels)[i * 4 + 1] > 0.01f || (*pixels)[i * 4 + 2] > 0.01f;
        }
    }
    EXPECT_GT(inside, 100u);
    EXPECT_GE(inside_red, inside * 95 / 100) << inside_red << " of " << inside << " pixels of the box are red";
    EXPECT_EQ(outside_red, 0u) << "no red beyond the box";
    EXPECT_EQ(outside_lit, 0u) << "the slab behind the glass is clipped; the rest is the mirror's black";

    // A section plane (keeping everything) gives the capture up; its memory comes back once the
    // GPU has completed serial `submitted` + 5 of the release.
    for (int i = 0; i < 20 && !memory.retiring.empty(); ++i) r.frame();
    const auto category = [&] {
        return r.ledger.snapshot(false)->category(korvel_content::reservation::ResourceCategory::RenderTargets).device;
    };
    const std::uint64_t with_capture = category(), capture_bytes = state.capture->lease.device_bytes();
    const auto cut = std::make_shared<scene_ns::Scene>(*scene);
    cut->section = scene_ns::ActiveSection{{0, 1, 0, 100}};
    bridge.scene = cut;
    const std::uint64_t release = r.clock.submitted->load() + 5;
    r.frame();
    EXPECT_FALSE(state.capture);
    EXPECT_FALSE(prepared.contains(capture_asset)) << "the render world lets the capture go";
    ASSERT_EQ(state.retiring.size(), 1u);
    EXPECT_EQ(state.retiring[0].first, release);
    for (int i = 0; i < 20 && !state.retiring.empty(); ++i) r.frame();
    EXPECT_TRUE(state.retiring.empty());
    EXPECT_GE(r.clock.completed->load(), release);
    EXPECT_EQ(korvel_base::json::to_text(*report.diagnostics.get("reflection")->get("off")), "\"section plane\"");
    const auto& count = r.app.get<korvel_render::model::section::count::CutCount>();
    const std::uint64_t count_bytes = count.lease ? count.lease->device_bytes() : 0;
    EXPECT_EQ(category() + capture_bytes, with_capture + count_bytes) << "the capture's memory is back, the count image's taken";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Below 4.5 the renderer reports the refusal as the view's pipeline failure.
TEST(GlBackendEngine, BelowOpenGl45TheRendererReportsThePipelineFailure) {
    gl::Capabilities old;
    old.major = 3;
    old.minor = 3;
    old.version = "3.3 (Core Profile) Mesa 22.3.6";
    old.max_texture_side = 16384;
    InstalledRenderer r(old);
    ASSERT_TRUE(r.install());
    for (int i = 0; i < 3; ++i) r.frame();
    EXPECT_EQ(r.clock.pipeline_failure(),
              "Shader pipeline failed: OpenGL 4.5 is needed for the model view; the driver offers 3.3 (Core Profile) Mesa 22.3.6; "
              "previous view retained");
    EXPECT_FALSE(r.app.get<korvel_render::model::target::ModelTarget>().is_presented());
}


// A generated project of two nested closed boxes around the origin (the outer one red, the inner
// one blue), seen from the camera at yaw 0 and pitch 0, which looks along model +y (world −z).
std::shared_ptr<const scene_ns::Scene> nested_boxes_scene() {
    sda::PayloadBuilder b;
    b.pools.push_back({.id = sda::id(1)});
    const auto object = [&](std::uint64_t id, const sda::Geometry& g, std::uint64_t material, std::uint64_t instance) {
        sda::MeshSpec mesh = b.add_geometry(0, g);
        mesh.ranges = {{.material = sda::id(material), .triangle_count = static_cast<std::uint32_t>(g.triangles.size())}};
        b.objects.push_back({.id = sda::id(id), .meshes = {mesh}, .instances = {{.id = sda::id(instance)}}});
    };
    object(20, sda::closed_box({-0.8f, -0.8f, -0.8f}, {0.8f, 0.8f, 0.8f}), 40, 81);
    object(21, sda::closed_box({-0.3f, -0.3f, -0.3f}, {0.3f, 0.3f, 0.3f}), 41, 82);
    sda::MaterialSpec red{.id = sda::id(40)}, blue{.id = sda::id(41)};
    red.values[0] = 0.9f;
    blue.values[2] = 0.9f;
    b.materials = {red, blue};
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "Boxes", .sda_payload = b.build(), .mdp_payload = [](const std::string& id) {
                           korvel_testkit::mdp::MdpBuilder package;
                           package.model({.id = id});
                           package.element({.id = korvel_testkit::vuve::guid_text(81), .type = "WALL"});
                           package.element({.id = korvel_testkit::vuve::guid_text(82), .type = "WALL"});
                           return package.build();
                       }});
    auto document = korvel_content::lib::Source::open(std::make_shared<korvel_testkit::MemorySource>(project.build()), 1 << 24);
    if (!document) return nullptr;
    namespace reader = korvel_app::reader;
    const reader::ModelSteps steps = reader::default_model_steps();
    const std::atomic<bool> cancel{false};
    const reader::loading::ProgressHandle progress{reader::loading::make_progress_state(), 0};
    const reader::ModelOptions options{korvel_content::resident::model_option_for_block_format(0xFF), 0xFF};
    auto prepared = reader::loading::prepare_model_in_session(*document, 0, cancel, progress, options, steps);
    if (!prepared) return nullptr;
    auto scene = reader::loading::load_model_steps(std::move(*prepared), cancel, progress, steps);
    return scene ? *scene : nullptr;
}

// The installed renderer showing a scene cut by a plane, run until the view presents with the
// fill drawn from a count image of the view's size.
struct CutView {
    InstalledRenderer r;
    explicit CutView(const gl::Capabilities& caps) : r(caps) {}
    bool show(const std::shared_ptr<const scene_ns::Scene>& scene, std::array<float, 4> plane, std::array<std::uint8_t, 4> style) {
        if (!r.install()) return false;
        auto cut = std::make_shared<scene_ns::Scene>(*scene);
        cut->section = korvel_app::model::scene::ActiveSection{plane};
        auto& bridge = r.app.get<korvel_render::model::bridge::ModelBridge>();
        bridge.samples = 1;
        bridge.viewport = {320, 240};
        // Without enhanced shading the cap's colour is written as chosen (not graded or tone-mapped).
        bridge.environment.enhanced_shading = false;
        bridge.scene = cut;
        bridge.generation = 1;
        bridge.fill_style = style;
        bridge.camera = scene->home_camera;
        bridge.camera.yaw = 0;
        bridge.camera.pitch = 0;
        const auto& target = r.app.get<korvel_render::model::target::ModelTarget>();
        // Until the view presents with the cameras at rest (the count camera follows the model
        // camera, so while the view still moves the two may be a frame apart).
        auto& world = r.app.world();
        std::optional<engine::Matrix> last;
        int presented = 0;
        for (int i = 0; i < 5000 && presented < 3; ++i) {
            r.frame();
            std::optional<engine::Matrix> now;
            for (auto e : world.with<korvel_render::model::section::count::CountCamera>())
                if (const auto* t = world.get<engine::Transform>(e)) now = t->matrix;
            presented = target.is_presented() && now && now == last ? presented + 1 : 0;
            last = now;
            if (presented == 0) SDL_Delay(1);
        }
        return presented == 3;
    }
    // The count image's red channel as the device holds it.
    std::optional<korvel_render::model::section::programs::CountImage> count() {
        const auto& cut = r.app.get<korvel_render::model::section::count::CutCount>();
        if (!cut.image) return std::nullopt;
        const auto& prepared = r.app.render_app()->get<engine::PreparedImages>().entries;
        const auto entry = prepared.find(cut.image->identity());
        if (entry == prepared.end()) return std::nullopt;
        auto floats = r.device->read_capture(entry->second.id);
        if (!floats) return std::nullopt;
        korvel_render::model::section::programs::CountImage out{cut.size[0], cut.size[1], {}};
        for (std::size_t i = 0; i < floats->size(); i += 4) out.red.push_back((*floats)[i]);
        return out;
    }
};

// The section plane z = 0 cuts both boxes in their middle, keeping the far halves: the count
// says −2 inside the inner box, −1 between the boxes and 0 around them; the cap shows the fill
// colour wherever the fill rule fills and nowhere else. The near halves are cut away in the
// colour pass and in the depth prepass alike (their depth would hide the cap), and the cap hides
// the far halves.
TEST(GlBackendSection, TheCountFindsTheNestedBoxesAndTheFillCapsTheCut) {
    NEED_CONTEXT(c);
    namespace pr = korvel_render::model::section::programs;
    const auto scene = nested_boxes_scene();
    ASSERT_TRUE(scene && scene->instances) << "the generated model loads";
    CutView view(c.caps());
    const std::array<std::uint8_t, 4> style{0, 40, 200, 120};
    ASSERT_TRUE(view.show(scene, {0, 0, -1, 0}, style)) << view.r.clock.pipeline_failure().value_or("the cut view never presented");
    EXPECT_EQ(view.r.clock.pipeline_failure(), std::nullopt);
    const auto count = view.count();
    ASSERT_TRUE(count);
    ASSERT_EQ(count->width, 320u);
    ASSERT_EQ(count->height, 240u);
    std::map<int, int> seen;
    for (float v : count->red) ++seen[static_cast<int>(std::lround(v))];
    for (const auto& [value, pixels] : seen) EXPECT_TRUE(value == 0 || value == -1 || value == -2) << value << " in " << pixels << " pixels";
    EXPECT_EQ(count->at(160, 120), -2.0f) << "inside the inner box";
    EXPECT_GT(seen[-1], 1000);
    EXPECT_GT(seen[-2], 200);
    EXPECT_EQ(count->at(2, 2), 0.0f) << "around the boxes";

    const auto pixels = view.r.device->read_colour();
    ASSERT_TRUE(pixels) << pixels.error();
    int filled = 0, wrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const auto p = pixel(*pixels, 320, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
            const bool cap = std::abs(p[0] - style[1]) <= 8 && std::abs(p[1] - style[2]) <= 8 && std::abs(p[2] - style[3]) <= 8;
            if (pr::filled(*count, x, y)) {
                ++filled;
                if (!cap) ++wrong;
            } else if (cap) {
                ++wrong;
            }
        }
    EXPECT_GT(filled, 1500);
    EXPECT_EQ(wrong, 0) << "pixels where the cap and the fill rule disagree";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// With the eye on the kept side the cap would lie behind the model: no pixel shows the fill
// colour, and the boxes' near faces are drawn (the plane keeps the near halves).
TEST(GlBackendSection, AnEyeOnTheKeptSideSeesNoCap) {
    NEED_CONTEXT(c);
    const auto scene = nested_boxes_scene();
    ASSERT_TRUE(scene && scene->instances);
    CutView view(c.caps());
    const std::array<std::uint8_t, 4> style{0, 40, 200, 120};
    ASSERT_TRUE(view.show(scene, {0, 0, 1, 0}, style)) << view.r.clock.pipeline_failure().value_or("never presented");
    const auto pixels = view.r.device->read_colour();
    ASSERT_TRUE(pixels) << pixels.error();
    int cap = 0;
    for (std::uint32_t y = 0; y < 240; ++y)
        for (std::uint32_t x = 0; x < 320; ++x) {
            const auto p = pixel(*pixels, 320, x, y);
            if (std::abs(p[0] - style[1]) <= 8 && std::abs(p[1] - style[2]) <= 8 && std::abs(p[2] - style[3]) <= 8) ++cap;
        }
    EXPECT_EQ(cap, 0);
    const auto centre = pixel(*pixels, 320, 160, 120);
    EXPECT_GT(centre[0], centre[2] + 20) << "the outer box's red near face";
}


// The grid runner with the full-view triangle, the section block `block` at uniform binding 0 and
// `texture` at unit 3.
std::optional<std::vector<float>> run_grid(const std::string& fragment, int width, int height, const std::vector<std::uint8_t>& block,
                                           GLuint texture, const std::function<void(GLuint)>& uniforms) {
    return gl::testing::run_grid({"grid", gl::testing::grid_vertex, fragment}, width, height, block, {{3, texture}}, uniforms);
}

// The plane depth on the driver against its twin over a grid of pixels, planes and depths: the
// same depth within a few representable steps, priority 1 exactly one step nearer than 0 (never
// beyond 1.0), the edge-on fallback to the fragment's own depth, clamped.
TEST(GlBackendShaders, ThePlaneDepthMatchesItsTwin) {
    NEED_CONTEXT(c);
    namespace pd = korvel_render::model::plane_depth;
    const ed::Matrix projection = korvel_render::engine::projection_matrix(korvel_render::engine::Projection{}, 1.6f);
    const ed::Matrix view = ed::multiply(ed::Matrix{1, 0, 0, 0, 0, 0.8f, -0.6f, 0, 0, 0.6f, 0.8f, 0, 0, 0, 0, 1},
                                         ed::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0.2f, -6, 1});
    const ed::Matrix world_from_clip = *ed::inverse(ed::multiply(projection, view));
    const int width = 64, height = 40;
    const std::array<float, 4> viewport{0, 0, float(width), float(height)};
    const std::array<std::array<float, 4>, 4> planes{{{0, 0, 1, 0}, {0, 1, 0, 0.5f}, {0.6f, 0, 0.8f, -1}, {0, 0, 1, -5.9f}}};
    const std::string fragment = std::string("#version 450 core\n") + std::string(pd::glsl()) + R"(
layout(location = 0) uniform vec4 plane;
layout(location = 1) uniform mat4 world_from_clip;
layout(location = 2) uniform vec4 viewport;
layout(location = 3) uniform float z;
layout(location = 0) out vec4 colour;
void main() {
    vec4 position = vec4(gl_FragCoord.xy, z, 1.0);
    colour = vec4(plane_depth(position, plane, world_from_clip, viewport, 0u),
                  plane_depth(position, plane, world_from_clip, viewport, 1u),
                  plane_depth(position, plane, world_from_clip, viewport, 5u), 0.0);
}
)";
    int compared = 0;
    for (const auto& plane : planes)
        for (float z : {0.0f, 0.4f, 1.0f}) {
            const auto grid = run_grid(fragment, width, height, {}, 0, [&](GLuint program) {
                glProgramUniform4fv(program, 0, 1, plane.data());
                glProgramUniformMatrix4fv(program, 1, 1, GL_FALSE, world_from_clip.data());
                glProgramUniform4fv(program, 2, 1, viewport.data());
                glProgramUniform1f(program, 3, z);
            });
            ASSERT_TRUE(grid);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const float* g = &(*grid)[(std::size_t(y) * width + x) * 4];
                    const std::array<float, 4> position{x + 0.5f, y + 0.5f, z, 1};
                    const float twin = pd::plane_depth(position, plane, world_from_clip, viewport, 0);
                    const auto steps = std::abs(std::int64_t(std::bit_cast<std::uint32_t>(g[0])) - std::int64_t(std::bit_cast<std::uint32_t>(twin)));
                    ASSERT_LE(steps, 64) << "pixel " << x << "," << y << ": " << g[0] << " against " << twin;
                    const std::uint32_t bits = std::bit_cast<std::uint32_t>(g[0]);
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(g[1]), std::min(bits + 1, 0x3f800000u));
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(g[2]), std::min(bits + 5, 0x3f800000u));
                    ASSERT_GE(g[0], 0.0f);
                    ASSERT_LE(g[2], 1.0f);
                    ++compared;
                }
        }
    EXPECT_EQ(compared, 4 * 3 * width * height);
    // Edge-on: a plane through the eye keeps the fragment's own depth.
    const std::array<float, 4> eye_plane{1, 0, 0, -0.5f};
    const auto edge = run_grid(fragment, 8, 8, {}, 0, [&](GLuint program) {
        glProgramUniform4fv(program, 0, 1, eye_plane.data());
        glProgramUniformMatrix4fv(program, 1, 1, GL_FALSE, world_from_clip.data());
        glProgramUniform4fv(program, 2, 1, viewport.data());
        glProgramUniform1f(program, 3, 0.25f);
    });
    ASSERT_TRUE(edge);
    EXPECT_EQ(pd::plane_depth({3.5f, 3.5f, 0.25f, 1}, eye_plane, world_from_clip, viewport, 0), 0.25f);
    EXPECT_NEAR((*edge)[0], 0.25f, 1e-6f);
}

// The section fill's own program on the driver over a count image of hand-drawn cases, pixel for
// pixel against the fill rule's twin: a lone inside speck is dropped, an outside pixel with six
// inside neighbours (a crack) is closed, one with five is not, a one-pixel line keeps all but its
// ends, and a field of scattered counts agrees as well. The eye is on the removed side.
TEST(GlBackendShaders, TheFillProgramDropsSpecksAndClosesCracksAsItsTwin) {
    NEED_CONTEXT(c);
    namespace pr = korvel_render::model::section::programs;
    // '#' inside (−1), '2' inside twice (−2), '+' a count of 1 (not inside), '.' outside.
    const std::vector<std::string> rows = {
        "..........................................",
        ".....................#######..............",
        "..#......###...###...........2+2.2.2.2....",
        ".........#.#...#.....22222...+.+2+2#2.....",
        "..........#....#.....2...2...2+.2.2+2+....",
        "...............####..22.22...+#2+.2+2.....",
        "........................................#.",
        "..........................................",
    };
    pr::CountImage count{static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size()), {}};
    for (const auto& row : rows)
        for (char ch : row) count.red.push_back(ch == '#' ? -1.0f : ch == '2' ? -2.0f : ch == '+' ? 1.0f : 0.0f);
    const int width = static_cast<int>(count.width), height = static_cast<int>(count.height);
    // The rows in the order the image is read back: row 0 first.
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_R32F, width, height);
    glTextureSubImage2D(texture, 0, 0, 0, width, height, GL_RED, GL_FLOAT, count.red.data());
    // Fill: the plane z = 0, the colour (0.25, 0.5, 0.75), no rainbow, the fill view (mode 0).
    const std::array<float, 16> block{0, 0, 1, 0, 0.25f, 0.5f, 0.75f, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), block.data(), sizeof block);
    const ed::Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::array<float, 4> viewport{0, 0, float(width), float(height)};
    const auto grid = run_grid(pr::fill_pipeline().fragment, width, height, bytes, texture, [&](GLuint program) {
        glProgramUniform3f(program, 11, 0, 0, -1);  // on the removed side: the cap shows
        glProgramUniformMatrix4fv(program, 14, 1, GL_FALSE, identity.data());
        glProgramUniform4fv(program, 15, 1, viewport.data());
    });
    glDeleteTextures(1, &texture);
    ASSERT_TRUE(grid);
    int filled = 0, disagree = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float* g = &(*grid)[(std::size_t(y) * width + x) * 4];
            const bool shown = g[3] > 0.5f;
            filled += shown;
            if (shown != pr::filled(count, x, y)) {
                ++disagree;
                ADD_FAILURE() << "pixel " << x << "," << y << ": the program " << (shown ? "fills" : "leaves") << " it";
            }
            if (shown) {
                EXPECT_NEAR(g[1], 0.5f, 1e-6f) << "the fill colour";
            }
        }
    EXPECT_EQ(disagree, 0);
    EXPECT_GT(filled, 40);
    // The named cases, read on the driver's picture.
    const auto shown_at = [&](int x, int y) { return (*grid)[(std::size_t(y) * width + x) * 4 + 3] > 0.5f; };
    EXPECT_FALSE(shown_at(2, 2)) << "a lone speck is dropped";
    EXPECT_FALSE(shown_at(40, 6)) << "a lone speck by the edge is dropped";
    EXPECT_TRUE(shown_at(10, 3)) << "a crack with six inside neighbours is closed";
    EXPECT_TRUE(shown_at(22, 4)) << "a crack between counts of −2 is closed";
    EXPECT_FALSE(shown_at(16, 4)) << "five inside neighbours do not close a pixel";
    EXPECT_TRUE(shown_at(23, 1)) << "a line keeps its middle";
    EXPECT_FALSE(shown_at(21, 1)) << "and drops its ends";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The atlas region's filtering on the driver against its twin: two contrasting regions of a
// two-level atlas, a grid of UVs (negative ones and ones beyond 1 among them) and footprints from
// magnified to four taps; the red region never shows blue.
TEST(GlBackendShaders, TheAtlasRegionMatchesItsTwin) {
    NEED_CONTEXT(c);
    namespace pr = korvel_render::model::section::programs;
    namespace section = korvel_render::model::section;
    // 16 × 8: a red-to-yellow region on the left, a blue-to-cyan one on the right; level 1 8 × 4.
    pr::Atlas atlas{16, 8, {}};
    for (int level = 0; level < 2; ++level) {
        const int w = 16 >> level, h = 8 >> level;
        std::vector<pr::Vec4> texels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float t = float(x % (w / 2)) / float(w / 2 - 1), v = float(y) / float(h - 1);
                texels.push_back(x < w / 2 ? pr::Vec4{1, t, 0, 1} : pr::Vec4{0, v, 1, 0.5f + 0.5f * t});
            }
        atlas.levels.push_back(texels);
    }
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 2, GL_RGBA32F, 16, 8);
    for (int level = 0; level < 2; ++level)
        glTextureSubImage2D(texture, level, 0, 0, 16 >> level, 8 >> level, GL_RGBA, GL_FLOAT, atlas.levels[level].data());
    struct Footprint {
        pr::Vec2 dx, dy;
    };
    const Footprint footprints[] = {{{0.02f, 0}, {0, 0.02f}}, {{0.125f, 0}, {0, 0.125f}}, {{0.6f, 0.1f}, {0, 0.1f}},
                                    {{0.05f, 0.3f}, {0.2f, 0}}};
    const section::AtlasRegion regions[] = {{{0, 0, 8, 8}, 2, 0}, {{8, 0, 8, 8}, 2, 1}};
    const int width = 24, height = 16;
    const std::string fragment = "#version 450 core\n#define TAVLIX_ATLAS_REGION 1\n" + std::string(pr::section_library()) + R"(
layout(location = 0) uniform vec4 uv_grid;
layout(location = 1) uniform vec4 footprint;
layout(location = 0) out vec4 colour;
void main() {
    vec2 uv = uv_grid.xy + floor(gl_FragCoord.xy) * uv_grid.zw;
    colour = region_color(uv, footprint.xy, footprint.zw);
}
)";
    const std::array<float, 4> uv_grid{-1.3f, -0.7f, 0.113f, 0.171f};
    double worst = 0;
    for (const auto& region : regions)
        for (const auto& f : footprints) {
            section::Section s;
            s.region = region;
            const auto data = section::section_data(s);
            const auto grid = run_grid(fragment, width, height, {data.begin(), data.end()}, texture, [&](GLuint program) {
                glProgramUniform4fv(program, 0, 1, uv_grid.data());
                glProgramUniform4f(program, 1, f.dx[0], f.dx[1], f.dy[0], f.dy[1]);
            });
            ASSERT_TRUE(grid);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const pr::Vec2 uv{uv_grid[0] + x * uv_grid[2], uv_grid[1] + y * uv_grid[3]};
                    const auto twin = pr::region_color(atlas, region, uv, f.dx, f.dy);
                    const float* g = &(*grid)[(std::size_t(y) * width + x) * 4];
                    for (int k = 0; k < 4; ++k) worst = std::max(worst, double(std::abs(g[k] - twin[k])));
                    if (region.rect[0] == 0) ASSERT_EQ(g[2], 0.0f) << "blue bled into the red region at " << uv[0] << "," << uv[1];
                }
        }
    glDeleteTextures(1, &texture);
    EXPECT_LT(worst, 2e-3) << "largest difference from the twin";
}


// A lit, glazed zone fill whose reflection runs writes the zone's depth before the glazing path
// returns: blended over a far opaque quad it shows (a depth left at 0, the far plane in reverse-Z,
// would lose against the quad), as a zone fill without glazing does.
TEST(GlBackendShaders, AGlazedZoneFillWithItsReflectionKeepsItsDepth) {
    NEED_CONTEXT(c);
    namespace pr = korvel_render::model::section::programs;
    namespace section = korvel_render::model::section;
    gl::ModelDevice device(c.caps());
    auto scene = hand_built(device);
    ASSERT_TRUE(scene) << scene.error();
    constexpr std::uint32_t side = 64;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    ed::MeshData pane{{-0.5f, 0, -2, 0.5f, 0, -2, 0.5f, 1, -2, -0.5f, 1, -2}, {0, 1, 2, 0, 2, 3}};
    pane.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const auto pane_mesh = device.upload_mesh(pane);
    ASSERT_TRUE(pane_mesh) << pane_mesh.error();
    auto frame = [&](std::vector<ed::DrawItem> items) {
        ed::CameraPass camera;
        camera.projection = projection();
        camera.clear = linear(0.24f, 0.28f, 0.33f);
        camera.lighting.lit = true;
        camera.lighting.towards_sun = {0, 0.6f, 0.8f};
        camera.lighting.sun = {0.8f, 0.8f, 0.8f};
        camera.lighting.ambient = {0.1f, 0.1f, 0.1f};
        camera.items = std::move(items);
        EXPECT_TRUE(device.render({camera}));
        const auto rgba = device.read_colour();
        EXPECT_TRUE(rgba) << rgba.error();
        return rgba ? pixel(*rgba, side, 32, 20) : std::array<int, 3>{};
    };
    const ed::DrawItem far_item{ed::Pass::Opaque, scene->pipeline, scene->far_mesh, scene->far_colour};
    const auto behind = frame({far_item});
    for (const bool glazing : {true, false}) {
        const auto pipeline = device.create_pipeline(pr::main_pipeline({false, true, glazing}));
        ASSERT_TRUE(pipeline) << pipeline.error();
        const auto status = settled(device, *pipeline);
        ASSERT_EQ(status.state, ed::PipelineState::Ok) << status.log;
        section::Section values;
        values.zone_fill = true;
        values.glazing = glazing;
        values.enhanced = glazing;
        values.daylight = {1, 1, 1};
        const auto data = section::section_data(values);
        ed::MaterialData zone{{0.1f, 0.9f, 0.1f, 0.6f}};
        zone.alpha_mode = ed::AlphaMode::Blend;
        zone.block.assign(data.begin(), data.end());
        const auto material = device.upload_material(zone);
        ASSERT_TRUE(material) << material.error();
        const auto seen = frame({far_item, ed::DrawItem{ed::Pass::Transparent, *pipeline, *pane_mesh, *material}});
        const int change = std::max({std::abs(seen[0] - behind[0]), std::abs(seen[1] - behind[1]), std::abs(seen[2] - behind[2])});
        EXPECT_GT(change, 10) << (glazing ? "the glazed zone" : "the zone") << " is drawn over the far quad";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}


// A cut-out whose alpha ramps across the view: as a mask every pixel is either the cut-out's or
// the background's colour; with alpha to coverage in a 4-sample target the pixels along the
// cutoff cover some of their samples (a softened edge), and in a 1-sample target alpha to coverage
// cuts exactly as the mask does.
TEST(GlBackendShading, AlphaToCoverageSoftensACutOutsEdgeUnderMultisampling) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    const auto pipeline = device.create_pipeline(korvel_render::engine::shading::forward_pipeline());
    ASSERT_TRUE(pipeline) << pipeline.error();
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok);
    ed::ImageData ramp{TF::Rgba8Srgb, 64, 1, {{}}, {false, 1, 0, 0}};
    for (int x = 0; x < 64; ++x) ramp.levels[0].insert(ramp.levels[0].end(), {255, 255, 255, static_cast<std::uint8_t>(x * 4)});
    const auto image = device.upload_image(ramp);
    ASSERT_TRUE(image) << image.error();
    ed::MeshData quad{{-5, -5, -4, 5, -5, -4, 5, 5, -4, -5, 5, -4}, {0, 1, 2, 0, 2, 3}};
    quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    quad.uvs = {0, 0, 1, 0, 1, 0, 0, 0};
    const auto mesh = device.upload_mesh(quad);
    ASSERT_TRUE(mesh) << mesh.error();
    constexpr std::uint32_t side = 64;
    // The count of pixels that are neither the cut-out's red nor the background's black.
    auto between = [&](ed::AlphaMode mode, std::uint32_t samples) {
        ed::MaterialData cut{{1, 0, 0, 1}};
        cut.base_colour_texture = *image;
        cut.alpha_mode = mode;
        cut.double_sided = true;
        const auto material = device.upload_material(cut);
        EXPECT_TRUE(material) << material.error();
        EXPECT_TRUE(device.ensure_target({side, side, samples}));
        ed::CameraPass camera;
        camera.projection = projection();
        camera.clear = linear(0, 0, 0);
        camera.items = {{ed::Pass::Depth, *pipeline, *mesh, *material}, {ed::Pass::Opaque, *pipeline, *mesh, *material}};
        EXPECT_TRUE(device.render({camera}));
        const auto rgba = device.read_colour();
        EXPECT_TRUE(rgba) << rgba.error();
        int count = 0, red = 0;
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) {
                const auto p = pixel(*rgba, side, x, y);
                if (p[0] > 250) ++red;
                else if (p[0] > 5) ++count;
            }
        EXPECT_GT(red, 0);
        EXPECT_LT(red, int(side * side)) << "the cut runs through the view";
        device.release_material(*material);
        return count;
    };
    EXPECT_EQ(between(ed::AlphaMode::Mask, 4), 0) << "a mask's edge is hard";
    EXPECT_GE(between(ed::AlphaMode::AlphaToCoverage, 4), int(side)) << "a column of partly covered pixels";
    EXPECT_EQ(between(ed::AlphaMode::AlphaToCoverage, 1), 0) << "without samples it cuts as the mask does";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}


// The drawing program at opacity 0 leaves the colour behind it as it was but still writes its
// plane's depth: a blended item behind it, drawn after it, is hidden; at opacity 1 it shows its
// picture's colour.
TEST(GlBackendShaders, ADrawingWritesItsPlanesDepthAtOpacityZero) {
    NEED_CONTEXT(c);
    namespace sampling = korvel_render::model::drawing::sampling;
    gl::ModelDevice device(c.caps());
    auto scene = hand_built(device);
    ASSERT_TRUE(scene) << scene.error();
    const auto program = device.create_pipeline(sampling::pipeline());
    ASSERT_TRUE(program) << program.error();
    ASSERT_EQ(settled(device, *program).state, ed::PipelineState::Ok);
    // A blue 4 × 4 picture whose content is its top-left 2 × 2.
    ed::ImageData picture{TF::Rgba8Srgb, 4, 4, {{}}, {false, 1, 0, 0}};
    for (int i = 0; i < 16; ++i) {
        const bool content = (i % 4) < 2 && (i / 4) < 2;
        picture.levels[0].insert(picture.levels[0].end(), {0, static_cast<std::uint8_t>(content ? 0 : 255), 255, 255});
    }
    const auto image = device.upload_image(picture);
    ASSERT_TRUE(image) << image.error();
    // The quad in the plane z = −3, facing the camera.
    ed::MeshData quad{{-1, -1, -3, 1, -1, -3, 1, 1, -3, -1, 1, -3}, {0, 1, 2, 0, 2, 3}};
    quad.uvs = {0, 1, 1, 1, 1, 0, 0, 0};
    const auto mesh = device.upload_mesh(quad);
    ASSERT_TRUE(mesh) << mesh.error();
    constexpr std::uint32_t side = 64;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    auto drawing = [&](float opacity) {
        ed::MaterialData data{{1, 1, 1, opacity}};
        data.base_colour_texture = *image;
        data.alpha_mode = ed::AlphaMode::Blend;
        data.double_sided = true;
        const auto bytes = sampling::block({{0, 0, 1, 3}, {2, 2, 4, 4}}, opacity);
        data.block.assign(bytes.begin(), bytes.end());
        data.depth_compare = ed::DepthCompare::Greater;
        return *device.upload_material(data);
    };
    ed::MaterialData half{{0.4f, 0.1f, 0.05f, 0.5f}};
    half.alpha_mode = ed::AlphaMode::Blend;
    const auto far_half = *device.upload_material(half);
    auto frame = [&](std::vector<ed::DrawItem> items) {
        ed::CameraPass camera;
        camera.projection = projection();
        camera.clear = linear(0.24f, 0.28f, 0.33f);
        camera.items = std::move(items);
        EXPECT_TRUE(device.render({camera}));
        const auto rgba = device.read_colour();
        EXPECT_TRUE(rgba) << rgba.error();
        return rgba ? pixel(*rgba, side, 32, 32) : std::array<int, 3>{};
    };
    const auto clear = frame({});
    ed::DrawItem invisible{ed::Pass::Transparent, *program, *mesh, drawing(0.0f)};
    invisible.depth_write = true;
    EXPECT_EQ(frame({invisible}), clear) << "opacity 0 leaves the colour as it was";
    const ed::DrawItem behind{ed::Pass::Transparent, scene->pipeline, scene->far_mesh, far_half};
    EXPECT_NE(frame({behind}), clear);
    EXPECT_EQ(frame({invisible, behind}), clear) << "the plane's depth hides what lies behind";
    ed::DrawItem shown{ed::Pass::Transparent, *program, *mesh, drawing(1.0f)};
    shown.depth_write = true;
    const auto blue = frame({shown});
    EXPECT_GT(blue[2], 250);
    EXPECT_LT(blue[1], 5) << "only the content, never the padding";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}


// The sky-visibility volume on the device darkens the image-based light's specular part of a
// section material: a polished metal lit by a white specular cube shows it fully with a volume of
// full visibility (as without a volume) and loses it in a volume of none.
TEST(GlBackendShaders, TheSkyVolumeDarkensSpecularReflections) {
    NEED_CONTEXT(c);
    namespace pr = korvel_render::model::section::programs;
    namespace section = korvel_render::model::section;
    gl::ModelDevice device(c.caps());
    const auto pipeline = device.create_pipeline(pr::main_pipeline({}));
    ASSERT_TRUE(pipeline) << pipeline.error();
    ASSERT_EQ(settled(device, *pipeline).state, ed::PipelineState::Ok) << settled(device, *pipeline).log;
    const auto black = device.upload_image(cube_of({{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}));
    const auto white = device.upload_image(
        cube_of({{{255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}}}));
    ASSERT_TRUE(black && white);
    auto volume = [&](std::uint8_t value) {
        ed::ImageData data{korvel_render::resource_memory::TextureFormat::R8Unorm, 2, 2, {std::vector<std::uint8_t>(8, value)}};
        data.depth = 2;
        data.sampler.repeat = false;
        return device.upload_image(data);
    };
    const auto none = volume(0), full = volume(255);
    ASSERT_TRUE(none) << none.error();
    ASSERT_TRUE(full) << full.error();
    ed::MeshData quad{{-1, -1, -3, 1, -1, -3, 1, 1, -3, -1, 1, -3}, {0, 1, 2, 0, 2, 3}};
    quad.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const auto mesh = device.upload_mesh(quad);
    ASSERT_TRUE(mesh) << mesh.error();
    constexpr std::uint32_t side = 32;
    ASSERT_TRUE(device.ensure_target({side, side, 1}));
    auto seen = [&](std::optional<ed::ImageId> sky) {
        section::Section values;
        if (sky) {
            // A volume of 2 × 2 × 2 cells of 4 m around the quad.
            values.sky_origin = {-4, -4, -7, 4};
            values.sky_size = {2, 2, 2, 0};
        }
        const auto data = section::section_data(values);
        ed::MaterialData metal{{0.9f, 0.9f, 0.9f, 1}};
        metal.metallic = 1;
        metal.perceptual_roughness = 0.1f;
        metal.block.assign(data.begin(), data.end());
        if (sky) metal.images[2] = *sky;
        const auto material = device.upload_material(metal);
        EXPECT_TRUE(material) << material.error();
        ed::CameraPass camera;
        camera.projection = projection();
        camera.clear = linear(0, 0, 0);
        camera.lighting.lit = true;
        camera.lighting.towards_sun = {0, 0, -1};  // behind the quad: no direct light
        camera.lighting.diffuse_map = *black;
        camera.lighting.specular_map = *white;
        camera.lighting.environment = 0.8f;
        camera.items = {{ed::Pass::Opaque, *pipeline, *mesh, *material}};
        EXPECT_TRUE(device.render({camera}));
        const auto rgba = device.read_colour();
        EXPECT_TRUE(rgba) << rgba.error();
        return rgba ? pixel(*rgba, side, 16, 16) : std::array<int, 3>{};
    };
    const auto without = seen(std::nullopt);
    const auto visible = seen(*full);
    const auto hidden = seen(*none);
    EXPECT_GT(without[0], 150) << "the metal mirrors the white cube";
    expect_near(visible, without, "a volume of full visibility changes nothing");
    EXPECT_LT(hidden[0], 20) << "no sky visible: no specular reflection";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace gl_backend_test
