// Scripted frames of the sheet viewer's input: the keys that pan, zoom, fit, step and switch
// zones and labels, the measuring tool's claim on the keyboard, and the drag, wheel, pinch and
// double-click of the pointer, each checked by the commands issued.
#include "ui/sheet/viewer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "application_support.hpp"
#include "host/canvas.hpp"
#include "shell_frames.hpp"
#include "ui_frames.hpp"

namespace viewer_test {
namespace {

namespace commands = korvel_app::application::commands;
namespace action = korvel_app::application::sheet_action;
namespace sheet = korvel_app::sheet;
using korvel_app::application::Command;
using namespace ui_test;

// 800 × 600 with its middle at (500, 350), from which the zoom points below are measured.
constexpr Rect canvas_rect{{100, 50}, {900, 650}};

sheet::SheetTables tables_with(bool zones, bool labels) {
    sheet::SheetTables t;
    const sheet::Guid guid{1};
    if (zones) {
        sheet::Zone z;
        z.box = sheet::Box{10, 10, 100, 100};
        t.zones.push_back(z);
    }
    if (labels) {
        sheet::LabelMark l;
        l.element = guid;
        l.box = {200, 200, 260, 230};
        t.labels.push_back(l);
        // Filed under the same id as the label's element, so the label refers to an element that
        // has a description.
        t.described[guid] = sheet::DescribedElement{{1}, "Door", "", std::nullopt, std::nullopt};
    }
    return t;
}

// Holds an open sheet and runs the two input routines on it. Commands are collected and not
// executed, so the application's view does not change as a result of the input, and a test can
// compare exactly what was asked for.
struct Viewer {
    Frames f;
    korvel_app::testing::Session s;
    std::vector<Command> issued;
    ui::viewer::MeasuringHooks measuring;
    Response last;

