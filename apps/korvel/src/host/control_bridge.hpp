#pragma once
// What agent control asks of the window: resizing it so that the content's view area gets the
// physical size an agent asked for.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "korvel_ui/tk.hpp"

namespace host {
class WindowStateTracker;
}

namespace host::control_bridge {

namespace texts {
inline constexpr std::string_view viewport_range = "Viewport dimensions must be 64..2048 physical pixels";
}

inline constexpr std::uint32_t viewport_min = 64;
inline constexpr std::uint32_t viewport_max = 2048;
inline constexpr std::uint32_t view_area_max = 16384;

// The window as the viewport request changes it, in physical pixels.
class ViewportWindow {
public:
    virtual ~ViewportWindow() = default;
    virtual std::pair<std::uint32_t, std::uint32_t> physical_size() const = 0;
    virtual void set_physical_size(std::uint32_t width, std::uint32_t height) = 0;
    virtual void set_windowed() = 0;
};

// One side of the view area in physical pixels: rounded, negative as 0, above 16384 as 16384.
std::uint32_t view_side(float min, float max, float pixels_per_point);

// The window's new physical side: the requested side plus what the window has beyond the view
// area (nothing when the window is narrower than the view), the largest 32-bit value at most.
std::uint32_t window_side(std::uint32_t requested, std::uint32_t window, std::uint32_t view);

// Sizes and makes windowed the window so that the view area gets `width` × `height` physical
// pixels, and clears the tracker's fullscreen flag; a side outside 64..2048 fails and changes
// nothing. Whether the window manager honours the size is seen on a later frame.
std::expected<void, std::string> set_viewport(const ::ui::tk::Rect& view_area, float pixels_per_point, ViewportWindow& window,
                                              std::uint32_t width, std::uint32_t height, WindowStateTracker* tracker);

}  // namespace host::control_bridge
