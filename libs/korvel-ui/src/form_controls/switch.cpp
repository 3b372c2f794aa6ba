/*
 * Draws an on/off switch and flips the caller's bool on activation. The flip comes before the
 * description and the painting, so both show the new state in the same frame.
 */
#include "korvel_ui/form_controls/switch.hpp"

#include "korvel_ui/theme.hpp"

namespace ui::form_controls {

namespace {
constexpr float knob_inset = 2;
}  // namespace

tk::Response on_off_switch(tk::Ui& ui, bool& on) {
    const theme::Palette& p = theme::palette(ui);
    const tk::Rect rect = ui.allocate(switch_size);
    tk::Response r = ui.interact(rect, ui.next_auto_id(), tk::Sense::clickable(), tk::Role::CheckBox);
    if (r.activated()) {
        on = !on;
        r.mark_changed();
    }
    ui.ctx().describe(r.id, rect, tk::WidgetInfo::of(tk::WidgetKind::Checkbox, r.enabled, std::string{}, on));

    const tk::Painter painter = ui.painter();
    const float radius = rect.height() / 2;
    const tk::Colour track = !r.enabled ? p.text_disabled : on ? (r.hovered ? p.accent_hover : p.accent) : p.surface_alt;
    // When on and enabled, the outline takes the track's colour and blends in.
    painter.rect(rect, tk::CornerRadius::same(radius), track, tk::Stroke{1, on && r.enabled ? track : p.text_secondary}, tk::StrokeKind::Inside);
    // For a switch 40 by 20 the radius is 10, so the knob is drawn with radius 7 and its centre
    // sits 10 from either end.
    const float knob = radius - knob_inset;
    const float x = on ? rect.max.x - radius : rect.min.x + radius;
    painter.circle_filled({x, rect.center().y}, knob - 1, on ? p.on_accent : p.text_secondary);
    return r;
}

}  // namespace ui::form_controls
