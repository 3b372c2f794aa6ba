/*
 * Places and draws the model help window, carries out what the user did with its card, and closes
 * it after a quiet wait. The viewer's show derives anchor and width, draws getting_around inside a
 * floating panel, then turns the returned action into NavigationHelp commands or a call to toggle.
 * The application's four progress bytes decide whether the help is open, which gestures are marked
 * done and whether it may close by itself. HelpUiState links the entries: the viewer's show writes
 * too_narrow and focus_inside, which the button's show and toggle read, so the viewer's show has
 * to run while the help is closed too.
 */
#include "ui/model/help.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "korvel_ui/button.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/pictograms.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/store.hpp"
#include "ui/model/key_legend.hpp"
#include "ui/model/walk_help.hpp"

namespace ui::model::help {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;
using localization::UiMessage;

constexpr float column_gap = 16;
constexpr std::string_view plus_minus = "+ / \u2212";

// Looks at the three gesture bytes only, 1 meaning done; callers test the fourth themselves. A
// closed help has 2 in the first byte and so never counts as done.
bool gestures_done(const std::array<std::uint8_t, 4>& p) { return p[0] == 1 && p[1] == 1 && p[2] == 1; }

// A region exactly `width` wide at the cursor, as one item of the parent's layout.
tk::Rect fixed_column(tk::Ui& ui, float width, const std::function<void(tk::Ui&)>& body) {
    const tk::Rect free = ui.available();
    const tk::Rect region{free.min, {free.min.x + width, free.max.y}};
    tk::Rect used = ui.child(region, tk::Direction::TopDown, [&](tk::Ui& column) {
        column.set_width(width);
        body(column);
    });
    // A body narrower than the column still reports the full width, so the next column's start
    // does not depend on text length. An overflowing body keeps its larger extent.
    used.max.x = std::max(used.max.x, region.min.x + width);
    ui.advance_past(used);
    return used;
}

}  // namespace

tk::Vec2 window_anchor(tk::Rect view, const std::vector<tk::Rect>& taken, std::optional<float> status_top) {
    // Only the first entry of `taken` is read, so its order matters, and a status strip overrides
    // it. With the view's bottom at 800, nothing taken and no strip, the edge is 744 and the
    // anchor's y 736.
    float edge = taken.empty() ? view.max.y - 56 : taken.front().min.y;
    if (status_top) edge = *status_top;
    return {view.center().x, edge - 8};
}

float window_width(tk::Rect view, tk::Vec2 anchor, std::optional<tk::Rect> compass) {
    const float most = view.width() / 2 - 8;
    float half = most;
    // The compass counts only if the anchor is below its top and it reaches into the view's lower
    // half. The window is centred on the anchor, so the room on the compass's side limits both
    // halves. In a view from 0 to 1000 with the anchor at 500 and a compass starting at 800, room
    // is 284 and the width 568, against 640 without it. A compass over the anchor can make the
    // width negative, which the caller rejects.
    if (compass && anchor.y > compass->min.y && compass->max.y > view.center().y) {
        const float room = anchor.x < compass->center().x ? compass->min.x - 16 - anchor.x : anchor.x - compass->max.x - 16;
        half = std::min(room, most);
    }
    return std::min(2 * half, widest);
}

bool is_open(const Application& app) { return app.navigation_help.progress[0] != 2; }

void toggle(HelpContext& context, tk::Context& ctx) {
    context.app.execute(commands::NavigationHelp{4});
    // Focus moves back only if the help held it or nothing does; a widget the user has since
    // focused keeps it. The target is cleared either way, so a later close cannot reuse an old
    // one.
    if ((context.state.focus_inside || !ctx.focused()) && context.focus_return) {
        ctx.request_focus(*context.focus_return);
        ctx.request_repaint();
    }
    context.focus_return.reset();
    context.state.focus_inside = false;
}

