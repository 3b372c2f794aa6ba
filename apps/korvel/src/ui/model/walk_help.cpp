/*
 * Draws a section heading on the left and an optional check mark on the right of one two-sided
 * row, and returns that row's response.
 */
#include "ui/model/walk_help.hpp"

#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/store.hpp"

namespace ui::model::walk_help {

tk::TwoSidedResponse section_header(tk::Ui& ui, std::string_view heading, std::uint8_t done, tk::Colour check) {
    return two_sided_row(
        ui, tk::TwoSidedSpec{},
        [&](tk::Ui& left) {
            const auto styled = form_controls::semibold(text(left, localization::UiMessage::text(heading)), 14);
            left.label(left.label_layout(styled.text, styled.format));
        },
        [&](tk::Ui& right) {
            // Values other than 1, not just 0, leave the right side empty.
            if (done != 1) return;
            const tk::Rect mark = right.allocate({16, 16});
            // Hover sensing gives the mark a response of its own without taking clicks.
            right.interact(mark, right.next_auto_id(), tk::Sense::hover());
            paint_icon(right.painter(), Icon::Check, mark.min, check, 16);
        });
}

}  // namespace ui::model::walk_help
