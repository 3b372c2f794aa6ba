#include "korvel_ui/selection_frame.hpp"

#include "korvel_ui/focus.hpp"
#include "korvel_ui/theme.hpp"

namespace ui {

namespace {
constexpr float corner = 6;
constexpr float bar_width = 3;
constexpr float bar_inset = 8;
constexpr float ring_grow = 4;
constexpr float ring_width = 2;
constexpr float clip_widening = 5;
}  // namespace

std::uint32_t selection_flags(tk::Ui& ui, const tk::Response& row, bool selected) {
    std::uint32_t flags = selected ? selection::selected : 0;
    if (focus_input_mode(ui, row)) flags |= selection::focused;
    if (row.pressed)
        flags |= selection::pressed;
    else if (row.hovered)
        flags |= selection::hovered;
    return flags;
}

void selection_frame(tk::Ui& ui, tk::Rect rect, std::uint32_t flags) {
    const theme::Palette& p = theme::palette(ui);
    const bool selected = flags & selection::selected;
    const std::uint32_t pointer = (flags >> selection::pointer_shift) & 0xFF;
    const tk::Painter painter = ui.painter();
    // 1. The fill.
    std::optional<tk::Colour> fill;
    if (pointer >= 2)
        fill = p.tint_pressed;
    else if (pointer == 1)
        fill = selected ? p.tint_strong : p.tint;
    else if (selected)
        fill = p.tint;
    if (fill) painter.rect_filled(rect, corner, *fill);
    // 2. The selection bar, flush with the left edge.
    if (selected) painter.rect_filled(tk::Rect{{rect.min.x, rect.min.y + bar_inset}, {rect.min.x + bar_width, rect.max.y - bar_inset}}, 0, p.accent);
    // 3. The focus ring, on a clip widened to the left, top and right so that a row along the
    // edge of a scroll area keeps its ring there.
    if (flags & selection::focused) {
        const tk::Rect ring{{rect.min.x - ring_grow, rect.min.y - ring_grow}, {rect.max.x + ring_grow, rect.max.y + ring_grow}};
        painter.with_clip_grown(clip_widening, clip_widening, clip_widening, 0)
            .rect(ring, tk::CornerRadius::same(corner), tk::transparent, tk::Stroke{ring_width, p.accent}, tk::StrokeKind::Inside);
    }
}

}  // namespace ui
