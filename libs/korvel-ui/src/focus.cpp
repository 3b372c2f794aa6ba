/*
 * Decides whether the keyboard focus should be visible and paints the ring for it. The newest key
 * or pointer press sets the mode, which is stored in the context and carried over frames without a
 * press.
 */
#include "korvel_ui/focus.hpp"

#include <variant>

namespace ui {

namespace {

const tk::Id record_id = tk::Id::from("focus-input-mode");

// The newest decisive event of the frame: a key press says keyboard, a pointer press says not.
std::optional<bool> decisive(const std::vector<tk::InputEvent>& events) {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        // Releases are skipped, so letting go of a key after a click does not bring the ring back.
        if (auto* key = std::get_if<tk::KeyEvent>(&*it); key && key->pressed) return true;
        if (auto* button = std::get_if<tk::PointerButtonEvent>(&*it); button && button->pressed) return false;
    }
    return std::nullopt;
}

}  // namespace

bool refresh_focus_input_mode(tk::Context& ctx) {
    const std::uint64_t pass = ctx.frame_number();
    const auto stored = ctx.get_temp<FocusInputRecord>(record_id);
    // The first call in a frame settles the answer and later calls reuse it, so all widgets of
    // that frame agree.
    if (stored && stored->pass == pass) return stored->keyboard;
    // Until the first press is seen, the mode counts as keyboard.
    const bool keyboard = decisive(ctx.input().raw_events()).value_or(stored ? stored->keyboard : true);
    ctx.insert_temp(record_id, FocusInputRecord{pass, keyboard});
    return keyboard;
}

bool focus_input_mode(tk::Context& ctx, const tk::Response& response) {
    return refresh_focus_input_mode(ctx) && ctx.window_focused() && ctx.focused() == response.id && response.enabled;
}

void paint_focus_ring(const tk::Painter& painter, tk::Rect widget, tk::Colour accent) {
    // The ring starts 2 outside the widget and its stroke adds 2 more outwards, so it needs 4 of
    // free space on each side.
    const tk::Rect ring{{widget.min.x - 2, widget.min.y - 2}, {widget.max.x + 2, widget.max.y + 2}};
    painter.rect(ring, tk::CornerRadius::same(6), tk::transparent, tk::Stroke{2, accent}, tk::StrokeKind::Outside);
}

}  // namespace ui
