#pragma once
// The number rules of measured values, without any localisation: the user's unit system, the
// display unit each value takes, and the plain decimal text rounded for that unit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "korvel_app/settings.hpp"

namespace ui::measure {

namespace limits {
// The most fraction digits a plain decimal text is written with.
inline constexpr std::uint32_t decimals = 20;
}  // namespace limits

// The unit system the user chose for lengths. Regional is replaced by the region's choice
// (`unit_for_region`) before anything is formatted.
enum class UnitChoice : std::uint8_t { Auto = 0, Millimetres = 1, Metres = 2, FeetInches = 3, Inches = 4, Regional = 255 };

// The unit of one formatted number, in the order of its value messages.
enum class ValueUnit : std::uint8_t {
    Millimetre = 0,
    Centimetre = 1,
    Metre = 2,
    Foot = 3,
    Inch = 4,
    SquareCentimetre = 5,
    SquareMetre = 6,
    SquareFoot = 7,
    Degree = 8,
};

// A plain decimal (ASCII digits, an optional leading minus, at most one full stop) and its unit.
struct MeasureValue {
    std::string text;
    ValueUnit unit = ValueUnit::Metre;
    bool operator==(const MeasureValue&) const = default;
};

// One value, or feet and inches.
using LengthValue = std::variant<MeasureValue, std::pair<MeasureValue, MeasureValue>>;

// x rounded to `decimals` fraction digits (halves away from zero), without trailing zeros or a
// trailing point; never "-0".
std::string decimal_text(double x, std::uint32_t decimals);

// A length in metres, or an area in square metres, in the unit the choice shows it in; negative
// and non-finite values count as 0. Regional counts as Auto here.
LengthValue length_value(double metres, UnitChoice choice);
MeasureValue area_value(double square_metres, UnitChoice choice);
// Degrees with one decimal; the angle is not clamped.
MeasureValue angle_value(double degrees);

// FeetInches for the regions "US", "LR" and "MM" (any letter case), Auto for any other region
// and for none.
UnitChoice unit_for_region(std::optional<std::string_view> region);

// The setting `measurement_unit` as a choice (none is Regional).
UnitChoice unit_choice(const std::optional<korvel_app::settings::MeasurementUnit>& setting);

}  // namespace ui::measure
