// The section cut's count pass and fill through the installed renderer on the fake device: a
// scene with a plane switches the count camera on with an image of the view's size and shows
// the fill entity, while the device keeps drawing the model view into the model target (the count
// image a capture of its own beside it); taking
// the plane away gives the image's memory back once the GPU has passed its serial.
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "installed_renderer.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/section/count.hpp"
#include "korvel_render/model/section/fill.hpp"

namespace section_installed_test {
namespace {

namespace engine = korvel_render::engine;
namespace ed = korvel_render::engine::device;
namespace model = korvel_render::model;
namespace count = korvel_render::model::section::count;
namespace fill = korvel_render::model::section::fill;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLedger;

struct Rig : korvel_render::testing::InstalledRenderer {
    Rig() {
        EXPECT_TRUE(installed);
        auto& bridge = app.get<model::bridge::ModelBridge>();
        bridge.view_active = true;
        bridge.viewport = {64, 48};
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            for (auto s : {engine::Schedule::First, engine::Schedule::PreUpdate, engine::Schedule::PostUpdate,
                           engine::Schedule::Last})
                app.run_schedule(s);
            app.run_render_world();
            app.finish_render_world();
            queue->finish_through(queue->registered());
            queue->run_finished();
            app.end_frame();
        }
    }
    engine::Camera& count_camera() {
        return *app.world().get<engine::Camera>(app.world().with<count::CountCamera>().front());
    }
};

// One triangle in front of the camera, with a plane.
std::shared_ptr<model::bridge::Scene> cut_scene() {
    auto mesh = std::make_shared<korvel_app::model::scene::SceneMesh>();
    mesh->positions = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};
    mesh->normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh->indices = {0, 1, 2};
    korvel_app::model::scene::SceneBatch batch;
    batch.mesh = mesh;
    auto s = std::make_shared<model::bridge::Scene>();
    s->instances = std::make_shared<const std::vector<korvel_app::model::scene::SceneBatch>>(std::vector{batch});
    s->appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
    s->section = korvel_app::model::scene::ActiveSection{{0, 1, 0, -1}};
    return s;
}

TEST(SectionInstalled, APlaneSwitchesTheCountPassOnBesideTheModelView) {
    Rig rig;
    auto scene = cut_scene();
    rig.app.get<model::bridge::ModelBridge>().scene = scene;
    rig.frames(6);

    auto& cut = rig.app.get<count::CutCount>();
    ASSERT_TRUE(cut.image);
    const auto& memory = rig.app.get<model::target::fixed_memory::FixedMemory>();
    ASSERT_TRUE(memory.target);
    const auto* reservation = &memory.target->config;
    EXPECT_EQ(cut.size, (std::array{reservation->width, reservation->height}));
    EXPECT_TRUE(rig.count_camera().active);
    EXPECT_EQ(rig.count_camera().target.image, cut.image);
    EXPECT_EQ(cut.lease->device_bytes(), std::uint64_t{reservation->width} * reservation->height * 28);
    EXPECT_EQ(cut.lease->category(), ResourceCategory::RenderTargets);

    // The device still holds the model target and draws the model view only.
    const auto& target = rig.app.get<model::target::ModelTarget>();
    EXPECT_EQ(rig.device->target(), (ed::TargetDesc{reservation->width, reservation->height, reservation->samples}));
    EXPECT_TRUE(rig.app.render_app()->get<engine::PreparedImages>().prepared(target.image.identity()));
    // The count image is a capture of its own; the count view draws the cut element's count draws
    // into it, added up in its transparent pass.
    EXPECT_TRUE(rig.app.render_app()->get<engine::PreparedImages>().prepared(cut.image->identity()));
    ASSERT_EQ(rig.device->last_frame().size(), 2u);
    EXPECT_NE(rig.device->last_frame()[0].capture, 0u);
    ASSERT_FALSE(rig.device->last_frame()[0].items.empty());
    for (const auto& item : rig.device->last_frame()[0].items) EXPECT_EQ(item.pass, ed::Pass::Transparent);
    EXPECT_EQ(rig.device->last_frame()[1].capture, 0u);
    EXPECT_FALSE(rig.device->last_frame()[1].items.empty());
    EXPECT_TRUE(target.is_presented()) << "the model view presents with the count camera active";

    // The fill shows with the count image named.
    const auto& draw = rig.app.get<fill::FillDraw>();
    ASSERT_TRUE(draw.entity && draw.material);
    EXPECT_TRUE(rig.app.world().get<engine::Visibility>(*draw.entity)->visible);
    EXPECT_EQ(rig.app.get<engine::Assets<fill::FillMaterial>>().get(*draw.material)->count_texture, cut.image);

    // Without the plane the image retires and its memory returns once the GPU passes it.
    rig.app.get<model::bridge::ModelBridge>().scene = std::make_shared<model::bridge::Scene>();
    rig.frames(1);
    EXPECT_FALSE(cut.image);
    EXPECT_FALSE(rig.count_camera().active);
    EXPECT_FALSE(rig.app.world().get<engine::Visibility>(*draw.entity)->visible);
    rig.frames(8);
    EXPECT_TRUE(cut.retired.empty());
}

}  // namespace
}  // namespace section_installed_test
