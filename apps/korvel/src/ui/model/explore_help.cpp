#include "ui/model/explore_help.hpp"

#include "korvel_ui/button.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"

namespace ui::model::explore_help {

void note_card_action(tk::Ui& ui, CardAction& card, const tk::Response& r, std::uint8_t value) {
    card.focused = card.focused || (ui.ctx().window_focused() && r.has_focus);
    if (r.activated()) card.action = value;
}

tk::TwoSidedResponse card_header(tk::Ui& ui, std::string_view title, CardAction& card) {
    return two_sided_row(
        ui, tk::TwoSidedSpec{},
        [&](tk::Ui& left) {
            const auto styled = form_controls::semibold(text(left, localization::UiMessage::text(title)), 16);
            left.label(left.label_layout(styled.text, styled.format));
        },
        [&](tk::Ui& right) {
            const Button close{.label = text(right, localization::UiMessage::text("ui-close")), .icon_only = true, .variant = ButtonVariant::Quiet,
                               .icon = Icon::Close};
            note_card_action(right, card, close.show(right), dismiss);
        });
}

CardFooter card_footer(tk::Ui& ui, bool& show) {
    CardFooter out;
    out.row = two_sided_row(
        ui, tk::TwoSidedSpec{}, [&](tk::Ui& left) { out.checkbox = focus_ring(left, show, text(left, localization::UiMessage::text("ui-show-when-opening-models"))); },
        [&](tk::Ui& right) { out.dismiss = Button{.label = text(right, localization::UiMessage::text("ui-dismiss")), .variant = ButtonVariant::Accent}.show(right); });
    return out;
}

void note_card_footer(tk::Ui& ui, CardAction& card, const CardFooter& footer, bool show) {
    card.focused = card.focused || (ui.ctx().window_focused() && footer.checkbox.has_focus);
    if (footer.checkbox.changed) card.action = show ? show_when_opening : hide_when_opening;
    note_card_action(ui, card, footer.dismiss, dismiss);
}

}  // namespace ui::model::explore_help
