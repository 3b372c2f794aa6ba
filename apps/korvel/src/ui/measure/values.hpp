#pragma once
// Texts of measured values: numbers in the regional format inside the message of their unit,
// unit symbols, lengths, areas, angles, scales and one-line summaries, and the formatter exports
// use. Without an installed localisation the texts keep their English form with the plain number.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/sheet/measure.hpp"
#include "korvel_app/sheet/measure/exports.hpp"
#include "korvel_app/sheet/measure/geometry.hpp"
#include "korvel_l10n/messages.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/measure/precision.hpp"

namespace ui::measure {

using Localization = localization::LocalizationStore;
using korvel_app::sheet::measure::ScaleChoice;

// Units of a calibration's known length, in the calibration dialog's order.
enum class CalibrationUnit : std::uint8_t { Millimetres = 0, Centimetres = 1, Metres = 2, Inches = 3, Feet = 4 };

// The unit of measured values a calibration unit stands for (inches and feet swap places).
ValueUnit measure_unit(CalibrationUnit unit);
// "ui-measure-value-mm" … "ui-measure-value-degrees".
std::string_view value_message(ValueUnit unit);

// The unit's value message with `value` in it, as it is.
std::string format_value(const Localization& l10n, ValueUnit unit, std::string_view value);
std::string format_value(const tk::Context& ctx, ValueUnit unit, std::string_view value);

// The plain decimal in the regional format without digit grouping; the plain text itself when no
// localisation is installed or the regional formatter refuses it.
std::string regional_plain(const Localization& l10n, std::string_view plain);
// The number with the regional digit grouping inside its unit's message.
std::string value_text(const Localization& l10n, const MeasureValue& value);
// A length; feet and inches are joined by one space (3 ft 3.4 in).
std::string length_text(const Localization& l10n, double metres, UnitChoice choice);
// "Area { $value }".
std::string area_text(const Localization& l10n, double square_metres, UnitChoice choice);
// The scale's menu text; denominators are never grouped.
std::string scale_text(const Localization& l10n, const ScaleChoice& scale);
// "Placed at 1:{ $value }, measured at this exact scale" with two fraction digits.
std::string placed_scale_text(const Localization& l10n, double denominator);
// The unit's message with an empty value, without the isolation marks around the value and
// trimmed of white space ("mm", "m²", "°").
std::string unit_symbol(const Localization& l10n, ValueUnit unit);
std::string unit_symbol(const tk::Context& ctx, ValueUnit unit);

// The count message ("ui-measure-points" or "ui-measure-segments") with its count, the total
// length when there is a side and the area when there is one, joined by " · ".
struct CountMessage {
    std::string_view id;
    std::uint64_t count = 0;
};
std::string summary_text(const Localization& l10n, CountMessage count,
                         const korvel_app::sheet::measure::geometry::MeasureGeometry& geometry, UnitChoice choice);

// The unit choice with Regional replaced by the choice of the installed regional format's region.
UnitChoice resolve(const Localization& l10n, UnitChoice choice);

// The texts an export receives, for one unit choice (Regional is resolved when it is made). It
// keeps the localisation the store held when it was made, so the store itself may be a temporary.
class TextFormatter final : public korvel_app::sheet::measure::MeasureTextFormatter {
public:
    TextFormatter(const Localization& l10n, UnitChoice choice) : l10n_(l10n), choice_(resolve(l10n_, choice)) {}
    std::string length(double metres) const override;
    std::string total_length(double metres) const override;
    std::string area(double square_metres) const override;
    std::string angle(double degrees) const override;

private:
    localization::HeldLocalization l10n_;
    UnitChoice choice_;
};

// One labelled row per scale choice of the measure panel, in order: "Custom" for the custom
// choice, the scale's text for the others.
struct ScaleRow {
    std::string label;
    ScaleChoice choice;
    bool operator==(const ScaleRow&) const = default;
};
std::vector<ScaleRow> scale_rows(const Localization& l10n, const std::vector<ScaleChoice>& choices);

}  // namespace ui::measure
