#pragma once
// The sheet's element window ("element-info-panel"): the card of the element picked on the sheet
// (in list mode when it was opened from a schedule row's list), else the list of the schedule row
// being chosen from. The window's answers become application commands and shell actions.
#include <cstddef>
#include <optional>

#include "korvel_ui/tk.hpp"
#include "ui/element_info/panel.hpp"
#include "ui/element_info/row_list.hpp"

namespace host {
struct HostUi;
}

namespace ui::shell {

// The element card's content for the sheet's active element (none without one); its position in
// its schedule row's list when it was reached from that list.
struct SheetElementCard {
    element_info::PanelContent content;
    std::optional<std::size_t> position;  // in the row's list
    std::uint64_t row = 0;
};
std::optional<SheetElementCard> sheet_element_card(const korvel_app::application::Application& app, const tk::Ui& ui);

// The list card's content for the schedule row being chosen from (none without one), revealing
// `reveal` when given.
std::optional<element_info::row_list::ListContent> schedule_row_list(const korvel_app::application::Application& app, const tk::Ui& ui,
                                                                     std::optional<std::size_t> reveal);

// The window for one frame over `viewer_rect`; its rectangle goes into the shell's floating list.
void sheet_element_panel(host::HostUi& host, tk::Ui& ui, tk::Rect viewer_rect);

}  // namespace ui::shell
