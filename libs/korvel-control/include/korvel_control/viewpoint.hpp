#pragma once
// The portable viewpoint: a position an agent can keep and restore in a later session of the
// same file. It does not depend on the window's size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvel_control/view.hpp"

namespace korvel_control::viewpoint {

struct Camera {
    static constexpr std::string_view type_name = "Camera";

    struct Model {
        std::array<float, 2> angles{};   // yaw, pitch in radians
        std::array<float, 3> target{};   // in units of the bounding radius
        float zoom = 1;
        std::optional<float> distance;
        std::optional<float> diagonal_fov;
        bool operator==(const Model&) const = default;
    };
    struct Sheet {
        bool fitted = false;
        std::array<float, 2> center{};   // source pixels from the source center
        float width = 0;                 // source pixels across the view
        bool operator==(const Sheet&) const = default;
    };

    std::variant<Model, Sheet> value;
    bool operator==(const Camera&) const = default;
};

struct Sun {
    static constexpr std::string_view type_name = "Sun";

    struct Fixed {
        std::array<float, 2> degrees{};  // azimuth, altitude in source-model degrees
        bool operator==(const Fixed&) const = default;
    };
    struct Site {
        std::int64_t instant = 0;        // UTC Unix seconds
        std::optional<bool> summer_time;
        bool operator==(const Site&) const = default;
    };

    std::variant<Fixed, Site> value;
    bool operator==(const Sun&) const = default;
};

struct DrawingOverlay {
    static constexpr std::string_view type_name = "DrawingOverlay";

    std::size_t choice = 0;
    bool cut = false;
    bool operator==(const DrawingOverlay&) const = default;
};

struct Look {
    static constexpr std::string_view type_name = "Look";

    // Any text; the viewpoint check turns it into a background choice.
    std::string background;
    Sun sun;
    std::optional<DrawingOverlay> drawing;
    bool operator==(const Look&) const = default;
};

struct Viewpoint {
    static constexpr std::string_view type_name = "Viewpoint";

    std::uint32_t schema = 1;
    std::string fingerprint;
    view::Target entry;
    Camera camera;
    std::optional<Look> look;
    bool operator==(const Viewpoint&) const = default;
};

}  // namespace korvel_control::viewpoint
