#include "control/environment.hpp"

#include <cmath>

#include "control/json.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/sunlight.hpp"

namespace control::environment {

namespace {
constexpr std::array<std::string_view, 6> background_names{"white", "black", "gray", "sky", "gradient", "environment"};
constexpr float degrees_to_radians = 0.017453292f;
}  // namespace

std::string_view background_name(std::uint8_t background) {
    return background < background_names.size() ? background_names[background] : background_names[0];
}

std::array<float, 3> sun_direction_render(float azimuth_degrees, float altitude_degrees) {
    const float a = azimuth_degrees * degrees_to_radians;
    const float h = altitude_degrees * degrees_to_radians;
    return {std::cos(h) * std::cos(a), std::sin(h), -std::cos(h) * std::sin(a)};
}

korvel_base::json::Value record(const korvel_app::application::LightingSummary& summary, std::uint32_t shadow_map_limit) {
    namespace enc = control::json::record_serializers;
    const std::uint8_t quality = summary.shadow_quality < shadow_qualities.size() ? summary.shadow_quality : 2;
    const ShadowQualityRow& row = shadow_qualities[quality];
    const std::uint32_t size = korvel_app::application::sunlight::shadow_map_size(
        static_cast<korvel_app::settings::ShadowQuality>(quality), shadow_map_limit);
    korvel_base::json::Object out;
    out.reserve(13);
    out.insert_or_assign("ambient", enc::encode(summary.ambient));
    out.insert_or_assign("background", background_name(summary.background));
    out.insert_or_assign("enhanced_shading", summary.enhanced_shading);
    out.insert_or_assign("illuminance_lux", enc::encode(summary.illuminance));
    out.insert_or_assign("shadow_cascades", row.cascades);
    out.insert_or_assign("shadow_map_limit", shadow_map_limit);
    out.insert_or_assign("shadow_map_limited", size < row.requested_size);
    out.insert_or_assign("shadow_map_requested_size", row.requested_size);
    out.insert_or_assign("shadow_map_size", size);
    out.insert_or_assign("shadow_quality", row.name);
    // Shadows are on while the settings name a quality.
    out.insert_or_assign("shadows", summary.quality_from_settings);
    out.insert_or_assign("sun_degrees", enc::encode(std::array<float, 2>{summary.sun_azimuth, summary.sun_altitude}));
    out.insert_or_assign("sun_direction_render", enc::encode(sun_direction_render(summary.sun_azimuth, summary.sun_altitude)));
    return out;
}

korvel_base::json::Value record(const korvel_app::application::Application& app, std::uint32_t shadow_map_limit) {
    return record(app.model_summary(), shadow_map_limit);
}

}  // namespace control::environment
