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
        bool fitted = false;
        float zoom = 1;
        std::array<float, 2> center{};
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

}  // namespace korvel_control::view
