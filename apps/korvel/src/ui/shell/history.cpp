/*
 * Turns clicks on two drawn buttons, Alt+arrow keys and the pointer's side buttons into history
 * commands. The buttons and the shortcuts both pass the busy test first and meet in one step
 * helper, so a new trigger should go the same way. Shortcut requests are collected before the
 * first of them runs, while a button click runs as soon as its button is drawn.
 */
#include "ui/shell/history.hpp"

#include "korvel_ui/button.hpp"
#include "korvel_ui/faces.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui::history {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;

bool busy(const Application& app) {
    return app.home_shown || app.reading().opening.has_value() || !app.history.transition.idle();
}

// The callback may be empty. It runs before the command, and the flag sent is 1 for back, 0 for
// forward.
void step(Application& app, const std::function<void()>& reset_link_choice, bool back) {
    if (reset_link_choice) reset_link_choice();
    app.execute(commands::HistoryStep{static_cast<std::uint8_t>(back ? 1 : 0)});
}

// Scans raw events without consuming them; two presses of one button in a frame count as one.
bool pointer_button_pressed(const tk::Context& ctx, tk::PointerButton button) {
    for (const auto& event : ctx.input().raw_events())
        if (const auto* e = std::get_if<tk::PointerButtonEvent>(&event); e && e->button == button && e->pressed) return true;
    return false;
}

}  // namespace

bool can_step(const Application& app, bool back) {
    if (busy(app)) return false;
    return back ? app.history.can_go_back() : app.history.can_go_forward();
}

void navigation_buttons(Application& app, const std::function<void()>& reset_link_choice, tk::Ui& ui) {
    ui.horizontal([&](tk::Ui& row) {
        for (const bool back : {true, false}) {
            const std::string text = ui::text(row, localization::UiMessage::text(back ? "ui-history-back" : "ui-history-forward"));
            // Asked per button, because a click on back has already run its command when forward
            // is tested.
            const bool enabled = can_step(app, back);
            tk::Response r = faces::history_step(row, !enabled, text, back ? Icon::ArrowLeft : Icon::ArrowRight, back);
            if (enabled && r.activated()) step(app, reset_link_choice, back);
            if (back) row.add_space(4);
        }
    });
}

std::vector<bool> requested_steps(const Application& app, bool suppressed, tk::Context& ctx) {
    std::vector<bool> steps;
    if (suppressed || busy(app)) return steps;
    const bool keys = !ctx.text_input_focused() && !app.measurement.active;
    tk::Modifiers alt;
    alt.alt = true;
    // `keys` comes first so that the shortcut stays unconsumed for a focused text field or measure
    // mode.
    const bool back_key = keys && ctx.input().consume_key(alt, tk::Key::ArrowLeft);
    if (back_key || pointer_button_pressed(ctx, tk::PointerButton::Back)) steps.push_back(true);
    const bool forward_key = keys && ctx.input().consume_key(alt, tk::Key::ArrowRight);
    if (forward_key || pointer_button_pressed(ctx, tk::PointerButton::Forward)) steps.push_back(false);
    return steps;
}

void navigation_shortcuts(Application& app, const std::function<void()>& reset_link_choice, bool suppressed, tk::Ui& ui) {
    for (const bool back : requested_steps(app, suppressed, ui.ctx())) step(app, reset_link_choice, back);
}

}  // namespace ui::history
