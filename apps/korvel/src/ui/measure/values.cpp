/*
 * Turns measured lengths, areas, angles, scales and counts into the text the user reads. Measured
 * values come from the rounding rules as plain decimals, take the regional number format in
 * `regional` and are placed into a unit message, which may in turn be placed into a total or area
 * message. Scale denominators skip those rounding rules and are turned into digits here. The
 * messages come from the installed localisation, or from the English table below if there is none.
 * When a number cannot be formatted regionally, its plain digits are used.
 */
#include "ui/measure/values.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "korvel_base/unicode.hpp"
#include "korvel_ui/store.hpp"

namespace ui::measure {

namespace {

namespace message = localization::message;
using localization::UiMessage;

// Indexed by the numeric value of `ValueUnit`, so the order must match that enum. A swapped pair
// would label values with the wrong unit.
constexpr std::string_view value_messages[] = {
    "ui-measure-value-mm",  "ui-measure-value-cm",  "ui-measure-value-m",   "ui-measure-value-ft",
    "ui-measure-value-in",  "ui-measure-value-cm2", "ui-measure-value-m2",  "ui-measure-value-ft2",
    "ui-measure-value-degrees",
};

constexpr std::string_view total_message = "ui-measure-total-value";
constexpr std::string_view separator = " \u00B7 ";

// The English forms of the messages used here, for a UI without an installed localisation: the
// value stands where "{}" is.
struct English {
    std::string_view id;
    std::string_view pattern;
};
// A message used through `with_value` or `plain_message` needs an entry here too; without one, a
// UI with no localisation shows the unavailable text in its place.
constexpr English english[] = {
    {"ui-measure-value-mm", "{} mm"},
    {"ui-measure-value-cm", "{} cm"},
    {"ui-measure-value-m", "{} m"},
    {"ui-measure-value-ft", "{} ft"},
    {"ui-measure-value-in", "{} in"},
    {"ui-measure-value-cm2", "{} cm\u00B2"},
    {"ui-measure-value-m2", "{} m\u00B2"},
    {"ui-measure-value-ft2", "{} ft\u00B2"},
    {"ui-measure-value-degrees", "{}\u00B0"},
    {"ui-measure-area-value", "Area {}"},
    {"ui-measure-total-value", "\u03A3 {}"},
    {"ui-measure-scale-paper", "Paper 1:1"},
    {"ui-measure-scale-drawing", "Drawing 1:{}"},
    {"ui-measure-scale-drawing-approximate", "Drawing \u2248 1:{}"},
    {"ui-measure-scale-custom-value", "Custom 1:{}"},
    {"ui-measure-scale-custom", "Custom"},
    {"ui-measure-scale-placed-detail", "Placed at 1:{}, measured at this exact scale"},
};

// A pattern without "{}", such as "Paper 1:1", ignores the value.
std::string english_text(std::string_view id, std::string_view value) {
    const auto* found = std::find_if(std::begin(english), std::end(english), [&](const English& e) { return e.id == id; });
    if (found == std::end(english)) return std::string(localization::unavailable_message);
    std::string text(found->pattern);
    if (const auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

// Any id other than the segments one counts as points. Only 1 takes the singular: "0 points", "1
// point", "2 points".
std::string english_count(std::string_view id, std::uint64_t count) {
    const std::string_view noun = id == "ui-measure-segments" ? "segment" : "point";
    return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

bool installed(const Localization& l10n) { return l10n.stored_localization() != nullptr; }

// A message with one text argument `value`.
std::string with_value(const Localization& l10n, std::string_view id, std::string_view value) {
    if (!installed(l10n)) return english_text(id, value);
    return localization::text(l10n, UiMessage::text_value(id, value));
}

// A message without arguments.
std::string plain_message(const Localization& l10n, std::string_view id) {
    if (!installed(l10n)) return english_text(id, "");
    return localization::text(l10n, UiMessage::text(id));
}

// `plain` has to be a plain decimal with a full stop, as `format_decimal` reads it. It is also the
// fallback, returned unchanged if there is no formatter or the formatting fails.
std::string regional(const Localization& l10n, std::string_view plain, bool grouped) {
    const auto formatter = localization::regional_formatter_in(l10n);
    if (!formatter) return std::string(plain);
    auto formatted = localization::format_decimal(formatter->numbers(), plain, grouped);
    return formatted ? std::move(*formatted) : std::string(plain);
}

// The shortest decimal that reads back as the same value, never with an exponent.
std::string shortest(double x) {
    // Large enough for any finite double: the longest texts belong to tiny values, with over 300
    // digits after the point, and stay below 340 characters.
    std::array<char, 400> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed);
    return std::string(buffer.data(), written.ptr);
}

// The first-strong and pop-directional isolates that the message formatter puts around every
// placeable.
constexpr std::string_view first_strong_isolate = "\u2068";
constexpr std::string_view pop_isolate = "\u2069";

void erase_all(std::string& text, std::string_view what) {
    // The search goes on from the position of the erased piece, because the text behind it has
    // moved there.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

}  // namespace

ValueUnit measure_unit(CalibrationUnit unit) {
    switch (unit) {
    case CalibrationUnit::Millimetres: return ValueUnit::Millimetre;
    case CalibrationUnit::Centimetres: return ValueUnit::Centimetre;
    case CalibrationUnit::Metres: return ValueUnit::Metre;
    case CalibrationUnit::Inches: return ValueUnit::Inch;
    case CalibrationUnit::Feet: return ValueUnit::Foot;
    }
    return ValueUnit::Millimetre;
}

// A value outside the enum gets the millimetre message instead of reading past the table.
std::string_view value_message(ValueUnit unit) {
    const auto i = static_cast<std::size_t>(unit);
    return i < std::size(value_messages) ? value_messages[i] : value_messages[0];
}

std::string regional_plain(const Localization& l10n, std::string_view plain) { return regional(l10n, plain, false); }

// Inserts the value as it stands, so a number must already be in its regional form.
std::string format_value(const Localization& l10n, ValueUnit unit, std::string_view value) {
    return with_value(l10n, value_message(unit), value);
}

std::string format_value(const tk::Context& ctx, ValueUnit unit, std::string_view value) {
    return format_value(ContextLocalization(ctx), unit, value);
}

std::string value_text(const Localization& l10n, const MeasureValue& value) {
    // Measured values are grouped, so 12345.6 can read 12,345.6. The scale denominators below go
    // through `regional_plain` and stay ungrouped.
    return format_value(l10n, value.unit, regional(l10n, value.text, true));
}

// The variant holds a pair only for feet and inches: 1.8 m is 70.9 in after rounding and reads "5
// ft 10.9 in" in the English forms.
std::string length_text(const Localization& l10n, double metres, UnitChoice choice) {
    const auto length = length_value(metres, choice);
    if (const auto* one = std::get_if<MeasureValue>(&length)) return value_text(l10n, *one);
    const auto& [feet, inches] = std::get<std::pair<MeasureValue, MeasureValue>>(length);
    return value_text(l10n, feet) + " " + value_text(l10n, inches);
}

std::string area_text(const Localization& l10n, double square_metres, UnitChoice choice) {
    // Two messages are nested here: the number with its unit becomes the value of the area
    // message.
    return with_value(l10n, "ui-measure-area-value", value_text(l10n, area_value(square_metres, choice)));
}

std::string scale_text(const Localization& l10n, const ScaleChoice& scale) {
    using Choice = ScaleChoice;
    // The last branch takes whatever is not matched before it and needs a `denominator` member, so
    // a new kind of scale would be shown as custom unless it gets its own branch.
    return std::visit(
        [&](const auto& kind) -> std::string {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, Choice::Paper>) {
                return plain_message(l10n, "ui-measure-scale-paper");
            } else if constexpr (std::is_same_v<K, Choice::Drawing>) {
                return with_value(l10n, "ui-measure-scale-drawing",
                                  regional_plain(l10n, std::to_string(kind.denominator)));
            } else if constexpr (std::is_same_v<K, Choice::DrawingApproximate>) {
                // NaN is replaced first because `std::clamp` would pass it through, and converting
                // it to an integer is undefined. Otherwise 99.6 becomes 100, and infinity is held
                // at 4294967295.
                const double d = std::isnan(kind.denominator) ? 0.0 : std::round(kind.denominator);
                const auto whole = static_cast<std::uint64_t>(std::clamp(d, 0.0, 4294967295.0));
                return with_value(l10n, "ui-measure-scale-drawing-approximate",
                                  regional_plain(l10n, std::to_string(whole)));
            } else {
                // A custom denominator is not rounded: 33.3 stays 33.3, and 100 has no decimals
                // added.
                return with_value(l10n, "ui-measure-scale-custom-value", regional_plain(l10n, shortest(kind.denominator)));
            }
        },
        scale.value);
}

std::string placed_scale_text(const Localization& l10n, double denominator) {
    std::array<char, 400> buffer{};
    // Two decimals are written even for whole numbers, so 50 is handed on as "50.00", unlike
    // `decimal_text`, which would trim it.
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), denominator, std::chars_format::fixed, 2);
    return with_value(l10n, "ui-measure-scale-placed-detail", regional_plain(l10n, {buffer.data(), written.ptr}));
}

std::string unit_symbol(const Localization& l10n, ValueUnit unit) {
    // Formatting an empty value leaves just what the message puts around the number: the English "
    // mm" is trimmed to "mm". This way the symbol needs no message of its own.
    std::string symbol = format_value(l10n, unit, "");
    // The empty value leaves its two isolation marks behind, which trimming would keep.
    erase_all(symbol, first_strong_isolate);
    erase_all(symbol, pop_isolate);
    return std::string(korvel_base::unicode::trim(symbol));
}

std::string unit_symbol(const tk::Context& ctx, ValueUnit unit) { return unit_symbol(ContextLocalization(ctx), unit); }

std::string summary_text(const Localization& l10n, CountMessage count,
                         const korvel_app::sheet::measure::geometry::MeasureGeometry& geometry, UnitChoice choice) {
    // The count stays a number inside its own message type, while the other messages here take
    // finished text.
    std::string text = installed(l10n) ? localization::text(l10n, message::Count{count.id, count.count})
                                       : english_count(count.id, count.count);
    // Total and area are added only if the geometry has them. In the English forms a full line
    // reads "3 segments · Σ 4.5 m · Area 1.2 m²".
    if (!geometry.side_lengths.empty())
        text += std::string(separator) + with_value(l10n, total_message, length_text(l10n, geometry.length, choice));
    if (geometry.has_area) text += std::string(separator) + area_text(l10n, geometry.area, choice);
    return text;
}

// The result is never Regional, because `unit_for_region` returns only FeetInches or Auto. Without
// a formatter or a region code it is Auto.
UnitChoice resolve(const Localization& l10n, UnitChoice choice) {
    if (choice != UnitChoice::Regional) return choice;
    const auto formatter = localization::regional_formatter_in(l10n);
    if (!formatter) return unit_for_region(std::nullopt);
    const auto region = localization::region_code(*formatter);
    // The view points into `region`, which outlives the call.
    return unit_for_region(region ? std::optional<std::string_view>(*region) : std::nullopt);
}

// These methods bind one localisation and one unit choice, so their callers pass only the number.
// The angle is the exception: it does not depend on the choice.
std::string TextFormatter::length(double metres) const { return length_text(l10n_, metres, choice_); }

std::string TextFormatter::total_length(double metres) const { return with_value(l10n_, total_message, length(metres)); }

std::string TextFormatter::area(double square_metres) const { return area_text(l10n_, square_metres, choice_); }

std::string TextFormatter::angle(double degrees) const { return value_text(l10n_, angle_value(degrees)); }

std::vector<ScaleRow> scale_rows(const Localization& l10n, const std::vector<ScaleChoice>& choices) {
    std::vector<ScaleRow> rows;
    rows.reserve(choices.size());
    for (const auto& choice : choices) {
        const bool custom = std::holds_alternative<ScaleChoice::Custom>(choice.value);
        // A custom choice is listed by the bare word, without its denominator, where `scale_text`
        // would give "Custom 1:75". The choice is stored beside its label, and the rows keep the
        // order of `choices`.
        rows.push_back({custom ? plain_message(l10n, "ui-measure-scale-custom") : scale_text(l10n, choice), choice});
    }
    return rows;
}

}  // namespace ui::measure
