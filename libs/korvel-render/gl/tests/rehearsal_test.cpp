// The draw rehearsal: a frame's new draws are drawn first by workers on stand-ins, and the frame
// is then drawn exactly as without them; the draws are told apart as draw variants tell them apart;
// a worker that cannot draw says why. What a model's first frame draws into, made ahead of it,
// changes nothing of it either. Skipped when no display can be made.
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <set>
#include <string>
#include <vector>

#include "gl_context.hpp"
#include "gl_pipeline.hpp"
#include "korvel_render/engine/shading.hpp"
#include "korvel_render/gl/context_strings.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/gl/warmup.hpp"
#include "korvel_testkit/testkit.hpp"

namespace rehearsal_test {
namespace {

namespace gl = korvel_render::gl;
namespace ed = korvel_render::engine::device;
using korvel_render::resource_memory::TextureFormat;

#undef NEED_CONTEXT
#define NEED_CONTEXT(c) NEED_GL_CONTEXT(c, "draw rehearsal")

ed::MeshData triangle(float x, bool uvs = true) {
    ed::MeshData mesh;
    mesh.positions = {x - 0.4f, -0.4f, 0.5f, x + 0.4f, -0.4f, 0.5f, x, 0.4f, 0.5f};
    mesh.indices16 = {0, 1, 2};
    mesh.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    if (uvs) mesh.uvs = {0, 0, 1, 0, 0.5f, 1};
    return mesh;
}

ed::ImageData texture(std::uint32_t width, std::uint32_t height, TextureFormat format = TextureFormat::Rgba8Srgb) {
    ed::ImageData image;
    image.format = format;
    image.width = width;
    image.height = height;
    std::vector<std::uint8_t> texels(std::size_t{width} * height * (format == TextureFormat::R8Unorm ? 1 : 4));
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 37 % 251);
    image.levels.push_back(std::move(texels));
    return image;
}

// A lit frame of a few draws of different kinds: textured (a side not a power of two), plain,
// double-sided and instanced, casting the sun's shadow, into an HDR picture.
struct Frame {
    std::vector<ed::CameraPass> cameras;
    std::vector<ed::MeshId> meshes;
    std::vector<ed::MaterialId> materials;
    ed::PipelineId pipeline = 0;
};

std::expected<Frame, std::string> lit_frame(gl::ModelDevice& device) {
    Frame f;
    const auto pipeline = device.create_pipeline(korvel_render::engine::shading::forward_pipeline());
    if (!pipeline) return std::unexpected(pipeline.error());
    if (const auto status = gl::testing::settled(device, *pipeline); status.state != ed::PipelineState::Ok)
        return std::unexpected(status.log);
    f.pipeline = *pipeline;
    const auto image = device.upload_image(texture(6, 4));
    if (!image) return std::unexpected(image.error());
    ed::MaterialData textured;
    textured.base_colour_texture = *image;
    ed::MaterialData plain;
    plain.base_colour = {0.2f, 0.5f, 0.8f, 1};
    ed::MaterialData two_sided = plain;
    two_sided.double_sided = true;
    for (const auto& material : {textured, plain, two_sided}) f.materials.push_back(*device.upload_material(material));
    for (float x : {-0.5f, 0.0f, 0.5f}) f.meshes.push_back(*device.upload_mesh(triangle(x)));
    ed::CameraPass camera;
    camera.clear = ed::Colour{0.1f, 0.1f, 0.1f, 1};
    camera.finish = ed::Finish{ed::ToneMap::KhronosPbrNeutral, {}, true};
    camera.lighting.lit = true;
    camera.lighting.sun = {2, 2, 2};
    camera.lighting.ambient = {0.3f, 0.3f, 0.3f};
    camera.lighting.towards_sun = {0, 0, 1};
    for (std::size_t k = 0; k < 3; ++k) {
        camera.items.push_back({ed::Pass::Depth, f.pipeline, f.meshes[k], f.materials[k]});
        camera.items.push_back({ed::Pass::Opaque, f.pipeline, f.meshes[k], f.materials[k]});
    }
    ed::DrawItem instanced{ed::Pass::Opaque, f.pipeline, f.meshes[1], f.materials[1]};
    instanced.instances = {ed::Matrix{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 1}};
    camera.items.push_back(instanced);
    ed::SunShadows shadows;
    shadows.size = 64;
    shadows.cascades.assign(2, ed::ShadowCascadeMap{});
    shadows.casters = {camera.items[1], camera.items[3]};
    camera.shadows = std::move(shadows);
    f.cameras = {camera};
    return f;
}

TEST(GlDrawRehearsal, AFrameWithNewDrawsIsRehearsedFirstAndDrawnAsWithout) {
    NEED_CONTEXT(c);
    korvel_testkit::TempDir dir;
    auto rehearsal = std::make_shared<gl::DrawRehearsal>(gl::context_string(GL_RENDERER), dir / "programs", 2);
    ASSERT_EQ(rehearsal->workers(), 2u);
    std::vector<std::vector<std::uint8_t>> pictures;
    for (bool rehearsed : {false, true}) {
        SCOPED_TRACE(rehearsed ? "rehearsed" : "alone");
        gl::ModelDevice device(c.caps());
        device.keep_program_binaries(dir / "programs");
        if (rehearsed) device.rehearse_with(rehearsal);
        ASSERT_TRUE(device.ensure_target({37, 29, 4}));
        const auto frame = lit_frame(device);
        ASSERT_TRUE(frame) << frame.error();
        ASSERT_TRUE(device.render(frame->cameras));
        EXPECT_EQ(device.rehearsal_failure(), std::nullopt);
        const auto keys = device.draw_keys(frame->cameras);
        EXPECT_EQ(device.rehearsed_draws(), rehearsed ? std::set<std::string>(keys.begin(), keys.end()).size() : 0u);
        auto rgba = device.read_colour();
        ASSERT_TRUE(rgba) << rgba.error();
        pictures.push_back(std::move(*rgba));
        // Nothing new the second time: nothing rehearsed again.
        const auto before = device.rehearsed_draws();
        ASSERT_TRUE(device.render(frame->cameras));
        EXPECT_EQ(device.rehearsed_draws(), before);
    }
    // The rehearsal changes nothing of the picture.
    EXPECT_EQ(pictures[0], pictures[1]);
}

// With a rehearsal attached, a plane image is checked when it is given, as without one, and made
// by the next frame once its rehearsal has started; one released before that is never made.
TEST(GlDrawRehearsal, ImagesGivenBeforeAFrameAreCheckedAtOnceAndMadeByIt) {
    NEED_CONTEXT(c);
    korvel_testkit::TempDir dir;
    auto rehearsal = std::make_shared<gl::DrawRehearsal>(gl::context_string(GL_RENDERER), dir / "programs", 1);
    gl::ModelDevice alone(c.caps());
    gl::ModelDevice device(c.caps());
    device.rehearse_with(rehearsal);
    ed::ImageData cut = texture(6, 4);
    cut.levels[0].pop_back();
    const auto refused = device.upload_image(cut);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), alone.upload_image(cut).error());

    ASSERT_TRUE(device.ensure_target({37, 29, 1}));
    auto frame = lit_frame(device);
    ASSERT_TRUE(frame) << frame.error();
    const auto gone = *device.upload_image(texture(4, 4));
    device.release_image(gone);
    const ed::ImageId image = *device.upload_image(texture(8, 8));
    ed::MaterialData material;
    material.base_colour_texture = image;
    const auto textured = device.upload_material(material);
    ASSERT_TRUE(textured) << textured.error();
    frame->cameras[0].items.push_back({ed::Pass::Opaque, frame->pipeline, frame->meshes[0], *textured});
    EXPECT_EQ(device.texture_of(image), 0u);
    ASSERT_TRUE(device.render(frame->cameras));
    EXPECT_NE(device.texture_of(image), 0u);
    EXPECT_EQ(device.texture_of(gone), 0u);
}

