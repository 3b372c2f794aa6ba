/*
 * Draws a tool panel's heading from a table of message ids, and covers the model view with a
 * foreground area that runs either the host's notice or a centred default text.
 */
#include "ui/model/panels.hpp"

#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui {

namespace {

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, localization::UiMessage::text(id)); }

}  // namespace

void tool_heading(tk::Ui& ui, std::uint8_t tool) {
    static constexpr std::string_view ids[] = {"ui-inspect", "ui-element-info", "ui-appearance", "ui-drawing-section", "ui-tags"};
    // The table's order is the tool index, so reordering it changes the headings.
    if (tool >= std::size(ids)) return;
    ui.label(message(ui, ids[tool]), tk::TextStyle::Heading);
}

namespace model {

void preparing_view_host(tk::Context& ctx, tk::Rect view, const std::function<void(tk::Ui&)>& notice) {
    ctx.area(tk::AreaSpec{"preparing-3d-view", tk::Layer::Foreground, view, true}, [&](tk::Ui& area) {
        if (notice) {
            notice(area);
            return;
        }
        const tk::Galley text = area.layout(message(area, "ui-preparing-3d-view"), tk::TextFormat{});
        const tk::Vec2 c = view.center();
        // Half the text's size is taken off the centre: text 200 points wide around x = 400 starts
        // at 300.
        area.child(tk::Rect::from_min_size({c.x - text.size.x / 2, c.y - text.size.y / 2}, text.size), tk::Direction::TopDown,
                   [&](tk::Ui& inner) { inner.label(text, theme::palette(inner).text_secondary); });
    });
}

}  // namespace model

}  // namespace ui