    explicit Viewer(sheet::SheetTables tables = {}) {
        f.screen = {{0, 0}, {1000, 700}};
        // The order matters: the open request comes first, then the list of sheets that answers
        // it, then the tables of the sheet itself.
        s.run(commands::OpenDocumentAt{nullptr, "/projects/tower.vuve", {korvel_app::reader::ContentKind::Sheet, 0}});
        s.reader->finish_open(korvel_app::testing::sheets(2));
        s.finish_sheet(std::make_shared<sheet::SheetTables>(std::move(tables)));
    }
    // One frame: the canvas widget, then the keyboard routine (when `focused`) and the pointer.
    void frame(std::vector<InputEvent> events, bool keyboard = true) {
        f.run(std::move(events), [&](Ui& ui) {
            // Both routines need this frame's response: the keyboard takes its id and the pointer
            // takes its clicks and drags.
            last = ui.interact(canvas_rect, Id::from("plan-canvas"), Sense::click_and_drag());
            ui::viewer::CanvasView view{s.app, [&](Command c) { issued.push_back(std::move(c)); }, measuring, {}};
            if (keyboard) ui::viewer::keyboard_navigation(view, ui, canvas_rect, last.id);
            ui::viewer::pointer_input(view, ui, last, canvas_rect);
        });
    }
    // The sheet-view actions issued, in order.
    std::vector<korvel_app::application::SheetViewAction> actions() const {
        std::vector<korvel_app::application::SheetViewAction> out;
        // Other commands are left out, so an empty result does not mean that nothing was issued.
        for (const auto& c : issued)
            if (const auto* v = std::get_if<commands::ChangeSheetView>(&c)) out.push_back(v->action);
        return out;
    }
};

Modifiers shift() {
    Modifiers m;
    m.shift = true;
    return m;
}
Modifiers alt() {
    Modifiers m;
    m.alt = true;
    return m;
}
// A release of a key that only carries the modifiers held from now on.
InputEvent holding(Modifiers m) { return KeyEvent{Key::A, Key::A, false, false, m}; }

// What one command is, in a short text the tables compare.
std::string describe(const Command& c) {
    // A sheet-view action without a name here falls through to the last line and reads as other,
    // so an unexpected one still shows up in a comparison.
    if (const auto* v = std::get_if<commands::ChangeSheetView>(&c)) {
        if (std::holds_alternative<action::Fit>(v->action)) return "fit";
        if (std::holds_alternative<action::OneToOne>(v->action)) return "1:1";
        if (const auto* p = std::get_if<action::Pan>(&v->action))
            return "pan " + std::to_string(int(p->distance[0])) + "," + std::to_string(int(p->distance[1]));
        // The two step commands count differently: direction 0 zooms in here, while direction 1
        // goes to the previous sheet below.
        if (const auto* st = std::get_if<action::Step>(&v->action)) return st->direction == 0 ? "in" : "out";
        if (std::holds_alternative<action::ZoomAt>(v->action)) return "zoom";
    }
    if (const auto* st = std::get_if<commands::StepSheet>(&c)) return st->direction == 1 ? "previous" : "next";
    if (const auto* z = std::get_if<commands::ShowSheetZones>(&c)) return z->shown ? "zones on" : "zones off";
    if (const auto* l = std::get_if<commands::ShowSheetLabels>(&c)) return l->shown ? "labels on" : "labels off";
    return "other";
}
std::vector<std::string> described(const std::vector<Command>& issued) {
    std::vector<std::string> out;
    for (const auto& c : issued) out.push_back(describe(c));
    return out;
}

TEST(SheetViewerKeys, EachBindingIssuesItsCommand) {
    struct Case {
        const char* name;
        std::vector<InputEvent> keys;
        std::vector<std::string> expected;
    };
    // An arrow moves the view, so the sheet goes the other way: left pans by +64. The fixed
    // bindings are issued in the routine's own order and not in that of the presses, which is why
    // minus, pressed first, comes out last. Control blocks panning and fitting, while shift and
    // alt leave them alone.
    const Case cases[] = {
        {"left", {press(Key::ArrowLeft)}, {"pan 64,0"}},
        {"right", {press(Key::ArrowRight)}, {"pan -64,0"}},
        {"up", {press(Key::ArrowUp)}, {"pan 0,64"}},
        {"down", {press(Key::ArrowDown)}, {"pan 0,-64"}},
        {"shift+left pans alike", {press(Key::ArrowLeft, shift())}, {"pan 64,0"}},
        {"every press pans", {press(Key::ArrowDown), press(Key::ArrowDown)}, {"pan 0,-64", "pan 0,-64"}},
        {"ctrl+left is no pan", {press(Key::ArrowLeft, shell_test::ctrl())}, {}},
        {"page up", {press(Key::PageUp)}, {"previous"}},
        {"page down", {press(Key::PageDown)}, {"next"}},
        {"alt+f still fits", {press(Key::F, alt())}, {"fit"}},
        {"ctrl+f is not fit", {press(Key::F, shell_test::ctrl())}, {}},
        {"fixed bindings in their order",
         {press(Key::Minus), press(Key::Equals), press(Key::Plus), press(Key::Num1), press(Key::F)},
         {"fit", "1:1", "in", "in", "out"}},
        {"z without zones", {press(Key::Z)}, {}},
        {"l without labels", {press(Key::L)}, {}},
    };
    for (const auto& c : cases) {
        // A new viewer for each case, with empty tables, so the last two keys find nothing to
        // switch.
        Viewer v;
        v.frame(c.keys);
        EXPECT_EQ(described(v.issued), c.expected) << c.name;
    }
}

TEST(SheetViewerKeys, ZonesAndLabelsSwitchOnlyWhereTheSheetHasThem) {
    Viewer v(tables_with(true, true));
    v.frame({press(Key::Z), press(Key::L)});
    // Both start out shown, so the first press turns them off.
    EXPECT_EQ(described(v.issued), (std::vector<std::string>{"zones off", "labels off"}));

    Viewer zones_only(tables_with(true, false));
    zones_only.frame({press(Key::Z), press(Key::L)});
    EXPECT_EQ(described(zones_only.issued), (std::vector<std::string>{"zones off"}));
}

TEST(SheetViewerKeys, AMeasuringClaimStopsPanningAndSteppingOnly) {
    Viewer v(tables_with(true, true));
    int after = 0;
    // Returning true claims the keys before the viewer reads them. The arrow and page keys are
    // then dropped, and the rest still work.
    v.measuring.keys_first = [](Ui&) { return true; };
    v.measuring.keys_after = [&](Ui&) { ++after; };
    v.frame({press(Key::ArrowLeft), press(Key::PageDown), press(Key::F), press(Key::Minus), press(Key::Z), press(Key::L)});
    EXPECT_EQ(described(v.issued), (std::vector<std::string>{"fit", "out", "zones off", "labels off"}));
    // The later hook runs even though the first one made its claim, and it runs once a frame, not
    // once a key.
    EXPECT_EQ(after, 1);
}

TEST(SheetViewerKeys, NothingWithoutASheet) {
    Viewer v;
    // The sheet stays loaded but is no longer on view, and that alone must silence the keys.
    v.s.app.home_shown = true;
    v.frame({press(Key::ArrowLeft), press(Key::F)});
    EXPECT_TRUE(v.issued.empty());
}

TEST(SheetViewerPointer, WheelPinchAndDoubleClick) {
    const Vec2 at{300, 200};
    // Zoom points count from the canvas middle: (300, 200) - (500, 350) = (-200, -150).
    const Vec2 anchor = at - canvas_rect.center();
    struct Case {
        const char* name;
        std::vector<InputEvent> events;
        std::optional<float> factor;             // a zoom about the pointer
        std::optional<std::array<float, 2>> pan;  // or a pan
    };
    // The factor is e to the power of the wheel distance over 200, so 100 gives about 1.65.
    // Distances are held to ±1,000, so 5,000 gives the same as 1,000, about 148. A pinch
    // multiplies into it: 2 × 1.65 is about 3.3. With shift held a scroll pans by its raw
    // distance, but a pinch alone still zooms.
    const Case cases[] = {
        {"wheel 100", {ScrollEvent{{0, 100}}}, std::exp(0.5f), {}},
        {"wheel beyond 1000", {ScrollEvent{{0, 5000}}}, std::exp(5.0f), {}},
        {"wheel below -1000", {ScrollEvent{{0, -5000}}}, std::exp(-5.0f), {}},
        {"pinch exactly 1", {ZoomEvent{1}}, {}, {}},
        {"pinch", {ZoomEvent{1.5f}}, 1.5f, {}},
        {"pinch with wheel", {ZoomEvent{2}, ScrollEvent{{0, 100}}}, 2 * std::exp(0.5f), {}},
        {"horizontal scroll alone", {ScrollEvent{{40, 0}}}, {}, {}},
        {"shift+wheel pans", {holding(shift()), ScrollEvent{{0, 100}}}, {}, std::array<float, 2>{0, 100}},
        {"shift+horizontal pans", {holding(shift()), ScrollEvent{{30, 0}}}, {}, std::array<float, 2>{30, 0}},
        {"shift with only a pinch zooms", {holding(shift()), ZoomEvent{1.5f}}, 1.5f, {}},
    };
    for (const auto& c : cases) {
        Viewer v;
        // A frame with only the movement comes first, so the canvas is already known to be under
        // the pointer when the wheel or pinch arrives.
        v.frame({move_to(at)});
        std::vector<InputEvent> events = c.events;
        events.insert(events.begin(), move_to(at));
        v.frame(events);
        const auto actions = v.actions();
        if (!c.factor && !c.pan) {
            EXPECT_TRUE(actions.empty()) << c.name;
            continue;
        }
        // A wheel and a pinch in the same frame have to be joined into one action. Two would each
        // zoom about the point.
        ASSERT_EQ(actions.size(), 1u) << c.name;
        if (c.factor) {
            const auto* zoom = std::get_if<action::ZoomAt>(&actions[0]);
            ASSERT_NE(zoom, nullptr) << c.name;
            // The tolerance grows with the factor, since a fixed one would be too strict at 148 or
            // too loose near 0.007.
            EXPECT_NEAR(zoom->factor, *c.factor, 1e-4f * *c.factor) << c.name;
            EXPECT_EQ(zoom->point, (std::array<float, 2>{anchor.x, anchor.y})) << c.name;
            EXPECT_EQ(zoom->viewport.width, canvas_rect.width()) << c.name;
            EXPECT_EQ(zoom->viewport.sheet_width, 4200) << c.name;
        } else {
            const auto* pan = std::get_if<action::Pan>(&actions[0]);
            ASSERT_NE(pan, nullptr) << c.name;
            EXPECT_EQ(pan->distance, *c.pan) << c.name;
        }
    }
}

TEST(SheetViewerPointer, TheWheelIsTakenSoNothingElseScrolls) {
    Viewer v;
    Vec2 left{1, 1};
    v.f.run({move_to({300, 200}), ScrollEvent{{0, 100}}}, [&](Ui& ui) {
        const Response r = ui.interact(canvas_rect, Id::from("plan-canvas"), Sense::click_and_drag());
        ui::viewer::CanvasView view{v.s.app, [&](Command c) { v.issued.push_back(std::move(c)); }, {}, {}};
        ui::viewer::pointer_input(view, ui, r, canvas_rect);
        // Read after the routine in the same frame: what it used must be gone for a scroll area
        // drawn later.
        left = ui.ctx().input().scroll_delta();
    });
    EXPECT_EQ(left, (Vec2{0, 0}));
    EXPECT_EQ(v.actions().size(), 1u);
}

TEST(SheetViewerPointer, DoubleClickZoomsTwiceAboutTheClickAndDragPans) {
    Viewer v;
    const Vec2 at{700, 500};
    v.frame(click(at));
    // The two clicks come in separate frames. The single action found below shows that the first
    // one did not zoom.
    v.frame(click(at));
    auto actions = v.actions();
    ASSERT_EQ(actions.size(), 1u);
    const auto* zoom = std::get_if<action::ZoomAt>(&actions[0]);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->factor, 2);
    // (700, 500) less the canvas middle (500, 350) is (200, 150).
    EXPECT_EQ(zoom->point, (std::array<float, 2>{at.x - 500, at.y - 350}));

