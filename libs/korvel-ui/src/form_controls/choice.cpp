/*
 * Lays out a row of options of which one is current and returns the value picked, or the current
 * one when nothing was. The caller owns the selection and has to store the result and pass it in
 * again next time.
 */
#include "korvel_ui/form_controls/choice.hpp"

#include <algorithm>

#include "korvel_ui/focus.hpp"
#include "korvel_ui/form_controls/widget_info.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui::form_controls {

namespace {
constexpr float padding = 12;  // on each side of an option's text
constexpr float height = 32;
constexpr float text_size = 14;
constexpr float corner_radius = 6;
constexpr float underline_width = 3;
}  // namespace

std::uint8_t choice(tk::Ui& ui, std::uint8_t current, std::span<const ChoiceOption> options) {
    const theme::Palette& p = theme::palette(ui);
    std::uint8_t result = current;
    horizontal(ui, [&](tk::Ui& row) {
        for (const ChoiceOption& option : options) {
            const std::string label = text(row, localization::UiMessage::text(option.label));
            // Compared with `current` and not with `result`, so a click leaves the look of the
            // remaining options unchanged until the next frame.
            const bool selected = option.value == current;
            // The text is cut to what is left of the row minus both paddings: with 100 left it
            // gets at most 76. The max keeps the limit from going negative at the end of a full
            // row.
            const tk::Galley g = row.layout(label, tk::TextFormat{text_size, tk::FontFamily::proportional()},
                                            tk::TextWrap::elide(std::max(0.0f, row.available().width() - 2 * padding)));
            const tk::Rect rect = row.allocate({g.size.x + 2 * padding, height});
            // A disabled option still senses hovering but takes no clicks.
            const tk::Response r = row.interact(rect, row.next_auto_id(), option.enabled ? tk::Sense::clickable() : tk::Sense::hover());
            widget_info(row, r, [&] { return tk::WidgetInfo::of(tk::WidgetKind::SelectableLabel, option.enabled, label, selected); });
            const bool enabled = option.enabled && r.enabled;
            const tk::Painter painter = row.painter();
            if (enabled) {
                // Pressed goes before hovered and hovered before selected; an idle, unselected
                // option gets no fill.
                const std::optional<tk::Colour> fill = r.pressed   ? std::optional(p.tint_pressed)
                                                       : r.hovered ? std::optional(selected ? p.tint_strong : p.tint)
                                                       : selected  ? std::optional(p.tint)
                                                                   : std::nullopt;
                if (fill) painter.rect_filled(rect, corner_radius, *fill);
            }
            if (!g.text.empty()) painter.text({rect.min.x + padding, rect.center().y - g.size.y / 2}, g, enabled ? p.text : p.text_disabled);
            if (focus_input_mode(row, r)) paint_focus_ring(painter, rect, p.accent);
            // With an empty text the option is exactly 24 wide and the line would have no length,
            // so it is left out.
            if (selected && rect.width() > 2 * padding)
                painter.line({rect.min.x + padding, rect.max.y - 2}, {rect.max.x - padding, rect.max.y - 2}, tk::Stroke{underline_width, p.accent});
            if (enabled && r.activated()) result = option.value;
        }
    });
    // This frame was painted with the old selection, so another one is requested to show the new.
    if (result != current) ui.ctx().request_repaint();
    return result;
}

}  // namespace ui::form_controls
