/*
 * Draws the help that accompanies exploring a model on foot or in flight, and the explore controls
 * of a button row. `show` picks at most one of the paused dialog, a hint card for the next step
 * and the small help chip. A hint's content is chosen by `hint_keys` from the step and the current
 * modes, and `legend` lays it out beside an accent bar. The dialog and the button row don't start
 * or resume exploring themselves; they leave a request in the shared explore state. The card
 * header and footer helpers instead gather clicks and focus in a `CardAction` that their caller
 * evaluates.
 */
#include "ui/model/explore_help.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "korvel_ui/button.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/pieces.hpp"
#include "korvel_ui/pictograms.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "ui/dialogs/dialog_contents.hpp"

namespace ui::model::explore_help {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;
using korvel_app::application::ExploreStep;
using localization::UiMessage;

constexpr float edge_gap = 16;
constexpr float chip_bottom_gap = 8;
constexpr float keep_inside = 8;
constexpr korvel_base::Duration dim_after = std::chrono::milliseconds(1500);
constexpr float dimmed_opacity = 0.35f;
// Views wider than this don't widen the hint card.
constexpr float hint_room = 272;
constexpr float bar_width = 3, bar_gap = 12;

tk::TextFormat small_format() { return tk::TextFormat{12, tk::FontFamily::proportional()}; }

// The palette with every colour at `factor` of its opacity.
theme::Palette faded(const theme::Palette& palette, float factor) {
    // The colours are changed in a copy, so the theme stays as it is for the other controls.
    theme::Palette out = palette;
    for (tk::Colour* c : {&out.text, &out.text_secondary, &out.border, &out.accent, &out.surface}) *c = c->gamma_multiply(factor);
    return out;
}

}  // namespace

// Mode 1 is the one that counts as walking, and the raw mode goes along for the paused dialog.
// Callers fetch this once per frame and pass it on, so a card's texts agree with each other.
Modes modes(const Application& app) {
    const auto status = app.gravity_status();
    return Modes{status.mode == 1, status.arrows_look_around, status.mode};
}

// Without a start of movement the chip stays at full strength; at exactly 1.5 seconds it is
// already dimmed.
bool chip_dimmed(const std::optional<korvel_base::Instant>& moving_since, korvel_base::Instant now) {
    if (!moving_since) return false;
    return now.saturating_since(*moving_since) >= dim_after;
}

void help_chip(ShellContext& context, tk::Context& ctx, tk::Rect viewport, korvel_base::Instant now) {
    const auto& since = context.explore.moving_since;
    const bool dimmed = chip_dimmed(since, now);
    // Asks for a frame at the moment the chip is due to dim: after 600 ms of movement that is 900
    // ms away. Without it the chip would stay bright until something else caused a repaint. Once
    // it is dimmed, no further frame is needed.
    if (since && !dimmed) {
        ctx.request_repaint_after(dim_after - now.saturating_since(*since));
    }
    const float factor = dimmed ? dimmed_opacity : 1.0f;
    PanelOptions chip;
    chip.id = "explore-help-chip";
    // With the pivot at the chip's lower left corner, this puts it 16 in from the left and 8 above
    // the bottom of the view.
    chip.position = {viewport.min.x + edge_gap, viewport.max.y - chip_bottom_gap};
    chip.pivot = {0, 1};
    chip.constrain = viewport.shrink(keep_inside);
    // The frame's fill, stroke and shadow take the same factor as the key cap and text inside, so
    // the chip fades as one piece.
    chip.adjust = [&](Frame f) {
        f.inner_margin = Margin::same(12);
        f.radius = Corners::same(10);
        f.fill = f.fill.gamma_multiply(factor);
        f.stroke.colour = f.stroke.colour.gamma_multiply(factor);
        f.shadow.colour = f.shadow.colour.gamma_multiply(factor);
        return f;
    };
    const auto shown = floating_panel(ctx, chip, [&](tk::Ui& inner) {
        inner.horizontal([&](tk::Ui& row) {
            row.style_scope([](tk::Style& s) { s.item_spacing.x = 8; }, [&](tk::Ui& spaced) {
                const theme::Palette palette = faded(theme::palette(spaced), factor);
                key_cap(spaced, "H", palette);
                spaced.label(text(spaced, UiMessage::text("ui-help")), tk::TextStyle::Body, palette.text);
            });
        });
    });
    if (context.overlays) context.overlays->push_back(shown.response.rect);
}

