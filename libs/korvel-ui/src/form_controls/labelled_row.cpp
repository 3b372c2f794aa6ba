/*
 * Lays out a label and a value control, side by side in a band or stacked when the width is short.
 * The message variants look the text up, then hand over to labelled_row with the message key as
 * the id salt, so a row's ids do not change with the language.
 */
#include "korvel_ui/form_controls/labelled_row.hpp"

#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::form_controls {

namespace {
constexpr float stacking_width = 480;
constexpr float band_height = 40;
constexpr float label_share = 0.43f;
constexpr float column_gap = 8;
}  // namespace

UnitLabel split_unit(std::string_view text) {
    // "Speed (mm/s)" splits into "Speed" and "mm/s"; text without " (" stays whole and gets an
    // empty unit.
    const auto at = text.find(" (");
    if (at == std::string_view::npos) return {std::string(text), {}};
    std::string_view unit = text.substr(at + 2);
    while (!unit.empty() && unit.back() == ')') unit.remove_suffix(1);
    return {std::string(text.substr(0, at)), std::string(unit)};
}

void labelled_row(tk::Ui& ui, std::string_view id_salt, std::string_view label, const std::function<void(tk::Ui&)>& value) {
    ui.push_id(id_salt, [&](tk::Ui& row) {
        const float w = row.available().width();
        // A width of exactly 480 still gets two columns.
        if (w < stacking_width) {
            row.label(label, tk::TextStyle::Small, theme::palette(row).text_secondary);
            horizontal(row, value);
            return;
        }
        const tk::Rect band = row.allocate({w, band_height});
        row.interact(band, row.next_auto_id(), tk::Sense::hover());
        // With w = 500 the label column is 215 wide, and the value starts at 223 and keeps 277.
        const float split = band.min.x + label_share * w;
        const tk::Rect label_used = row.child(tk::Rect{band.min, {split, band.max.y}}, tk::Direction::LeftToRight,
                                              [&](tk::Ui& column) { column.label(label); }, tk::Align::Centre);
        const tk::Rect value_used = row.child(tk::Rect{{split + column_gap, band.min.y}, band.max}, tk::Direction::LeftToRight, value, tk::Align::Centre);
        // A label or value can outgrow the 40-point band, so the layout moves past what each one
        // really used, not just past the band.
        row.advance_past(label_used);
        row.advance_past(value_used);
    });
}

void labelled_row_message(tk::Ui& ui, std::string_view message, const std::function<void(tk::Ui&)>& value) {
    const std::string label = text(ui, localization::UiMessage::text(message));
    labelled_row(ui, message, label, value);
}

void labelled_row_with_unit(tk::Ui& ui, std::string_view message, const std::function<void(tk::Ui&, const NumberLabel&)>& value) {
    const NumberLabel parts{message, text(ui, localization::UiMessage::text(message)), {}};
    UnitLabel split = split_unit(parts.whole);
    // The callback still gets the whole text beside the unit; only the drawn label loses its
    // bracket.
    NumberLabel with_unit = parts;
    with_unit.unit = std::move(split.unit);
    labelled_row(ui, message, split.label, [&](tk::Ui& region) { value(region, with_unit); });
}

}  // namespace ui::form_controls
