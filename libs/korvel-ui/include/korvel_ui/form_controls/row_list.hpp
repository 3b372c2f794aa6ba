#pragma once
// Row lists: a choice list shown as a drop-down field with the current value's label, edited in
// place or returning the pick, and the ways panels fill a list from a sequence of options.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_ui/form_controls/choice_dropdown.hpp"
#include "korvel_ui/store.hpp"

namespace ui::form_controls {

namespace detail {
// The field and its list in a scope of their own, with the field showing the caller's text, the
// current value's label or "Unavailable".
template <ChoiceValue T>
std::optional<T> show_row_list(const RowList<T>& builder, tk::Ui& ui, const T& current) {
    std::string shown;
    if (builder.selected_text)
        shown = *builder.selected_text;
    else if (const std::string* label = builder.label_of(current))
        shown = *label;
    else
        shown = text(ui, localization::UiMessage::text("ui-unavailable"));
    std::optional<T> picked;
    ui.scope([&](tk::Ui& scope) { picked = choice_dropdown(scope, DropdownRequest<T>{std::move(shown), builder, current}); });
    return picked;
}
}  // namespace detail

// Edits `current` in place: a picked option that differs replaces it before the call returns.
template <ChoiceValue T>
void row_list(RowList<T> builder, tk::Ui& ui, T& current) {
    if (auto picked = detail::show_row_list(builder, ui, current); picked && !same_choice(*picked, current)) current = std::move(*picked);
}

// Returns the option picked in this frame, whether or not it differs from `current`.
template <ChoiceValue T>
std::optional<T> row_list_returning(RowList<T> builder, tk::Ui& ui, T current) {
    return detail::show_row_list(builder, ui, current);
}

// Options appended from prepared (value, label) pairs, in their order.
template <ChoiceValue T>
RowList<T> extend_options(RowList<T> builder, std::vector<std::pair<T, std::string>> pairs) {
    for (auto& [value, label] : pairs) builder.option(std::move(label), std::move(value));
    return builder;
}

// Options appended from a constant table of values and message ids, labelled in the current
// language.
template <ChoiceValue T>
struct MessageOption {
    T value;
    std::string_view message;
};
template <ChoiceValue T>
RowList<T> extend_options(RowList<T> builder, std::span<const MessageOption<T>> table, const tk::Context& ctx) {
    for (const auto& entry : table) builder.option(text(ctx, localization::UiMessage::text(entry.message)), entry.value);
    return builder;
}

}  // namespace ui::form_controls
