#pragma once
// The model's lighting as agents see it and change it: the environment record built from the
// application's effective lighting summary, with the shadow table it names qualities and sizes
// by; the `environment` arm that changes the model environment and the shadow and shading
// preferences, and the `sunlight` arm that drives the geographic sun.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_app/application/command.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/command.hpp"

namespace korvel_app::application {
class Application;
struct LightingSummary;
}

namespace ui::tk {
class Ui;
}

namespace control::environment {

// The settings footer's "Restore all defaults" button; true when it was activated in this frame (a
// click or the keyboard).
bool restore_defaults_button(::ui::tk::Ui& ui);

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

// The shadow quality index (0 low to 5 extreme) of an exact lower-case preset name, or of a
// resolution alias: a power of two whose base-2 logarithm lies in 11..14 (2048 low, 4096 high,
// 8192 ultra, 16384 extreme); none for anything else.
std::optional<std::uint8_t> quality_index(const korvel_control::shadow::ShadowQuality& quality);

// What an accepted `environment` command changes: the environment record, and the merged
// settings when the shadow or shading preferences changed.
struct Change {
    korvel_app::application::Lighting lighting;
    std::optional<korvel_app::settings::Settings> settings;
};

// Every check of the `environment` arm, changing nothing: the change it would make, or the
// refusal's text.
std::expected<Change, std::string> check(const korvel_control::Command& command,
                                         const korvel_app::application::Application& app);
// Sets the environment record and, when they changed, applies and persists the merged settings
// (which turns an automatic 3D quality manual).
void issue(Change change, korvel_app::application::Application& app);

// The `environment` arm: `check`, then `issue`.
std::expected<void, std::string> apply(const korvel_control::Command& command, korvel_app::application::Application& app);

}  // namespace control::environment

namespace control::sunlight {

// Every check of the `sunlight` arm, changing nothing: the core's sunlight action, or the
// refusal's text.
std::expected<korvel_app::application::SunlightAction, std::string> check(const korvel_control::Command& command,
                                                                          const korvel_app::application::Application& app);

// The `sunlight` arm: exactly one action, on a shown model whose publication gives a site. The
// outcome of an action the core records in its sunlight failure slot is read back afterwards,
// except after `follow` false, which leaves the slot as an earlier action filled it.
std::expected<void, std::string> apply(const korvel_control::Command& command, korvel_app::application::Application& app);

}  // namespace control::sunlight
