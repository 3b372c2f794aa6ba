/*
 * Draws one clickable line of link text and records the link the user chose, leaving it to the
 * caller to open it.
 */
#include "platform/link_button.hpp"

#include "korvel_ui/focus.hpp"
#include "korvel_ui/form_controls/widget_info.hpp"
#include "korvel_ui/store.hpp"

namespace platform::open_link {

ui::tk::Response link_button(ui::tk::Ui& ui, std::string_view message, std::string_view link, std::optional<std::string>& request) {
    namespace tk = ui::tk;
    const std::string label = ui::text(ui, localization::UiMessage::text(message));
    const tk::Galley g = ui.layout(label, ui.ctx().format_of(tk::TextStyle::Body));
    const tk::Rect rect = ui.allocate(g.size);
    // The id comes from the untranslated message, so it stays the same when the language changes.
    const tk::Response r = ui.interact(rect, ui.id().with("link").with(message), tk::Sense::clickable(), tk::Role::Button, label);
    const tk::Colour colour = ui.style().hyperlink;
    const tk::Painter p = ui.painter();
    p.text(rect.min, g, colour);
    if (r.hovered || ui::focus_input_mode(ui, r)) p.line({rect.min.x, rect.max.y}, {rect.max.x, rect.max.y}, tk::Stroke{1, colour});
    // Without activation the request is left untouched, so several buttons can share one.
    if (r.activated()) request = std::string(link);
    return r;
}

}  // namespace platform::open_link