void paused_dialog(ShellContext& context, tk::Context& ctx, tk::Rect viewport) {
    ExploreState& explore = context.explore;
    std::optional<std::string> notice;
    if (explore.notice) {
        notice = explore.notice->message;
        // The reason is optional and follows the message after a colon.
        if (explore.notice->reason) *notice += ": " + *explore.notice->reason;
    }
    const Modes current = modes(context.app);
    const auto result = dialog_window(dialog_contents::paused_window(ctx, viewport), ctx, [&](DialogBody& body) {
        return dialog_contents::exploring_paused(body, current.gravity, [&](tk::Ui& rows) { key_columns(rows, current); }, notice);
    });
    // The keys are looked at after the dialog has been drawn, and consuming them keeps the same
    // press from acting again elsewhere.
    auto& input = ctx.input();
    // Leaving is tested first and returns, so it wins when E and H arrive in the same frame.
    if (result.content.leave || input.consume_unmodified_key(tk::Key::E)) {
        explore.end();
        return;
    }
    // Closing the window counts as resuming, not as leaving.
    if (result.content.resume || result.close_requested || input.consume_unmodified_key(tk::Key::H)) {
        // The request is made from the paused state only, so a state that has changed in the
        // meantime isn't overwritten. The notice goes with it, so an old failure isn't shown at
        // the next pause.
        if (explore.state == explore::paused) {
            explore.state = explore::resume_requested;
            explore.notice.reset();
        }
    }
}

// A view 1000 wide gives 272 − 32 = 240 and one 200 wide gives 168; below 32 the result is held at
// 0 instead of turning negative.
float hint_width(float viewport_width) { return std::max(std::min(viewport_width, hint_room) - 2 * edge_gap, 0.0f); }

// The card sits in the upper left corner and moves down only for a compass in that same quarter,
// judged by the compass's centre across and its top edge down. In a view starting at (0, 0), a
// compass ending at y = 120 moves the card from (16, 16) to (16, 136).
tk::Vec2 hint_position(tk::Rect viewport, std::optional<tk::Rect> compass) {
    float top = viewport.min.y + edge_gap;
    if (compass && compass->center().x < viewport.center().x && compass->min.y < viewport.center().y) top = compass->max.y + edge_gap;
    return {viewport.min.x + edge_gap, top};
}

// The card's final rectangle is added to the overlays after drawing, because its height depends on
// the content. A null list is allowed.
void hint_area(tk::Context& ctx, tk::Rect viewport, std::vector<tk::Rect>* overlays, std::optional<tk::Rect> compass,
               const ExploreStep& step, const Modes& current) {
    PanelOptions card;
    card.id = "explore-hint";
    card.position = hint_position(viewport, compass);
    card.constrain = viewport.shrink(keep_inside);
    card.exact_width = hint_width(viewport.width());
    card.adjust = [](Frame f) {
        f.inner_margin = Margin::same(12);
        f.radius = Corners::same(10);
        return f;
    };
    const auto shown = floating_panel(ctx, card, [&](tk::Ui& inner) { legend(step, current, inner); });
    if (overlays) overlays->push_back(shown.response.rect);
}

