/*
 * Lays out, paints and handles clicks for push buttons, keeping nothing between calls. button()
 * turns a ButtonSpec into a Button; Button::show() then measures, allocates, interacts and paints
 * in that order, because each step needs the size, rectangle or response of the one before. The
 * colours are worked out apart from the drawing, from the palette, the button and its state alone.
 */
#include "korvel_ui/button.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_ui/focus.hpp"
#include "korvel_ui/form_controls/widget_info.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui {

namespace {

constexpr float height = 32;
constexpr float icon_only_side = 32;
constexpr float padding = 12;           // on each side of a labelled button's content
constexpr float icon_size = 20;
constexpr float icon_advance = 28;      // the icon and the gap after it
constexpr float corner_radius = 6;
constexpr float label_inset = 2;        // the label is clipped this far inside the rectangle

// Folds each variant other than Accent and Outline into Quiet, so the switch in button_look()
// needs no default branch.
ButtonVariant effective(ButtonVariant v) {
    return v == ButtonVariant::Accent || v == ButtonVariant::Outline ? v : ButtonVariant::Quiet;
}

}  // namespace

// The order of the tests decides when several flags are set: pressed wins over hovered, and a
// disabled control ignores both.
ButtonState button_state(const tk::Response& r) {
    if (!r.enabled) return ButtonState::Disabled;
    if (r.pressed) return ButtonState::Pressed;
    if (r.hovered) return ButtonState::Hovered;
    return ButtonState::Idle;
}

ButtonLook button_look(const theme::Palette& p, const Button& b, ButtonState state) {
    const bool on = b.selected == true;
    ButtonLook look;
    // Returns before the danger step, so a disabled danger button takes the disabled text colour
    // and not the error colour. A selected one is still told apart by its outline.
    if (state == ButtonState::Disabled) {
        look.fill = p.background;
        look.content = p.text_disabled;
        if (on) look.outline = p.text_disabled;
        return look;
    }
    // Disabled has already returned, so a state that is neither idle nor hovered is pressed here.
    auto by_state = [&](tk::Colour idle, tk::Colour hovered, tk::Colour pressed) {
        return state == ButtonState::Idle ? idle : state == ButtonState::Hovered ? hovered : pressed;
    };
    switch (effective(b.variant)) {
    case ButtonVariant::Accent:
        look.fill = by_state(p.accent, p.accent_hover, p.accent_pressed);
        look.content = p.on_accent;
        break;
    case ButtonVariant::Outline:
        look.fill = by_state(p.surface, p.tint, p.tint_pressed);
        look.outline = state == ButtonState::Idle ? p.text_secondary : p.accent;
        look.content = p.text;
        break;
    case ButtonVariant::Quiet:
        if (!on) {
            if (state != ButtonState::Idle) {
                look.fill = state == ButtonState::Hovered ? p.tint : p.tint_pressed;
                if (!b.icon_only) look.outline = p.accent;
            }
            look.content = p.text;
        } else {
            look.fill = by_state(p.tint, p.tint_strong, p.tint_pressed);
            if (!b.icon_only) look.outline = p.accent;
            look.content = b.icon_only ? p.text : p.accent;
        }
        break;
    }
    // Runs after the switch because it overrides the variant's colours. An outline is recoloured
    // but not added, so an idle, unselected quiet button stays without one.
    if (b.danger) {
        look.content = p.error;
        if (look.outline) look.outline = p.error;
    }
    look.selection_bar = b.icon_only && on;
    return look;
}

ButtonLayout button_layout(const tk::Ui& ui, const Button& b) {
    ButtonLayout out;
    if (b.icon_only) {
        out.size = {icon_only_side, icon_only_side};
        return out;
    }
    const float icon = b.icon ? icon_advance : 0.0f;
    const auto& sizes = ui.style().text_sizes;
    const tk::TextFormat format{sizes.contains(tk::TextStyle::Button) ? sizes.at(tk::TextStyle::Button) : 14.0f, tk::FontFamily::proportional()};
    // The label gets what the region leaves after both paddings and the icon; the lower bound of 0
    // keeps a narrow region from giving a negative width.
    const tk::TextWrap wrap = b.elide ? tk::TextWrap::elide(std::max(0.0f, ui.available().width() - 2 * padding - icon)) : tk::TextWrap::natural();
    out.label = ui.layout(b.label, format, wrap);
    float width = out.label.size.x + 2 * padding + icon;
    // NaN stands for no minimum. A 50-point label with an icon needs 50 + 24 + 28 = 102 points,
    // which a minimum of 120 raises to 120.
    if (!std::isnan(b.min_width)) width = std::max(width, b.min_width);
    out.size = {width, height};
    return out;
}

void paint_button(const tk::Painter& painter, const theme::Palette& p, tk::Rect rect, const Button& b, const tk::Galley& label,
                  ButtonState state, bool focus_ring) {
    const ButtonLook look = button_look(p, b, state);
    painter.rect(rect, tk::CornerRadius::same(corner_radius), look.fill.value_or(tk::transparent),
                 look.outline ? tk::Stroke{1, *look.outline} : tk::Stroke{}, tk::StrokeKind::Inside);
    const tk::Vec2 c = rect.center();
    if (look.selection_bar)
        painter.rect_filled(tk::Rect{{rect.min.x, c.y - 8}, {rect.min.x + 3, c.y + 8}}, 1, p.accent);
    const float advance = b.icon ? (b.icon_only ? icon_size : icon_advance) : 0.0f;
    const float label_width = b.icon_only ? 0.0f : label.size.x;
    float x = c.x - (advance + label_width) / 2;
    // Content too wide for the rectangle would otherwise be centred past its left edge. Held at
    // the padding, it runs over on the right instead, where the clip below cuts it.
    if (!b.icon_only) x = std::max(x, rect.min.x + padding);
    if (b.icon) {
        paint_icon(painter, *b.icon, {x, c.y - icon_size / 2}, look.content, icon_size);
        x += icon_advance;
    }
    if (!b.icon_only && !label.text.empty())
        painter.with_clip(rect.shrink(label_inset)).text({x, c.y - label.size.y / 2}, label, look.content);
    if (focus_ring) paint_focus_ring(painter, rect, p.accent);
}

tk::Response Button::show(tk::Ui& ui) const {
    const ButtonLayout layout = button_layout(ui, *this);
    const tk::Rect rect = ui.allocate(layout.size);
    const tk::Id widget = id.value_or(ui.next_auto_id());
    const tk::Response r = ui.interact(rect, widget, tk::Sense::clickable());
    form_controls::widget_info(ui, r, [&] { return tk::WidgetInfo::of(tk::WidgetKind::Button, r.enabled, label, selected); });
    const tk::Painter painter = ui.painter();
    // Only the painting is skipped outside the clip. Space and interaction are already done, so
    // scrolling a button out of view does not move its neighbours.
    if (painter.clip().intersect(rect).is_positive())
        paint_button(painter, theme::palette(ui), rect, *this, layout.label, button_state(r), focus_input_mode(ui, r));
    // The label of an icon-only button is not drawn, so the tooltip is where the user can read it.
    if (icon_only) return tooltip::attach(ui, r, label);
    return r;
}

tk::Response button(tk::Ui& ui, ButtonSpec spec) {
    // The values are matched by position, so their order must follow that of Button's members.
    return Button{std::move(spec.label), spec.id, spec.min_width, spec.icon_only, spec.danger, spec.truncate, spec.kind, spec.selected, spec.icon}
        .show(ui);
}

}  // namespace ui
