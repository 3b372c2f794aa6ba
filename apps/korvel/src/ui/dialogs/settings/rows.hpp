#pragma once
// The rows the settings tabs are built from: headings, gaps, choice, switch, number, text and
// colour rows with their reset buttons, and notes that line up with the control column. Every
// row writes the working copy only.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "korvel_app/settings.hpp"
#include "korvel_ui/form_controls/reset.hpp"
#include "korvel_ui/form_controls/stepper.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/dialogs/settings/choices.hpp"

namespace ui::settings::rows {

inline constexpr float narrow_width = 480;
// Where a note starts in a row `width` wide: the control column, round((0.43 × width + 8) × 32)
// / 32 points in; 0 in a row narrower than 480 points.
float note_indent(float width);

void heading(tk::Ui& ui, std::string_view message);
// A stated vertical gap (the item spacing already counts towards it).
void gap(tk::Ui& ui, float points);

// A drop-down of the options with its reset button.
template <form_controls::ChoiceValue T>
void choice_row(tk::Ui& ui, std::string_view label, std::span<const form_controls::SettingOption<T>> options, T& field, T reset);

// The check box with its label inside the focus ring, then the reset button; 8 points follow.
// `hover` is shown as the switch's hover text.
void switch_row(tk::Ui& ui, std::string_view label, bool& field, bool reset, std::optional<std::string_view> hover = std::nullopt);

// The stepper over a whole-number field with its reset button.
template <form_controls::StepperValue T>
void number_row(tk::Ui& ui, std::string_view label, T& field, T low, T high, T reset, form_controls::StepSpec step = {});

// A read-only text in the control column.
void text_row(tk::Ui& ui, std::string_view label, std::string_view text);

// The colour as "#RRGGBB" in a framed box, then the reset button that restores `reset`.
void colour_row(tk::Ui& ui, std::string_view label, korvel_app::settings::Rgb& field, korvel_app::settings::Rgb reset);

// "#RRGGBB" of a colour.
std::string hex_text(korvel_app::settings::Rgb colour);

// A note: the text (wrapped, indented to the control column from 480 points), its hover text.
void note(tk::Ui& ui, std::string_view text, std::optional<std::string_view> hover = std::nullopt,
          std::optional<tk::Colour> colour = std::nullopt);
// "GPU limit: using N × N shadows."
void shadow_limit_note(tk::Ui& ui, std::uint32_t size);

}  // namespace ui::settings::rows

namespace ui::settings {

// The label in 54 % of the width and the value in the muted colour in 46 %, at least 32 high.
void two_column_row(tk::Ui& ui, std::string_view label, std::string_view value);
// "GPU limit: using N × N shadows." as a help note.
void shadow_limit_note(tk::Ui& ui, std::uint32_t size);

}  // namespace ui::settings

#include "korvel_ui/form_controls/labelled_row.hpp"
#include "korvel_ui/store.hpp"

namespace ui::settings::rows {

template <form_controls::ChoiceValue T>
void choice_row(tk::Ui& ui, std::string_view label, std::span<const form_controls::SettingOption<T>> options, T& field, T reset) {
    form_controls::labelled_row_message(ui, label, [&](tk::Ui& value) {
        form_controls::choice_with_reset<T>(value, label, options, field, reset);
    });
}

template <form_controls::StepperValue T>
void number_row(tk::Ui& ui, std::string_view label, T& field, T low, T high, T reset, form_controls::StepSpec step) {
    form_controls::labelled_row_with_unit(ui, label, [&](tk::Ui& value, const form_controls::NumberLabel& parts) {
        form_controls::stepper_with_reset<T>(value, ContextLocalization(value.ctx()).stored_localization(), field, low, high, step,
                                             parts.whole, parts.unit, reset, label);
    });
}

}  // namespace ui::settings::rows
