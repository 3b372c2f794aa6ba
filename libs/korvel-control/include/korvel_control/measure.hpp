#pragma once
// Measurement edits on the active drawing, the `action` of "measure". Points are finest-raster
// pixel indices [column, row] with the origin at the top-left pixel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_base/json_decode.hpp"
#include "korvel_base/json_value.hpp"

namespace korvel_control::measure {

using Pixel = std::array<std::uint32_t, 2>;  // column, row

enum class MagnifierMode : std::uint8_t {
    BesidePointer = 0,  // the preference's default
    AtPointer = 1,
    Off = 2,
};
inline constexpr std::string_view magnifier_mode_type_name = "MagnifierMode";
inline constexpr std::array<std::string_view, 3> magnifier_mode_names = {"beside_pointer",
                                                                         "at_pointer", "off"};

struct MeasureAction {
    static constexpr std::string_view type_name = "MeasureAction";

    // `finish` and `close` default to false.
    struct Add {
        std::vector<Pixel> points;
        bool finish;
        bool close;
        bool operator==(const Add&) const = default;
    };
    struct Mode {
        bool active = false;
        bool operator==(const Mode&) const = default;
    };
    struct Select {
        std::optional<std::size_t> index;  // none clears the selection
        bool operator==(const Select&) const = default;
    };
    struct SelectPoint {
        std::size_t index = 0;
        std::size_t point = 0;
        bool operator==(const SelectPoint&) const = default;
    };
    struct MovePoint {
        std::size_t index = 0;
        std::size_t point = 0;
        Pixel to{};
        bool operator==(const MovePoint&) const = default;
    };
    struct InsertPoint {
        std::size_t index = 0;
        std::size_t side = 0;
        Pixel at{};
        bool operator==(const InsertPoint&) const = default;
    };
    struct RemovePoint {
        std::size_t index = 0;
        std::size_t point = 0;
        bool operator==(const RemovePoint&) const = default;
    };
    struct Delete {
        std::size_t index = 0;
        bool operator==(const Delete&) const = default;
    };
    struct Clear {
        bool operator==(const Clear&) const = default;
    };
    struct CustomScale {
        double denominator = 0;
        bool operator==(const CustomScale&) const = default;
    };
    struct StartCalibration {
        std::vector<Pixel> points;
        bool operator==(const StartCalibration&) const = default;
    };
    struct CancelCalibration {
        bool operator==(const CancelCalibration&) const = default;
    };
    struct Calibrate {
        Pixel from{};
        Pixel to{};
        double metres = 0;
        bool operator==(const Calibrate&) const = default;
    };
    struct Magnifier {
        MagnifierMode mode = MagnifierMode::BesidePointer;
        bool operator==(const Magnifier&) const = default;
    };

    using Value = std::variant<Add, Mode, Select, SelectPoint, MovePoint, InsertPoint, RemovePoint,
                               Delete, Clear, CustomScale, StartCalibration, CancelCalibration,
                               Calibrate, Magnifier>;
    Value value;
    bool operator==(const MeasureAction&) const = default;
};

// The kind names in declaration order; the position is the variant index.
inline constexpr std::array<std::string_view, 14> kind_names = {
    "add",    "mode",  "select",       "select_point",      "move_point",         "insert_point",
    "remove_point", "delete", "clear", "custom_scale", "start_calibration", "cancel_calibration",
    "calibrate", "magnifier"};

// Reads a measure action: an object whose member "kind" (anywhere) names the kind, or an array
// whose first element does; the kind may also be given by its position 0 to 13. The kind is read
// before any field is judged.
korvel_base::json::JsonResult<MeasureAction> read_measure_action(korvel_base::json::Input in);

// Matches a magnifier mode name whole and case-sensitively.
korvel_base::json::JsonResult<MagnifierMode> match_magnifier_mode(std::string_view name);
// Reads a magnifier mode choice value: a name, or a one-member object naming it.
korvel_base::json::JsonResult<MagnifierMode> read_magnifier_mode(korvel_base::json::Input in);

// The object form as agents write it, for diagnostics and tools.
korvel_base::json::Value to_json(const MeasureAction& action);

}  // namespace korvel_control::measure
