#pragma once
// Labelled setting rows: a setting's label and its value widgets, side by side in a 40-point band
// when the row is at least 480 points wide, else a small caption above the value.
#include <functional>
#include <string>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

// The row for `label`, its widget ids scoped by `id_salt`; `value` runs once, in the value
// column or the stacked value line.
void labelled_row(tk::Ui& ui, std::string_view id_salt, std::string_view label, const std::function<void(tk::Ui&)>& value);

// A label split at its first " (": the label before it, and the unit after it without its
// trailing ")"; a text without " (" is all label and has no unit.
struct UnitLabel {
    std::string label;
    std::string unit;
    bool operator==(const UnitLabel&) const = default;
};
UnitLabel split_unit(std::string_view text);

// What a number row hands its value content: the message, its whole text and its unit.
struct NumberLabel {
    std::string_view message;
    std::string whole;
    std::string unit;
};

// The row of a setting named by `message` (its text the label, the id the salt).
void labelled_row_message(tk::Ui& ui, std::string_view message, const std::function<void(tk::Ui&)>& value);
// The row of a number setting whose message ends in its unit in parentheses.
void labelled_row_with_unit(tk::Ui& ui, std::string_view message, const std::function<void(tk::Ui&, const NumberLabel&)>& value);

}  // namespace ui::form_controls
