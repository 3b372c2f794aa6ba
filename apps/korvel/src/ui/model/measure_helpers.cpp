/*
 * Resolves a message id to its text in the theme's secondary text colour, then shows it either as
 * the measuring menus' shortcuts row, reporting its activation, or as a label in the body format.
 */
#include "ui/model/measure_helpers.hpp"

#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/measure/menus.hpp"

namespace ui::model {

LabelText label_text(const tk::Ui& ui, std::string_view message) {
    return {text(ui, localization::UiMessage::text(message)), theme::palette(ui).text_secondary};
}

bool measure_helper_a(tk::Ui& ui, std::string_view message) {
    return measure::menus::shortcuts_row(ui, label_text(ui, message)).activated();
}

void measure_helper_b(tk::Ui& ui, std::string_view message) {
    const LabelText muted = label_text(ui, message);
    ui.label(ui.label_layout(muted.text, ui.ctx().format_of(tk::TextStyle::Body)), muted.colour);
}

}  // namespace ui::model
