#pragma once
// The values the physical-daylight presentation gives the engine's atmosphere: the planet under
// the model, the probe and the camera's exposure while it is on and after.
#include <array>
#include <cstdint>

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

}  // namespace korvel_render::model::atmosphere
