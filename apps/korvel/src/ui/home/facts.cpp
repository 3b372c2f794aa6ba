/*
 * Draws three fact rows in a fixed order from optional texts, looking up each label by its message
 * id and handing absent values on to the row unchanged.
 */
#include "ui/home/facts.hpp"

#include "korvel_ui/store.hpp"
#include "korvel_ui/widgets.hpp"

namespace ui {

namespace {

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, localization::UiMessage::text(id)); }

}  // namespace

namespace home {
void project_facts(tk::Ui& ui, const std::optional<std::string>& title, const std::optional<std::string>& project_name,
                   const std::optional<std::string>& author) {
    // Only the vertical spacing is changed, and the scope keeps the change away from whatever is
    // drawn after the rows.
    ui.style_scope([](tk::Style& style) { style.item_spacing.y = 0; },
                   [&](tk::Ui& rows) {
                       fact_row(rows, message(rows, "ui-title"), title);
                       fact_row(rows, message(rows, "ui-project-name"), project_name);
                       fact_row(rows, message(rows, "ui-author"), author);
                   });
}
}  // namespace home

}  // namespace ui