void show(HelpContext& context, tk::Context& ctx, tk::Rect view, std::vector<tk::Rect>& taken, std::optional<tk::Rect> compass,
          std::optional<tk::Id> viewer_focus, std::optional<float> status_top, bool explore_available) {
    HelpUiState& state = context.state;
    Application& app = context.app;
    const tk::Vec2 anchor = window_anchor(view, taken, status_top);
    const float width = window_width(view, anchor, compass);
    // The negated comparison also rejects a NaN width. The application's progress is left alone,
    // so an open help reappears once the view is wide enough, with a fresh wait.
    if (!(width >= narrowest)) {
        state.too_narrow = true;
        state.auto_close_start.reset();
        state.focus_inside = false;
        return;
    }
    state.too_narrow = false;
    // Tested after the width so that too_narrow stays current while the help is closed; the button
    // that opens it depends on that flag.
    if (!is_open(app)) {
        state.auto_close_start.reset();
        state.focus_inside = false;
        return;
    }
    const auto progress = app.navigation_help.progress;
    PanelOptions window;
    window.id = "model-help";
    window.position = anchor;
    window.pivot = {0.5f, 1.0f};
    window.exact_width = width;
    window.constrain = view.shrink(8);
    window.adjust = [](Frame f) {
        f.inner_margin = Margin::same(0);
        f.radius = Corners::same(10);
        return f;
    };
    const auto shown = floating_panel(ctx, window, [&](tk::Ui& inner) {
        return getting_around(inner, progress, explore_available, app.settings.navigation_help_automatic);
    });
    // Added only after the anchor was computed, since the window would otherwise be able to stand
    // on itself.
    taken.push_back(shown.response.rect);
    state.focus_inside = shown.inner.focused;
    // A fourth byte of 0 is answered with command 3 once the window has been drawn. The viewer's
    // focus becomes the return target; without one, the stored target stays.
    if (progress[3] == 0) {
        app.execute(commands::NavigationHelp{3});
        if (viewer_focus) context.focus_return = viewer_focus;
    }
    const std::uint8_t action = shown.inner.action;
    if (action == explore_help::dismiss) {
        toggle(context, ctx);
        return;
    }
    // The card's 0 and 1 are passed on unchanged as command values, so both numberings must stay
    // aligned.
    if (action == explore_help::hide_when_opening || action == explore_help::show_when_opening) {
        app.execute(commands::NavigationHelp{action});
        return;
    }
    // Read again because command 3 above may have changed the progress copied before drawing.
    const auto now_progress = app.navigation_help.progress;
    if (!gestures_done(now_progress) || now_progress[3] == 2) return;
    const double now = ctx.input().time();
    const auto pointer = ctx.input().pointer();
    const bool looked_at = (pointer && shown.response.rect.contains(*pointer)) || state.focus_inside;
    // Pointer or focus inside restarts the wait on each such frame. If the pointer was last over
    // the window at 12.5 s, the help closes at 16.5 s.
    if (!state.auto_close_start || looked_at) state.auto_close_start = now;
    const double waited = now - *state.auto_close_start;
    if (waited >= auto_close_seconds) {
        toggle(context, ctx);
        return;
    }
    // Without this request an idle interface might draw no frame when the wait ends, and the help
    // would stay until the next input.
    ctx.request_repaint_after(std::chrono::duration_cast<tk::Duration>(std::chrono::duration<double>(auto_close_seconds - waited)));
}

void show(HelpContext& context, tk::Ui& row) {
    if (context.state.too_narrow) return;
    const bool open = is_open(context.app);
    ButtonSpec spec;
    spec.label = text(row, UiMessage::text("ui-model-controls"));
    spec.id = tk::Id::from("model-help-button");
    spec.kind = ButtonVariant::Quiet;
    spec.selected = open;
    const tk::Response pressed = button(row, spec);
    if (!pressed.activated()) return;
    if (!open) {
        // Makes the button itself the place focus returns to when the help closes.
        context.focus_return = pressed.id;
        context.app.execute(commands::NavigationHelp{2});
    } else {
        toggle(context, row.ctx());
    }
}

// The column order must match the first three progress bytes, as getting_around uses one index for
// both. The table is static, so the returned reference stays valid.
const std::array<GestureColumn, 3>& gesture_columns() {
    static const std::array<GestureColumn, 3> columns{{
        {"ui-look-around", 0, "ui-left-drag", 3, "ui-click-drag", "ui-arrow-keys"},
        {"ui-zoom", 1, "ui-wheel", 4, "ui-pinch", plus_minus},
        {"ui-pan", 2, "ui-shift-drag", 5, "ui-shift-scroll", "ui-shift-arrow-keys"},
    }};
    return columns;
}

std::string_view card_title(const std::array<std::uint8_t, 4>& progress) {
    return progress[3] != 2 && gestures_done(progress) ? "ui-you-re-set" : "ui-getting-around-in-3d";
}

// A body 608 wide gives columns of 192 at 0, 208 and 416, and separators at 200 and 408, the
// middle of each gap. Below 32 the columns are 0 wide.
ColumnLayout column_layout(float width) {
    ColumnLayout out;
    out.column = std::max((width - 2 * column_gap) / 3, 0.0f);
    out.separators = {out.column + column_gap - column_gap / 2, 2 * (out.column + column_gap) - column_gap / 2};
    return out;
}

void card_header(tk::Ui& ui, std::string_view title, explore_help::CardAction& card) {
    Frame band;
    band.fill = theme::palette(ui).tint;
    // The window has no inner margin, so the band reaches its edges and brings its own padding;
    // the rounded top corners repeat the window's radius of 10.
    band.inner_margin = Margin{16, 16, 10, 10};
    band.radius = Corners{10, 10, 0, 0};
    framed(ui, band, [&](tk::Ui& inner) {
        inner.set_width(inner.available().width());
        explore_help::card_header(inner, title, card);
    });
}