    // A drag pans by the pointer's movement and gives the canvas the keyboard focus.
    Viewer d;
    // The press only starts the gesture. The movement comes in later frames, so each has an
    // earlier position to measure from.
    d.frame({move_to({300, 300}), button_down({300, 300})});
    d.frame({move_to({340, 310})});
    d.frame({move_to({350, 330})});
    actions = d.actions();
    ASSERT_FALSE(actions.empty());
    // Only the last pan is compared, (350, 330) - (340, 310) = (10, 20). The frame before it is
    // the one in which the drag starts, and its distance is left open.
    const auto* pan = std::get_if<action::Pan>(&actions.back());
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->distance, (std::array<float, 2>{10, 20}));
    EXPECT_EQ(d.f.ctx->focused(), Id::from("plan-canvas"));

    // Pointer edits of the measuring tool take the drag instead.
    Viewer m;
    // Returning true takes the gesture for the tool, so the same movement as above must issue no
    // action.
    m.measuring.pointer_edits = [](Ui&, const Response&, Rect) { return true; };
    m.frame({move_to({300, 300}), button_down({300, 300})});
    m.frame({move_to({340, 310})});
    EXPECT_TRUE(m.actions().empty());
}

TEST(SheetViewerPointer, AClickTheMeasuringToolUsedNeitherActivatesNorZooms) {
    Viewer v;
    int item_clicks = 0;
    // Reports the click as used exactly when there was one, which must keep it from the item hook.
    v.measuring.click = [](Ui&, const Response& r, Rect) { return r.clicked; };
    v.f.run(click({400, 300}), [&](Ui& ui) {
        const Response r = ui.interact(canvas_rect, Id::from("plan-canvas"), Sense::click_and_drag());
        ui::viewer::ItemHooks items;
        items.click = [&](Ui&, const Response&, bool) { ++item_clicks; };
        ui::viewer::CanvasView view{v.s.app, [&](Command c) { v.issued.push_back(std::move(c)); }, v.measuring, items};
        ui::viewer::pointer_input(view, ui, r, canvas_rect);
    });
    EXPECT_EQ(item_clicks, 0);

    // A click the items take asks for the next frame at once, where what it opened is laid out.
    Viewer w;
    const FullOutput out = w.f.run(click({400, 300}), [&](Ui& ui) {
        const Response r = ui.interact(canvas_rect, Id::from("plan-canvas"), Sense::click_and_drag());
        ui::viewer::ItemHooks items;
        items.click = [&](Ui&, const Response&, bool) { ++item_clicks; };
        // No measuring hooks this time, so the click gets through to the items.
        ui::viewer::CanvasView view{w.s.app, [&](Command c) { w.issued.push_back(std::move(c)); }, {}, items};
        ui::viewer::pointer_input(view, ui, r, canvas_rect);
    });
    EXPECT_EQ(item_clicks, 1);
    ASSERT_TRUE(out.repaint_delay);
    // A delay of zero asks for the next frame immediately, while no value would mean no repaint at
    // all.
    EXPECT_EQ(*out.repaint_delay, Duration::zero());
}

