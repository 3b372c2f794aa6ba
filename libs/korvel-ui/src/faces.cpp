/*
 * Draws ready-made buttons, menu rows, link rows and cards, and turns numbers into regional text
 * and back. Most button functions run plain_button inside in_scope, so the disabled state comes
 * from the surrounding scope and the look from one outlined Button. Menu and link rows instead
 * allocate a rectangle, sense it and then paint it by hand, in that order, because the painting
 * depends on the response. No state is held here between calls: selection, check marks and
 * progress come in from the caller, and a click goes back as a response, a flag or an index.
 */
#include "korvel_ui/faces.hpp"

#include <algorithm>

#include "korvel_l10n/localization.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui::faces {

namespace {

using tk::Colour;
using tk::Rect;
using tk::Vec2;

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, localization::UiMessage::text(id)); }

// Runs `body` in a scope that is disabled when `disabled` is set.
tk::Response in_scope(tk::Ui& ui, bool disabled, const std::function<tk::Response(tk::Ui&)>& body) {
    // The body's response leaves the scope through this variable, as the callback given to
    // disabled_scope returns nothing.
    tk::Response out;
    ui.disabled_scope(disabled, [&](tk::Ui& inner) { out = body(inner); });
    return out;
}

// An empty `selected` is passed on as empty, which keeps a button without an on/off state apart
// from one that is switched off (false).
tk::Response plain_button(tk::Ui& ui, std::string text, std::optional<Icon> icon, std::optional<tk::Id> id,
                          std::optional<bool> selected = std::nullopt) {
    Button button;
    button.label = std::move(text);
    button.icon = icon;
    button.id = id;
    button.selected = selected;
    button.variant = ButtonVariant::Outline;
    return button.show(ui);
}

}  // namespace

tk::Response measure_tool(tk::Ui& ui, bool disabled, bool measuring) {
    return in_scope(ui, disabled, [&](tk::Ui& inner) {
        // The id is made from a fixed string and not from the button's text, so it stays the same
        // when the language changes.
        return plain_button(inner, message(inner, "ui-measure-tool"), Icon::Ruler, tk::Id::from("viewport-measure"), measuring);
    });
}

tk::Response sheet_step(tk::Ui& ui, bool disabled, std::string_view text, Icon icon, bool as_menu_item) {
    // menu_row opens its own disabled scope, so this path must not be wrapped in in_scope a second
    // time.
    if (as_menu_item) return menu_row(ui, disabled, text, icon, false, menu_width);
    return in_scope(ui, disabled, [&](tk::Ui& inner) { return plain_button(inner, std::string(text), icon, std::nullopt); });
}

tk::Response history_step(tk::Ui& ui, bool disabled, std::string_view text, Icon icon, bool back) {
    return in_scope(ui, disabled, [&](tk::Ui& inner) {
        // Each direction has its own fixed id, so the two buttons stay distinct side by side
        // whatever text they are given.
        return plain_button(inner, std::string(text), icon, tk::Id::from(back ? "history-back" : "history-forward"));
    });
}

tk::Response view_reset(tk::Ui& ui, bool disabled, std::string_view text, std::uint8_t state) {
    return in_scope(ui, disabled, [&](tk::Ui& inner) {
        // State 4 alone selects the undo icon; every other value falls through to the fit icon.
        return plain_button(inner, std::string(text), state == 4 ? Icon::Undo : Icon::Fit, std::nullopt);
    });
}

tk::Response explore(tk::Ui& ui, bool disabled, bool failed) {
    return in_scope(ui, disabled, [&](tk::Ui& inner) {
        return plain_button(inner, message(inner, failed ? "ui-try-again" : "ui-explore"), std::nullopt, std::nullopt);
    });
}

tk::Response show_zones(tk::Ui& ui, bool disabled, bool& shown) {
    // `shown` goes on by reference: focus_ring flips it during the call when the box is activated,
    // so the caller sees the new value on return and must not toggle it again.
    return in_scope(ui, disabled, [&](tk::Ui& inner) { return focus_ring(inner, shown, message(inner, "ui-show-zones")); });
}

tk::Response sun_playback(tk::Ui& ui, bool disabled, std::string_view text, Icon icon, bool selected) {
    return in_scope(ui, disabled,
                    [&](tk::Ui& inner) { return plain_button(inner, std::string(text), icon, std::nullopt, selected); });
}

