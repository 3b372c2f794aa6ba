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

#include "korvel_base/json_decode.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/view.hpp"

namespace korvel_control::viewpoint {

struct Camera {
    static constexpr std::string_view type_name = "Camera";

    struct Model {
        std::array<float, 2> angles;  // yaw, pitch in radians
        std::array<float, 3> target;  // in units of the bounding radius
        float zoom;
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
        std::array<float, 2> degrees;  // azimuth, altitude in source-model degrees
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

inline constexpr std::array<std::string_view, 2> camera_kind_names = {"model", "sheet"};
inline constexpr std::array<std::string_view, 2> sun_kind_names = {"fixed", "site"};

// Reads a viewpoint in object or array form; its camera and sun are tagged by the member "kind"
// (anywhere; also the position 0 or 1). Form and types only: the revision, fingerprint, entry and
// look are checked against the open file by the viewpoint check.
korvel_base::json::JsonResult<Viewpoint> read_viewpoint(korvel_base::json::Input in);

// Writers: keys in byte order, absent optional fields left out (never null), 32-bit reals
// widened to 64 bits and non-finite ones written as null. Writing cannot fail.
korvel_base::json::Value to_json(const Camera& camera);
korvel_base::json::Value to_json(const Sun& sun);
korvel_base::json::Value to_json(const DrawingOverlay& drawing);
korvel_base::json::Value to_json(const Look& look);
korvel_base::json::Value to_json(const Viewpoint& viewpoint);

}  // namespace korvel_control::viewpoint
