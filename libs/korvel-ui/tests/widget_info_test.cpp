// Widget descriptions of a small self-drawn widget: the output's events and the accessibility
// records.
#include <gtest/gtest.h>

#include <algorithm>

#include "korvel_ui/form_controls/widget_info.hpp"
#include "ui_frames.hpp"

namespace widget_info_test {
namespace {

using namespace ui_test;

// A toggle drawn by hand: arrows change it without activating it, Enter or a click flips it.
Response toggle(Ui& ui, Id id, bool& on, std::string_view label) {
    const Rect rect = ui.allocate({80, 24});
    Response r = ui.interact(rect, id, Sense::clickable());
    // Focus is tested first, so the key is consumed only by the focused toggle; the frame below
    // draws two toggles, and an unfocused one must leave the arrow for the other.
    if (r.has_focus && ui.ctx().input().consume_key({}, Key::ArrowRight)) {
        on = true;
        r.mark_changed();
    }
    // The position of this call matters: it runs after the arrow has changed the state and before
    // an activation flips it. An arrow press is therefore described with the new state and a click
    // with the old one.
    ui::form_controls::widget_info(ui, r, [&] {
        WidgetInfo info;
        info.kind = WidgetKind::SelectableLabel;
        info.enabled = r.enabled;
        info.label = std::string(label);
        info.selected = on;
        return info;
    });
    if (r.activated()) {
        on = !on;
        // Marked after the description has been given, so a click yields a single Clicked event
        // with no ValueChanged beside it.
        r.mark_changed();
    }
    ui.painter().rect_filled(rect, 4, on ? Colour::rgb(0, 0, 0) : Colour::rgb(200, 200, 200));
    return r;
}

TEST(WidgetInfo, EventsFirstMatchThenAccessibilityRecords) {
    Frames f;
    bool on = false, grey = true;
    bool disabled = false;
    Response r, other;
    // Runs one frame with both toggles and overwrites r and other, so later steps use the ids and
    // rectangles of the latest frame.
    auto frame = [&](std::vector<InputEvent> events) {
        return f.run(std::move(events), [&](Ui& ui) {
            ui.disabled_scope(disabled, [&](Ui& d) { r = toggle(d, Id::from("grid"), on, "Grid"); });
            other = toggle(ui, Id::from("other"), grey, "Other");
        });
    };
    // Returns a copy of the record with this id, or nullopt when the frame left none, which lets
    // the checks below test for absence too.
    auto node = [&](Id id) {
        const auto& nodes = f.ctx->access_records();
        auto it = std::find_if(nodes.begin(), nodes.end(), [&](const AccessNode& n) { return n.id == id; });
        return it == nodes.end() ? std::optional<AccessNode>() : std::optional<AccessNode>(*it);
    };
    auto out = frame({});
    EXPECT_TRUE(out.events.empty());
    ASSERT_TRUE(node(r.id));
    EXPECT_EQ(node(r.id)->role, Role::Button) << "a selectable label is a button";
    EXPECT_EQ(node(r.id)->label, "Grid");
    EXPECT_EQ(node(r.id)->toggled, false);
    EXPECT_EQ(node(other.id)->toggled, true) << "selected: a pressed toggle";

    // Gaining focus is reported once, then Enter is one click with the state before the click.
    f.ctx->request_focus(r.id);
    out = frame({});
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].kind, WidgetEvent::FocusGained);
    out = frame({press(Key::Enter)});
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].kind, WidgetEvent::Clicked);
    EXPECT_EQ(out.events[0].info.label, "Grid");
    EXPECT_EQ(out.events[0].info.enabled, true);
    EXPECT_EQ(out.events[0].info.selected, false) << "as it was before the click took effect";
    EXPECT_TRUE(on);
    EXPECT_FALSE(node(r.id)) << "a frame with an event sends the description as the event";

    // A change without an activation.
    on = false;
    // Grid still has the focus requested earlier. Starting from false, selected == true below
    // proves that the description was taken after the arrow took effect.
    out = frame({press(Key::ArrowRight)});
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].kind, WidgetEvent::ValueChanged);
    EXPECT_EQ(out.events[0].info.selected, true);

    // A double click is a click first.
    frame(click(other.rect.center()));
    // The output of the first click is dropped; this second click at the same spot makes the
    // double click, and it must still give exactly one event.
    out = frame(click(other.rect.center()));
    EXPECT_TRUE(other.double_clicked);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].kind, WidgetEvent::Clicked);

    // Disabled: still in the records with its label, marked disabled.
    disabled = true;
    frame({});
    out = frame(click(r.rect.center()));
    EXPECT_TRUE(out.events.empty());
    ASSERT_TRUE(node(r.id));
    EXPECT_FALSE(node(r.id)->enabled);
    EXPECT_EQ(node(r.id)->label, "Grid");
}

TEST(WidgetInfo, KindsGiveRoles) {
    Frames f;
    const std::pair<WidgetKind, Role> kinds[] = {
        {WidgetKind::Button, Role::Button}, {WidgetKind::SelectableLabel, Role::Button},
        {WidgetKind::Image, Role::Image},   {WidgetKind::Other, Role::None},
    };
    f.run([&](Ui& ui) {
        int i = 0;
        for (auto [kind, role] : kinds) {
            // The counter gives the four widgets distinct ids, from "w" with 0 to "w" with 3.
            const Response r = ui.interact(ui.allocate({20, 20}), Id::from("w").with(static_cast<std::uint64_t>(i++)), Sense::hover());
            ui::form_controls::widget_info(ui, r, [&] { return WidgetInfo{.kind = kind, .label = "x"}; });
        }
    });
    const auto& nodes = f.ctx->access_records();
    // Role::None still gets a record, so four are expected. The assertion also keeps kinds[i] in
    // range in the loop, which relies on records coming in drawing order.
    ASSERT_EQ(nodes.size(), std::size(kinds));
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(nodes[i].role, kinds[i].second) << i;
}

}  // namespace
}  // namespace widget_info_test
