/*
 * Draws small pieces of forms, settings pages and dialogs straight into the caller's `tk::Ui`, and
 * keeps no state of its own between calls. Fixed wording is looked up by message id through
 * `message`, while row labels, values and the paired buttons' captions arrive as ready text. Both
 * dialog helpers build their buttons through `dialog_button` and hand a press back as a small
 * code, with 0 for no press, so acting on it is left to the caller.
 */
#include "ui/small_rows.hpp"

#include <algorithm>

#include "ui/button.hpp"
#include "ui/store.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace ui {

namespace {

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, localization::UiMessage::text(id)); }

tk::Response dialog_button(tk::Ui& ui, std::string label, float min_width, ButtonVariant variant) {
    Button button;
    button.label = std::move(label);
    button.min_width = min_width;
    button.variant = variant;
    return button.show(ui);
}

}  // namespace

namespace home {
void project_facts(tk::Ui& ui, const std::optional<std::string>& title, const std::optional<std::string>& project_name,
                   const std::optional<std::string>& author) {
    // Zero vertical spacing makes the three facts sit directly under one another; the scope
    // confines the change to these rows.
    ui.style_scope([](tk::Style& style) { style.item_spacing.y = 0; },
                   [&](tk::Ui& rows) {
                       fact_row(rows, message(rows, "ui-title"), title);
                       fact_row(rows, message(rows, "ui-project-name"), project_name);
                       fact_row(rows, message(rows, "ui-author"), author);
                   });
}
}  // namespace home

namespace form_controls {
// Only an absent value gets the "not available" text; a present but empty string is shown as it
// is.
void optional_value(tk::Ui& ui, const std::optional<std::string>& value) {
    ui.label(value ? *value : message(ui, "ui-not-available"));
}
}  // namespace form_controls

namespace settings {
void two_column_row(tk::Ui& ui, std::string_view label, std::string_view value) {
    ui.horizontal([&](tk::Ui& row) {
        row.style_scope([](tk::Style& style) { style.item_spacing.x = 0; },
                        [&](tk::Ui& inner) {
                            const float width = inner.available().width();
                            const float height = std::max(32.0f, inner.style().interact_height);
                            // The shares add up to the whole width only because the spacing
                            // between cells is zero here: 300 points split into 162 and 138.
                            const tk::Rect left = inner.allocate({width * 0.54f, height});
                            const tk::Rect right = inner.allocate({width * 0.46f, height});
                            inner.child(left, tk::Direction::LeftToRight, [&](tk::Ui& cell) { cell.label(label); }, tk::Align::Centre);
                            inner.child(right, tk::Direction::LeftToRight,
                                        [&](tk::Ui& cell) { cell.label(value, tk::TextStyle::Body, theme::palette(cell).text_secondary); },
                                        tk::Align::Centre);
                        });
    });
}

void shadow_limit_note(tk::Ui& ui, std::uint32_t size) {
    const std::string text = ui::text(ui, localization::message::Number{"ui-shadow-limit", double(size)});
    const tk::Galley galley = ui.label_layout(text, ui.ctx().format_of(tk::TextStyle::Small));
    ui.label(galley, theme::palette(ui).text_secondary);
}
}  // namespace settings

namespace dialog {
// Returns 2 when pressed; while `busy` the answer is 0 whatever the response says.
std::uint8_t cancel_button(tk::Ui& ui, bool busy) {
    tk::Response r;
    ui.disabled_scope(busy, [&](tk::Ui& inner) { r = dialog_button(inner, message(inner, "ui-cancel"), 0, ButtonVariant::Outline); });
    return !busy && r.activated() ? 2 : 0;
}

// A `first_code` or `second_code` of 0 could not be told from no press. Should both buttons
// activate in one call, the second code wins.
std::uint8_t button_pair(tk::Ui& ui, std::string_view first, std::uint8_t first_code, std::string_view second,
                         std::uint8_t second_code) {
    std::uint8_t result = 0;
    ui.horizontal([&](tk::Ui& row) {
        if (dialog_button(row, std::string(first), 64, ButtonVariant::Accent).activated()) result = first_code;
        if (dialog_button(row, std::string(second), 0, ButtonVariant::Outline).activated()) result = second_code;
    });
    return result;
}
}  // namespace dialog

}  // namespace ui
