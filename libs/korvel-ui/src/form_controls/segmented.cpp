/*
 * Draws a row of equally wide choices on one track and returns the chosen value. The track is
 * allocated first; each segment is then placed, sensed, described and painted in that order,
 * because its colours depend on its response. The selection belongs to the caller, who passes it
 * in and stores the result, as nothing is kept here between frames.
 */
#include "korvel_ui/form_controls/segmented.hpp"

#include <algorithm>

#include "korvel_ui/focus.hpp"
#include "korvel_ui/form_controls/widget_info.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::form_controls {

namespace {
constexpr float track_height = 32;
constexpr float track_radius = 8;
constexpr float inset = 2;       // the track's margin and the gap between segments
constexpr float segment_radius = 6;
constexpr float icon_size = 16;
constexpr float icon_advance = 24;  // the icon and the gap before the text
constexpr float text_room = 40;     // a segment's width less its text's widest
}  // namespace

std::uint8_t segmented(tk::Ui& ui, std::uint8_t current, std::span<const Segment> segments, bool enabled) {
    const theme::Palette& p = theme::palette(ui);
    const tk::Rect track = ui.allocate({ui.available().width(), track_height});
    ui.interact(track, ui.next_auto_id(), tk::Sense::hover());
    const tk::Painter painter = ui.painter();
    painter.rect_filled(track, track_radius, p.background);
    const tk::Rect inner = track.shrink(inset);
    // At least one, so an empty span does not divide by zero; the bare track is drawn and current
    // comes back.
    const float n = std::max(1.0f, static_cast<float>(segments.size()));
    // A track 308 wide has 304 inside; three segments lose two gaps of 2 and get 100 each,
    // starting at 0, 102 and 204.
    const float w = (inner.width() - inset * (n - 1)) / n;
    std::uint8_t result = current;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments[i];
        const std::string label = text(ui, localization::UiMessage::text(segment.label));
        // Compared with current, not result, so a click leaves this frame's highlight alone; the
        // repaint requested at the end shows the new one.
        const bool selected = segment.value == current;
        const tk::Rect rect = tk::Rect::from_min_size({inner.min.x + static_cast<float>(i) * (w + inset), inner.min.y}, {w, inner.height()});
        const tk::Response r = ui.interact(rect, ui.next_auto_id(), enabled ? tk::Sense::clickable() : tk::Sense::hover());
        widget_info(ui, r, [&] { return tk::WidgetInfo::of(tk::WidgetKind::SelectableLabel, enabled, label, selected); });
        // r.enabled also covers a segment disabled by the surrounding Ui while the argument is
        // true.
        const bool live = enabled && r.enabled;
        const bool active = r.pressed || r.hovered;
        if (selected)
            painter.rect(rect, tk::CornerRadius::same(segment_radius), p.surface, tk::Stroke{1, p.border}, tk::StrokeKind::Inside);
        else if (live && active)
            painter.rect_filled(rect, segment_radius, r.pressed ? p.tint_pressed : p.tint);
        const tk::Colour ink = !live ? p.text_disabled : (selected || active) ? p.text : p.text_secondary;
        const tk::Galley g = ui.layout(label, tk::TextFormat{14, tk::FontFamily::proportional()}, tk::TextWrap::elide(std::max(w - text_room, 0.0f)));
        // Icon and text are centred as one group: text 50 wide makes a group of 74, so the icon
        // starts 37 left of the centre and the text 13 left of it.
        const float left = rect.center().x - (g.size.x + icon_advance) / 2;
        paint_icon(painter, segment.icon, {left, rect.center().y - icon_size / 2}, ink, icon_size);
        if (!g.text.empty()) painter.text({left + icon_advance, rect.center().y - g.size.y / 2}, g, ink);
        if (focus_input_mode(ui, r)) paint_focus_ring(painter, rect, p.accent);
        if (live && r.activated()) result = segment.value;
    }
    if (result != current) ui.ctx().request_repaint();
    return result;
}

}  // namespace ui::form_controls
