/*
 * Draws the agents panel's rows and words its activity list. `recent_activity_rows` drives the
 * list: for each entry it takes the message from `activity_message` and the age from
 * `minutes_since`, turns both into text and passes them to `activity_row`. The other rows stand
 * alone and, like `activity_row`, fill the two sides of `two_sided_row` through callbacks. Nothing
 * is kept between frames, so ages are worked out anew from the `now` passed in.
 */
#include "ui/agents/agents.hpp"

#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui::agents {

namespace {
constexpr float dot_box = 8;
// Leaves half a point between the fill and the edge of the 8-point box, room for the outline.
constexpr float dot_radius = 3.5f;
constexpr float small = 12;
const tk::TwoSidedSpec shrink_left{std::nullopt, std::nullopt, tk::TwoSidedMode::ShrinkLeft};

void styled_label(tk::Ui& ui, const form_controls::StyledText& styled) { ui.label(ui.label_layout(styled.text, styled.format)); }
}  // namespace

// Forwards to the overload below, so both forms share the same size, hover behaviour and clipping.
tk::Response status_dot(tk::Ui& ui, const theme::Palette& p) { return status_dot(ui, p.yellow, p.yellow_deep); }

tk::Response status_dot(tk::Ui& ui, tk::Colour fill, tk::Colour stroke) {
    const tk::Rect rect = ui.allocate({dot_box, dot_box});
    const tk::Response r = ui.interact(rect, ui.next_auto_id(), tk::Sense::hover());
    // Tested only after the space is allocated and the id taken, so a dot scrolled out of view
    // keeps its place in the layout and its response; just the painting is skipped.
    if (!rect.intersect(ui.painter().clip()).is_positive()) return r;
    ui.painter().circle_filled(rect.center(), dot_radius, fill);
    ui.painter().circle_stroke(rect.center(), dot_radius, tk::Stroke{1, stroke});
    return r;
}

tk::TwoSidedResponse header_row(tk::Ui& ui, std::uint8_t waiting, const theme::Palette& p) {
    return two_sided_row(
        ui, shrink_left, [&](tk::Ui& left) { styled_label(left, form_controls::semibold(text(left, localization::UiMessage::text("ui-agents")), 14)); },
        [&](tk::Ui& right) {
            // A value other than 1 leaves the right side empty, without text or dot.
            if (waiting != 1) return;
            right.label(right.label_layout(text(right, localization::UiMessage::text("ui-agents-waiting")), tk::TextFormat{small, tk::FontFamily::proportional()}),
                        p.text_secondary);
            status_dot(right, p);
        });
}

// The prompt wraps at the width left to it, but at no less than 1 point, so a very narrow row
// still gives a positive width. `copied` is overwritten with this frame's result and does not stay
// true until the caller has seen it.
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
            // Elided to the width available on the left, which keeps the activity on one line
            // beside the elapsed time.
            const tk::Galley g = left.label_layout(activity, left.ctx().format_of(tk::TextStyle::Body), tk::TextWrap::elide(left.available().width()));
            const tk::Response r = left.label(g);
            // The tooltip gets the full `activity`, not the shortened layout, and only when
            // something was cut.
            if (g.elided) tooltip::attach(left, r, activity);
        },
        [&](tk::Ui& right) { right.label(right.label_layout(elapsed, tk::TextFormat{small, tk::FontFamily::proportional()}), elapsed_colour); });
}

// The result refers to the name inside `a`, so it must be turned into text while the activity is
// still alive and unchanged.
localization::UiMessage activity_message(const AgentActivity& a) {
    using localization::message::NamedValue;
    switch (a.kind) {
    case ActivityKind::Open: return NamedValue{"ui-agents-did-open", a.name, "", 0};
    case ActivityKind::Show: return localization::UiMessage::text("ui-agents-did-show");
    case ActivityKind::View: return localization::UiMessage::text("ui-agents-did-view");
    case ActivityKind::Measure: return localization::UiMessage::text("ui-agents-did-measure");
    case ActivityKind::Find: return NamedValue{"ui-agents-did-find", "", "", a.count};
    case ActivityKind::Look: return localization::UiMessage::text("ui-agents-did-look");
    // The one kind that fills both the name and the count; opening uses just the name and finding
    // just the count.
    case ActivityKind::Export: return NamedValue{"ui-agents-did-export", a.name, "", a.count};
    case ActivityKind::Light: return localization::UiMessage::text("ui-agents-did-light");
    case ActivityKind::Render: return localization::UiMessage::text("ui-agents-did-render");
    }
    // Reached only by a value outside the enumerators, which then reads like Show, the default
    // kind. Leaving out a default label lets compilers warn when a new kind has no case.
    return localization::UiMessage::text("ui-agents-did-show");
}

std::uint64_t minutes_since(korvel_base::Instant at, korvel_base::Instant now) {
    // The saturating difference is zero when `at` lies after `now`, so the cast to unsigned below
    // cannot wrap a negative number into a huge one.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now.saturating_since(at)).count();
    // Rounds down: 59 seconds give 0, 60 give 1 and 200 give 3.
    return static_cast<std::uint64_t>(elapsed) / 60;
}

void recent_activity_rows(tk::Ui& ui, std::span<const AgentActivity> activities, korvel_base::Instant now, const theme::Palette& p) {
    ui.label(ui.label_layout(text(ui, localization::UiMessage::text("ui-agents-recent")), tk::TextFormat{small, tk::FontFamily::proportional()}),
             p.text_secondary);
    // The 8-point spacing is set for `list` alone; the heading above is already laid out with the
    // caller's own spacing. An empty span leaves just the heading.
    ui.style_scope([](tk::Style& s) { s.item_spacing.y = 8; }, [&](tk::Ui& list) {
        for (const AgentActivity& activity : activities) {
            // Zero minutes goes through the same message as other counts, so the wording for it
            // belongs to the localized text.
            const std::string elapsed =
                text(list, localization::message::Count{"ui-agents-minutes-ago", minutes_since(activity.at, now)});
            // The message is turned into text within this expression, while the entry it borrows
            // from is still in the span.
            activity_row(list, text(list, activity_message(activity)), elapsed, p.text_secondary);
        }
    });
}

}  // namespace ui::agents