tk::Response menu_row(tk::Ui& ui, bool disabled, std::string_view text, std::optional<Icon> icon, bool checked, float width) {
    return in_scope(ui, disabled, [&](tk::Ui& inner) {
        const bool dark = inner.style().dark_mode;
        const tk::Galley galley = inner.layout(text, tk::TextFormat{12, tk::FontFamily::proportional()});
        // The row grows with its text but never gets lower than the style's interact height: with
        // an interact height of 24, a text 20 high gives 28, and one 14 high gives 24. The width
        // is the caller's and does not follow the text.
        const float height = std::max(inner.style().interact_height, galley.size.y + 8);
        const Rect rect = inner.allocate({width, height});
        const tk::Id id = inner.next_auto_id();
        const tk::Response r = inner.interact(rect, id, tk::Sense::clickable(), tk::Role::Button, text);
        inner.ctx().describe(r.id, rect, tk::WidgetInfo::of(tk::WidgetKind::Button, r.enabled, std::string(text)));
        const tk::Painter painter = inner.painter();
        // Pressed is tested before hovered because a row under a held pointer is normally both,
        // and the pressed colour would otherwise not show. The fill is painted first so that ring,
        // icon and text lie on top of it.
        if (r.pressed)
            painter.rect_filled(rect, 6, dark ? Colour::rgb(0x15, 0x58, 0x5E) : Colour::rgb(0xC3, 0xE6, 0xEA));
        else if (r.hovered)
            painter.rect_filled(rect, 6, dark ? Colour::rgb(0x00, 0x40, 0x46) : Colour::rgb(0xD8, 0xF3, 0xF7));
        // Shrinking by 3 keeps this ring inside the row, unlike paint_focus_ring, which draws
        // around the widget and would reach into the neighbouring rows.
        if (focus_input_mode(inner, r))
            painter.rect_stroke(rect.shrink(3), 4, tk::Stroke{2, theme::palette(inner).accent});
        const theme::Palette& palette = theme::palette(inner);
        // Taken from the response and not from `disabled`, so a row inside an already disabled
        // parent is greyed too.
        const Colour content = r.enabled ? palette.text : palette.text_disabled;
        const float icon_size = 16;
        if (icon) paint_icon(painter, *icon, {rect.min.x + 8, rect.center().y - icon_size / 2}, content, icon_size);
        if (checked) paint_icon(painter, Icon::Check, {rect.min.x + 10, rect.center().y - icon_size / 2}, content, icon_size);
        // An icon or a check mark moves the text to 8 + 16 + 8 = 32 from the left edge; a row with
        // neither starts its text at 12.
        const float text_left = rect.min.x + (icon || checked ? 8 + icon_size + 8 : 12);
        painter.text({text_left, rect.center().y - galley.size.y / 2}, galley, content);
        return r;
    });
}

// Both looks share the same button; without `solid` only the fill at rest changes, through a style
// scope that ends with the button. Unlike its neighbours, this function reduces the response to
// whether the button was activated.
bool open_other_view(tk::Ui& ui, bool disabled, std::string_view text, Icon icon, bool solid) {
    const tk::Response r = in_scope(ui, disabled, [&](tk::Ui& inner) {
        if (solid) return plain_button(inner, std::string(text), icon, std::nullopt);
        tk::Response out;
        inner.style_scope(
            [&](tk::Style& style) {
                // Premultiplied colours need their channels already scaled by the alpha: 0x65 is
                // 101, and 101 * 140 / 255 gives 55 in integer arithmetic. The multiplication has
                // to come first, since 140 / 255 on its own would be 0.
                const Colour grey = style.dark_mode ? Colour::premultiplied(0x65 * 140 / 255, 0x6B * 140 / 255, 0x72 * 140 / 255, 140)
                                                    : Colour::premultiplied(0x2F * 140 / 255, 0x34 * 140 / 255, 0x3A * 140 / 255, 140);
                // Just the inactive state is overridden, so hovered and pressed keep the colours
                // of the surrounding style.
                style.widgets.inactive.optional_fill = grey;
                style.widgets.inactive.solid_fill = grey;
            },
            [&](tk::Ui& styled) { out = plain_button(styled, std::string(text), icon, std::nullopt); });
        return out;
    });
    return r.activated();
}

tk::Response reset_field(tk::Ui& ui, bool disabled, std::string_view text, std::string_view tooltip) {
    return in_scope(ui, disabled, [&](tk::Ui& inner) {
        // The button is shown first, as the argument, and the tooltip is then attached to its
        // response within the same disabled scope.
        return tooltip::attach(inner, plain_button(inner, std::string(text), std::nullopt, std::nullopt), tooltip);
    });
}

