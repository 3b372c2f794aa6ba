/*
 * Draws rows of the agents panel, each with a left part and a right part handed to `two_sided_row`
 * as callbacks. The rows share one layout spec, so the left text is fitted to the width available
 * to it. They keep no state between frames: what they show comes in as arguments, and `copy_row`
 * reports back through a reference.
 */
#include "ui/agents.hpp"

#include "ui/form_controls/headings.hpp"
#include "ui/helpers.hpp"
#include "ui/store.hpp"
#include "ui/tooltip.hpp"

namespace ui::agents {

namespace {
constexpr float dot_box = 8;
// Half the box is 4, so a radius of 3.5 leaves half a point around the fill for the outline.
constexpr float dot_radius = 3.5f;
constexpr float small = 12;
const tk::TwoSidedSpec shrink_left{std::nullopt, std::nullopt, tk::TwoSidedMode::ShrinkLeft};

void styled_label(tk::Ui& ui, const form_controls::StyledText& styled) { ui.label(ui.label_layout(styled.text, styled.format)); }
}  // namespace

tk::Response status_dot(tk::Ui& ui, const theme::Palette& p) {
    const tk::Rect rect = ui.allocate({dot_box, dot_box});
    // Hover sense only: the dot can report the pointer but does not take clicks.
    const tk::Response r = ui.interact(rect, ui.next_auto_id(), tk::Sense::hover());
    ui.painter().circle_filled(rect.center(), dot_radius, p.yellow);
    ui.painter().circle_stroke(rect.center(), dot_radius, tk::Stroke{1, p.yellow_deep});
    return r;
}

tk::TwoSidedResponse header_row(tk::Ui& ui, std::uint8_t waiting, const theme::Palette& p) {
    return two_sided_row(
        ui, shrink_left, [&](tk::Ui& left) { styled_label(left, form_controls::semibold(text(left, localization::UiMessage::text("ui-agents")), 14)); },
        [&](tk::Ui& right) {
            // Only 1 shows the waiting text and dot; 0 or 2, for example, leaves the right side
            // empty.
            if (waiting != 1) return;
            right.label(right.label_layout(text(right, localization::UiMessage::text("ui-agents-waiting")), tk::TextFormat{small, tk::FontFamily::proportional()}),
                        p.text_secondary);
            status_dot(right, p);
        });
}

// The wrap width is kept at 1 or more, even when the row leaves no room for the prompt. `copied`
// is assigned, not accumulated, so a frame without activation sets it to false.
tk::TwoSidedResponse copy_row(tk::Ui& ui, std::string_view prompt, const Button& button, bool& copied) {
    return two_sided_row(
        ui, shrink_left,
        [&](tk::Ui& left) { left.label(left.label_layout(prompt, left.ctx().format_of(tk::TextStyle::Body), tk::TextWrap::at(std::max(left.available().width(), 1.0f)))); },
        [&](tk::Ui& right) { copied = button.show(right).activated(); });
}

tk::TwoSidedResponse activity_row(tk::Ui& ui, std::string activity, std::string elapsed, tk::Colour elapsed_colour) {
    return two_sided_row(
        ui, shrink_left,
        [&](tk::Ui& left) {
            const tk::Galley g = left.label_layout(activity, left.ctx().format_of(tk::TextStyle::Body), tk::TextWrap::elide(left.available().width()));
            const tk::Response r = left.label(g);
            // The layout result tells whether text was cut, so a text that fits gets no tooltip.
            if (g.elided) tooltip::attach(left, r, activity);
        },
        [&](tk::Ui& right) { right.label(right.label_layout(elapsed, tk::TextFormat{small, tk::FontFamily::proportional()}), elapsed_colour); });
}

}  // namespace ui::agents