// Through the shell: the arrows pan the sheet only once the canvas has the keyboard focus.
TEST(SheetViewerKeys, ArrowsPanOnlyWhileTheCanvasHasFocus) {
    shell_test::ShellFrames f;
    // The shell draws the canvas through this hook, so the real canvas body is put in to take part
    // in the focus handling.
    f.host.bodies.plan_canvas = host::canvas::plan_canvas_body;
    f.open_sheet();
    f.run();
    // Sets a known starting view that is not fitted, so any movement of the centre must come from
    // a key.
    f.app().execute(commands::ChangeSheetView{action::Set{1, {0, 0}, false}});
    f.run({shell_test::press(Key::ArrowLeft)});
    EXPECT_EQ(f.app().sheet_view.center, (std::array<float, 2>{0, 0}));

    f.run(shell_test::click({800, 500}));
    ASSERT_EQ(f.ctx().focused(), Id::from("plan-canvas"));
    f.run({shell_test::press(Key::ArrowLeft)});
    // Only that the centre moved is checked. The commands run for real here, unlike in the tests
    // that collect them.
    EXPECT_NE(f.app().sheet_view.center, (std::array<float, 2>{0, 0}));
}

// A Tab that left the sheet's items moves the focus on from the canvas when it is next drawn.
TEST(SheetViewerKeys, LeavingTheItemsMovesTheFocusOnFromTheCanvas) {
    shell_test::ShellFrames f;
    f.host.bodies.plan_canvas = host::canvas::plan_canvas_body;
    f.open_sheet();
    f.run(shell_test::click({800, 500}));
    ASSERT_EQ(f.ctx().focused(), Id::from("plan-canvas"));
    // Set directly to what a Tab out of the items leaves behind, so only the canvas's answer to it
    // is tested.
    f.host.shell.sheet_panel.exit = ui::shell::FocusExit::Next;
    f.run();
    // The request is used up when it is answered, or each later frame would push the focus on
    // again.
    EXPECT_EQ(f.host.shell.sheet_panel.exit, ui::shell::FocusExit::None);
    EXPECT_TRUE(f.ctx().focused());
    EXPECT_NE(f.ctx().focused(), Id::from("plan-canvas"));
}

