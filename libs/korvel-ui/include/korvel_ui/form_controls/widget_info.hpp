#pragma once
// The description of a self-drawn widget. What happened to the widget in this frame (an
// activation, a double or triple click, a gain of focus, a changed value; the first that applies)
// is reported with the description as an output event; otherwise the description completes the
// widget's accessibility record.
#include <optional>

#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

// The event a response reports in this frame, first match winning; none when nothing happened.
std::optional<tk::WidgetEvent::Kind> widget_event_kind(const tk::Response& response);

// `make` builds the description; it is called once, and only in the frame that needs it.
template <class Make>
void widget_info(tk::Context& ctx, const tk::Response& response, Make&& make) {
    if (auto kind = widget_event_kind(response))
        ctx.output_event(tk::WidgetEvent{*kind, make()});
    else
        ctx.describe(response.id, response.rect, make());
}
template <class Make>
void widget_info(tk::Ui& ui, const tk::Response& response, Make&& make) {
    widget_info(ui.ctx(), response, std::forward<Make>(make));
}

}  // namespace ui::form_controls
