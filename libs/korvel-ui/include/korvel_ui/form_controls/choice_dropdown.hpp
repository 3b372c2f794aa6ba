#pragma once
// The drop-down of a closed choice: a 32-point field with an idle outline and a chevron, whose
// open list (at most 400 points high, scrolling beyond) shows the row list's entries.
#include <optional>
#include <string>

#include "korvel_ui/form_controls/choice_list.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

// Paints the drop-down's marker: the 16-point chevron in the look's foreground colour, centred.
void combo_icon(tk::Ui& ui, tk::Rect marker, const tk::WidgetVisuals& look);

// The field's text, the choice list and the current value.
template <ChoiceValue T>
struct DropdownRequest {
    std::string text;
    const RowList<T>& list;
    const T& current;
};

namespace detail {
// The region's style for the field: 32 points high, idle widgets outlined in `text_secondary`.
void dropdown_style(tk::Style& style, const theme::Palette& palette);
}  // namespace detail

// Shows the field and, while it is open, its list; returns the value picked in this frame.
template <ChoiceValue T>
std::optional<T> choice_dropdown(tk::Ui& ui, DropdownRequest<T> request) {
    std::optional<T> picked;
    const theme::Palette& palette = theme::palette(ui);
    ui.style_scope([&](tk::Style& style) { detail::dropdown_style(style, palette); },
                   [&](tk::Ui& field) {
                       tk::ComboSpec spec{request.list.id, std::move(request.text), request.list.width, 400, combo_icon};
                       field.combo(spec, [&](tk::Ui& list) { picked = row_list_options(request.list, request.current, list); });
                   });
    return picked;
}

}  // namespace ui::form_controls
