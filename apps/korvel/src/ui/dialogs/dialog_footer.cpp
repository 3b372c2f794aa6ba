/*
 * Draws the button rows that end a dialog and reduces this frame's presses to a one-byte code, 0
 * for none. The functions taking a DialogBody pass a drawing callback to body.actions and return
 * its result, while the ui::dialog pair draws straight into the caller's Ui. Nothing is kept
 * between frames, so the caller must act on a code in the frame that returns it.
 */
#include "ui/dialogs/dialog_footer.hpp"

#include <algorithm>

#include "korvel_ui/button.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/widgets.hpp"

namespace ui::dialog_footer {

namespace {

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, localization::UiMessage::text(id)); }

// The response is filled in through a callback because disabled_scope does the drawing. Testing
// enabled once more means a disabled button reports no press, whatever its response holds.
bool pressed(tk::Ui& row, std::string label, ButtonVariant variant, bool enabled, float min_width = 0) {
    Button button;
    button.label = std::move(label);
    button.variant = variant;
    button.min_width = min_width;
    tk::Response response;
    row.disabled_scope(!enabled, [&](tk::Ui& inner) { response = button.show(inner); });
    return enabled && response.activated();
}

}  // namespace

std::uint8_t primary_and_cancel(tk::Ui& row, std::string_view action, bool enabled) {
    const float room = row.available().width();
    // A room of 400 gives min(272, 240) = 240, a room of 600 gives min(272, 360) = 272. The outer
    // max keeps a negative room from making a negative width.
    const float width = std::max(0.0f, std::min(limits::action_width, limits::action_share * room));
    bool act = false;
    const tk::Rect slot = row.next_rect({width, row.style().interact_height});
    const tk::Rect used = row.child(slot, row.direction(), [&](tk::Ui& cell) {
        Button button;
        button.label = std::string(action);
        button.elide = true;
        tk::Response response;
        cell.disabled_scope(!enabled, [&](tk::Ui& inner) { response = button.show(inner); });
        act = enabled && response.activated();
    }, tk::Align::Centre);
    row.advance_past(used);
    const bool cancel = pressed(row, message(row, "ui-cancel"), ButtonVariant::Outline, true);
    // Cancel is drawn before act is looked at, so a press on the action cannot drop Cancel from
    // the frame. Cancel yields close (1) here but cancel (2) in cancel_only.
    if (act) return code::action;
    return cancel ? code::close : code::none;
}

std::uint8_t primary(DialogBody& body, std::string_view action, bool enabled, const std::optional<std::string>& note) {
    return body.actions([&](tk::Ui& row) { if (note) note_line(row, note, true); },
                        [&](tk::Ui& row) { return primary_and_cancel(row, action, enabled); });
}

std::uint8_t two_buttons(DialogBody& body, std::string_view first, std::uint8_t first_code, std::string_view second,
                         std::uint8_t second_code) {
    return body.actions([](tk::Ui&) {}, [&](tk::Ui& row) -> std::uint8_t {
        const bool a = pressed(row, std::string(first), ButtonVariant::Accent, true, 64);
        const bool b = pressed(row, std::string(second), ButtonVariant::Outline, true);
        return a ? first_code : b ? second_code : code::none;
    });
}

std::uint8_t cancel_only(DialogBody& body, bool busy) {
    return body.actions([](tk::Ui&) {}, [&](tk::Ui& row) -> std::uint8_t {
        return pressed(row, message(row, "ui-cancel"), ButtonVariant::Outline, !busy) ? code::cancel : code::none;
    });
}

}  // namespace ui::dialog_footer

namespace ui::dialog {

std::uint8_t cancel_button(tk::Ui& ui, bool busy) {
    return dialog_footer::pressed(ui, dialog_footer::message(ui, "ui-cancel"), ButtonVariant::Outline, !busy) ? 2 : 0;
}

std::uint8_t button_pair(tk::Ui& ui, std::string_view first, std::uint8_t first_code, std::string_view second,
                         std::uint8_t second_code) {
    std::uint8_t result = 0;
    ui.horizontal([&](tk::Ui& row) {
        if (dialog_footer::pressed(row, std::string(first), ButtonVariant::Accent, true, 64)) result = first_code;
        // Assigned last, so second_code stands if both report a press; two_buttons prefers
        // first_code in that case.
        if (dialog_footer::pressed(row, std::string(second), ButtonVariant::Outline, true)) result = second_code;
    });
    return result;
}

}  // namespace ui::dialog
