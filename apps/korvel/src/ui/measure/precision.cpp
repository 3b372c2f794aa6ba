/*
 * Decides in which unit a measured number appears and how far it is rounded, and writes it as
 * plain decimal text. Lengths and areas arrive in metres and square metres, are reduced to a
 * finite value of at least 0, converted to the chosen unit and passed through `decimal_text`,
 * which rounds and trims them. Angles go there directly. The last two functions supply the unit
 * choice, one from a region code and one from the saved setting. No state is kept between calls.
 */
#include "ui/measure/precision.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace ui::measure {

namespace {

constexpr double metres_per_inch = 0.0254;
// The square of 0.3048, the length of a foot in metres.
constexpr double square_metres_per_square_foot = 0.09290304;

// 10^n, exact for the few decimals used here.
double power_of_ten(std::uint32_t n) {
    double p = 1;
    for (std::uint32_t i = 0; i < n; ++i) p *= 10;
    return p;
}

// NaN fails the finite check, so it becomes 0 as well.
double usable(double value) { return std::isfinite(value) && value > 0 ? value : 0.0; }

// Rounded to thousandths first, as the Auto choice decides between its two units on that value.
double thousandths(double value) { return std::round(value * 1000) / 1000; }

MeasureValue value(double x, std::uint32_t decimals, ValueUnit unit) { return {decimal_text(x, decimals), unit}; }

}  // namespace

std::string decimal_text(double x, std::uint32_t decimals) {
    // The cap bounds the buffer below and keeps `power_of_ten` exact, as a double holds powers of
    // ten exactly up to 10^22.
    decimals = std::min(decimals, limits::decimals);
    const double p = power_of_ten(decimals);
    const double scaled = std::round(x * p);
    // A value too large to scale has no fraction digits left to round.
    const double r = std::isfinite(scaled) || !std::isfinite(x) ? scaled / p : x;
    // The longest fixed text of a double: a sign, 309 integer digits, the point and the decimals.
    std::array<char, 1 + 309 + 1 + limits::decimals + 8> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), r, std::chars_format::fixed, static_cast<int>(decimals));
    std::string text(buffer.data(), written.ptr);
    // Zeros are trimmed only after a point: "2.500" becomes "2.5" and "3.000" becomes "3", but
    // "100" must keep its zeros.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // With one decimal, -0.04 rounds to negative zero and is trimmed to "-0".
    if (text == "-0") text = "0";
    return text;
}

LengthValue length_value(double metres, UnitChoice choice) {
    const double a = usable(metres);
    switch (choice) {
    case UnitChoice::Millimetres: return value(a * 1000, 0, ValueUnit::Millimetre);
    case UnitChoice::Metres: return value(a, 3, ValueUnit::Metre);
    case UnitChoice::Inches: return value(a / metres_per_inch, 1, ValueUnit::Inch);
    case UnitChoice::FeetInches: {
        // Rounding to tenths before the split keeps the inches below 12 (1 ft 0 in, not 0 ft 12 in).
        const double inches = std::round(a / metres_per_inch * 10) / 10;
        // For 0.3045 m, about 11.99 in, the rounding gives 12.0, which splits into 1 ft and 0 in.
        const double feet = std::floor(inches / 12);
        return std::pair{value(feet, 0, ValueUnit::Foot), value(inches - feet * 12, 1, ValueUnit::Inch)};
    }
    case UnitChoice::Auto:
    case UnitChoice::Regional: break;
    }
    // 0.9996 m rounds to 1 and is shown as 1 m, not 100 cm; 0.9994 m rounds to 0.999 and is shown
    // as 99.9 cm.
    if (thousandths(a) < 1) return value(a * 100, 1, ValueUnit::Centimetre);
    return value(a, 3, ValueUnit::Metre);
}

MeasureValue area_value(double square_metres, UnitChoice choice) {
    const double a = usable(square_metres);
    switch (choice) {
    case UnitChoice::Millimetres:
    case UnitChoice::Metres: return value(a, 3, ValueUnit::SquareMetre);
    case UnitChoice::FeetInches:
    case UnitChoice::Inches: return value(a / square_metres_per_square_foot, 2, ValueUnit::SquareFoot);
    case UnitChoice::Auto:
    case UnitChoice::Regional: break;
    }
    // The same switch as for lengths: 0.9994 m² is shown as 9994 cm², 0.9996 m² as 1 m².
    if (thousandths(a) < 1) return value(a * 10000, 1, ValueUnit::SquareCentimetre);
    return value(a, 3, ValueUnit::SquareMetre);
}

MeasureValue angle_value(double degrees) { return value(degrees, 1, ValueUnit::Degree); }

UnitChoice unit_for_region(std::optional<std::string_view> region) {
    if (!region) return UnitChoice::Auto;
    std::string code(*region);
    for (char& c : code)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return code == "US" || code == "LR" || code == "MM" ? UnitChoice::FeetInches : UnitChoice::Auto;
}

UnitChoice unit_choice(const std::optional<korvel_app::settings::MeasurementUnit>& setting) {
    using korvel_app::settings::MeasurementUnit;
    if (!setting) return UnitChoice::Regional;
    switch (*setting) {
    case MeasurementUnit::AutoMetric: return UnitChoice::Auto;
    case MeasurementUnit::Mm: return UnitChoice::Millimetres;
    case MeasurementUnit::M: return UnitChoice::Metres;
    case MeasurementUnit::FtIn: return UnitChoice::FeetInches;
    case MeasurementUnit::In: return UnitChoice::Inches;
    }
    // Reached only by a value outside the enumerators, which then counts as no setting.
    return UnitChoice::Regional;
}

}  // namespace ui::measure
