/*
 * Draws the buttons that put a setting back to its default. Each field function works out whether
 * its value differs, hands that to the shared button, and changes the value only when the returned
 * response was activated. The button is disabled while there is nothing to reset.
 */
#include "ui/form_controls/reset.hpp"

#include "ui/button.hpp"
#include "ui/tooltip.hpp"

namespace ui::form_controls {

tk::Response reset_button(tk::Ui& ui, std::string_view label, bool differs) {
    const std::string button_text = text(ui, localization::UiMessage::text_value("ui-reset-field", label));
    tk::Response r;
    ui.scope([&](tk::Ui& scope) {
        scope.disabled_scope(!differs, [&](tk::Ui& inner) {
            r = Button{.label = button_text, .icon_only = true, .variant = ButtonVariant::Quiet, .icon = Icon::Reset}.show(inner);
            // The button shows only an icon, so the same text serves as its label and its tooltip,
            // which is attached for the disabled state too.
            tooltip::attach_disabled(inner, r, button_text);
        });
    });
    return r;
}

tk::Response reset_field_labelled(tk::Ui& ui, FlaggedName& value, const FlaggedName& default_value, std::string label) {
    const tk::Response r = reset_button(ui, label, !(value == default_value));
    if (r.activated()) value = default_value;
    return r;
}

tk::Response reset_page_background(tk::Ui& ui, korvel_app::settings::DrawingBackground& value, std::string_view label_message) {
    const tk::Response r = reset_button(ui, text(ui, localization::UiMessage::text(label_message)), !value.follows_theme());
    // Resetting drops the custom background instead of writing a default one over it.
    if (r.activated()) value.custom.reset();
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
