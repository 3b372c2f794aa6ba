// Temporal anti-aliasing of the model view: which changes throw the history away, the settling
// frames, and the installed system switching it on and off on the model camera.
#include <gtest/gtest.h>

#include <numbers>

#include "installed_renderer.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/model/temporal_aa.hpp"

namespace temporal_aa_test {
namespace {

namespace engine = korvel_render::engine;
namespace model = korvel_render::model;
namespace taa = korvel_render::model::temporal_aa;

TEST(TemporalAaReset, Tolerances) {
    const taa::ViewKey base;
    struct Case {
        const char* what;
        void (*change)(taa::ViewKey&);
        bool reset;
    };
    constexpr float two_pi = 2 * std::numbers::pi_v<float>;
    const Case cases[] = {
        {"yaw 0.2", [](taa::ViewKey& k) { k.camera.yaw += 0.2f; }, false},
        {"yaw 0.3", [](taa::ViewKey& k) { k.camera.yaw += 0.3f; }, true},
        {"pitch 0.3", [](taa::ViewKey& k) { k.camera.pitch += 0.3f; }, true},
        {"target 0.04", [](taa::ViewKey& k) { k.camera.target[1] += 0.04f; }, false},
        {"target 0.06", [](taa::ViewKey& k) { k.camera.target[2] += 0.06f; }, true},
        {"distance 1.2", [](taa::ViewKey& k) { k.camera.distance *= 1.2f; }, false},
        {"distance 1.25", [](taa::ViewKey& k) { k.camera.distance *= 1.25f; }, true},
        {"sun", [](taa::ViewKey& k) { k.environment.altitude += 30; }, false},
        {"background", [](taa::ViewKey& k) { k.environment.background = 0; }, true},
        {"enhanced", [](taa::ViewKey& k) { k.environment.enhanced_shading = false; }, true},
        {"generation", [](taa::ViewKey& k) { k.generation = 2; }, true},
        {"size", [](taa::ViewKey& k) { k.size = {1, 2}; }, true},
        {"lit", [](taa::ViewKey& k) { k.lit = false; }, true},
        {"zones", [](taa::ViewKey& k) { k.zones = true; }, true},
        {"glass", [](taa::ViewKey& k) { k.glass_reflections = true; }, true},
        {"hidden", [](taa::ViewKey& k) { k.hidden_sources = {1}; }, true},
        {"zoom", [](taa::ViewKey& k) { k.camera.zoom = 1.0f; }, true},
    };
    for (const auto& c : cases) {
        taa::ViewKey changed = base;
        c.change(changed);
        EXPECT_EQ(taa::reset_wanted(base, changed), c.reset) << c.what;
    }
    // Across 2π the difference is wrapped: a small step.
    taa::ViewKey before = base, after = base;
    before.camera.yaw = two_pi - 0.05f;
    after.camera.yaw = 0.05f;
    EXPECT_FALSE(taa::reset_wanted(before, after));
}

struct Rig : korvel_render::testing::InstalledRenderer {
    Rig() {
        EXPECT_TRUE(installed);
        show(std::make_shared<model::bridge::Scene>(), 1);
        bridge().viewport = {64, 48};
        bridge().edge_smoothing = 6;
    }
    model::bridge::ModelBridge& bridge() { return app.get<model::bridge::ModelBridge>(); }
    engine::Entity camera() { return app.world().with<model::target::ModelCamera>().front(); }
    taa::State& state() { return app.get<taa::State>(); }
    // The reset flag as the last frame handed it to the device (the engine clears the camera's
    // once it has read it); none without temporal anti-aliasing on the model camera's pass.
    std::optional<bool> drawn_reset() const {
        for (const auto& pass : device->last_frame())
            if (pass.capture == 0 && pass.temporal) return pass.temporal->reset;
        return std::nullopt;
    }
};

TEST(TemporalAaInstalled, OnSettlesAndOff) {
    Rig rig;
    rig.frame();
    auto& w = rig.app.world();
    ASSERT_TRUE(w.has<engine::TemporalAntiAliasing>(rig.camera()));
    EXPECT_EQ(rig.drawn_reset(), true);
    EXPECT_FALSE(w.get<engine::TemporalAntiAliasing>(rig.camera())->reset) << "the engine clears it once read";
    EXPECT_TRUE(w.has<engine::TemporalJitter>(rig.camera()));
    EXPECT_TRUE(w.has<engine::DepthPrepass>(rig.camera()));
    EXPECT_TRUE(w.has<engine::MotionVectorPrepass>(rig.camera()));
    EXPECT_EQ(rig.state().settle, 8);
    // Settling counts presented frames only.
    auto& target = rig.app.get<model::target::ModelTarget>();
    auto& report = rig.app.get<model::bridge::ModelReport>();
    int presented = 0;
    for (int i = 0; i < 40 && rig.state().settle > 0; ++i) {
        w.get<engine::TemporalAntiAliasing>(rig.camera())->reset = false;
        target.presented->store(true);
        rig.frame();
        if (rig.state().settle > 0) EXPECT_EQ(report.redraw_after, std::chrono::nanoseconds{0});
        ++presented;
    }
    EXPECT_EQ(rig.state().settle, 0);
    EXPECT_LE(presented, 9);
    // A small orbit restarts settling and keeps the history; a large one resets it.
    rig.bridge().camera.yaw += 0.2f;
    target.presented->store(true);
    rig.frame();
    EXPECT_EQ(rig.drawn_reset(), false);
    EXPECT_GE(rig.state().settle, 7);
    rig.bridge().camera.yaw += 0.3f;
    rig.frame();
    EXPECT_EQ(rig.drawn_reset(), true);
    // Off: settings, jitter and motion vectors go; the depth prepass stays.
    rig.bridge().edge_smoothing = 0;
    rig.frame();
    EXPECT_FALSE(w.has<engine::TemporalAntiAliasing>(rig.camera()));
    EXPECT_FALSE(w.has<engine::TemporalJitter>(rig.camera()));
    EXPECT_FALSE(w.has<engine::MotionVectorPrepass>(rig.camera()));
    EXPECT_TRUE(w.has<engine::DepthPrepass>(rig.camera()));
    EXPECT_FALSE(rig.state().key);
    EXPECT_EQ(rig.state().settle, 0);
    EXPECT_TRUE(rig.app.has_plugin("TemporalAntiAliasPlugin"));
}

}  // namespace
}  // namespace temporal_aa_test
