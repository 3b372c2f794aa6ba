// The engine's part of edge smoothing and temporal anti-aliasing on the fake device: the model
// camera's SMAA settings reach its pass; with temporal anti-aliasing its projection is jittered
// by the sequence's offset of each frame, which the camera's jitter shows, the reset flag is
// handed over once and cleared; the count cameras' views draw with the copied jitter. The
// references themselves are checked on the driver (gl/tests/antialiasing_test.cpp).
#include <gtest/gtest.h>

#include <cmath>

#include "fakes.hpp"
#include "render_app.hpp"
#include "korvel_render/engine/antialiasing.hpp"
#include "korvel_render/engine/fake_device.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/section/count.hpp"
#include "korvel_render/model/target.hpp"

namespace antialiasing_test {
namespace {

namespace engine = korvel_render::engine;
namespace aa = korvel_render::engine::antialiasing;

struct Installed {
    engine::App app;
    std::shared_ptr<engine::device::FakeDevice> device = std::make_shared<engine::device::FakeDevice>();
    std::shared_ptr<korvel_render::fakes::FakeQueue> queue = std::make_shared<korvel_render::fakes::FakeQueue>();
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;

    bool install(std::uint8_t edge_smoothing) {
        if (!korvel_render::testing::install_renderer(app, device, ledger, clock, queue)) return false;
        auto& bridge = app.get<korvel_render::model::bridge::ModelBridge>();
        bridge.scene = std::make_shared<korvel_render::model::bridge::Scene>();
        bridge.view_active = true;
        bridge.viewport = {320, 200};
        bridge.edge_smoothing = edge_smoothing;
        bridge.samples = 1;  // as the host asks for "off", "smaa" and "taa"
        return true;
    }
    void frame() {
        korvel_render::testing::run_frame(app, *queue);
    }
    // The model camera's pass of the last frame.
    const engine::device::CameraPass* model_pass() const {
        for (const auto& pass : device->last_frame())
            if (pass.capture == 0) return &pass;
        return nullptr;
    }
    engine::Entity camera() {
        return app.world().with<korvel_render::model::target::ModelCamera>().front();
    }
};

TEST(AntiAliasingEngine, SmaaSettingsAskTheDeviceToSmoothTheModelCamerasEdges) {
    for (std::uint8_t edge : {std::uint8_t{1}, std::uint8_t{5}}) {
        Installed r;
        ASSERT_TRUE(r.install(edge));
        for (int i = 0; i < 4; ++i) r.frame();
        const auto* pass = r.model_pass();
        ASSERT_TRUE(pass);
        EXPECT_EQ(pass->edge_smoothing, edge == 5) << "edge smoothing " << int(edge);
        EXPECT_FALSE(pass->temporal);
    }
}

TEST(AntiAliasingEngine, TemporalAntiAliasingJittersEachFrameAndHandsTheResetOverOnce) {
    Installed r;
    ASSERT_TRUE(r.install(6));
    std::vector<std::array<float, 2>> offsets;
    std::vector<bool> resets;
    for (int i = 0; i < 8; ++i) {
        r.frame();
        const auto* pass = r.model_pass();
        if (!pass || !pass->temporal) continue;
        EXPECT_FALSE(pass->edge_smoothing) << "no SMAA beside temporal anti-aliasing";
        resets.push_back(pass->temporal->reset);
        // The pass's projection is the unjittered one shifted by the camera's jitter.
        const auto* jitter = r.app.world().get<engine::TemporalJitter>(r.camera());
        ASSERT_TRUE(jitter);
        EXPECT_EQ(pass->projection, aa::jittered(pass->temporal->unjittered_projection, jitter->offset, 320, 200));
        offsets.push_back(jitter->offset);
        const auto* settings = r.app.world().get<engine::TemporalAntiAliasing>(r.camera());
        ASSERT_TRUE(settings);
        EXPECT_FALSE(settings->reset) << "cleared once read";
    }
    ASSERT_GE(offsets.size(), 4u);
    EXPECT_TRUE(resets.front()) << "the first frame starts without history";
    for (std::size_t i = 1; i < resets.size(); ++i) EXPECT_FALSE(resets[i]) << "frame " << i;
    // The offsets follow the sequence from its start.
    for (std::size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(offsets[i], aa::jitter(i)) << "frame " << i;

    // A reset asked by the main world reaches the next frame's pass once.
    r.app.world().get<engine::TemporalAntiAliasing>(r.camera())->reset = true;
    r.frame();
    ASSERT_TRUE(r.model_pass() && r.model_pass()->temporal);
    EXPECT_TRUE(r.model_pass()->temporal->reset);
    r.frame();
    ASSERT_TRUE(r.model_pass() && r.model_pass()->temporal);
    EXPECT_FALSE(r.model_pass()->temporal->reset);
}

TEST(AntiAliasingEngine, TheCountCamerasViewDrawsWithTheCopiedJitter) {
    namespace count = korvel_render::model::section::count;
    engine::App render;
    engine::World world;
    const engine::Entity model = world.spawn(), counter = world.spawn(), other = world.spawn();
    render.insert(count::ExtractedViews{{{model, false, true, engine::TemporalJitter{{0.25f, -0.125f}}},
                                         {counter, true, false, engine::TemporalJitter{{0, 0}}},
                                         {other, false, false, std::nullopt}}});
    engine::ExtractedViews views;
    for (engine::Entity e : {model, counter, other}) {
        engine::ExtractedView v;
        v.camera = e;
        if (e != other) v.jitter = std::array<float, 2>{0, 0};
        views.views.push_back(v);
    }
    views.views[0].jitter = std::array<float, 2>{0.25f, -0.125f};
    render.insert(std::move(views));
    ASSERT_TRUE(count::copy_jitter_system(render));
    const auto& drawn = render.get<engine::ExtractedViews>().views;
    EXPECT_EQ(drawn[1].jitter, (std::array<float, 2>{0.25f, -0.125f}));
    EXPECT_FALSE(drawn[2].jitter) << "a view without a jitter gets none";
}

}  // namespace
}  // namespace antialiasing_test
