// The planet under the model and the engine's atmosphere while physical daylight is in effect.
#include "korvel_render/model/atmosphere.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"

namespace korvel_render::model::atmosphere {

// Limits the half height to the range from 0 to the radius: with a radius of 5, a half height of 3
// stays 3 and one of 8 becomes 5. NaN counts as the full radius and a negative value as 0.
double surface_depth(double half_height, double radius) {
    const double first = std::isnan(half_height) ? radius : std::min(half_height, radius);
    return std::max(0.0, first);
}

// Gives the height of the planet's centre, so the planet's own radius is subtracted along with the
// depth of its surface. The sum is formed in double and narrowed to float only when sync stores
// it.
double planet_y(double half_height, double radius) { return -constants::bottom_radius - surface_depth(half_height, radius); }

engine::ScatteringMedium medium() {
    return {true, constants::medium_falloff_resolution, constants::medium_phase_resolution};
}

engine::Atmosphere planet(engine::Handle<engine::ScatteringMedium> medium) {
    return {constants::bottom_radius, constants::top_radius, constants::ground_albedo, std::move(medium)};
}

engine::AtmosphereEnvironmentMapLight probe() {
    return {constants::probe_intensity, {constants::probe_cube, constants::probe_cube}, true};
}

engine::AtmosphereSettings camera_settings() {
    engine::AtmosphereSettings s;
    s.transmittance_size = {128, 64};
    s.transmittance_samples = 40;
    s.multiscattering_size = {32, 32};
    s.multiscattering_directions = 64;
    s.multiscattering_samples = 20;
    s.sky_view_size = {200, 100};
    s.sky_view_samples = 16;
    s.aerial_view_size = {16, 16, 16};
    s.aerial_view_samples = 10;
    s.aerial_view_max_distance = 10'000.0f;
    s.sky_max_samples = 16;
    s.method = engine::AtmosphereMethod::LookupTables;
    return s;
}

namespace {

// The probe's generated diffuse map, specular map and environment cube, in that order, once the
// engine has made all three.
std::optional<std::vector<engine::Handle<engine::Image>>> generated(const engine::World& world, const State& state) {
    // An empty result means the probe is missing or only part of its output exists, so sync never
    // sees an incomplete set. The fixed order matters too, since sync compares the whole list with
    // the one the target holds.
    if (!state.probe) return std::nullopt;
    const auto* maps = world.get<engine::GeneratedEnvironmentMaps>(*state.probe);
    const auto* cube = world.get<engine::GeneratedEnvironmentCube>(*state.probe);
    if (!maps || !cube) return std::nullopt;
    return std::vector{maps->diffuse, maps->specular, cube->image};
}

}  // namespace

// Compares what is wanted with what state holds, then starts, updates or removes the atmosphere,
// or does nothing. state.atmosphere alone tells whether one exists.
engine::Result sync(engine::App& app) {
    auto& world = app.world();
    // 1.
    auto camera = engine::single<target::ModelCamera>(world, "model::atmosphere::sync cameras");
    // Leaves before anything is touched, so a failed camera lookup changes neither the state nor
    // the target.
    if (!camera) return std::unexpected(camera.error());
    const auto& bridge = app.get<bridge::ModelBridge>();
    const auto& report = app.get<bridge::ModelReport>();
    const auto& memory = app.get<target::fixed_memory::FixedMemory>();
    auto& target = app.get<target::ModelTarget>();
    auto& images = app.get<engine::Assets<engine::Image>>();
    auto& media = app.get<engine::Assets<engine::ScatteringMedium>>();
    auto& state = app.get<State>();
    auto& commands = world.commands();
    const bool active = bridge.scene && (bridge.view_active || bridge.transition_trace) && !report.pause && memory.target &&
                        memory.target->config.physical_daylight;
    const bool exists = state.atmosphere.has_value();
    if (active && !exists) {
        // 2.
        for (const auto& image : target.atmosphere_images) images.remove(image);
        // These are maps the target kept when an earlier atmosphere was switched off. Their images
        // have just been removed, so the handles must go as well, and what was presented with them
        // is cleared.
        if (!target.atmosphere_images.empty()) {
            target.atmosphere_images.clear();
            target.clear_presented();
        }
        auto handle = media.add(medium());
        const engine::Entity planet_entity = commands.spawn();
        commands.insert(planet_entity, planet(handle));
        const engine::Entity probe_entity = commands.spawn();
        commands.insert(probe_entity, probe());
        commands.insert(*camera, camera_settings());
        commands.insert(*camera, engine::Exposure{constants::exposure_on});
        // From the next call on, the atmosphere counts as existing and the update branch runs.
        // That branch also places the planet, which this one leaves without a transform.
        state = {handle, planet_entity, probe_entity};
        target.atmosphere_pending = true;
        app.mark_changed<target::ModelTarget>();
        return {};
    }
    if (active) {
        // 3.1. The planet's surface lies the model's half height (at most its radius) below
        // the world origin; the scene's bounds have z up.
        const auto& scene = *bridge.scene;
        // With z running from -2 to 4 the half height is 3; if the scene's scale is at least 3,
        // the planet's centre lands at -(bottom_radius + 3).
        const double half_height = (scene.bounds.max[2] - scene.bounds.min[2]) / 2.0;
        engine::Transform placed;
        // Element 13 is the y translation of a column-major matrix: the height is measured along
        // the scene's z but applied along the world's y.
        placed.matrix[13] = static_cast<float>(planet_y(half_height, scene.scale));
        commands.insert(*state.atmosphere, placed);
        // The camera keeps the raised exposure whatever else wrote it this frame.
        commands.insert(*camera, engine::Exposure{constants::exposure_on});
        // 3.2.
        if (auto maps = generated(world, state)) {
            target.atmosphere_pending = false;
            // This runs on each update, so the comparison keeps clear_presented for the frames in
            // which the maps really changed.
            if (target.atmosphere_images != *maps) {
                target.atmosphere_images = std::move(*maps);
                target.clear_presented();
            }
        } else {
            target.atmosphere_pending = true;
        }
        app.mark_changed<target::ModelTarget>();
        return {};
    }
    if (exists) {
        // 4. Switching off: the probe's last images stay with the target, which accounts them.
        if (auto maps = generated(world, state); maps && target.atmosphere_images != *maps) {
            // Takes the handles over while the probe can still be queried; it is despawned below.
            // The images stay until the next start removes them.
            target.atmosphere_images = std::move(*maps);
            target.clear_presented();
        }
        // Nothing is pending once the atmosphere is gone: its light no longer holds the target.
        target.atmosphere_pending = false;
        commands.remove<engine::AtmosphereSettings>(*camera);
        // The camera outlives the atmosphere, so the exposure raised for it has to be put back
        // explicitly.
        commands.insert(*camera, engine::Exposure{constants::exposure_off});
        commands.despawn(*state.atmosphere);
        if (state.probe) commands.despawn(*state.probe);
        if (state.medium) media.remove(*state.medium);
        // Clears state.atmosphere, so later calls do not repeat the removal and a renewed request
        // starts from the beginning.
        state = {};
        app.mark_changed<target::ModelTarget>();
    }
    // 5.
    return {};
}

}  // namespace korvel_render::model::atmosphere
