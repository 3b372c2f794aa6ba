#pragma once
// Texts of measured values: the value message of each unit, and the unit's symbol as the message
// writes it in the current language.
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/tk.hpp"

namespace ui::measure {

// Units of measured values, in the order of their value messages.
enum class MeasureUnit : std::uint8_t { Mm = 0, Cm = 1, M = 2, Ft = 3, In = 4, Cm2 = 5, M2 = 6, Ft2 = 7 };
// Units of a calibration's known length, in the calibration dialog's order.
enum class CalibrationUnit : std::uint8_t { Millimetres = 0, Centimetres = 1, Metres = 2, Inches = 3, Feet = 4 };

// The unit of measured values a calibration unit stands for (inches and feet swap places).
MeasureUnit measure_unit(CalibrationUnit unit);
// "ui-measure-value-mm" …
std::string_view value_message(MeasureUnit unit);

// The unit's value message with `value` in it.
std::string format_value(const tk::Context& ctx, MeasureUnit unit, std::string_view value);
// The unit's symbol: its value message with an empty value, without the isolation marks that
// surround the value and trimmed of white space ("mm", "ft", "m²").
std::string unit_symbol(const tk::Context& ctx, MeasureUnit unit);

}  // namespace ui::measure
