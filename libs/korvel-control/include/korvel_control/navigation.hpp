#pragma once
// Navigation actions that move the active view one step: the value of the "navigate" operation's
// `action`, with the limits that the executor checks before it acts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "korvel_base/json_decode.hpp"
#include "korvel_base/json_value.hpp"

namespace korvel_control::navigation {

// A region of a sheet to frame: a source-pixel rectangle, or a zone or label by its index.
//
// The first alternative of each variant here and in the other value types carries no default
// member initialisers: a variant declared inside the type checks it before the type is complete.
// Value-initialise it (`Rect{}`) for zeros.
struct FrameRegion {
    static constexpr std::string_view type_name = "FrameRegion";

    // Left, top, right, bottom in source pixels; right and bottom are exclusive.
    struct Rect {
        std::array<std::uint32_t, 4> bounds;
        bool operator==(const Rect&) const = default;
    };
    struct Zone {
        std::size_t index = 0;
        bool operator==(const Zone&) const = default;
    };
    struct Label {
        std::size_t index = 0;
        bool operator==(const Label&) const = default;
    };

    std::variant<Rect, Zone, Label> value;
    bool operator==(const FrameRegion&) const = default;
};

// One navigation action. Every number other than the indices and rectangle corners is held as a
// 32-bit float exactly as decoded; nothing is clamped.
struct Navigation {
    static constexpr std::string_view type_name = "Navigation";

    struct Fit {
        bool operator==(const Fit&) const = default;
    };
    struct Pixel {
        bool operator==(const Pixel&) const = default;
    };
    struct Reset {
        bool operator==(const Reset&) const = default;
    };
    // Screen displacement in viewport-height fractions.
    struct Pan {
        float x = 0, y = 0;
        bool operator==(const Pan&) const = default;
    };
    // Yaw and pitch deltas in radians.
    struct Orbit {
        float yaw = 0, pitch = 0;
        bool operator==(const Orbit&) const = default;
    };
    // Travel right, building-up, forward in metres; look yaw, pitch in radians.
    struct Fly {
        std::array<float, 3> travel{};
        std::array<float, 2> look{};
        bool operator==(const Fly&) const = default;
    };
    struct Zoom {
        float factor = 1;
        bool operator==(const Zoom&) const = default;
    };
    // An absent margin stays absent here; the executor uses 0.1 in its place.
    struct Frame {
        FrameRegion region;
        std::optional<std::size_t> sheet;
        std::optional<float> margin;
        bool operator==(const Frame&) const = default;
    };
    // Anchor x, y in normalized viewport units, top-left origin.
    struct ZoomAt {
        float factor = 1;
        std::array<float, 2> anchor{};
        bool operator==(const ZoomAt&) const = default;
    };

    using Value = std::variant<Fit, Pixel, Reset, Pan, Orbit, Fly, Zoom, Frame, ZoomAt>;
    Value value;

    // True when every number of the action lies within its limits (inclusive; NaN and the
    // infinities never do). Reads nothing else and changes nothing.
    bool validate() const;

    bool operator==(const Navigation&) const = default;
};

// The action names in declaration order; the position is the variant index.
inline constexpr std::array<std::string_view, 9> action_names = {
    "fit", "pixel", "reset", "pan", "orbit", "fly", "zoom", "frame", "zoom_at"};

namespace limits {
// 2π rounded to the nearest 32-bit float.
inline constexpr float orbit_radians = 6.2831855f;
inline constexpr float pan_fraction = 2.0f;
inline constexpr float fly_metres = 80.0f;
inline constexpr float zoom_min = 0.01f;
inline constexpr float zoom_max = 100.0f;
}  // namespace limits

// Reads a navigation action: {"action": name, "value": content} with the keys in either order,
// or [action, content] where the action may also be its position 0 to 8. Checks no limit;
// callers that act on it call `Navigation::validate`.
korvel_base::json::JsonResult<Navigation> read_navigation(korvel_base::json::Input in);

// The object form as agents write it, for diagnostics and tools.
korvel_base::json::Value to_json(const Navigation& navigation);
korvel_base::json::Value to_json(const FrameRegion& region);

}  // namespace korvel_control::navigation