// Where the depth prepass draws exactly the opaque items (no instanced item beside them here) the
// device leaves it out, and nothing rehearses its draws: the frame would only wait for them.
TEST(GlDrawRehearsal, APrepassTheFrameLeavesOutIsNotRehearsed) {
    NEED_CONTEXT(c);
    korvel_testkit::TempDir dir;
    auto rehearsal = std::make_shared<gl::DrawRehearsal>(gl::context_string(GL_RENDERER), dir / "programs", 2);
    gl::ModelDevice device(c.caps());
    device.keep_program_binaries(dir / "programs");
    device.rehearse_with(rehearsal);
    ASSERT_TRUE(device.ensure_target({37, 29, 4}));
    auto frame = lit_frame(device);
    ASSERT_TRUE(frame) << frame.error();
    auto& items = frame->cameras[0].items;
    items.pop_back();  // the instanced item, which the prepass does not draw
    auto without_prepass = frame->cameras;
    std::erase_if(without_prepass[0].items, [](const ed::DrawItem& item) { return item.pass == ed::Pass::Depth; });
    const auto keys = device.draw_keys(without_prepass);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(device.draw_keys(frame->cameras), keys);
    ASSERT_TRUE(device.render(frame->cameras));
    EXPECT_EQ(device.rehearsal_failure(), std::nullopt);
    EXPECT_EQ(device.rehearsed_draws(), std::set<std::string>(keys.begin(), keys.end()).size());
}