void details_card(tk::Ui& ui, Colour outline, Colour fill, const std::function<void(tk::Ui&)>& contents) {
    Frame frame;
    frame.stroke = tk::Stroke{1, outline};
    frame.fill = fill;
    frame.inner_margin = Margin::same(10);
    framed(ui, frame, [&](tk::Ui& inner) { contents(inner); });
}

// Returns the index of the row activated during this call, or nothing, which is also the result
// for an empty list.
std::optional<std::size_t> link_rows(tk::Ui& ui, std::span<const std::string> titles) {
    std::optional<std::size_t> clicked;
    // Without vertical spacing the rows touch, so there is no dead strip between two of them:
    // three titles take exactly 3 * 40 = 120 in height.
    ui.style_scope([](tk::Style& style) { style.item_spacing.y = 0; },
                   [&](tk::Ui& inner) {
                       const theme::Palette& palette = theme::palette(inner);
                       for (std::size_t i = 0; i < titles.size(); ++i) {
                           const Rect rect = inner.allocate({inner.available().width(), 40});
                           const tk::Response r = inner.interact(rect, inner.next_auto_id(), tk::Sense::clickable(), tk::Role::Button, titles[i]);
                           const tk::Painter painter = inner.painter();
                           if (r.pressed)
                               painter.rect_filled(rect, 0, palette.tint_pressed);
                           else if (r.hovered)
                               painter.rect_filled(rect, 0, palette.tint);
                           const tk::Galley galley = inner.layout(titles[i], tk::TextFormat{14, tk::FontFamily::proportional()});
                           painter.text({rect.min.x + 12, rect.center().y - galley.size.y / 2}, galley, palette.text);
                           // The 16-wide arrow starts 32 before the right edge, which leaves 16
                           // free after it; the 8 is half its height and centres it.
                           paint_icon(painter, Icon::ChevronRight, {rect.max.x - 32, rect.center().y - 8}, palette.text_secondary, 16);
                           if (r.activated()) {
                               clicked = i;
                               break;
                           }
                       }
                   });
    return clicked;
}

void status_row(tk::Ui& ui, Icon icon, Colour colour, std::string_view text, Colour text_colour) {
    ui.horizontal([&](tk::Ui& row) {
        const Rect square = row.allocate({20, 20});
        // An offset of 2 centres the 16-wide icon in its 20-wide square.
        paint_icon(row.painter(), icon, square.min + Vec2{2, 2}, colour, 16);
        row.label(text, tk::TextStyle::Body, text_colour);
    });
}

tk::Response label_row(tk::Ui& ui, const tk::Galley& text) { return ui.label(text); }

void check_rows(tk::Ui& ui, float width, std::optional<std::uint8_t> steps_done,
                const std::function<void(tk::Ui&, std::size_t, bool)>& cell) {
    ui.horizontal([&](tk::Ui& row) {
        for (std::size_t i = 0; i < 3; ++i) {
            // An empty `steps_done` marks no cell as done. With 2, cells 0 and 1 are done and cell
            // 2 is not; 3 or more marks all three.
            const bool done = steps_done && i < *steps_done;
            child_ui(row, {width, row.available().height()}, tk::Direction::TopDown, tk::Align::Min,
                     [&](tk::Ui& inner) { cell(inner, i, done); });
        }
    });
}

// The plain decimal text is made first and then rewritten in the regional form. It is also the
// fallback when there is no localization, no formatter or the rewriting fails, so the caller gets
// a text in each case.
std::string number_text(const localization::Localization* localization, double value, std::size_t min_decimals,
                        std::optional<std::size_t> max_decimals) {
    const std::string plain = tk::decimal_text(value, min_decimals, max_decimals);
    if (!localization || !localization->formatter()) return plain;
    auto regional = localization::format_decimal(localization->formatter()->numbers(), plain, true);
    return regional ? *regional : plain;
}

// There is no plain fallback as in number_text: a missing formatter gives the same empty result as
// text that cannot be read, so callers cannot tell the two apart.
std::optional<double> number_parse(const localization::Localization* localization, std::string_view text) {
    if (!localization || !localization->formatter()) return std::nullopt;
    auto number = localization::parse_number(localization->formatter()->numbers(), text);
    if (!number) return std::nullopt;
    return *number;
}

}  // namespace ui::faces
