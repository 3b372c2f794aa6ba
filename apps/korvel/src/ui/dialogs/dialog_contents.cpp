/*
 * Fills two dialogs and, for the history question, also acts on the answer. `clear_history_dialog`
 * builds the window each frame, lets `clear_history` draw the body, then changes the question's
 * state from the result. For the paused dialog, `paused_window` gives the description and
 * `exploring_paused` draws the body and returns the choice, leaving the action to the owner.
 */
#include "ui/dialogs/dialog_contents.hpp"

#include "korvel_ui/button.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::dialog_contents {

namespace {
using localization::UiMessage;
namespace commands = korvel_app::application::commands;
}  // namespace

buttons::QuestionChoice clear_history(DialogBody& body, bool& focus_cancel) {
    tk::Ui& ui = body.area;
    ui.label(ui.label_layout(text(ui, UiMessage::text("ui-remove-all-recent-file-shortcuts-from-tavlix-project-files-will-stay")),
                             ui.ctx().format_of(tk::TextStyle::Body)));
    // The left part of the action row stays empty; the value returned by the right part's closure
    // becomes the result.
    return body.actions([](tk::Ui&) {}, [&](tk::Ui& row) { return buttons::clear_history_actions(row, focus_cancel); });
}

void clear_history_dialog(tk::Context& ctx, ClearHistoryQuestion& question, korvel_app::application::Application& app) {
    // A closed question draws nothing and leaves its focus flag as it is.
    if (!question.open) return;
    DialogWindow window = DialogWindow::make("clear-history-dialog");
    window.title = text(ctx, UiMessage::text("ui-clear-recent-file-history"));
    window.width = 472;
    window.close_on_escape = true;
    const auto result = dialog_window(window, ctx, [&](DialogBody& body) { return clear_history(body, question.focus_cancel); });
    // Tested first, so clearing wins if the window also asks to close in the same frame. This path
    // does not give the focus back.
    if (result.content.confirm) {
        question.open = false;
        app.execute(commands::ClearRecentFiles{});
    } else if (result.content.cancel || result.close_requested) {
        question.open = false;
        // The opening control is optional; without one the focus is left alone.
        if (question.return_focus) ctx.request_focus(*question.return_focus);
    }
}

// Returns a message id, not the shown text. Mode 2 is tested first because it is even too: 0 and 4
// give gravity off, 1 and 3 gravity on.
std::string_view paused_heading(std::uint8_t mode) {
    if (mode == 2) return "ui-flying";
    return mode % 2 == 1 ? "ui-walking-gravity-on" : "ui-flying-gravity-off";
}

PausedChoice exploring_paused(DialogBody& body, std::uint8_t mode, const std::function<void(tk::Ui&)>& help_rows,
                              const std::optional<std::string>& failure) {
    tk::Ui& ui = body.area;
    const theme::Palette& palette = theme::palette(ui);
    form_controls::strong_label(ui, paused_heading(mode));
    add_gap(ui, 8);
    const tk::Rect bar = ui.allocate({ui.available().width(), 2});
    ui.painter().rect_filled(bar, 1, palette.accent);
    add_gap(ui, 16);
    body.scroll({"explore-help-body", std::nullopt}, false, 0, [&](tk::Ui& rows) {
        // Calling an empty `std::function` would throw, so missing help rows leave the region
        // blank.
        if (help_rows) help_rows(rows);
    });
    // Drawn outside the scroll region, so long help cannot scroll the failure out of sight.
    if (failure) ui.label(ui.label_layout(*failure, ui.ctx().format_of(tk::TextStyle::Body)), palette.error);
    PausedChoice choice;
    // The two answers arrive by different ways: the left closure writes `choice.leave` through its
    // capture, while Resume is the call's return value.
    choice.resume = body.actions(
        [&](tk::Ui& row) {
            ButtonSpec leave;
            leave.label = text(row, UiMessage::text("ui-leave-explore"));
            leave.kind = ButtonVariant::Outline;
            choice.leave = button(row, leave).activated();
            buttons::key_cap(row, "E");
        },
        [&](tk::Ui& row) { return buttons::resume_actions(row); });
    return choice;
}

DialogWindow paused_window(tk::Context& ctx, tk::Rect model_view) {
    DialogWindow window = DialogWindow::make("explore-help");
    window.title = text(ctx, UiMessage::text("ui-exploring-paused"));
    window.close_label = text(ctx, UiMessage::text("ui-resume"));
    window.width = 590;
    window.bounds = model_view;
    return window;
}

}  // namespace ui::dialog_contents
