// The render world's queue step on the fake device: entities whose world box lies outside the
// camera's frustum are not drawn unless they opt out of frustum culling, and opaque entities of
// one mesh and material become one instanced item unless they opt out of batching.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"

namespace draw_culling_test {
namespace {

namespace engine = korvel_render::engine;
namespace ed = korvel_render::engine::device;
namespace culling = korvel_render::engine::culling;

engine::Matrix at(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// A camera at (0, 0, 10) looking down −z into a 64 × 64 target, and a unit box mesh.
struct Stage {
    engine::App app;
    std::shared_ptr<ed::FakeDevice> device = std::make_shared<ed::FakeDevice>();
    engine::Handle<engine::Mesh> box;
    engine::Handle<engine::StandardMaterial> grey, red, glass;

    Stage() {
        engine::add_asset_plugins(app);
        engine::add_render_plugins(app, device);
        const auto target = app.get<engine::Assets<engine::Image>>().add(engine::Image{64, 64, true, {}});
        auto& world = app.world();
        const auto camera = world.spawn();
        world.insert(camera, engine::Camera{true, 0, {target, 64, 64}, ed::Colour{0, 0, 0, 1}});
        world.insert(camera, engine::look_at({0, 0, 10}, {0, 0, 0}, {0, 1, 0}));
        world.insert(camera, engine::Projection{});
        box = app.get<engine::Assets<engine::Mesh>>().add(
            engine::Mesh{{{-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0.5f}, {0, 1, 2, 0, 2, 3}}});
        auto& materials = app.get<engine::Assets<engine::StandardMaterial>>();
        grey = materials.add({{0.5f, 0.5f, 0.5f, 1}, false});
        red = materials.add({{1, 0, 0, 1}, false});
        glass = materials.add({{1, 1, 1, 0.3f}, true});
    }
    engine::Entity place(engine::Matrix where, engine::Handle<engine::StandardMaterial> material) {
        auto& world = app.world();
        const auto e = world.spawn();
        world.insert(e, engine::Mesh3d{box});
        world.insert(e, engine::MeshMaterial{material});
        world.insert(e, engine::Transform{where});
        return e;
    }
    // Two frames (the pipeline is built in the first); the last frame's opaque items.
    std::vector<ed::DrawItem> opaque() {
        for (int i = 0; i < 2; ++i) {
            app.run_schedule(engine::Schedule::PostUpdate);
            app.run_render_world();
            app.finish_render_world();
            app.end_frame();
        }
        std::vector<ed::DrawItem> out;
        if (device->last_frame().empty()) return out;
        for (const auto& item : device->last_frame().front().items)
            if (item.pass == ed::Pass::Opaque) out.push_back(item);
        return out;
    }
    std::size_t items(ed::Pass pass) const {
        std::size_t n = 0;
        for (const auto& item : device->last_frame().front().items) n += item.pass == pass;
        return n;
    }
    // How many copies the frame's opaque items draw in all.
    static std::size_t copies(const std::vector<ed::DrawItem>& items) {
        std::size_t n = 0;
        for (const auto& item : items) n += item.instances.empty() ? 1 : item.instances.size();
        return n;
    }
};

TEST(FrustumCulling, WorldBoxesAgainstTheReverseZFrustum) {
    // The camera at the origin looking down −z, 90° and square, near plane at 0.1.
    const engine::Matrix projection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0.1f, 0};
    struct Case {
        const char* name;
        culling::Bounds box;
        bool outside;
    };
    const Case cases[] = {
        {"ahead", {{-1, -1, -6}, {1, 1, -4}}, false},
        {"far ahead: no far plane", {{-1, -1, -1e7f}, {1, 1, -9e6f}}, false},
        {"left of the view", {{-30, -1, -6}, {-20, 1, -4}}, true},
        {"right of the view", {{20, -1, -6}, {30, 1, -4}}, true},
        {"above", {{-1, 20, -6}, {1, 30, -4}}, true},
        {"below", {{-1, -30, -6}, {1, -20, -4}}, true},
        {"behind", {{-1, -1, 4}, {1, 1, 6}}, true},
        {"between the eye and the near plane", {{-0.01f, -0.01f, -0.05f}, {0.01f, 0.01f, -0.02f}}, true},
        {"crossing the near plane", {{-1, -1, -1}, {1, 1, 1}}, false},
        {"around the eye", {{-100, -100, -100}, {100, 100, 100}}, false},
        {"crossing the left plane", {{-8, -1, -6}, {-5, 1, -4}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(culling::outside(c.box, projection), c.outside) << c.name;

    // A turned box's world box holds its 8 corners.
    const culling::Bounds unit{{-1, -1, -1}, {1, 1, 1}};
    const engine::Matrix turned{0.7071068f, 0.7071068f, 0, 0, -0.7071068f, 0.7071068f, 0, 0, 0, 0, 2, 0, 5, 0, 0, 1};
    const auto world = culling::world_box(unit, turned);
    EXPECT_NEAR(world.first[0], 5 - 1.4142136f, 1e-5f);
    EXPECT_NEAR(world.second[1], 1.4142136f, 1e-5f);
    EXPECT_NEAR(world.first[2], -2, 1e-6f);
    EXPECT_FALSE(culling::local_bounds(ed::MeshData{}));
}

TEST(FrustumCulling, AnEntityOutsideTheViewIsNotDrawnUnlessItOptsOut) {
    Stage stage;
    stage.place(at(0, 0, 0), stage.grey);
    const auto aside = stage.place(at(100, 0, 0), stage.red);
    const auto behind = stage.place(at(0, 0, 20), stage.red);
    auto drawn = stage.opaque();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn.front().model, at(0, 0, 0));
    EXPECT_EQ(stage.items(ed::Pass::Depth), 1u) << "nor in the depth prepass";

    stage.app.world().insert(aside, engine::NoFrustumCulling{});
    stage.app.world().insert(behind, engine::NoCpuCulling{});
    drawn = stage.opaque();
    EXPECT_EQ(Stage::copies(drawn), 3u) << "both opt-outs are drawn";
    // The entity left to the GPU is drawn apart from the batch culled here, marked for the
    // device to cull; the one that opts out of frustum culling altogether is not.
    std::size_t gpu = 0;
    for (const auto& item : drawn)
        if (item.gpu_culled) {
            ++gpu;
            EXPECT_EQ(item.model, at(0, 0, 20)) << "the entity behind the camera";
        }
    EXPECT_EQ(gpu, 1u);
    EXPECT_FALSE(stage.device->last_frame().front().occlusion_culling);
    const auto camera = stage.app.world().with<engine::Camera>().front();
    stage.app.world().insert(camera, engine::OcclusionCulling{});
    stage.opaque();
    EXPECT_TRUE(stage.device->last_frame().front().occlusion_culling) << "the camera's marker reaches its pass";
}

// The sun shines straight down on the camera's view: a caster near the eye reaches both
// cascades, one 70 units ahead only the far one, whose slice alone takes it in; each cascade
// lists exactly the casters whose world box meets its light clip space.
TEST(FrustumCulling, EachShadowCascadeListsTheCastersThatReachItsMap) {
    Stage stage;
    auto& world = stage.app.world();
    const auto sun = world.spawn();
    world.insert(sun, engine::DirectionalLight{{1, 1, 1, 1}, 10'000.0f, true});
    world.insert(sun, engine::build_cascades(2, 0.1f, 100.0f, 5.0f, 0.2f));
    world.insert(sun, engine::Transform{{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}});  // towards the sun: +y
    const auto near = stage.place(at(0, 0, 8), stage.grey);
    const auto far = stage.place(at(0, 0, -60), stage.red);
    const auto glass = stage.place(at(0, 0, 7), stage.glass);
    (void)near, (void)far, (void)glass;
    stage.opaque();
    const auto& pass = stage.device->last_frame().front();
    ASSERT_TRUE(pass.shadows);
    const auto& shadows = *pass.shadows;
    ASSERT_EQ(shadows.casters.size(), 2u) << "the blended entity casts no shadow";
    ASSERT_EQ(shadows.cascades.size(), 2u);
    const culling::Bounds unit{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    for (const auto& cascade : shadows.cascades) {
        ASSERT_TRUE(cascade.casters);
        std::vector<std::uint32_t> want;
        for (std::uint32_t i = 0; i < shadows.casters.size(); ++i)
            if (!culling::outside(culling::world_box(unit, shadows.casters[i].model), cascade.light_clip)) want.push_back(i);
        EXPECT_EQ(*cascade.casters, want);
    }
    auto listed = [&](std::size_t cascade, const engine::Matrix& model) {
        for (std::uint32_t i : *shadows.cascades[cascade].casters)
            if (shadows.casters[i].model == model) return true;
        return false;
    };
    EXPECT_TRUE(listed(0, at(0, 0, 8)));
    EXPECT_FALSE(listed(0, at(0, 0, -60))) << "beyond the first cascade's map";
    EXPECT_TRUE(listed(1, at(0, 0, -60)));
}

TEST(Instancing, OneMeshAndMaterialBecomeOneInstancedItemUnlessAnEntityOptsOut) {
    Stage stage;
    std::vector<engine::Entity> row;
    for (int i = 0; i < 4; ++i) row.push_back(stage.place(at(-3.0f + 2.0f * static_cast<float>(i), 0, 0), stage.grey));
    stage.place(at(0, 2, 0), stage.red);
    stage.place(at(0, -2, 0), stage.glass);
    stage.place(at(1, -2, 0), stage.glass);
    auto drawn = stage.opaque();
    ASSERT_EQ(drawn.size(), 2u) << "the grey row and the red box";
    EXPECT_EQ(drawn[0].instances.size(), 4u);
    EXPECT_EQ(drawn[0].model, engine::identity);
    EXPECT_EQ(drawn[0].instances[2], at(1, 0, 0)) << "each entity's world matrix, in entity order";
    EXPECT_TRUE(drawn[1].instances.empty()) << "a lone entity stays a plain draw";
    EXPECT_EQ(drawn[1].model, at(0, 2, 0));
    EXPECT_EQ(stage.items(ed::Pass::Depth), 2u) << "the prepass draws the same items";
    EXPECT_EQ(stage.items(ed::Pass::Transparent), 2u) << "blended entities stay one draw each, in order";

    stage.app.world().insert(row[1], engine::NoAutomaticBatching{});
    drawn = stage.opaque();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].instances.size(), 3u);
    EXPECT_TRUE(drawn[1].instances.empty());
    EXPECT_EQ(drawn[1].model, at(-1, 0, 0)) << "the opted-out entity is drawn on its own";

    // Culling comes first: an instanced item holds only the entities in view.
    stage.app.world().get<engine::Transform>(row[3])->matrix = at(100, 0, 0);
    drawn = stage.opaque();
    EXPECT_EQ(Stage::copies(drawn), 4u);
    EXPECT_EQ(drawn[0].instances.size(), 2u);
}

}  // namespace
}  // namespace draw_culling_test

namespace draw_culling_test {
namespace {

TEST(RenderTargets, AFloatTargetIsACaptureDrawnBeforeTheTarget) {
    // A camera drawing into a float target before the sRGB one: the device keeps the sRGB
    // target and makes the float image a capture of its own, which the first pass draws into.
    Stage stage;
    engine::Image counts{32, 16, true, {}};
    counts.format = korvel_render::resource_memory::TextureFormat::Rgba16Float;
    const auto float_target = stage.app.get<engine::Assets<engine::Image>>().add(counts);
    auto& world = stage.app.world();
    const auto first = world.spawn();
    world.insert(first, engine::Camera{true, -3, {float_target, 32, 16}, engine::Colour{0, 0, 0, 1}});
    world.insert(first, engine::look_at({0, 0, 10}, {0, 0, 0}, {0, 1, 0}));
    stage.place(at(0, 0, 0), stage.grey);
    (void)stage.opaque();
    ASSERT_EQ(stage.device->target(), (ed::TargetDesc{64, 64, 1}));
    const auto& frame = stage.device->last_frame();
    ASSERT_EQ(frame.size(), 2u);
    ASSERT_NE(frame[0].capture, 0u);
    EXPECT_EQ(stage.device->capture(frame[0].capture), (ed::CaptureDesc{32, 16}));
    EXPECT_FALSE(frame[0].items.empty()) << "the box is drawn into the capture";
    EXPECT_EQ(frame[1].capture, 0u) << "the target's camera comes after";
    EXPECT_TRUE(stage.app.render_app()->get<engine::PreparedImages>().prepared(float_target.identity()));

    // Resized, the capture is made anew; removed, it leaves the device.
    stage.app.get<engine::Assets<engine::Image>>().get_mut(float_target)->width = 48;
    world.get<engine::Camera>(first)->target.width = 48;
    (void)stage.opaque();
    ASSERT_EQ(stage.device->captures(), 1u);
    EXPECT_EQ(stage.device->capture(stage.device->last_frame()[0].capture), (ed::CaptureDesc{48, 16}));
    stage.app.get<engine::Assets<engine::Image>>().remove(float_target);
    (void)stage.opaque();
    EXPECT_EQ(stage.device->captures(), 0u);
}

}  // namespace
}  // namespace draw_culling_test
