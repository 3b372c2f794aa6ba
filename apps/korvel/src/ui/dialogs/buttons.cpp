/*
 * Draws fixed groups of buttons for dialogs and panels. Labels come from `message`, `spec` and
 * `icon_button` describe a button, and the shared `button` draws it and reports its activation.
 * State such as the focus flag belongs to the caller and is passed by reference. Results mostly go
 * back to the caller; `calibration_cancel` also sends its command itself.
 */
#include "ui/dialogs/buttons.hpp"

#include "korvel_ui/button.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "ui/dialogs/settings/choices.hpp"

namespace ui::buttons {

namespace {

using localization::UiMessage;
namespace commands = korvel_app::application::commands;

std::string message(const tk::Ui& ui, std::string_view id) { return text(ui, UiMessage::text(id)); }

ButtonSpec spec(std::string label, ButtonVariant kind, float min_width = 0) {
    ButtonSpec s;
    s.label = std::move(label);
    s.kind = kind;
    s.min_width = min_width;
    return s;
}

ButtonSpec icon_button(std::string label, Icon icon) {
    ButtonSpec s = spec(std::move(label), ButtonVariant::Quiet);
    s.icon_only = true;
    s.icon = icon;
    return s;
}

// The Cancel of a question; it takes the focus once when the question asks for it.
bool question_cancel(tk::Ui& ui, bool& focus_cancel) {
    ButtonSpec cancel = spec(message(ui, "ui-cancel"), ButtonVariant::Outline, 72);
    // The id is set by hand so that focus can be requested before the button is drawn.
    cancel.id = ui.id().with("question-cancel");
    if (focus_cancel) {
        ui.ctx().request_focus(*cancel.id);
        // Left set, the flag would pull the focus back to Cancel on every frame.
        focus_cancel = false;
    }
    return button(ui, cancel).activated();
}

}  // namespace

QuestionChoice clear_history_actions(tk::Ui& ui, bool& focus_cancel) {
    QuestionChoice out;
    ButtonSpec clear = spec(message(ui, "ui-clear-history"), ButtonVariant::Outline);
    clear.danger = true;
    // Drawn before Cancel because the order of the calls sets the places in the row.
    out.confirm = button(ui, clear).activated();
    out.cancel = question_cancel(ui, focus_cancel);
    return out;
}

QuestionChoice clear_cache_actions(tk::Ui& ui, bool& focus_cancel) {
    QuestionChoice out;
    out.confirm = button(ui, spec(message(ui, "ui-clear-cache-alt"), ButtonVariant::Accent)).activated();
    out.cancel = question_cancel(ui, focus_cancel);
    return out;
}

void key_cap(tk::Ui& ui, std::string_view label) {
    const theme::Palette& palette = theme::palette(ui);
    const tk::Galley g = ui.layout(label, ui.ctx().format_of(tk::TextStyle::Small));
    // The text gets 6 points on either side, but the cap is at least 24 wide: a label 10 wide
    // gives 24, one 30 wide gives 42.
    const tk::Rect r = ui.allocate({std::max(g.size.x + 12, 24.0f), 22});
    const tk::Painter p = ui.painter();
    p.rect(r, tk::CornerRadius::same(4), palette.surface_alt, tk::Stroke{1, palette.border}, tk::StrokeKind::Inside);
    p.text({r.center().x - g.size.x / 2, r.center().y - g.size.y / 2}, g, palette.text_secondary);
}

bool resume_actions(tk::Ui& ui) {
    // In a trailing part, laid out right to left: Resume at the edge, then "Esc" and "H".
    const bool resumed = button(ui, spec(message(ui, "ui-resume"), ButtonVariant::Accent)).activated();
    key_cap(ui, message(ui, "ui-key-esc"));
    key_cap(ui, "H");
    return resumed;
}

bool calibration_cancel(tk::Ui& ui, korvel_app::application::Application& app) {
    if (!button(ui, spec(message(ui, "ui-cancel"), ButtonVariant::Quiet)).activated()) return false;
    // The command goes out before the report, so a caller that sees true need not send it again.
    app.execute(commands::MeasureEdit{{korvel_app::sheet::measure::MeasureEdit::CancelCalibration{}}});
    return true;
}

bool panel_close(tk::Ui& ui) { return button(ui, icon_button(message(ui, "ui-close"), Icon::Close)).activated(); }

// Overwrites the flag on each call, so an earlier true does not last past the next one.
void section_close(tk::Ui& ui, bool& closed) { closed = panel_close(ui); }

tk::Response home_clear_history(tk::Ui& ui) {
    ui.add_space(8);
    return button(ui, spec(message(ui, "ui-clear-history"), ButtonVariant::Outline, 109));
}

// Returns the whole response: `home_open_file` draws the button first and only then looks at
// `picker_open`, so the button stays visible while a picker is open.
tk::Response open_file_button(tk::Ui& ui) { return button(ui, spec(message(ui, "ui-open-file"), ButtonVariant::Accent, 84)); }

void panel_action(tk::Ui& ui, std::string_view id, bool& activated) {
    activated = button(ui, spec(message(ui, id), ButtonVariant::Outline)).activated();
}

tk::Response study_now(tk::Ui& ui, bool enabled, std::optional<tk::Id> row_label) {
    // Declared outside the closure, which fills it in, because the label link below needs the
    // button's id.
    tk::Response r;
    ui.disabled_scope(!enabled, [&](tk::Ui& scope) {
        r = button(scope, spec(message(scope, "ui-now"), ButtonVariant::Quiet, 64));
        tooltip::attach(scope, r, message(scope, "ui-set-study-now"));
    });
    // Without a row label the button keeps just its own text.
    if (row_label) ui.ctx().set_labelled_by(r.id, *row_label);
    return r;
}

std::uint8_t sheet_link_row_actions(tk::Ui& ui, bool model_enabled, bool sheet_enabled) {
    // Both buttons are drawn before the answer is chosen, so activating one does not make the
    // other vanish for a frame. If both were set, Open in 2D would win with 0.
    bool show = false, open = false;
    ui.disabled_scope(!model_enabled, [&](tk::Ui& s) { show = button(s, icon_button(message(s, "ui-show-in-3d"), Icon::Box)).activated(); });
    ui.disabled_scope(!sheet_enabled, [&](tk::Ui& s) { open = button(s, icon_button(message(s, "ui-open-in-2d"), Icon::File)).activated(); });
    return open ? 0 : show ? 1 : 2;
}

tk::Response reset_background(tk::Ui& ui, korvel_app::settings::DrawingBackground& background) {
    return form_controls::reset_page_background(ui, background, "ui-background");
}

}  // namespace ui::buttons
