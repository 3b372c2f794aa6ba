#pragma once
// The model's lighting as agents see it: the environment record built from the application's
// effective lighting summary, with the shadow table it names qualities and sizes by.

#include <array>
#include <cstdint>
#include <string_view>

#include "korvel_base/json_value.hpp"

namespace korvel_app::application {
class Application;
struct LightingSummary;
}

namespace control::environment {

// The background names of the core's background values 0 to 5 (white, black, gray, sky,
// gradient, environment), lower case; "white" for a value past the table.
std::string_view background_name(std::uint8_t background);

// One shadow quality: its name, cascades and requested shadow map edge in texels.
struct ShadowQualityRow {
    std::string_view name;
    std::uint32_t cascades;
    std::uint32_t requested_size;
};
inline constexpr std::array<ShadowQualityRow, 6> shadow_qualities{{
    {"low", 2, 2048},
    {"medium", 4, 2048},
    {"high", 2, 4096},
    {"very-high", 4, 4096},
    {"ultra", 4, 8192},
    {"extreme", 4, 16384},
}};

// The unit vector towards the sun in render axes (y up) for an azimuth and altitude in degrees,
// converted in single precision: [cos h cos a, sin h, -cos h sin a].
std::array<float, 3> sun_direction_render(float azimuth_degrees, float altitude_degrees);

// The environment record of a lighting summary, with the shadow map edge for the device's limit.
korvel_base::json::Value record(const korvel_app::application::LightingSummary& summary, std::uint32_t shadow_map_limit);
// The same from the application's effective summary (`Application::model_summary`).
korvel_base::json::Value record(const korvel_app::application::Application& app, std::uint32_t shadow_map_limit);

}  // namespace control::environment
