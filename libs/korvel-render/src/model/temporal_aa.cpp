// When the model camera smooths edges over time, and when that history is thrown away.
#include "korvel_render/model/temporal_aa.hpp"

#include <cmath>

#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/target.hpp"

namespace korvel_render::model::temporal_aa {

namespace {
constexpr std::string_view engine_plugin = "TemporalAntiAliasPlugin";
}

// Discrete settings are compared exactly and camera values within tolerances. The tolerance tests
// are written as a negated <=, so a NaN difference fails the comparison and asks for a reset
// instead of slipping through.
bool reset_wanted(const ViewKey& o, const ViewKey& n) {
    if (o.generation != n.generation || o.size != n.size || o.lit != n.lit || o.zones != n.zones ||
        o.hidden_sources != n.hidden_sources)
        return true;
    if (o.glass_reflections != n.glass_reflections || o.environment.enhanced_shading != n.environment.enhanced_shading ||
        o.environment.background != n.environment.background)
        return true;
    if (o.camera.zoom != n.camera.zoom || o.camera.diagonal_fov != n.camera.diagonal_fov) return true;
    // Sine and cosine fold the difference into 0 to pi, so a full turn counts as no movement: yaws
    // of 0.01 and 6.273 are about 0.02 apart, not 6.263.
    const float dy = o.camera.yaw - n.camera.yaw;
    if (!(std::atan2(std::abs(std::sin(dy)), std::cos(dy)) <= constants::yaw_tolerance)) return true;
    if (!(std::abs(o.camera.pitch - n.camera.pitch) <= constants::pitch_tolerance)) return true;
    for (std::size_t i = 0; i < 3; ++i)
        if (!(std::abs(o.camera.target[i] - n.camera.target[i]) <= constants::target_tolerance)) return true;
    // The log of the ratio measures relative zoom equally in both directions: 10 to 11 and 11 to
    // 10 both give about 0.095.
    if (!(std::abs(std::log(o.camera.distance / n.camera.distance)) <= constants::distance_tolerance)) return true;
    return false;
}

void insert_settings(engine::Commands& commands, engine::Entity camera, bool reset) {
    commands.insert(camera, engine::TemporalAntiAliasing{reset});
    commands.insert(camera, engine::TemporalJitter{});
    commands.insert(camera, engine::DepthPrepass{});
    commands.insert(camera, engine::MotionVectorPrepass{});
}

// DepthPrepass is not removed here and stays on the camera.
void remove_settings(engine::Commands& commands, engine::Entity camera) {
    commands.remove<engine::TemporalAntiAliasing>(camera);
    commands.remove<engine::TemporalJitter>(camera);
    commands.remove<engine::MotionVectorPrepass>(camera);
}

void install(engine::App& app) {
    if (!app.has_plugin(engine_plugin)) app.add_plugin(std::string(engine_plugin));
}

engine::Result sync(engine::App& app) {
    auto& world = app.world();
    // 1.
    auto camera = engine::single<target::ModelCamera>(world, "model::temporal_aa::sync cameras");
    if (!camera) return std::unexpected(camera.error());
    const auto& bridge = app.get<bridge::ModelBridge>();
    auto& report = app.get<bridge::ModelReport>();
    const auto& memory = app.get<target::fixed_memory::FixedMemory>();
    const auto& target = app.get<target::ModelTarget>();
    auto& state = app.get<State>();
    auto* settings = world.get<engine::TemporalAntiAliasing>(*camera);
    // 2.
    const bool wanted = memory.target && memory.target->config.temporal_aa && bridge.scene &&
                        (bridge.view_active || bridge.transition_trace) && !report.pause;
    // 3.
    if (!wanted) {
        // The presented flag is cleared on the call that takes the settings away, not on each call
        // while smoothing is off.
        if (settings) {
            remove_settings(world.commands(), *camera);
            target.clear_presented();
        }
        // Without a key, the next wanted call counts as a first one: it resets the history and
        // starts a full settle count.
        state.key.reset();
        state.settle = 0;
        return {};
    }
    // 4.
    ViewKey key{bridge.environment,
                bridge.hidden_sources,
                bridge.camera,
                bridge.generation,
                {memory.target->config.width, memory.target->config.height},
                bridge.lighting != bridge::Lighting::Unlit,
                bridge.zone_visibility,
                bridge.glass_reflections};
    // 5.
    const bool reset = !state.key || reset_wanted(*state.key, key);
    // 6.
    if (!settings) {
        // New settings have no history to build on, so they start with the reset flag set,
        // whatever the key comparison said.
        insert_settings(world.commands(), *camera, true);
        target.clear_presented();
    } else if (reset) {
        settings->reset = true;
    }
    // 7.
    if (!state.key || !(*state.key == key)) state.settle = constants::settle_frames;
    // The key is replaced on each wanted call, so tolerances apply to the movement since the
    // previous call, not since the last reset. A camera step within tolerance keeps the history
    // but still restarts the settle count, because that test is exact.
    state.key = std::move(key);
    // 8–9.
    if (state.settle == 0) return {};
    report.redraw_after = std::chrono::nanoseconds{0};
    // The count goes down on calls that find the target presented, so time spent waiting for a
    // complete frame uses up none of it.
    if (target.is_presented()) --state.settle;
    return {};
}

}  // namespace korvel_render::model::temporal_aa
