#pragma once
// The values the physical-daylight presentation gives the engine's atmosphere: the planet under
// the model, the probe and the camera's exposure while it is on and after; and the system that
// switches it on and off every frame.
#include <array>
#include <cstdint>
#include <optional>

#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/world.hpp"

namespace korvel_render::model::atmosphere {

namespace constants {
inline constexpr double bottom_radius = 6'360'000.0;
inline constexpr double top_radius = 6'460'000.0;
inline constexpr std::array<float, 3> ground_albedo{0.3f, 0.3f, 0.3f};
inline constexpr std::uint32_t medium_falloff_resolution = 64, medium_phase_resolution = 64;
inline constexpr float probe_intensity = 1.0f;
inline constexpr std::uint32_t probe_cube = 64;
inline constexpr float exposure_on = 13.400439f;   // EV100
inline constexpr float exposure_off = 9.7f;        // EV100
}  // namespace constants

// How far below the world origin the planet's surface lies: max(0, min(half the model's height,
// its bounding radius)), the radius alone when the half height is not a number.
double surface_depth(double half_height, double radius);
// The atmosphere entity's translation along y: −6,360,000 − that depth.
double planet_y(double half_height, double radius);

// What the engine is given: the medium, the planet, the probe and the camera's tables.
engine::ScatteringMedium medium();
engine::Atmosphere planet(engine::Handle<engine::ScatteringMedium> medium);
engine::AtmosphereEnvironmentMapLight probe();
engine::AtmosphereSettings camera_settings();

// What the system made while the atmosphere is on.
struct State {
    std::optional<engine::Handle<engine::ScatteringMedium>> medium;
    std::optional<engine::Entity> atmosphere;
    std::optional<engine::Entity> probe;
};

// `model::atmosphere::sync`: on while the view is live, unpaused and granted physical daylight;
// fails naming the query, changing nothing, without exactly one model camera.
engine::Result sync(engine::App& app);

}  // namespace korvel_render::model::atmosphere