// Escape through the shell's cascade: an open zone closes (tag 6) and the zone keeps the focus
// on the canvas; the next Escape gives up the item focus.
TEST(SheetViewerKeys, EscapeClosesAZoneAndLeavesItFocused) {
    shell_test::ShellFrames f;
    f.host.bodies.plan_canvas = host::canvas::plan_canvas_body;
    f.app().execute(commands::OpenDocumentAt{nullptr, "/projects/tower.vuve", {korvel_app::reader::ContentKind::Sheet, 0}});
    f.reader->finish_open(korvel_app::testing::sheets(3));
    // The table has one zone, so 0 is the only index the query below can use.
    f.reader->finish_sheet(std::make_shared<sheet::SheetTables>(tables_with(true, false)));
    f.app().execute(commands::SheetLoaded{});
    f.run();
    f.app().execute(commands::QueryZone{0});
    // Kind 1 is the open zone query, and 0 below means that none is left.
    ASSERT_EQ(f.app().work_request.kind, 1);
    f.run({shell_test::press(Key::Escape)});
    EXPECT_EQ(f.app().work_request.kind, 0);
    EXPECT_EQ(f.host.shell.sheet_panel.focus.kind, ui::shell::item_kind::zone);
    // Key 0 is a real zone and not an empty value. Whether an item has the focus is told by the
    // kind, which becomes -1 when none has.
    EXPECT_EQ(f.host.shell.sheet_panel.focus.key, 0u);
    EXPECT_EQ(f.ctx().focused(), Id::from("plan-canvas"));
    f.run({shell_test::press(Key::Escape)});
    EXPECT_EQ(f.host.shell.sheet_panel.focus.kind, -1);
}

}  // namespace
}  // namespace viewer_test