// What a key tells apart, against a base draw: the same kind under other names is the same key;
// another side class, format, face culling, instancing or attribute set is another.
TEST(GlDrawRehearsal, DrawKeysTellApartWhatDrawVariantsDo) {
    NEED_CONTEXT(c);
    gl::ModelDevice device(c.caps());
    const auto untracked = *device.upload_mesh(triangle(0));
    device.keep_stand_ins();
    ASSERT_TRUE(device.ensure_target({37, 29, 4}));
    const auto pipeline = *device.create_pipeline(korvel_render::engine::shading::forward_pipeline());
    auto textured = [&](ed::ImageData image, bool double_sided = false) {
        ed::MaterialData material;
        material.base_colour_texture = *device.upload_image(image);
        material.double_sided = double_sided;
        return *device.upload_material(material);
    };
    auto key = [&](ed::MeshId mesh, ed::MaterialId material, bool instanced = false) {
        ed::CameraPass camera;
        camera.items = {{ed::Pass::Opaque, pipeline, mesh, material}};
        if (instanced) camera.items[0].instances = {ed::Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
        const auto keys = device.draw_keys({camera});
        return keys.empty() ? std::string("none") : keys.front();
    };
    const auto mesh = *device.upload_mesh(triangle(0));
    const std::string base = key(mesh, textured(texture(6, 4)));
    ASSERT_NE(base, "none");
    struct Case {
        const char* what;
        std::string key;
        bool same;
    };
    const Case cases[] = {
        {"another mesh and texture of the same kinds", key(*device.upload_mesh(triangle(0.3f)), textured(texture(10, 8))), true},
        {"a texture of sides powers of two", key(mesh, textured(texture(8, 4))), false},
        {"a texture of another format", key(mesh, textured(texture(8, 4, TextureFormat::R8Unorm))), false},
        {"a double-sided material", key(mesh, textured(texture(6, 4), true)), false},
        {"an instanced draw", key(mesh, textured(texture(6, 4)), true), false},
        {"a mesh without texture coordinates", key(*device.upload_mesh(triangle(0, false)), textured(texture(6, 4))), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.key == base, c.same) << c.what;
    // The prepass of an opaque material is drawn by the pipeline's depth stage, which reads
    // neither its images nor its faces; a cut-out's prepass is drawn by its own program.
    auto depth_key = [&](ed::MaterialId material) {
        ed::CameraPass camera;
        camera.items = {{ed::Pass::Depth, pipeline, mesh, material}};
        const auto keys = device.draw_keys({camera});
        return keys.empty() ? std::string("none") : keys.front();
    };
    const std::string depth = depth_key(textured(texture(6, 4)));
    ASSERT_NE(depth, "none");
    EXPECT_NE(depth, base);
    EXPECT_EQ(depth_key(textured(texture(8, 4), true)), depth) << "another side class, double-sided";
    ed::MaterialData cut_out;
    cut_out.base_colour_texture = *device.upload_image(texture(6, 4));
    cut_out.alpha_mode = ed::AlphaMode::Mask;
    EXPECT_NE(depth_key(*device.upload_material(cut_out)), depth) << "a cut-out material";
    // A mesh given before the device kept stand-ins has none, and its draws no key.
    EXPECT_EQ(key(untracked, textured(texture(6, 4))), "none");
}

// The target, HDR picture and shadow maps made ahead of a model's first frame: that frame, which
// asks for the same target, draws the picture it draws without them; letting go of what was made
// ahead then changes nothing. An opening that ends without a frame lets them go, and a target
// already held is left as it is.
TEST(GlMadeAhead, TheFirstFrameDrawsAsWithoutAndWhatNoFrameAskedForIsLetGo) {
    NEED_CONTEXT(c);
    using Ahead = ed::Device::Ahead;
    const ed::TargetDesc target{37, 29, 4};
    std::vector<std::vector<std::uint8_t>> pictures;
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "made ahead" : "made by the frame");
        gl::ModelDevice device(c.caps());
        if (ahead) {
            device.make_ahead(Ahead{target, 64, 2});  // the frame's shadow size and cascades
            EXPECT_TRUE(device.holds_made_ahead());
        }
        ASSERT_TRUE(device.ensure_target(target));
        EXPECT_FALSE(device.holds_made_ahead());
        const auto frame = lit_frame(device);
        ASSERT_TRUE(frame) << frame.error();
        ASSERT_TRUE(device.render(frame->cameras));
        EXPECT_EQ(device.shadow_failure(), std::nullopt);
        EXPECT_EQ(device.hdr_failure(), std::nullopt);
        device.make_ahead(std::nullopt);
        auto rgba = device.read_colour();
        ASSERT_TRUE(rgba) << rgba.error();
        pictures.push_back(std::move(*rgba));
    }
    EXPECT_EQ(pictures[0], pictures[1]);

    gl::ModelDevice device(c.caps());
    device.make_ahead(Ahead{target, 64, 2});
    ASSERT_TRUE(device.colour_texture());
    device.make_ahead(std::nullopt);
    EXPECT_FALSE(device.colour_texture());
    EXPECT_FALSE(device.holds_made_ahead());
    ASSERT_TRUE(device.ensure_target({16, 16, 1}));
    const auto held = device.colour_texture();
    device.make_ahead(Ahead{target, 64, 2});
    EXPECT_FALSE(device.holds_made_ahead());
    ASSERT_TRUE(device.colour_texture());
    EXPECT_EQ(device.colour_texture()->name, held->name);
    EXPECT_EQ(device.colour_texture()->width, 16u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlDrawRehearsal, AWorkerThatCannotDrawSaysWhy) {
    NEED_CONTEXT(c);
    {
        gl::DrawRehearsal rehearsal(gl::context_string(GL_RENDERER), std::nullopt, 1);
        gl::RehearsedFrame frame;
        frame.target = {13, 11, 4};
        ed::CameraPass camera;
        camera.items = {{ed::Pass::Opaque, 7, 8, 9}};
        frame.steps = {{camera}};
        const auto why = rehearsal.draw({frame});
        ASSERT_TRUE(why);
        EXPECT_NE(why->find("does not hold"), std::string::npos) << *why;
    }
    gl::DrawRehearsal elsewhere("a renderer of another device", std::nullopt, 1);
    const auto why = elsewhere.draw({gl::RehearsedFrame{}});
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("not on a renderer of another device"), std::string::npos) << *why;
}

}  // namespace
}  // namespace rehearsal_test
