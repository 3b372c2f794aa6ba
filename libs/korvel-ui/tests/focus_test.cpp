// Focus-input mode and the shared tooltip's arbitration and placement, over scripted frames.
#include <gtest/gtest.h>

#include "korvel_ui/button.hpp"
#include "korvel_ui/focus.hpp"
#include "korvel_ui/tooltip.hpp"
#include "ui_frames.hpp"

namespace focus_test {
namespace {

using namespace ui_test;
using ui::tooltip::OwnerRecord;

TEST(FocusInputMode, NewestDecisiveEventOfAFrameDecides) {
    Frames f;
    Response r;
    bool mode = false;
    auto frame = [&](std::vector<InputEvent> events) {
        f.run(std::move(events), [&](Ui& ui) {
            // A real button is drawn in each frame so that the checks after the steps have a
            // current response to ask about.
            r = ui::Button{.label = "Open", .id = Id::from("open")}.show(ui);
            mode = ui::refresh_focus_input_mode(ui.ctx());
        });
        return mode;
    };
    // A point away from the button, so the press itself changes the mode, without hitting a
    // widget.
    const Vec2 away{700, 500};
    KeyEvent release{Key::A, Key::A, false, false, {}};
    struct Step {
        const char* what;
        std::vector<InputEvent> events;
        bool keyboard;
    };
    // The steps run in order on one context and the mode carries over. The third step therefore
    // expects false because the click before it left false, not because its own events hide
    // anything. The last two steps send the same events in opposite order, so only the newest one
    // can explain the results.
    const std::vector<Step> steps = {
        {"on at start", {}, true},
        {"a click hides", click(away), false},
        {"moves, releases, text and scrolling decide nothing", {move_to({5, 5}), release, TextEvent{"x"}, ScrollEvent{{0, 3}}}, false},
        {"a key shows", {press(Key::Tab)}, true},
        {"a press of another button hides", {PointerButtonEvent{away, PointerButton::Secondary, true, {}}}, false},
        {"a key then a click: the click", {press(Key::Tab), button_down(away), button_up(away)}, false},
        {"a click then a key: the key", {button_down(away), button_up(away), press(Key::Tab)}, true},
    };
    for (const Step& s : steps) EXPECT_EQ(frame(s.events), s.keyboard) << s.what;

    // The answer for a widget: the mode, the window's focus, the widget's focus and enabled state.
    f.ctx->request_focus(r.id);
    frame({});
    // The last step left the mode on, so with the focus on the button all conditions hold.
    EXPECT_TRUE(ui::focus_input_mode(*f.ctx, r));
    // The click turns the mode off. The focus is requested again afterwards, so the false answer
    // comes from the mode and not from a lost focus.
    frame(click(away));
    f.ctx->request_focus(r.id);
    frame({});
    EXPECT_FALSE(ui::focus_input_mode(*f.ctx, r)) << "focused by the pointer";
    // A key turns the mode back on and the focus is set once more, which leaves the window's
    // missing focus as the only reason for a false answer.
    frame({press(Key::Escape)});
    f.ctx->request_focus(r.id);
    f.window_focused = false;
    frame({});
    EXPECT_FALSE(ui::focus_input_mode(*f.ctx, r)) << "window without input focus";
    f.window_focused = true;
    Response off = r;
    off.enabled = false;
    EXPECT_FALSE(ui::focus_input_mode(*f.ctx, off));
}

// One request per call in the current frame.
struct Arbiter {
    Frames f;
    template <class Body>
    void pass(Body body) {
        // Claims made in one body compete for the single tooltip of that frame. The owner record
        // stays in the context, so the next pass sees who owned the last one.
        f.run([&](Ui& ui) { body(ui.ctx()); });
    }
};

// Plain ids are enough, as a claim is decided by the id and its flags and no widget has to be
// drawn.
const Id hovered = Id::from("hovered"), focused = Id::from("focused"), other = Id::from("other");

TEST(Tooltip, HoverWinsOverFocusFromTheSecondPass) {
    Arbiter a;
    bool h = false, fo = false;
    // The focused control asks first in both passes. With no earlier owner it wins the first one
    // by order alone; in the second the hover recorded before turns it away.
    a.pass([&](Context& c) {
        fo = ui::tooltip::claim(c, focused, false, true, false);
        h = ui::tooltip::claim(c, hovered, true, false, false);
    });
    EXPECT_TRUE(fo) << "in the very first pass the first to ask is shown";
    EXPECT_FALSE(h) << "one tooltip per pass";
    a.pass([&](Context& c) {
        fo = ui::tooltip::claim(c, focused, false, true, false);
        h = ui::tooltip::claim(c, hovered, true, false, false);
    });
    EXPECT_FALSE(fo) << "blocked by the previous pass's hover owner";
    EXPECT_TRUE(h);
}

TEST(Tooltip, EscapeDismissesUntilThePointerLeavesOrFocusMoves) {
    Arbiter a;
    std::vector<bool> shown;
    // The last argument of claim tells whether Escape was pressed in this pass.
    auto hover = [&](bool escape) { a.pass([&](Context& c) { shown.push_back(ui::tooltip::claim(c, hovered, true, false, escape)); }); };
    hover(false);
    // Escape hides the tooltip at once, and it stays hidden in the next pass although the pointer
    // has not moved. Only the empty pass, in which nobody claims, lifts the dismissal.
    hover(true);
    hover(false);
    a.pass([](Context&) {});  // the pointer is elsewhere for a pass
    hover(false);
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false, true}));

    shown.clear();
    auto focus = [&](Id id, bool escape) { a.pass([&](Context& c) { shown.push_back(ui::tooltip::claim(c, id, false, true, escape)); }); };
    a.pass([](Context&) {});
    focus(focused, false);
    focus(focused, true);
    focus(focused, false);
    // A dismissal belongs to one control, so another one shows its tooltip straight away. That
    // move also clears the dismissal, and the first control shows again when the focus returns.
    focus(other, false);
    focus(focused, false);
    a.pass([](Context&) {});  // it stops asking for a pass
    focus(focused, false);
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false, true, true, true}))
        << "dismissed until focus moves to another control or the control stops asking";

    // Hovering another control ends a pending focus tooltip.
    shown.clear();
    a.pass([&](Context& c) { shown.push_back(ui::tooltip::claim(c, focused, false, true, false)); });
    // This result is not recorded, as the pass only serves to make another control the hover owner
    // before the two empty passes.
    a.pass([&](Context& c) { ui::tooltip::claim(c, other, true, false, false); });
    a.pass([](Context&) {});
    a.pass([](Context&) {});
    a.pass([&](Context& c) { shown.push_back(ui::tooltip::claim(c, focused, false, true, false)); });
    EXPECT_EQ(shown, (std::vector<bool>{true, true})) << "after a gap of passes the focus owner starts afresh";
}

