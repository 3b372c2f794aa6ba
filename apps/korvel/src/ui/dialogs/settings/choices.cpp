/*
 * Supplies the settings controls whose values are the program's own records: resets, and
 * single-choice row lists for backgrounds, units, lighting and locales. Each list function sets an
 * identity and a width, adds its rows and hands the list to the shared row-list control together
 * with the current value. Most write a pick straight into the caller's variable; the calibration
 * unit is returned instead. Nothing is saved here, so the caller owns the edited value and decides
 * when it takes effect.
 */
#include "ui/dialogs/settings/choices.hpp"

#include <algorithm>

namespace ui::form_controls {

// The zero fill comes first so that equal names compare equal byte for byte. Longer text is cut at
// the array's size. Empty text still gives a set name, which differs from the unset FlaggedName
// that means follow the system.
FlaggedName flagged_name(std::string_view text) {
    korvel_app::settings::LocaleTag tag;
    tag.bytes.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), tag.bytes.size()), tag.bytes.begin());
    return tag;
}

// The last argument of reset_button tells whether the value differs from its default. The response
// is passed on after the value has been changed.
tk::Response reset_field_labelled(tk::Ui& ui, FlaggedName& value, const FlaggedName& default_value, std::string label) {
    const tk::Response r = reset_button(ui, label, !(value == default_value));
    if (r.activated()) value = default_value;
    return r;
}

tk::Response reset_page_background(tk::Ui& ui, korvel_app::settings::DrawingBackground& value, std::string_view label_message) {
    const tk::Response r = reset_button(ui, text(ui, localization::UiMessage::text(label_message)), !value.follows_theme());
    if (r.activated()) value.custom.reset();
    return r;
}


// The builder is taken by value and handed back, so callers move their list in and can pass the
// result straight on.
RowList<std::uint8_t> extend_options(RowList<std::uint8_t> builder, std::span<const measure::CalibrationUnit> units, const tk::Context& ctx) {
    for (const auto unit : units) builder.option(measure::unit_symbol(ctx, measure::measure_unit(unit)), static_cast<std::uint8_t>(unit));
    return builder;
}

std::vector<std::pair<std::uint8_t, std::string>> background_options(const tk::Context& ctx, std::uint8_t current,
                                                                      std::optional<std::string_view> named) {
    // Rows appear in this order, not by number: the gradient, 4, stands before the sky, 3. The
    // numbers are the stored values and must stay with their names.
    static constexpr std::pair<std::uint8_t, std::string_view> plain[] = {
        {0, "ui-white"}, {1, "ui-black"}, {2, "ui-gray"}, {4, "ui-gradient"}, {3, "ui-sky"},
    };
    std::vector<std::pair<std::uint8_t, std::string>> options;
    for (auto [value, message] : plain) options.emplace_back(value, text(ctx, localization::UiMessage::text(message)));
    // Both conditions are needed: without a name there is no label to show, and once another
    // background is current the extra row goes away.
    if (current == named_background && named) options.emplace_back(named_background, std::string(*named));
    return options;
}

void background_choice(tk::Ui& ui, std::uint8_t& current, std::optional<std::string_view> named) {
    RowList<std::uint8_t> list;
    list.id = tk::Id::from("ui-background");
    list.width = ui.available().width();
    row_list(extend_options(std::move(list), background_options(ui.ctx(), current, named)), ui, current);
}

std::optional<std::uint8_t> calibration_unit_choice(tk::Ui& ui, std::uint8_t current) {
    static constexpr measure::CalibrationUnit units[] = {measure::CalibrationUnit::Millimetres, measure::CalibrationUnit::Centimetres,
                                                         measure::CalibrationUnit::Metres, measure::CalibrationUnit::Inches,
                                                         measure::CalibrationUnit::Feet};
    RowList<std::uint8_t> list;
    list.id = tk::Id::from("measure-calibration-unit");
    list.width = 88;
    return row_list_returning(extend_options(std::move(list), units, ui.ctx()), ui, current);
}

void viewer_lighting_choice(tk::Ui& ui, bool& unlit) {
    static constexpr MessageOption<bool> table[] = {{false, "ui-lit"}, {true, "ui-unlit-inspection"}};
    RowList<bool> list;
    list.id = tk::Id::from("ui-viewer-lighting");
    list.width = ui.available().width();
    row_list(extend_options(std::move(list), std::span<const MessageOption<bool>>(table), ui.ctx()), ui, unlit);
}

// The first row carries an unset name, so picking it clears the setting. The width keeps 40 points
// free: 300 available gives 260, while 60 gives the minimum of 40.
void locale_choice(tk::Ui& ui, FlaggedName& current, std::string_view key, std::string system_label, std::span<const LocaleEntry> entries) {
    RowList<FlaggedName> list;
    list.id = tk::Id::from(key);
    list.width = std::max(ui.available().width() - 40, 40.0f);
    list.option(std::move(system_label), FlaggedName{});
    for (const auto& entry : entries) list.option(entry.label, flagged_name(entry.tag));
    row_list(std::move(list), ui, current);
}

}  // namespace ui::form_controls
