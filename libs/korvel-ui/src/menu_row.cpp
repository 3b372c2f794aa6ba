/*
 * Lays out, hit-tests and paints one clickable menu row, then hands its interaction result back to
 * the caller. The themed button resolves a message id to text, derives a widget id from it and
 * goes through the same row painter. Space is allocated and the interaction read before anything
 * is drawn, because the background and content colours depend on that result. Two small helpers
 * build a popup's panel settings from the current style and draw a centred chevron.
 */
#include "korvel_ui/menu_row.hpp"

#include <algorithm>

#include "korvel_ui/icons.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::menu_row {

tk::Response paint(tk::Ui& ui, bool enabled, const RowRecord& record, std::string_view label, bool highlighted,
                   std::optional<tk::Id> id) {
    tk::Response response;
    ui.disabled_scope(!enabled, [&](tk::Ui& row) {
        // A negative min_width counts as zero; the row does not grow to fit its label, which is
        // elided instead.
        const float width = std::max(record.min_width, 0.0f);
        const tk::Rect rect = row.allocate({width, row_height});
        // The argument of value_or is evaluated even when an id was passed in, so next_auto_id()
        // runs in both cases.
        const tk::Id row_id = id.value_or(row.next_auto_id());
        response = row.interact(rect, row_id, tk::Sense::clickable(), tk::Role::Button, label);
        if (record.ticked) row.ctx().describe(row_id, rect, tk::WidgetInfo::of(tk::WidgetKind::Button, row.enabled(), std::string(label), true));
        const theme::Palette& p = theme::palette(row);
        const tk::Painter painter = row.painter();
        // Pressed is tested first, so a row that is both pressed and hovered gets the pressed
        // fill.
        if (response.pressed)
            painter.rect_filled(rect, 6, p[2]);
        else if (response.hovered)
            painter.rect_filled(rect, 6, p[12]);
        if (highlighted) painter.rect_stroke(rect.shrink(3), 4, row.style().selection_stroke);
        const tk::Colour content = row.enabled() ? p[5] : p[14];
        const float mid = rect.center().y;
        // 255 means the row has no icon, so the cast to Icon is reached only for other values.
        if (record.icon != 255)
            paint_icon(painter, static_cast<Icon>(record.icon), {rect.min.x + icon_left, mid - icon_size / 2}, content, icon_size);
        if (record.ticked)
            paint_icon(painter, Icon::Check, {rect.min.x + check_left, mid - check_size / 2}, content, check_size);
        const tk::TextFormat format{text_size, tk::FontFamily::proportional()};
        // Keeps the trailing text's width, its right margin and a gap of 8 free, so a long label
        // is elided before it reaches the trailing text.
        const float trailing_room = record.trailing.empty() ? 0.0f : row.layout(record.trailing, format).size.x + trailing_right + 8;
        // The floor of 1 keeps the wrap width positive when the row is narrower than its margins
        // and trailing text.
        const tk::Galley text = row.layout(label, format, tk::TextWrap::elide(std::max(rect.width() - text_left - trailing_room, 1.0f)));
        painter.text({rect.min.x + text_left, mid - text.size.y / 2}, text, content);
        if (!record.trailing.empty()) {
            const tk::Galley trailing = row.layout(record.trailing, format);
            painter.text({rect.max.x - trailing_right - trailing.size.x, mid - trailing.size.y / 2}, trailing,
                         row.enabled() ? p[6] : p[14]);
        }
    });
    return response;
}

}  // namespace ui::menu_row

namespace ui::theme {

tk::Response themed_button(tk::Ui& ui, std::string_view label_id, const menu_row::RowRecord& record, bool highlighted) {
    const std::string label = text(ui, localization::UiMessage::text(std::string(label_id)));
    tk::Response response;
    // The row runs in its own scope so that what it changes of the layout stays with it.
    ui.scope([&](tk::Ui& scope) {
        // The id comes from the outer ui and the label's message id, not from the inner scope or
        // the translated text. It therefore survives a change of language, but two buttons with
        // the same label_id in one ui would share it.
        response = menu_row::paint(scope, record.enabled, record, label, highlighted, ui.id().with(label_id));
    });
    return response;
}

PopupPanel popup_panel(const tk::Ui& ui, std::string_view name) {
    return PopupPanel{std::string(name), 4, 10, ui.style().window_fill, ui.style().window_stroke};
}

void centred_icon(const tk::Painter& painter, tk::Rect rect, tk::Colour colour) {
    const tk::Vec2 c = rect.center();
    // Half of the icon size of 16 is taken off the centre to get the top left corner.
    paint_icon(painter, Icon::ChevronDown, {c.x - 8, c.y - 8}, colour, 16);
}

}  // namespace ui::theme
