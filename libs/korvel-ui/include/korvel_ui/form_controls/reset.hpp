#pragma once
// Reset to default: the small button that ends every editable setting row and puts the setting
// back, disabled exactly while the setting is at its default (or the caller's region is
// disabled), and the two value contents that combine a value control with it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "korvel_l10n/localization.hpp"
#include "korvel_ui/form_controls/choice_dropdown.hpp"
#include "korvel_ui/form_controls/stepper.hpp"
#include "korvel_ui/form_controls/values.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

// The button, "Reset { $value } to default" naming the setting by `label`, disabled unless
// `differs`; returns its response (the caller restores the default when it is activated).
tk::Response reset_button(tk::Ui& ui, std::string_view label, bool differs);

// A setting type the program adds (a colour, a locale name): set to true next to the type, whose
// == says when the setting is at its default.
template <class T>
inline constexpr bool program_resettable_value = false;

// The types of settings with a reset: a byte (check boxes, two-state and one-byte choices), a
// 16-bit number, an 8-bit number, a 32-bit float (a value that is not a number differs from
// every default) and the program's own.
template <class T>
concept ResettableValue = std::same_as<T, std::uint8_t> || std::same_as<T, bool> || std::same_as<T, std::uint16_t> ||
                          std::same_as<T, float> || program_resettable_value<T>;

// Restores `default_value` when the button is activated; `label_message` names the setting.
template <ResettableValue T>
tk::Response reset_field(tk::Ui& ui, T& value, const T& default_value, std::string_view label_message) {
    const tk::Response r = reset_button(ui, text(ui, localization::UiMessage::text(label_message)), !(value == default_value));
    if (r.activated()) value = default_value;
    return r;
}

// An option a settings panel offers: a message id (one-byte and two-state rows) or a literal
// text (16-bit rows).
template <ChoiceValue T>
struct SettingOption {
    T value;
    std::string_view label;
};

namespace detail {
inline constexpr float row_reserve = 40;  // what the value control leaves for the reset button
inline constexpr float narrowest_stepper = 80;
inline constexpr float narrowest_list = 40;
Frame stepper_frame(const theme::Palette& palette);
}  // namespace detail

// The stepper in its thin frame, then the reset button.
template <StepperValue T>
void stepper_with_reset(tk::Ui& ui, std::shared_ptr<const localization::Localization> format, T& value, T min, T max, const StepSpec& step,
                        std::string_view label, std::string_view unit, T default_value, std::string_view label_message) {
    const float width = std::max(ui.available().width() - detail::row_reserve, detail::narrowest_stepper);
    const float spacing = ui.style().item_spacing.x;
    framed(ui, detail::stepper_frame(theme::palette(ui)),
           [&](tk::Ui& inner) { stepper(inner, width, label, value, min, max, step, spacing, format, unit); });
    reset_field(ui, value, default_value, label_message);
}

// The drop-down of the options, then the reset button.
template <ChoiceValue T>
void choice_with_reset(tk::Ui& ui, std::string_view label_message, std::type_identity_t<std::span<const SettingOption<T>>> options, T& value,
                       std::type_identity_t<T> default_value) {
    RowList<T> list;
    for (const auto& option : options) {
        if constexpr (std::is_same_v<T, std::uint16_t>)
            list.option(std::string(option.label), option.value);
        else
            list.option(text(ui, localization::UiMessage::text(option.label)), option.value);
    }
    list.id = tk::Id::from(label_message);
    list.width = std::max(ui.available().width() - detail::row_reserve, detail::narrowest_list);
    const std::string* shown = list.label_of(value);
    std::string button = shown ? *shown : text(ui, localization::UiMessage::text("ui-unavailable"));
    std::optional<T> picked;
    ui.scope([&](tk::Ui& scope) { picked = choice_dropdown(scope, DropdownRequest<T>{std::move(button), list, value}); });
    if (picked && !same_choice(*picked, value)) value = *picked;
    reset_field(ui, value, default_value, label_message);
}

}  // namespace ui::form_controls
