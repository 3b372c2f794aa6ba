// Scripted frames of the history controls: which shortcuts ask for a step, and the buttons'
// enablement.
#include "ui/shell/history.hpp"

#include <gtest/gtest.h>

#include "korvel_app/reader.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "ui_frames.hpp"

namespace history_controls_test {
namespace {

using korvel_app::application::Application;
using namespace ui_test;

// Each test draws into scripted Frames and checks what ui::history does with that frame's input.
// requested_steps is called inside a frame and returns a list in which true is a step back and
// false a step forward; navigation_buttons is drawn over several frames on one Application and
// judged by its access nodes and a reset counter. The helpers build single events and an app with
// the home page hidden, since a shown home page yields no steps and disables Back.
InputEvent pointer(PointerButton button, bool pressed = true) { return PointerButtonEvent{{5, 5}, button, pressed, {}}; }
InputEvent alt_key(Key key) {
    Modifiers alt;
    alt.alt = true;
    return KeyEvent{key, key, true, false, alt};
}

Application open_app() {
    Application app = Application::create(korvel_app::reader::project_reading());
    app.home_shown = false;
    return app;
}

TEST(HistoryControls, ShortcutsAskForSteps) {
    struct Case {
        const char* name;
        std::vector<InputEvent> events;
        // The cases fill these flags by position and all are bool, so a new flag in the middle
        // would silently shift the meaning of every row.
        bool measuring = false, text_field = false, suppressed = false, home = false;
        // An empty list means no step. Back comes before forward whatever the order of events:
        // Forward then Alt+Left in one frame gives {true, false}.
        std::vector<bool> steps;
    };
    const Case cases[] = {
        {"Alt+Left", {alt_key(Key::ArrowLeft)}, false, false, false, false, {true}},
        {"Alt+Right", {alt_key(Key::ArrowRight)}, false, false, false, false, {false}},
        {"a plain Left is the canvas's", {press(Key::ArrowLeft)}, false, false, false, false, {}},
        {"the pointer's back button", {pointer(PointerButton::Back)}, false, false, false, false, {true}},
        {"its release is no step", {pointer(PointerButton::Back, false)}, false, false, false, false, {}},
        {"both in one frame, back first", {pointer(PointerButton::Forward), alt_key(Key::ArrowLeft)}, false, false, false, false, {true, false}},
        {"measuring keeps Alt+Left", {alt_key(Key::ArrowLeft)}, true, false, false, false, {}},
        {"measuring: the pointer still steps", {pointer(PointerButton::Back)}, true, false, false, false, {true}},
        {"a text field keeps Alt+Right", {alt_key(Key::ArrowRight)}, false, true, false, false, {}},
        {"a text field: the pointer still steps", {pointer(PointerButton::Forward)}, false, true, false, false, {false}},
        {"suppressed", {alt_key(Key::ArrowLeft), pointer(PointerButton::Back)}, false, false, true, false, {}},
        {"busy on the home page", {alt_key(Key::ArrowLeft), pointer(PointerButton::Back)}, false, false, false, true, {}},
    };
    const Id field = Id::from("some-field");
    for (const auto& c : cases) {
        Frames f;
        Application app = open_app();
        app.measurement.active = c.measuring;
        app.home_shown = c.home;
        auto draw_field = [&](Ui& ui) {
            if (!c.text_field) return;
            const Rect rect = ui.allocate({100, 30});
            ui.interact(rect, field, Sense::clickable(), Role::TextInput);
            ui.ctx().describe(field, rect, WidgetInfo::of(WidgetKind::TextEdit, true, "field"));
        };
        // The field is drawn once before it is given the focus and once after. The frame that asks
        // for the steps doesn't draw it, so the focus must be known from these earlier frames.
        f.run(draw_field);
        if (c.text_field) f.ctx->request_focus(field);
        f.run(draw_field);
        std::vector<bool> steps;
        f.run(c.events, [&](Ui& ui) { steps = ui::history::requested_steps(app, c.suppressed, ui.ctx()); });
        EXPECT_EQ(steps, c.steps) << c.name;
    }
}

TEST(HistoryControls, ButtonsFollowTheHistoryPosition) {
    Frames f;
    f.in_english();
    Application app = open_app();
    // With three entries, position 0 leaves only Forward to go to and position 2 only Back.
    app.history.entries.resize(3);
    app.history.current = 0;
    int resets = 0;
    auto frame = [&](std::vector<InputEvent> events = {}) {
        f.run(std::move(events), [&](Ui& ui) { ui::history::navigation_buttons(app, [&] { ++resets; }, ui); });
    };
    frame();
    ASSERT_TRUE(f.node("Back"));
    ASSERT_TRUE(f.node("Forward"));
    EXPECT_FALSE(f.node("Back")->enabled);
    EXPECT_TRUE(f.node("Forward")->enabled);
    // A click on the disabled button must not reach the reset callback.
    frame(click(f.node("Back")->rect.center()));
    EXPECT_EQ(resets, 0);
    frame();
    frame(click(f.node("Forward")->rect.center()));
    EXPECT_EQ(resets, 1);

    app.history.current = 2;
    frame();
    EXPECT_TRUE(f.node("Back")->enabled);
    EXPECT_FALSE(f.node("Forward")->enabled);
    // The position is still 2, so only the home page can disable Back here.
    app.home_shown = true;  // busy
    frame();
    EXPECT_FALSE(f.node("Back")->enabled);
}

}  // namespace
}  // namespace history_controls_test
