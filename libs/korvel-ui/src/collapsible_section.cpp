/*
 * Draws a foldable section whose header has its own indent and chevron, while the body keeps the
 * indent and icon width of the region around it. The header's style is set in an outer scope and
 * the region's values are put back in an inner one.
 */
#include "korvel_ui/collapsible_section.hpp"

#include <cmath>
#include <numbers>

#include "korvel_ui/icons.hpp"

namespace ui {

namespace {
constexpr float section_indent = 28;
constexpr float section_icon = 20;
}  // namespace

void collapsible_section_icon(tk::Ui& ui, float openness, const tk::Response& icon) {
    const tk::Colour colour = ui.visuals_for(icon).foreground.colour;
    const tk::Vec2 centre = icon.rect.center();
    const tk::Vec2 box{centre.x - 14, centre.y - 10};
    const tk::Painter painter = ui.painter();
    // Written as a negation so that a NaN openness also counts as closed.
    if (!(openness > 0)) return paint_icon(painter, Icon::ChevronRight, box, colour, section_icon);
    if (openness >= 1) return paint_icon(painter, Icon::ChevronDown, box, colour, section_icon);
    const tk::Vec2 c{centre.x - 4, centre.y};
    // A quarter turn is spread over the opening. As y grows downwards, the right-pointing chevron
    // turns clockwise: at openness 0.5 it stands at 45 degrees, and near 1 it meets the
    // ChevronDown icon.
    const float a = openness * std::numbers::pi_v<float> / 2;
    auto turned = [&](float x, float y) { return tk::Vec2{c.x + x * std::cos(a) - y * std::sin(a), c.y + x * std::sin(a) + y * std::cos(a)}; };
    painter.path({turned(-2.5f, -5), turned(2.5f, 0), turned(-2.5f, 5)}, tk::Stroke{section_icon / 12, colour});
}

tk::CollapsingResponse collapsible_section(tk::Ui& ui, std::string_view title, tk::Id salt, bool flush, const std::function<void(tk::Ui&)>& body) {
    // Read before the outer scope replaces them, since the body needs them back.
    const float indent = ui.style().indent, icon = ui.style().icon_width;
    tk::CollapsingResponse out;
    ui.style_scope(
        [](tk::Style& s) {
            s.indent = section_indent;
            s.icon_width = section_icon;
            s.indent_has_left_vline = false;
        },
        [&](tk::Ui& styled) {
            tk::CollapsingSpec spec{salt, std::string(title), false, !flush, collapsible_section_icon};
            out = styled.collapsing(spec, [&](tk::Ui& inner) {
                // The content keeps the region's own spacing.
                inner.style_scope(
                    [&](tk::Style& s) {
                        s.indent = indent;
                        s.icon_width = icon;
                    },
                    body);
            });
        });
    return out;
}

tk::CollapsingResponse collapsible_section(tk::Ui& ui, std::string_view title, std::string_view salt, bool flush,
                                           const std::function<void(tk::Ui&)>& body) {
    // Mixing in the region's id lets two regions use the same salt without sharing one open state.
    return collapsible_section(ui, title, ui.id().with(salt), flush, body);
}

}  // namespace ui
