#include "korvel_control/navigation.hpp"

#include <cmath>
#include <type_traits>

namespace korvel_control::navigation {
namespace {

// Inclusive bounds; NaN and the infinities fail. -0 compares equal to 0 and so passes a lower
// bound of 0.
bool within(float value, float low, float high) {
    return std::isfinite(value) && value >= low && value <= high;
}

bool magnitude_at_most(float value, float limit) { return within(value, -limit, limit); }

bool zoom_factor(float factor) { return within(factor, limits::zoom_min, limits::zoom_max); }

bool valid(const Navigation::Fit&) { return true; }
bool valid(const Navigation::Pixel&) { return true; }
bool valid(const Navigation::Reset&) { return true; }

bool valid(const Navigation::Pan& pan) {
    return magnitude_at_most(pan.x, limits::pan_fraction) &&
           magnitude_at_most(pan.y, limits::pan_fraction);
}

bool valid(const Navigation::Orbit& orbit) {
    return magnitude_at_most(orbit.yaw, limits::orbit_radians) &&
           magnitude_at_most(orbit.pitch, limits::orbit_radians);
}

bool valid(const Navigation::Fly& fly) {
    const auto [right, up, forward] = fly.travel;
    if (!std::isfinite(right) || !std::isfinite(up) || !std::isfinite(forward)) return false;
    // The length is taken in single precision, as the flight itself computes it.
    const float length = std::hypot(std::hypot(right, up), forward);
    static_assert(std::is_same_v<decltype(length), const float>);
    if (!(length <= limits::fly_metres)) return false;
    return magnitude_at_most(fly.look[0], limits::orbit_radians) &&
           magnitude_at_most(fly.look[1], limits::orbit_radians);
}

bool valid(const Navigation::Zoom& zoom) { return zoom_factor(zoom.factor); }

bool valid(const Navigation::Frame& frame) {
    if (const auto* rect = std::get_if<FrameRegion::Rect>(&frame.region.value)) {
        const auto [left, top, right, bottom] = rect->bounds;
        if (!(left < right) || !(top < bottom)) return false;
    }
    return !frame.margin || within(*frame.margin, 0.0f, 1.0f);
}

bool valid(const Navigation::ZoomAt& zoom_at) {
    return zoom_factor(zoom_at.factor) && within(zoom_at.anchor[0], 0.0f, 1.0f) &&
           within(zoom_at.anchor[1], 0.0f, 1.0f);
}

}  // namespace

bool Navigation::validate() const {
    return std::visit([](const auto& action) { return valid(action); }, value);
}

}  // namespace korvel_control::navigation
