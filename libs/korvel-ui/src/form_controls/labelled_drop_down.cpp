/*
 * Stacks a small caption over a list of byte-valued options and returns the value picked, or
 * no_pick when the list returns nothing.
 */
#include "korvel_ui/form_controls/labelled_drop_down.hpp"

#include "korvel_ui/form_controls/row_list.hpp"
#include "korvel_ui/store.hpp"

namespace ui::form_controls {

std::uint8_t labelled_drop_down(tk::Ui& ui, float width, std::string_view caption, std::string_view key,
                                std::span<const DropDownOption> options, std::uint8_t current, std::string shown) {
    ui.set_min_width(width);
    ui.label(text(ui, localization::UiMessage::text(caption)), tk::TextStyle::Small);
    RowList<std::uint8_t> list;
    for (const auto& option : options) list.option(option.label, option.value);
    list.selected_text = std::move(shown);
    list.id = tk::Id::from(key);
    list.width = width;
    // An option whose value equals no_pick could not be told from making no choice, so option
    // values must differ from it.
    return row_list_returning(std::move(list), ui, current).value_or(no_pick);
}

}  // namespace ui::form_controls
