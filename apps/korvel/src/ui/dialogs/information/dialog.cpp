// The information dialog's slot (which view is shown, where the focus returns) and its window,
// with the diagnostics view inside it.
#include <charconv>
#include <cmath>

#include "korvel_app/application/application.hpp"
#include "korvel_app/application/status.hpp"
#include "korvel_l10n/localization.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/dialog.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "korvel_ui/widgets.hpp"
#include "ui/dialogs/information/information.hpp"
#include "ui/menu/menu.hpp"
#include "ui/shell/status.hpp"

namespace ui::information {

namespace {

using localization::UiMessage;

constexpr float row_height = 32;
constexpr float shortcuts_body_height = 448;

// Works because the dialog's own views have the lowest codes, 0 to 2; menu (3), settings (4) and
// closed (255) all fail the test. A new view needs a code that keeps this order.
bool shown(std::uint8_t v) { return v <= view::about; }

// Steps 1 and 2 of every opening: the focus target and the first-frame flag.
void remember_focus(InformationDialogSlot slot, tk::Context& ctx) {
    if (shown(slot.view)) {
        // Re-targeting an open dialog keeps where the focus goes back to.
    } else if (slot.view == view::menu || slot.view == view::settings) {
        // The menu and settings views give way to this dialog, so focus goes back to the menu
        // button rather than to whatever was focused in them.
        slot.return_focus = tk::Id::from(menu::button_id);
    } else {
        slot.return_focus = ctx.focused();
    }
    // Set on re-targeting too, so switching from one view to another also puts the focus on the
    // close button in the next drawn frame.
    slot.just_opened = true;
    if (slot.view == view::menu) slot.view = view::closed;
}

tk::Colour secondary(const tk::Ui& ui) { return theme::palette(ui).text_secondary; }

// A rate that is missing, infinite or not a number reads as not available, which keeps such values
// away from the rounding and the number message.
std::string fps_text(const tk::Ui& ui, std::optional<double> rate) {
    if (!rate || !std::isfinite(*rate)) return text(ui, UiMessage::text("ui-not-available"));
    return text(ui, localization::message::Number{"ui-fps-value", frame_rate_shown(*rate)});
}

}  // namespace

// The focus must be remembered before the view is overwritten, since remember_focus decides by the
// old view. With nothing wanted, menu and settings both end as closed, an open dialog goes through
// close, and a closed one stays closed.
void open(InformationDialogSlot slot, InformationState& state, tk::Context& ctx, std::optional<std::uint8_t> wanted) {
    remember_focus(slot, ctx);
    if (slot.view == view::settings) slot.view = view::closed;
    if (wanted) {
        slot.view = *wanted;
        return;
    }
    if (shown(slot.view)) close(slot, state, ctx);
}

void open_shortcuts(InformationDialogSlot slot, InformationState& state, tk::Context& ctx, std::uint8_t group) {
    remember_focus(slot, ctx);
    slot.view = view::shortcuts;
    state.shortcut_group = group;
}

// Leaves a menu or settings byte alone, but drops the snapshot and asks for a repaint in every
// case. The return_focus value stays set in the slot; this function does not move the focus.
void close(InformationDialogSlot slot, InformationState& state, tk::Context& ctx) {
    if (shown(slot.view)) slot.view = view::closed;
    state.memory_snapshot.reset();
    ctx.request_repaint();
}

// For example 59.94 becomes 599.4, rounds to 599 and gives 59.9.
double frame_rate_shown(double rate) { return std::round(rate * 10) / 10; }

std::string corner_text(const std::array<double, 3>& corner) {
    std::string out = "[";
    for (std::size_t i = 0; i < 3; ++i) {
        char buffer[64];
        // Without a format argument to_chars writes the shortest text that reads back as the same
        // double, independent of the locale. That takes far fewer than 64 characters, so the error
        // code is not examined.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, corner[i]).ptr;
        std::string number(buffer, end);
        const bool finite = std::isfinite(corner[i]);
        // Whole numbers come out bare, so 12 becomes "12.0", while 1.5 and 1e+30 already hold a
        // point or an exponent and stay as they are. Infinity and NaN are excluded, or they would
        // read "inf.0" and "nan.0".
        if (finite && number.find_first_of(".e") == std::string::npos) number += ".0";
        if (i) out += ", ";
        out += number;
    }
    return out + "]";
}

void value_row(tk::Ui& ui, std::string_view label, std::string_view value) {
    const float width = ui.available().width();
    const tk::Rect row = ui.allocate({width, row_height});
    // A width of 500 gives 270 for the label and 230 for the value. A long value is elided to its
    // part; a long label is only clipped, so it cannot run into the value.
    const float split = std::round(width * 0.54f);
    const tk::Rect left{row.min, {row.min.x + split, row.max.y}};
    const tk::Rect right{{row.min.x + split, row.min.y}, row.max};
    const tk::Galley l = ui.layout_text(label, tk::TextStyle::Body);
    const tk::Galley v = ui.layout(value, tk::TextFormat{12, tk::FontFamily::proportional()}, tk::TextWrap::elide(right.width()));
    const tk::Painter painter = ui.painter();
    painter.with_clip(left).text({left.min.x, left.center().y - l.size.y / 2}, l, theme::palette(ui).text);
    painter.with_clip(right).text({right.min.x, right.center().y - v.size.y / 2}, v, secondary(ui));
    // Half a point above the row's bottom edge, so the one-point stroke lies inside the row and
    // the next row does not paint over it.
    painter.line({row.min.x, row.max.y - 0.5f}, {row.max.x, row.max.y - 0.5f}, tk::Stroke{1, theme::palette(ui).border});
}

// What appears depends on the application's state, and env.app may be null, so each use of it is
// guarded. With no application the notice about no open project is shown and the project row reads
// not available; with the home view shown, the project, viewer and memory rows are left out
// altogether.
void show_diagnostics(tk::Ui& ui, InformationState& state, const InformationEnv& env) {
    const theme::Palette& palette = theme::palette(ui);
    const auto* app = env.app;
    // 1. The header: the version block, and the copy button at the row's right end.
    Frame header;
    header.fill = palette[0];
    header.inner_margin = {16, 16, 12, 12};
    header.radius = Corners::same(10);
    framed(ui, header, [&](tk::Ui& inner) {
        inner.horizontal([&](tk::Ui& row) {
            // The vertical scope keeps the two version lines stacked; directly in the horizontal
            // row they would stand side by side with the button.
            row.vertical([&](tk::Ui& left) { show_version_block(left, version_lines(left.ctx(), env.renderer)); });
            row.right_to_left([&](tk::Ui& right) { show_copy_version_button(right, env.renderer.name); });
        });
    });
    add_gap(ui, 16);
    const bool home = app && app->home_shown;
    const bool project = app && app->reading().document_open();
    // 3.
    if (home || !project) {
        ui.label(text(ui, UiMessage::text("ui-no-project-is-open")));
        ui.label(text(ui, UiMessage::text("ui-session-and-storage-messages-appear-here-when-available-open-a-proje")));
        add_gap(ui, 16);
    }
    // 4.
    value_row(ui, text(ui, UiMessage::text("ui-renderer")), env.renderer.name);
    // 5.
    if (!home) {
        std::optional<std::string> name;
        if (app && project && app->reader) name = app->reader->project_name();
        value_row(ui, text(ui, UiMessage::text("ui-project")), name ? *name : text(ui, UiMessage::text("ui-not-available")));
        const bool model = app && app->model_on_view();
        value_row(ui, text(ui, UiMessage::text("ui-viewer")), text(ui, UiMessage::text(model ? "ui-3d-model" : "ui-2d-drawing")));
        // Without memory texts the rows below are still drawn, with empty values, so the layout
        // does not depend on the host having reported.
        const std::string summary = env.memory ? shown_summary(*env.memory) : std::string();
        const std::string detail = env.memory ? shown_detail(*env.memory) : std::string();
        value_row(ui, text(ui, UiMessage::text("ui-memory-cache")), env.memory ? memory_row_value(*env.memory) : std::string());
        value_row(ui, text(ui, UiMessage::text("ui-viewer-frame-rate")), fps_text(ui, env.renderer.frames_per_second));
        const std::string both = summary + "\n" + detail;
        const tk::Galley g = ui.layout_text(summary, tk::TextStyle::Body);
        const tk::Rect r = ui.allocate(g.size);
        // The summary is a plain text made clickable: space is allocated, then tested for a click,
        // then painted by hand. The fixed id matters because the text changes with the counters.
        tk::Response clicked = ui.interact(r, tk::Id::from("memory-summary"), tk::Sense::clickable(), tk::Role::Button, summary);
        ui.painter().text(r.min, g, theme::palette(ui).text);
        tooltip::attach(ui, clicked, text(ui, UiMessage::text_value("ui-memory-help", both)));
        // Copies the texts at the moment of the click. From then on the lines above follow the
        // live counters while the snapshot stands still until Refresh replaces it or close drops
        // it.
        if (clicked.activated()) state.memory_snapshot = both;
        if (state.memory_snapshot) {
            ui.separator();
            ui.label(text(ui, UiMessage::text("ui-snapshot-refresh-to-read-the-latest-counters")));
            ui.horizontal([&](tk::Ui& row) {
                ButtonSpec copy;
                copy.label = text(row, UiMessage::text("ui-copy-details"));
                copy.id = tk::Id::from("diagnostics-copy-details");
                copy.kind = ButtonVariant::Outline;
                // Puts the frozen snapshot on the clipboard, not the live counters, so the user
                // gets exactly the text that is on screen.
                if (button(row, copy).activated()) row.ctx().copy_text(*state.memory_snapshot);
                ButtonSpec refresh;
                refresh.label = text(row, UiMessage::text("ui-refresh"));
                refresh.id = tk::Id::from("diagnostics-refresh");
                refresh.kind = ButtonVariant::Outline;
                // The snapshot is printed after the buttons, so a refresh shows in the same frame.
                if (button(row, refresh).activated()) state.memory_snapshot = both;
            });
            ui.label(*state.memory_snapshot);
        }
    }
    // 6. The viewer warning, with its details.
    if (env.viewer_warning) {
        ui.label(localization::failure_text_in(ContextLocalization(ui.ctx()), status::shown(*env.viewer_warning)));
        if (env.viewer_warning->detail) failure_details(ui, *env.viewer_warning->detail);
    }
    // 7. The model on view: its batches and its source bounds.
    const auto* model = app && project && !home && app->model_on_view() ? app->reading().resident_model.get() : nullptr;
    if (model && model->scene) {
        std::string batches = text(ui, UiMessage::text("ui-not-available"));
        if (env.render_batches) {
            const ContextLocalization store(ui.ctx());
            const auto localization = store.stored_localization();
            // With a stored formatter the count follows the language's number style, and becomes
            // empty if formatting gives no result. Without one it falls back to plain digits; with
            // no count at all the text set above remains.
            batches = localization && localization->formatter()
                          ? localization::format_decimal(localization->formatter()->numbers(), std::to_string(*env.render_batches), true)
                                .value_or(std::string())
                          : std::to_string(*env.render_batches);
        }
        value_row(ui, text(ui, UiMessage::text("ui-render-batches")), batches);
        const auto& bounds = model->scene->bounds;
        value_row(ui, text(ui, UiMessage::text("ui-source-bounds-metres")), corner_text(bounds.min) + " to " + corner_text(bounds.max));
    }
    // 8. The application's status.
    if (app && !app->status().is_empty()) ui.label(korvel_app::application::status::text(app->status()));
    // 9. The stores' failures.
    if (env.settings_failure) ui.label(*env.settings_failure);
    if (env.recent_failure) ui.label(*env.recent_failure);
}

void show(tk::Context& ctx, InformationDialogSlot slot, InformationState& state, const InformationEnv& env) {
    if (!shown(slot.view)) return;
    // One copy serves the title, width and body, so they agree for the whole frame even if
    // slot.view is changed while the body is drawn.
    const std::uint8_t v = slot.view;
    DialogWindow window = DialogWindow::make(std::string(window_id));
    if (v == view::diagnostics) window.title = text(ctx, UiMessage::text("ui-diagnostics"));
    if (v == view::shortcuts) window.title = text(ctx, UiMessage::text("ui-keyboard-mouse-shortcuts"));
    window.close_label = text(ctx, UiMessage::text("ui-close-dialog"));
    window.width = v == view::about ? 512 : 584;
    // Reads the flag and clears it in one step. Left set, it would pull the focus back to the
    // close button on every frame.
    window.focus_close = std::exchange(slot.just_opened, false);
    window.close_on_escape = true;
    const auto result = dialog_window(window, ctx, [&](DialogBody& body) {
        const bool dark = ctx.theme() == tk::Theme::Dark;
        // Drawn outside the scroll area, so the banner stays in place while the links scroll. It
        // must come before the scroll call, whose height is taken from body.remaining().
        if (v == view::about) show_banner(body.area, dark, dark ? env.header_dark : env.header_light);
        // The view byte is part of the scroll area's id, which tells the three views' areas apart.
        // Shortcuts gets a fixed height, the other views the height that remains.
        body.scroll({"information", v}, v == view::shortcuts, v == view::shortcuts ? shortcuts_body_height : body.remaining(),
                    [&](tk::Ui& ui) {
                        if (v == view::diagnostics)
                            show_diagnostics(ui, state, env);
                        else if (v == view::shortcuts)
                            show_shortcuts(ui, state);
                        else
                            show_about(ui, state, env.renderer, env.pending_request);
                    });
    });
    // Closing waits until the body has been drawn, because close drops the memory snapshot that
    // show_diagnostics reads.
    if (result.close_requested) close(slot, state, ctx);
}

}  // namespace ui::information
