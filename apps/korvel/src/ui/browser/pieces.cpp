/*
 * Paints the layered background of a selectable row and turns a failure into plain text. Neither
 * function keeps anything between calls: the look or failure passed in decides the result, with
 * colours from the current palette and words from the current localization.
 */
#include "ui/browser/pieces.hpp"

#include "korvel_l10n/messages.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::browser {

namespace {
constexpr float corner = 6;
constexpr float bar_width = 3;
constexpr float bar_inset = 8;
constexpr float ring_gap = 4;
constexpr float ring_width = 2;
constexpr float ring_clip = 5;  // how far the ring may reach beyond the region's clip, but below
}  // namespace

void paint_selection_frame(tk::Ui& ui, tk::Rect rect, const SelectionLook& look) {
    const theme::Palette& p = theme::palette(ui);
    const tk::Painter painter = ui.painter();
    tk::Colour fill = tk::transparent;
    switch (look.pointer) {
    case PointerState::Idle: fill = look.selected ? p.tint : tk::transparent; break;
    case PointerState::Hovered: fill = look.selected ? p.tint_strong : p.tint; break;
    case PointerState::Pressed: fill = p.tint_pressed; break;
    }
    if (fill.a > 0) painter.rect_filled(rect, corner, fill);
    // Painted after the fill, which would otherwise cover it. In a row 40 points high the bar runs
    // from 8 to 32.
    if (look.selected)
        painter.rect_filled(tk::Rect{{rect.min.x, rect.min.y + bar_inset}, {rect.min.x + bar_width, rect.max.y - bar_inset}}, 0,
                            p.accent);
    // The rectangle grows by 4 points a side and the 2-point stroke lies inside it, so the ring
    // covers 2 to 4 points outside the row; the clip must grow too, or it would cut the ring at
    // the region's edge.
    if (look.focused)
        painter.with_clip_grown(ring_clip, ring_clip, ring_clip, 0)
            .rect(rect.shrink(-ring_gap), tk::CornerRadius::same(corner), tk::transparent, tk::Stroke{ring_width, p.accent},
                  tk::StrokeKind::Inside);
}

std::string failure_details_text(const tk::Ui& ui, const korvel_app::failure::Failure& failure) {
    namespace f = korvel_app::failure;
    const ContextLocalization store(ui.ctx());
    localization::ShownFailure shown{f::key(failure.code), {}, std::nullopt};
    // The single context string fills the message's argument if the code has one; otherwise it is
    // passed as the subject.
    if (failure.context) {
        if (!f::message_argument(failure.code).empty())
            shown.argument = *failure.context;
        else
            shown.subject = *failure.context;
    }
    std::string message = localization::failure_text_in(store, shown);
    if (!failure.detail) return message;
    return message + "\n" + text(ui, localization::UiMessage::text("ui-failure-details")) + ": " + *failure.detail;
}

}  // namespace ui::browser
