/*
 * Reduces a response to the single event kind to report, or to none.
 */
#include "korvel_ui/form_controls/widget_info.hpp"

namespace ui::form_controls {

// The first match wins: a response that was activated and also gained focus reports Clicked.
std::optional<tk::WidgetEvent::Kind> widget_event_kind(const tk::Response& r) {
    if (r.activated()) return tk::WidgetEvent::Clicked;
    if (r.double_clicked) return tk::WidgetEvent::DoubleClicked;
    if (r.triple_clicked) return tk::WidgetEvent::TripleClicked;
    if (r.gained_focus) return tk::WidgetEvent::FocusGained;
    if (r.changed) return tk::WidgetEvent::ValueChanged;
    return std::nullopt;
}

}  // namespace ui::form_controls
