#pragma once
// The view snapshot in numbers that "state" reports and "view_set" restores, and the exact
// publishing occurrence that "open", "activate" and a viewpoint's entry name.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "korvel_base/json_decode.hpp"
#include "korvel_base/json_value.hpp"

namespace korvel_control::view {

// An exact publishing occurrence: a kind with the zero-based publishing index of that kind.
struct Target {
    static constexpr std::string_view type_name = "Target";
    enum class Kind : std::uint8_t { Model = 0, Sheet = 1 };

    Kind kind = Kind::Model;
    std::size_t index = 0;
    bool operator==(const Target&) const = default;
};

// The sheet transform or the model camera of a view.
struct ViewValue {
    static constexpr std::string_view type_name = "ViewValue";

    // Physical pixels per source pixel and the center's displacement from the source center.
    struct Sheet {
        bool fitted;
        float zoom;
        std::array<float, 2> center;
        bool operator==(const Sheet&) const = default;
    };
    // A Y-up orbit camera in units of the model's bounding radius; the field order is the wire
    // order and differs from the viewpoint's model camera.
    struct Model {
        std::array<float, 2> angles{};
        std::optional<float> distance;
        std::optional<float> diagonal_fov;
        std::array<float, 3> target{};
        float zoom = 1;
        bool operator==(const Model&) const = default;
    };

    std::variant<Sheet, Model> value;
    bool operator==(const ViewValue&) const = default;
};

// A view, bound to one document session, source fingerprint, occurrence and physical viewport.
struct View {
    static constexpr std::string_view type_name = "View";

    std::uint32_t schema = 1;
    std::uint64_t session = 0;
    std::string fingerprint;
    std::size_t occurrence = 0;
    std::array<std::uint32_t, 2> viewport{};
    float scale = 1;
    ViewValue value;
    bool operator==(const View&) const = default;
};

inline constexpr std::array<std::string_view, 2> target_kind_names = {"model", "sheet"};
inline constexpr std::array<std::string_view, 2> view_value_kind_names = {"sheet", "model"};

// Readers: object or array form, unknown and repeated keys refused, no range checked.
// {"kind": "model"|"sheet", "index": n} with the keys in either order, or [kind, index] where the
// kind may also be its position.
korvel_base::json::JsonResult<Target> read_target(korvel_base::json::Input in);
// The sheet transform or model camera, tagged by its member "kind" (anywhere).
korvel_base::json::JsonResult<ViewValue> read_view_value(korvel_base::json::Input in);
korvel_base::json::JsonResult<View> read_view(korvel_base::json::Input in);

// Writers: objects with their keys in byte order; absent optional fields are left out; every
// 32-bit real is widened to 64 bits (non-finite ones become null). Writing cannot fail.
korvel_base::json::Value to_json(const Target& target);
korvel_base::json::Value to_json(const ViewValue& value);
korvel_base::json::Value to_json(const View& view);

}  // namespace korvel_control::view