TEST(Tooltip, EmptyTextOrNoReasonLeavesTheOwnerRecordUntouched) {
    Frames f;
    // Has to be the same name under which the tooltip code keeps its record, or the checks for a
    // missing record would pass without testing anything.
    const Id record = Id::from("tavlix-tooltip-owner");
    f.run([&](Ui& ui) {
        // A space, a tab and an em space: the text is blank after trimming, so nothing is claimed
        // even though both reasons are given. The next call has text but neither reason.
        ui::tooltip::show(ui, hovered, Rect{{10, 10}, {40, 40}}, " \t\xE2\x80\x83 ", true, true);
        ui::tooltip::show(ui, hovered, Rect{{10, 10}, {40, 40}}, "Close", false, false);
    });
    EXPECT_FALSE(f.ctx->get_temp<OwnerRecord>(record));
    EXPECT_TRUE(f.shapes_in("tavlix-tooltip#" + std::to_string(hovered.value)).empty());
    f.run([&](Ui& ui) { ui::tooltip::show(ui, hovered, Rect{{10, 10}, {40, 40}}, "  Close  ", true, false); });
    auto rec = f.ctx->get_temp<OwnerRecord>(record);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->hover_owner, hovered);
    EXPECT_TRUE(rec->shown);
    // The tooltip's area is named after the id of its control, so its shapes can be picked out
    // from the rest of the frame.
    const auto box = f.shapes_in("tavlix-tooltip#" + std::to_string(hovered.value));
    ASSERT_EQ(box.size(), 2u);
    EXPECT_EQ(box[0].kind, Shape::RectFilled);
    EXPECT_EQ(box[0].colour, *Colour::from_hex("#212B35")) << "dark box in the light theme";
    EXPECT_EQ(box[0].corners, CornerRadius::same(6));
    EXPECT_EQ(box[1].text, "Close") << "trimmed";
    EXPECT_EQ(box[1].colour, Colour::rgb(255, 255, 255));
    // The 24 points are a margin of 12 on each side of the text.
    EXPECT_FLOAT_EQ(box[0].rect.width(), box[1].rect.width() + 24);
    EXPECT_EQ(box[0].rect.height(), 36.0f) << "at least a 20-point row with its margins";
    // The control ends at y 40; grown by 2 it ends at 42, and a gap of 8 puts the box at 50. Its
    // left edge moves from 10 to 8 in the same way.
    EXPECT_EQ(box[0].rect.min, (Vec2{8, 50})) << "below the control grown by 2, left edges aligned";
    const auto& areas = f.ctx->areas();
    auto area = std::find_if(areas.begin(), areas.end(), [&](const auto& a) { return a.second == box[0].area; });
    ASSERT_NE(area, areas.end());
    EXPECT_EQ(area->first.layer, Layer::Tooltip);
    // If the tooltip took the pointer, it could steal the hover from the control it belongs to.
    EXPECT_FALSE(area->first.interactable);
}

