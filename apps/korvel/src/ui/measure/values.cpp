#include "ui/measure/values.hpp"

#include "korvel_base/unicode.hpp"
#include "ui/store.hpp"

namespace ui::measure {

namespace {

constexpr std::string_view messages[] = {
    "ui-measure-value-mm", "ui-measure-value-cm", "ui-measure-value-m",  "ui-measure-value-ft",
    "ui-measure-value-in", "ui-measure-value-cm2", "ui-measure-value-m2", "ui-measure-value-ft2",
};

// The first-strong and pop-directional isolates that the message formatter puts around every
// placeable.
constexpr std::string_view first_strong_isolate = "\xE2\x81\xA8";
constexpr std::string_view pop_isolate = "\xE2\x81\xA9";

void erase_all(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

}  // namespace

MeasureUnit measure_unit(CalibrationUnit unit) {
    switch (unit) {
    case CalibrationUnit::Millimetres: return MeasureUnit::Mm;
    case CalibrationUnit::Centimetres: return MeasureUnit::Cm;
    case CalibrationUnit::Metres: return MeasureUnit::M;
    case CalibrationUnit::Inches: return MeasureUnit::In;
    case CalibrationUnit::Feet: return MeasureUnit::Ft;
    }
    return MeasureUnit::Mm;
}

std::string_view value_message(MeasureUnit unit) {
    const auto i = static_cast<std::size_t>(unit);
    return i < std::size(messages) ? messages[i] : messages[0];
}

std::string format_value(const tk::Context& ctx, MeasureUnit unit, std::string_view value) {
    return text(ctx, localization::UiMessage::text_value(value_message(unit), value));
}

std::string unit_symbol(const tk::Context& ctx, MeasureUnit unit) {
    std::string symbol = format_value(ctx, unit, "");
    erase_all(symbol, first_strong_isolate);
    erase_all(symbol, pop_isolate);
    return std::string(korvel_base::unicode::trim(symbol));
}

}  // namespace ui::measure
