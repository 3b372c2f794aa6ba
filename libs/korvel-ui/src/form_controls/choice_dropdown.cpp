/*
 * Draws a drop-down's chevron and gives its style a fixed height and a resting outline.
 */
#include "korvel_ui/form_controls/choice_dropdown.hpp"

#include "korvel_ui/icons.hpp"

namespace ui::form_controls {

void combo_icon(tk::Ui& ui, tk::Rect marker, const tk::WidgetVisuals& look) {
    const tk::Vec2 c = marker.center();
    // paint_icon takes the icon's top-left corner, so half the 16-point size comes off the centre.
    paint_icon(ui.painter(), Icon::ChevronDown, {c.x - 8, c.y - 8}, look.foreground.colour, 16);
}

namespace detail {
void dropdown_style(tk::Style& style, const theme::Palette& palette) {
    style.interact_height = 32;
    style.widgets.inactive.outline = tk::Stroke{1, palette.text_secondary};
}
}  // namespace detail

}  // namespace ui::form_controls
