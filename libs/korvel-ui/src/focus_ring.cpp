/*
 * Draws a check box with an optional label, flips the caller's flag when it is activated and shows
 * the focus ring in keyboard mode.
 */
#include "korvel_ui/focus_ring.hpp"

#include <algorithm>

#include "korvel_ui/focus.hpp"
#include "korvel_ui/theme.hpp"

namespace ui {

namespace {
constexpr float box = 18;
constexpr float box_radius = 4;
constexpr float mark_stroke = 2;
constexpr float label_gap = 8;
}  // namespace

tk::Response focus_ring(tk::Ui& ui, bool& checked, std::string_view label) {
    const theme::Palette& p = theme::palette(ui);
    const tk::Galley text = label.empty() ? tk::Galley{} : ui.layout_text(label, tk::TextStyle::Body);
    // Without a label the widget is just the 18-wide square. With one, a text 60 wide gives 18 + 8
    // + 60 = 86, and the whole area, label included, takes clicks.
    const tk::Vec2 size = label.empty() ? tk::Vec2{box, box} : tk::Vec2{box + label_gap + text.size.x, std::max(box, ui.style().interact_height)};
    const tk::Rect rect = ui.allocate(size);
    tk::Response r = ui.interact(rect, ui.next_auto_id(), tk::Sense::clickable(), tk::Role::CheckBox, label);
    // The flip comes before the description and the painting, so both show the new state in the
    // same frame.
    if (r.activated()) {
        checked = !checked;
        r.mark_changed();
    }
    ui.ctx().describe(r.id, rect, tk::WidgetInfo::of(tk::WidgetKind::Checkbox, r.enabled, std::string(label), checked));

    const tk::Painter painter = ui.painter();
    const tk::Rect b = tk::Rect::from_min_size({rect.min.x, rect.center().y - box / 2}, {box, box});
    painter.rect(b, tk::CornerRadius::same(box_radius), checked ? p.accent : p.surface, tk::Stroke{1, checked ? p.accent : p.text_secondary},
                 tk::StrokeKind::Inside);
    // Measured from the box's corner, the mark runs from (4, 9) down to (8, 13) and up to (14, 4).
    if (checked)
        painter.path({{b.min.x + 4, b.center().y}, {b.center().x - 1, b.max.y - 5}, {b.max.x - 4, b.min.y + 4}}, tk::Stroke{mark_stroke, p.on_accent});
    if (!label.empty()) painter.text({b.max.x + label_gap, rect.center().y - text.size.y / 2}, text, r.enabled ? p.text : p.text_disabled);
    if (focus_input_mode(ui, r)) paint_focus_ring(painter, rect, p.accent);
    return r;
}

}  // namespace ui