TEST(Tooltip, PlacementsAndWrapWidth) {
    const Rect screen{{0, 0}, {800, 600}};
    const Rect area = ui::tooltip::screen_area(screen);
    EXPECT_EQ(area, (Rect{{16, 16}, {784, 584}}));
    struct Case {
        const char* where;
        Rect control;
        Vec2 size;
        int placement;
    };
    // The numbers follow from what fits in the area. At the top right a left-aligned box would run
    // from 754 to 854, past 784, so the right-aligned placement 2 is taken. The tall box would end
    // at 620 below the control and start at -20 above it, so it goes beside it. If nothing fits,
    // placement 1 is the fallback.
    const Case cases[] = {
        {"top left", {{20, 20}, {44, 44}}, {100, 36}, 1},
        {"top right", {{756, 20}, {780, 44}}, {100, 36}, 2},
        {"bottom left", {{20, 556}, {44, 580}}, {100, 36}, 3},
        {"bottom right, narrower than its tooltip", {{756, 556}, {780, 580}}, {100, 36}, 4},
        {"tall tooltip beside a control in the middle", {{300, 290}, {340, 310}}, {100, 300}, 10},
        {"nothing fits", {{300, 290}, {340, 310}}, {900, 700}, 1},
    };
    for (const Case& c : cases) {
        const auto at = ui::tooltip::place(area, c.control, c.size);
        EXPECT_EQ(at.number, c.placement) << c.where;
        // The size is kept even when the box is larger than the area.
        EXPECT_EQ(at.rect.size(), c.size) << c.where;
    }
    // The right edge is 780 + 2 = 782 and the bottom is 556 - 2 - 8 = 546; taking off 100 and 36
    // gives the corner (682, 510).
    EXPECT_EQ(ui::tooltip::place(area, {{756, 556}, {780, 580}}, {100, 36}).rect, (Rect{{682, 510}, {782, 546}}));
    // The text gets the width of the area, between 24 and 360. A 100-point screen has 68 left
    // after its two 16-point edges, one of 55.9 would have 23.9 and is raised to 24, and one of
    // 1000 would have 968 and is cut to 360.
    for (auto [width, wrap] : {std::pair{40.0f, 24.0f}, {55.9f, 24.0f}, {56.0f, 24.0f}, {100.0f, 68.0f}, {1000.0f, 360.0f}})
        EXPECT_EQ(ui::tooltip::wrap_width(ui::tooltip::screen_area(Rect{{0, 0}, {width, 300}})), wrap) << width;
}

}  // namespace
}  // namespace focus_test
