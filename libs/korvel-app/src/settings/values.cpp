/*
 * Turns stored view settings into values ready for use: sun data becomes a checked state with a
 * failure attached when incomplete, and a walking extent becomes one signed float. Both functions
 * depend only on their argument.
 */
#include "korvel_app/settings/values.hpp"

#include <cmath>

namespace korvel_app::settings {

namespace {
namespace bounds {
inline constexpr double latitude_degrees = 90;
inline constexpr double longitude_degrees = 180;
inline constexpr std::int32_t utc_offset_minutes = 1439;  // one day less one minute
inline constexpr double renderer_range = 1e12;
}  // namespace bounds
}  // namespace

SunState sunlight_value(const SunData& data) {
    SunState state;
    const bool angle_valid = std::isfinite(data.north_angle) && data.north_angle >= 0 && data.north_angle <= 360;
    state.active = data.enabled && angle_valid;
    // Wraps a full turn to zero, so 360 becomes 0 while 359.5 stays. This also runs for angles
    // that failed the check: -90 stays -90, so read it together with `active`.
    state.north_angle = std::fmod(data.north_angle, 360.0);
    state.source_north_angle = state.north_angle;
    const bool located = data.location && std::isfinite(data.location->latitude) &&
                         std::isfinite(data.location->longitude) &&
                         std::fabs(data.location->latitude) <= bounds::latitude_degrees &&
                         std::fabs(data.location->longitude) <= bounds::longitude_degrees;
    const bool offset_known = data.utc_offset_minutes && *data.utc_offset_minutes >= -bounds::utc_offset_minutes &&
                              *data.utc_offset_minutes <= bounds::utc_offset_minutes;
    // A disabled sun is never complete, so it also takes the failure branch below.
    state.complete = state.active && located && offset_known;
    if (state.complete) {
        state.location = data.location;
        state.utc_offset_minutes = data.utc_offset_minutes;
    } else {
        state.failure = failure::Failure(failure::UserFailure::SunDataMissing);
    }
    state.time_zone = data.time_zone;
    return state;
}

float walking_value(const WalkingExtent& extent) {
    // Negative when `lower` is below `upper`, matching the fallback's sign: -2 and 4 give -3.
    const double half = (extent.lower - extent.upper) / 2;
    // Checked before narrowing, so the cast stays within float's range.
    if (std::isfinite(half) && std::fabs(half) <= bounds::renderer_range) return static_cast<float>(half);
    return -extent.half_height;
}

}  // namespace korvel_app::settings