// Maps a step to its title and keys; `lit` marks a key's own letter and `msg` a message id. Step 1
// fills `pointer_text` and leaves the keys empty, which `hint_body` relies on when it draws that
// step. Numbers above 4 all give the hint for leaving.
HintKeys hint_keys(std::uint8_t step, const Modes& current) {
    using K = Key;
    const auto lit = [](std::string_view t) { return K{K::Literal, t}; };
    const auto msg = [](std::string_view t) { return K{K::Message, t}; };
    HintKeys out;
    switch (step) {
    case 0:
        out.title = "ui-move";
        out.keys = {{lit("W"), {}}, {lit("A"), {}}, {lit("S"), {}}, {lit("D"), {}}};
        break;
    case 1:
        out.title = "ui-look-around";
        out.pointer_text = current.arrows_look ? "ui-mouse-or-arrow-keys" : "ui-mouse";
        break;
    case 2:
        // Space and C do different things on foot and in flight, so the title and both captions
        // have to switch together.
        out.title = current.walking ? "ui-jump-and-crouch" : "ui-move-up-and-down";
        out.keys = {{msg("ui-key-space"), current.walking ? "ui-jump" : "ui-rise"}, {lit("C"), current.walking ? "ui-crouch" : "ui-descend"}};
        break;
    case 3:
        out.title = "ui-change-speed";
        out.keys = {{msg("ui-shift"), "ui-faster"}, {msg("ui-wheel"), "ui-speed"}};
        break;
    case 4:
        out.title = "ui-toggle-gravity-title";
        out.keys = {{lit("G"), "ui-gravity"}};
        break;
    default:
        out.title = "ui-leave-explore";
        out.keys = {{msg("ui-key-esc"), "ui-leave"}};
        break;
    }
    return out;
}

void legend(const ExploreStep& step, const Modes& current, tk::Ui& ui) {
    const theme::Palette& palette = theme::palette(ui);
    const HintKeys keys = hint_keys(step.step, current);
    // The body stands clear of the bar: the bar's width and its gap in from the card's edge.
    const float indent = bar_width + bar_gap;
    const tk::Rect free = ui.available();
    // The body is moved in by 3 + 12 = 15. It has to be drawn before the bar, whose height follows
    // from it.
    const tk::Rect region{{free.min.x + indent, free.min.y}, free.max};
    tk::Rect body;
    const tk::Rect used = ui.child(region, tk::Direction::TopDown, [&](tk::Ui& inner) {
        body = hint_body(inner, keys, step.step, step.position, step.count, palette.text, palette.text_secondary);
    });
    // The space is claimed from the original left edge, so the strip used by the bar belongs to
    // the card too.
    ui.advance_past({free.min, used.max});
    // Measured back from the body: a body starting at x = 115 gets a bar from 100 to 103. The bar
    // runs 2 past the body above and below, which is why the clip is widened for it.
    const tk::Rect bar{{body.min.x - bar_gap - bar_width, body.min.y - 2}, {body.min.x - bar_gap, body.max.y + 2}};
    ui.painter().with_clip_grown(2, 2, 0, 2).rect_filled(bar, 2, palette.accent);
}

