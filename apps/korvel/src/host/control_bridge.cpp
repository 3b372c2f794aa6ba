/*
 * Turns a wanted view-area size into a window size by adding what the window has around the view
 * area, then resizes the window and takes it out of fullscreen.
 */
#include "host/control_bridge.hpp"

#include <cmath>
#include <limits>

#include "host/window_state.hpp"

namespace host::control_bridge {

std::uint32_t view_side(float min, float max, float pixels_per_point) {
    const double side = std::round(static_cast<double>(max - min) * static_cast<double>(pixels_per_point));
    if (!(side > 0)) return 0;  // negative, or not a number
    // Capped before the cast, because converting a double beyond the 32-bit range is undefined;
    // infinity ends here too.
    if (side > view_area_max) return view_area_max;
    return static_cast<std::uint32_t>(side);
}

std::uint32_t window_side(std::uint32_t requested, std::uint32_t window, std::uint32_t view) {
    // A request of 800 with a 1300 window around a 1000 view gives 1100. The comparison keeps the
    // unsigned difference from wrapping, and the 64-bit sum cannot overflow before the cap.
    const std::uint64_t side = static_cast<std::uint64_t>(requested) + (window > view ? window - view : 0);
    return side > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                            : static_cast<std::uint32_t>(side);
}

std::expected<void, std::string> set_viewport(const ::ui::tk::Rect& view_area, float pixels_per_point, ViewportWindow& window,
                                              std::uint32_t width, std::uint32_t height, WindowStateTracker* tracker) {
    auto in_range = [](std::uint32_t side) { return side >= viewport_min && side <= viewport_max; };
    // Both sides are checked before the window is touched, so a bad height cannot leave a new
    // width behind.
    if (!in_range(width) || !in_range(height)) return std::unexpected(std::string(texts::viewport_range));
    const std::uint32_t view_w = view_side(view_area.min.x, view_area.max.x, pixels_per_point);
    const std::uint32_t view_h = view_side(view_area.min.y, view_area.max.y, pixels_per_point);
    const auto [window_w, window_h] = window.physical_size();
    window.set_physical_size(window_side(width, window_w, view_w), window_side(height, window_h, view_h));
    window.set_windowed();
    // The host services would otherwise switch the window back to fullscreen.
    if (tracker) tracker->set_fullscreen(false);
    return {};
}

}  // namespace host::control_bridge
