/*
 * Draws an icon-only reset button that is enabled only while the field differs, and builds a thin
 * bordered frame.
 */
#include "korvel_ui/form_controls/reset.hpp"

#include "korvel_ui/button.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui::form_controls {

tk::Response reset_button(tk::Ui& ui, std::string_view label, bool differs) {
    // The field's label goes into the message, and the one string names the button and fills its
    // tooltip.
    const std::string button_text = text(ui, localization::UiMessage::text_value("ui-reset-field", label));
    // Filled in inside the nested scopes; the caller must act on it, as nothing is reset here.
    tk::Response r;
    ui.scope([&](tk::Ui& scope) {
        scope.disabled_scope(!differs, [&](tk::Ui& inner) {
            r = Button{.label = button_text, .icon_only = true, .variant = ButtonVariant::Quiet, .icon = Icon::Reset}.show(inner);
            tooltip::attach_disabled(inner, r, button_text);
        });
    });
    return r;
}

namespace detail {
Frame stepper_frame(const theme::Palette& p) {
    Frame f;
    f.stroke = tk::Stroke{1, p.text_secondary};
    f.inner_margin = Margin::same(4);
    f.radius = Corners::same(4);
    return f;
}
}  // namespace detail

}  // namespace ui::form_controls
