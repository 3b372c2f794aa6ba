/*
 * Lays out a label at the left and a control in a column of given width at the right edge, links
 * the two for accessibility and returns the control's response.
 */
#include "korvel_ui/form_controls/setting_row.hpp"

#include <algorithm>

#include "korvel_ui/store.hpp"

namespace ui::form_controls {

namespace {
constexpr float row_height = 32;
constexpr float column_gap = 12;
}  // namespace

tk::Response setting_row(tk::Ui& ui, std::string_view message, float value_width, const std::function<tk::Response(tk::Ui&)>& value) {
    tk::Response result;
    ui.push_id(message, [&](tk::Ui& scope) {
        const float w = scope.available().width();
        const tk::Rect row = scope.next_rect({w, row_height});
        scope.interact(row, scope.next_auto_id(), tk::Sense::hover());
        // A row from 0 to 400 with a value 120 wide ends the label column at 268. The max keeps
        // the column from getting a negative width when the value needs more than the row has.
        const tk::Rect label_column{row.min, {std::max(row.min.x, row.max.x - value_width - column_gap), row.max.y}};
        tk::Response label;
        const tk::Rect label_used = scope.child(
            label_column, tk::Direction::LeftToRight,
            [&](tk::Ui& column) {
                const std::string text_of_label = text(column, localization::UiMessage::text(message));
                label = column.label(column.label_layout(text_of_label, column.ctx().format_of(tk::TextStyle::Body), tk::TextWrap::at(std::max(label_column.width(), 1.0f))));
            },
            tk::Align::Centre);
        scope.child(tk::Rect{{row.max.x - value_width, row.min.y}, row.max}, tk::Direction::RightToLeft, [&](tk::Ui& column) { result = value(column); },
                    tk::Align::Centre);
        // Needs both ids, so it has to follow both child layouts.
        scope.ctx().set_labelled_by(result.id, label.id);
        // A wrapped label can be taller than the row and, being centred, reach above as well as
        // below it, so the space taken is the union of the two.
        scope.advance_past(tk::Rect{{std::min(row.min.x, label_used.min.x), std::min(row.min.y, label_used.min.y)},
                                    {std::max(row.max.x, label_used.max.x), std::max(row.max.y, label_used.max.y)}});
    });
    return result;
}

}  // namespace ui::form_controls