tk::Rect hint_body(tk::Ui& ui, const HintKeys& keys, std::uint8_t step, std::uint64_t position, std::uint64_t count,
                   tk::Colour text_colour, tk::Colour muted) {
    // The message takes 32-bit numbers, so larger values are capped before the cast; 4294967296
    // would otherwise wrap to 0.
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    tk::Rect used;
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = 8; }, [&](tk::Ui& body) {
        // Noted before anything is laid out, so that the returned rectangle starts at the body's
        // top left corner. `legend` sizes its bar by that rectangle.
        const tk::Vec2 top = body.available().min;
        two_sided_row(
            body, tk::TwoSidedSpec{.height = std::nullopt, .gap = std::nullopt, .mode = tk::TwoSidedMode::ShrinkLeft},
            [&](tk::Ui& left) {
                const auto styled = form_controls::semibold(text(left, UiMessage::text(keys.title)), 16);
                left.label(left.label_layout(styled.text, styled.format), text_colour);
            },
            [&](tk::Ui& right) {
                const std::string where = text(right, localization::message::Progress{
                                                          "ui-element-position", static_cast<std::uint32_t>(std::min(position, most)),
                                                          static_cast<std::uint32_t>(std::min(count, most))});
                right.label(right.label_layout(where, small_format()), muted);
            });
        // Looking around has no keys to list, so this step gets a mouse picture with its text
        // instead.
        if (step == 1)
            pieces::help_pictogram_row(body, Pictogram::MouseDrag, keys.pointer_text, muted);
        else
            key_list(body, keys.keys);
        std::string footer = text(body, UiMessage::text("ui-h-or-for-help"));
        // Step 5 is itself about leaving, so the footer doesn't repeat the Esc hint there.
        if (step != 5) footer += " \u00B7 " + text(body, UiMessage::text("ui-esc-to-leave"));
        body.label(body.label_layout(footer, small_format()), muted);
        used = tk::Rect{top, body.used_rect().max};
    });
    return used;
}

// Focus is added up over the card's controls and counts only while the window itself has focus.
// The action is overwritten, so the last control activated in a frame decides it.
void note_card_action(tk::Ui& ui, CardAction& card, const tk::Response& r, std::uint8_t value) {
    card.focused = card.focused || (ui.ctx().window_focused() && r.has_focus);
    if (r.activated()) card.action = value;
}

// The close icon reports the same `dismiss` value as the footer's button, so the caller has one
// case to handle.
tk::TwoSidedResponse card_header(tk::Ui& ui, std::string_view title, CardAction& card) {
    return two_sided_row(
        ui, tk::TwoSidedSpec{},
        [&](tk::Ui& left) {
            const auto styled = form_controls::semibold(text(left, localization::UiMessage::text(title)), 16);
            left.label(left.label_layout(styled.text, styled.format));
        },
        [&](tk::Ui& right) {
            const Button close{.label = text(right, localization::UiMessage::text("ui-close")), .icon_only = true, .variant = ButtonVariant::Quiet,
                               .icon = Icon::Close};
            note_card_action(right, card, close.show(right), dismiss);
        });
}

// The checkbox changes `show` in place and no action is recorded here. The caller passes the
// returned responses and the new `show` value to `note_card_footer` for that.
CardFooter card_footer(tk::Ui& ui, bool& show) {
    CardFooter out;
    out.row = two_sided_row(
        ui, tk::TwoSidedSpec{}, [&](tk::Ui& left) { out.checkbox = focus_ring(left, show, text(left, localization::UiMessage::text("ui-show-when-opening-models"))); },
        [&](tk::Ui& right) { out.dismiss = Button{.label = text(right, localization::UiMessage::text("ui-dismiss")), .variant = ButtonVariant::Accent}.show(right); });
    return out;
}

// The checkbox is noted before the button, so dismissing wins if both happen in one frame. `show`
// must already hold the new value, since it decides which of the two checkbox actions is reported.
void note_card_footer(tk::Ui& ui, CardAction& card, const CardFooter& footer, bool show) {
    card.focused = card.focused || (ui.ctx().window_focused() && footer.checkbox.has_focus);
    if (footer.checkbox.changed) card.action = show ? show_when_opening : hide_when_opening;
    note_card_action(ui, card, footer.dismiss, dismiss);
}

void show(ShellContext& context, tk::Context& ctx, tk::Rect viewport, std::optional<tk::Rect> compass, korvel_base::Instant now) {
    // The pause comes first and returns even if the dialog has just ended it, so a hint or the
    // chip appears in a later frame at the earliest.
    if (context.explore.state == explore::paused) {
        paused_dialog(context, ctx, viewport);
        return;
    }
    const Application& app = context.app;
    // An open step replaces the chip, since the hint's footer already names the help key.
    if (const auto step = app.next_explore_step()) {
        hint_area(ctx, viewport, context.overlays, compass, *step, modes(app));
        return;
    }
    // The chip waits until `explore_coached` is set, and it is hidden while help is switched off
    // or paused.
    if (app.explore_help.help_shown && !app.explore_help.help_paused && app.settings.explore_coached)
        help_chip(context, ctx, viewport, now);
}

}  // namespace ui::model::explore_help

