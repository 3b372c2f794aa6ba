#pragma once
// The choice list of a closed choice, described afresh every frame (its rows, the field's text,
// identity and width), its entries and the content of every open drop-down list.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_ui/form_controls/values.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

template <ChoiceValue T>
struct RowList {
    struct Option {
        std::string label;  // already in the current language
        T value;
    };
    struct Separator {};
    using Row = std::variant<Separator, Option>;

    std::vector<Row> rows;
    std::optional<std::string> selected_text;  // shown instead of the current value's label
    tk::Id id;                                 // the drop-down keeps its open state under it
    float width = 0;

    void option(std::string label, T value) { rows.emplace_back(Option{std::move(label), std::move(value)}); }
    void separator() { rows.emplace_back(Separator{}); }
    // The label of the first option equal to `value`.
    const std::string* label_of(const T& value) const {
        for (const Row& row : rows)
            if (auto* o = std::get_if<Option>(&row); o && same_choice(o->value, value)) return &o->label;
        return nullptr;
    }
};

// One entry of an open list: a selectable entry with the option's label, selected when its
// value is the current one.
template <ChoiceValue T>
tk::Response choice_option(tk::Ui& list, const T& current, const T& value, std::string_view label) {
    return list.selectable(list.next_auto_id(), label, same_choice(value, current));
}

// The content of an open list: separators, and each option in a scope keyed by its position
// (separators count); the value of the last option clicked in this frame.
template <ChoiceValue T>
std::optional<T> row_list_options(const RowList<T>& builder, const T& current, tk::Ui& list) {
    std::optional<T> result;
    std::uint64_t position = 0;
    for (const auto& row : builder.rows) {
        if (std::holds_alternative<typename RowList<T>::Separator>(row)) {
            list.separator();
        } else {
            const auto& option = std::get<typename RowList<T>::Option>(row);
            list.push_id(position, [&](tk::Ui& scope) {
                if (choice_option(scope, current, option.value, option.label).activated()) result = option.value;
            });
        }
        ++position;
    }
    return result;
}

}  // namespace ui::form_controls