void gesture_column(tk::Ui& ui, const GestureColumn& column, std::uint8_t done, float width) {
    const theme::Palette& palette = theme::palette(ui);
    fixed_column(ui, width, [&](tk::Ui& body) {
        walk_help::section_header(body, column.title, done, palette.accent);
        const auto gesture = [&](std::uint8_t kind, std::string_view message) {
            body.horizontal([&](tk::Ui& row) {
                const tk::Rect area = row.allocate({52, 44});
                ui::pictogram(row.painter(), static_cast<Pictogram>(kind), area.min, palette.text, 1.0f);
                // The text wraps at the column less 60, of which the pictogram's cell takes 52: at
                // 132 in a column of 192, and never below 20.
                row.label(row.label_layout(text(row, UiMessage::text(message)), row.ctx().format_of(tk::TextStyle::Body),
                                           tk::TextWrap::at(std::max(width - 60, 20.0f))));
            });
        };
        gesture(column.mouse_pictogram, column.mouse_text);
        gesture(column.trackpad_pictogram, column.trackpad_text);
        body.add_space(8);
        // The plus and minus literal is recognised by its content and shown as it is; any other
        // value is looked up as a message id.
        const std::string keys = column.keys == plus_minus ? std::string(plus_minus) : text(body, UiMessage::text(column.keys));
        body.label(body.label_layout(keys, body.ctx().format_of(tk::TextStyle::Body), tk::TextWrap::at(width)), palette.text_secondary);
    });
}

explore_help::CardAction getting_around(tk::Ui& ui, const std::array<std::uint8_t, 4>& progress, bool explore_available,
                                        bool show_when_opening) {
    explore_help::CardAction card;
    const theme::Palette& palette = theme::palette(ui);
    // With 2 in the fourth byte no gesture is marked done, whatever the other bytes say, in line
    // with card_title.
    const bool known = progress[3] != 2;
    help::card_header(ui, card_title(progress), card);
    Frame body_frame;
    body_frame.inner_margin = Margin{16, 16, 4, 16};
    framed(ui, body_frame, [&](tk::Ui& body) {
        body.set_width(body.available().width());
        const float left = body.available().min.x;
        const ColumnLayout layout = column_layout(body.available().width());
        const float top = body.available().min.y;
        float bottom = top;
        body.horizontal([&](tk::Ui& row) {
            // The item spacing has to equal column_gap, or the columns would drift away from the
            // separators that column_layout places.
            row.style_scope([](tk::Style& s) { s.item_spacing.x = column_gap; }, [&](tk::Ui& columns) {
                for (std::size_t i = 0; i < 3; ++i) {
                    const std::uint8_t done = known && progress[i] == 1 ? 1 : 0;
                    gesture_column(columns, gesture_columns()[i], done, layout.column);
                }
                bottom = columns.used_rect().max.y;
            });
        });
        const tk::Stroke line = body.style().widgets.noninteractive.outline;
        // Drawn after the columns because their common bottom, that of the tallest one, is known
        // only then.
        for (const float x : layout.separators) body.painter().line({left + x, top}, {left + x, bottom}, line);
        body.separator();
        resolution::lost_model(body, explore_available, palette);
        body.add_space(8);
        body.label(body.label_layout(text(body, UiMessage::text("ui-inspect-from-the-tool-rail-compass-shows-heading")),
                                     body.ctx().format_of(tk::TextStyle::Body)),
                   palette.text_secondary);
        body.separator();
        // The check box edits this copy; the setting itself changes only when the viewer's show
        // sends the resulting action as a command.
        bool show = show_when_opening;
        const auto footer = explore_help::card_footer(body, show);
        explore_help::note_card_footer(body, card, footer, show);
    });
    return card;
}

}  // namespace ui::model::help

namespace ui::model::resolution {

namespace {
using localization::UiMessage;
}  // namespace

void lost_model(tk::Ui& ui, bool explore_available, const theme::Palette& palette) {
    note_text(ui, "ui-lost-the-model");
    const auto row = [&](std::string_view key, std::string_view action) {
        ui.add_space(8);
        ui.horizontal([&](tk::Ui& line) {
            key_cap(line, key, palette);
            line.label(line.label_layout(text(line, UiMessage::text(action)), line.ctx().format_of(tk::TextStyle::Body)),
                       palette.text_secondary);
        });
    };
    row("F", "ui-fit");
    row("R", "ui-reset-view");
    // The E row follows the caller's flag, so the card does not offer Explore where it cannot be
    // started.
    if (explore_available) row("E", "ui-explore");
}

}  // namespace ui::model::resolution
