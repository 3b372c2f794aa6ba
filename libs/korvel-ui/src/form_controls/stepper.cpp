/*
 * Places a minus button, a number field and a plus button in turn, all working on one value
 * through its accessors. The buttons move it by one step and clamp it to the range, while dragging
 * and typing go through stepper_row.
 */
#include "korvel_ui/form_controls/stepper.hpp"

#include <algorithm>
#include <string>

#include "korvel_ui/button.hpp"
#include "korvel_ui/form_controls/stepper_row.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"

namespace ui::form_controls {

namespace {
constexpr float button_side = 32;
constexpr float narrowest_field = 24;
constexpr float row_inset = 10;  // the row's width less the stepper's

tk::Response step_button(tk::Ui& ui, std::string_view message, std::string_view label, Icon icon, bool enabled) {
    const Button button{.label = text(ui, localization::UiMessage::text_value(message, label)), .icon_only = true,
                        .variant = ButtonVariant::Quiet, .icon = icon};
    return add_enabled(ui, enabled, [&](tk::Ui& u) { return button.show(u); });
}
}  // namespace

void stepper(tk::Ui& ui, float width, std::string_view label, const NumberAccess& value, const StepSpec& step, float item_spacing,
             std::shared_ptr<const localization::Localization> format, std::string_view unit) {
    ui.set_width(width - row_inset);
    // Enabled only above the minimum, and the last step is cut short: 0.3 less a step of 0.5 with
    // a minimum of 0 gives 0.
    if (step_button(ui, "ui-decrease-field", label, Icon::Minus, value.get() > value.min).activated())
        value.set(std::max(value.get() - step.step, value.min));

    tk::DragValueSpec field;
    field.get = value.get;
    field.set = value.set;
    field.min = value.min;
    field.max = value.max;
    field.speed = step.step;
    field.min_decimals = step.min_decimals;
    field.max_decimals = step.max_decimals;
    if (!unit.empty()) field.suffix = " " + std::string(unit);
    // The field gets what two buttons and two gaps leave: a width of 200 with a spacing of 4 gives
    // 190 - 72 = 118. It never asks for less than 24.
    stepper_row(ui, std::move(format), std::move(field), std::max(width - row_inset - 2 * (item_spacing + button_side), narrowest_field));

    // The value is read again here, after the field has run, so a change made there already
    // counts.
    if (step_button(ui, "ui-increase-field", label, Icon::Plus, value.get() < value.max).activated())
        value.set(std::min(value.get() + step.step, value.max));
}

}  // namespace ui::form_controls
