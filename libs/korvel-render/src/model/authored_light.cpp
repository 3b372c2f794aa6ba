// The authored environment light's probe and the map pair it hands to the model target.
#include "korvel_render/model/authored_light.hpp"

#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/effects.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace korvel_render::model::authored_light {

// Keeps at most one light, tied to the identity of the environment record. A new identity, or a
// light no longer wanted, tears the old one down before another is made; the maps are then looked
// up on each call, because they may arrive in a later frame.
engine::Result sync(engine::App& app) {
    auto& world = app.world();
    const auto& bridge = app.get<bridge::ModelBridge>();
    const auto& report = app.get<bridge::ModelReport>();
    const auto& memory = app.get<target::fixed_memory::FixedMemory>();
    const auto& caps = app.get<target::fixed_memory::Capabilities>();
    auto& target = app.get<target::ModelTarget>();
    auto& images = app.get<engine::Assets<engine::Image>>();
    auto& state = app.get<State>();
    auto& commands = world.commands();
    const auto& record = target.environment_record;
    // The record and its cube are tested here, and the code below dereferences both only when
    // wanted is true.
    const bool wanted = record && record->light_intensity && record->cube && bridge.scene &&
                        (bridge.view_active || bridge.transition_trace) && !report.pause && caps.atmosphere &&
                        memory.target && memory.target->config.enhanced_shading;
    // 1. The light made last frame still stands.
    if (!(wanted && state.made && state.identity == record->identity)) {
        // 2. Tear down what was made.
        if (state.light) {
            // The map handles are read from the light's entity, so this has to come before the
            // despawn.
            if (const auto* maps = world.get<engine::GeneratedEnvironmentMaps>(*state.light)) {
                images.remove(maps->diffuse);
                images.remove(maps->specular);
            }
            commands.despawn(*state.light);
            state.light.reset();
        }
        if (target.authored_maps) {
            // The target must not go on holding handles to the images removed above.
            target.authored_maps.reset();
            target.clear_presented();
        }
        // 3. Build the wanted one.
        state.made = wanted;
        state.identity = wanted ? record->identity : 0;
        if (wanted) {
            const engine::Entity probe = commands.spawn();
            commands.insert(probe, engine::GeneratedEnvironmentMapLight{*record->cube, 1.0f, {0, 0, 0, 1}, true});
            state.light = probe;
        }
    }
    // 4. Collect the maps once the engine has filtered them.
    std::optional<target::ImagePair> pair;
    if (state.light)
        if (const auto* maps = world.get<engine::GeneratedEnvironmentMaps>(*state.light)) pair = target::ImagePair{maps->diffuse, maps->specular};
    // Stays true from the making of the light until both maps can be read, and is false when there
    // is no light.
    target.maps_missing = state.light && !pair;
    // Also covers the change from no maps to a pair, so the presented state is cleared once when
    // the maps arrive and not on each frame.
    if (target.authored_maps != pair) {
        target.authored_maps = pair;
        target.clear_presented();
    }
    app.mark_changed<target::ModelTarget>();
    return {};
}

}  // namespace korvel_render::model::authored_light