namespace ui::model {

namespace {
namespace commands = korvel_app::application::commands;
using korvel_app::application::Application;
using localization::UiMessage;
}  // namespace

// Draws one of two forms: the start button while exploring is off, or the speed, the gravity
// switch and the walking notice while it is on. After a failed attempt the button offers to try
// again, with the reason beside it.
void explore_speed(ShellContext& context, tk::Ui& row) {
    Application& app = context.app;
    ExploreState& explore = context.explore;
    if (!explore.on()) {
        ButtonSpec spec;
        spec.label = text(row, UiMessage::text(explore.notice ? "ui-try-again" : "ui-explore"));
        spec.id = tk::Id::from("model-explore");
        spec.kind = ButtonVariant::Quiet;
        const bool available = explore_available(context);
        tk::Response pressed;
        // The button is drawn even when exploring isn't available, so its place in the row stays.
        // `pressed` is filled in the scope and availability is tested once more before anything is
        // started.
        row.disabled_scope(!available, [&](tk::Ui& inner) {
            pressed = tooltip::attach(inner, button(inner, spec),
                                      text(inner, UiMessage::text("ui-explore-e-move-immediately-escape-releases-the-pointer")));
        });
        if (available && pressed.activated()) {
            app.execute(commands::SetInspectTool{255});
            // This only leaves a request; clearing the notice with it returns the button to its
            // first label.
            explore.state = explore::requested;
            explore.notice.reset();
            return;
        }
        if (explore.notice) {
            std::string notice = explore.notice->message;
            if (explore.notice->reason) notice += ": " + *explore.notice->reason;
            row.label(notice, tk::TextStyle::Body, theme::palette(row).error);
        }
        return;
    }
    // The speed as the single-precision value reads (1.4, not 1.3999999761581421).
    const float shown_speed = explore.fast ? explore.speed * 4 : explore.speed;
    // Without a precision, `to_chars` writes the shortest digits that read back as the same float,
    // and parsing those as a double gives the clean number. With `fast` on, a speed of 0.35 is
    // shown as 1.4.
    std::array<char, 32> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), shown_speed);
    // The plain conversion is the starting value, which `from_chars` leaves untouched if it can't
    // parse the digits.
    double speed = static_cast<double>(shown_speed);
    std::from_chars(digits.data(), written.ptr, speed);
    tooltip::attach(row, row.label(text(row, localization::message::Number{"ui-speed-value", speed})),
                    text(row, UiMessage::text("ui-wheel-adjusts-movement-speed-escape-releases-the-pointer")));
    if (app.walking_available()) {
        ButtonSpec gravity;
        gravity.label = text(row, UiMessage::text("ui-gravity"));
        gravity.id = tk::Id::from("model-gravity");
        gravity.kind = ButtonVariant::Quiet;
        // The button's state is read from the setting and the click sends the opposite value as a
        // command, so the setting remains the single source.
        gravity.selected = app.settings.explore_gravity;
        const tk::Response switched =
            tooltip::attach(row, button(row, gravity), text(row, UiMessage::text("ui-toggle-gravity")) + " (G)");
        if (switched.activated()) app.execute(commands::SetGravity{!app.settings.explore_gravity});
    }
    // This stands outside the walking test above, so the timer alone decides whether the notice is
    // shown.
    if (app.walking.notice_timer > 0) row.label(text(row, UiMessage::text("ui-no-room-to-stand-here")), tk::TextStyle::Body, row.style().weak_text);
}

}  // namespace ui::model
