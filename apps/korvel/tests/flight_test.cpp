// Explore's input over the real application core with a scripted reader, scripted window
// messages and a fake clock: the movement of a frame, the pointer's capture and release, the
// keys that pause and leave, the wheel's speed, stale input, the UI events kept from the panels
// while captured, and the frames asked for while moving and not at rest.
#include <gtest/gtest.h>

#include <cmath>

#include "host/flight.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_base/thread.hpp"
#include "shell_frames.hpp"
#include "ui/model/explore_state.hpp"

namespace flight_test {
namespace {

using namespace shell_test;
using namespace std::chrono_literals;
namespace flight = host::flight;
namespace explore = ui::model::explore;
using host::input::Code;
using host::input::KeyMessage;
using korvel_app::application::ExploreMovement;

// Messages carry the id of their window; window_id + 1 stands for another window, whose messages
// have to be ignored.
constexpr std::uint32_t window_id = 7;

// The window: it grants the locked grab unless told otherwise; a scale of 2 physical pixels to
// the logical one.
struct FakeWindow final : flight::PointerWindow {
    bool has_focus = true;
    // What lock_pointer stores in locked; false plays a system that refuses the grab.
    bool grants = true;
    bool locked = false;
    bool hidden = false;
    // Counts requests, refused ones included, which shows whether a resume really asks again.
    int locks = 0;
    // In physical pixels, so at the scale of 2 this is (150, 100) in logical ones.
    std::optional<Vec2> pointer = Vec2{300, 200};
    std::vector<Vec2> moved;
    std::uint32_t id() const override { return window_id; }
    bool focused() const override { return has_focus; }
    float scale_factor() const override { return 2; }
    std::optional<Vec2> pointer_position() const override { return pointer; }
    // Nothing is returned, as a refusal is not reported at the call. Flight learns the outcome by
    // asking pointer_locked in a later frame.
    void lock_pointer() override {
        ++locks;
        locked = grants;
    }
    bool pointer_locked() const override { return locked; }
    void hide_pointer() override { hidden = true; }
    void release_pointer() override { locked = hidden = false; }
    void move_pointer(Vec2 p) override { moved.push_back(p); }
};

// The core's services, keeping the explore movements handed on.
struct Recorder final : korvel_app::application::Services {
    // Each movement handed to the core, in order. The length tells whether a frame sent one.
    std::vector<ExploreMovement> steps;
    std::expected<void, korvel_app::failure::Failure> start_element_info(korvel_app::application::Application&, std::uint64_t,
                                                                         const korvel_app::sheet::Guid&) override {
        return {};
    }
    void abandon_element_info(korvel_app::application::Application&) override {}
    void cancel_pick(korvel_app::application::Application&) override {}
    bool pick_running(const korvel_app::application::Application&) const override { return false; }
    void rank_models(korvel_app::application::Application&, std::uint64_t, std::uint64_t) override {}
    // The movement is kept and not carried out, so neither camera nor walker changes through it.
    // Tests can set them and find them as they left them.
    void walk_step(korvel_app::application::Application&, const ExploreMovement& m) override { steps.push_back(m); }
};

// Owns the input of one frame. Flight::frame gives drive access to these lists, and drive takes
// filtered events out of the events list itself.
struct Messages {
    std::vector<KeyMessage> keys;
    std::vector<flight::WheelMessage> wheel;
    std::vector<flight::FocusMessage> focus;
    std::vector<flight::OcclusionMessage> occluded;
    std::vector<flight::Lifecycle> lifecycle;
    std::vector<flight::MouseMotion> mouse;
    std::vector<InputEvent> events;
};

// The physical code and the typed text are separate, as the keys that move go by the code while
// letters such as h go by the text. Without text the logical key stays unset, as for Shift or
// Escape.
KeyMessage key(Code code, std::string text = {}, bool pressed = true, bool repeat = false) {
    KeyMessage k;
    k.window = window_id;
    k.code = code;
    if (!text.empty()) k.logical = text;
    k.pressed = pressed;
    k.repeat = repeat;
    return k;
}
KeyMessage release(Code code) { return key(code, {}, false); }

// A model on view that the renderer presents, and the host's frame around the UI pass: drive,
// the UI pass reading what drive left in the queue, and capture inside the pass after the shell.
struct Flight : ShellFrames {
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    FakeWindow window;
    flight::FlightInput input;
    std::vector<InputEvent> seen;  // what the UI pass was given in the last frame

    Flight() {
        // Set before the first frame, so time passes only when a test advances the clock.
        host.clock = clock;
        app().services = recorder;
        app().execute(cmd::OpenDocumentAt{nullptr, "/p.vuve", {korvel_app::reader::ContentKind::Model, 0}});
        reader->finish_open({korvel_app::testing::model_entry("Tower")});
        auto model = std::make_shared<korvel_app::reader::ResidentModel>();
        model->geometry = true;
        model->navigation_data = true;
        reader->finish_model(model);
        app().execute(cmd::ModelLoaded{});
        app().execute(cmd::NavigationHelp{4});
        // Exploring needs the renderer to show the model that is loaded. No renderer runs here, so
        // the presented generation is set by hand; a different number would end exploring.
        host.app->model_view.presented_generation = app().reading().load_generation;
        run();
        run();
    }
    ui::model::ExploreState& state() { return host.shell.explore; }
    FullOutput frame(Messages m = {}) {
        const flight::FlightEvents events{m.events, m.keys, m.wheel, m.focus, m.occluded, m.lifecycle, m.mouse};
        flight::drive(host, input, events, window);
        // Copied after drive has filtered the list and before the next line moves it away.
        seen = m.events;
        return run(std::move(m.events), [&](Ui&) { flight::capture(host, input, window); });
    }
    // Explore asked for, the pointer captured and the capture confirmed: exploring.
    void start(std::uint8_t from = explore::requested) {
        state().state = from;
        // Two frames are needed. In the first, drive finds no grab yet and capture asks for it; in
        // the second, drive sees the pointer locked and switches to exploring, which sends one
        // still step. A fresh Flight therefore has one step after start, and most tests count from
        // there.
        frame();
        frame();
        ASSERT_EQ(state().state, explore::exploring);
    }
    std::size_t steps() const { return recorder->steps.size(); }
    // Needs at least one recorded step, since back() on an empty vector is undefined.
    const ExploreMovement& last() const { return recorder->steps.back(); }
};

TEST(FlightStep, KeysMouseAndSettingsGiveTheFramesMovement) {
    struct Case {
        const char* name;
        std::set<Code> keys;
        bool arrows_walk, invert;
        float dx, dy;
        // Yaw, pitch, the three axes, speed and time are compared; the last value in each row is
        // not.
        ExploreMovement want;
    };
    // dt 0.5, speed 2, sensitivity 0.01.
    const Case cases[] = {
        {"W and D", {Code::KeyW, Code::KeyD}, false, false, 0, 0, {0, 0, 1, 0, 1, 2, 0.5f, 1}},
        {"S, A, C", {Code::KeyS, Code::KeyA, Code::KeyC}, false, false, 0, 0, {0, 0, -1, -1, -1, 2, 0.5f, 1}},
        {"W and S cancel", {Code::KeyW, Code::KeyS, Code::Space}, false, false, 0, 0, {0, 0, 0, 1, 0, 2, 0.5f, 1}},
        {"Shift: four times", {Code::ShiftRight, Code::KeyW}, false, false, 0, 0, {0, 0, 0, 0, 1, 8, 0.5f, 1}},
        {"arrows look", {Code::ArrowRight, Code::ArrowUp}, false, false, 0, 0, {-0.9f, -0.9f, 0, 0, 0, 2, 0.5f, 1}},
        {"arrows walk", {Code::ArrowUp, Code::KeyW}, true, false, 0, 0, {0, 0, 0, 0, 1, 2, 0.5f, 1}},
        {"arrow back walks back", {Code::ArrowDown}, true, false, 0, 0, {0, 0, 0, 0, -1, 2, 0.5f, 1}},
        {"mouse", {}, false, false, 10, 20, {-0.1f, 0.2f, 0, 0, 0, 2, 0.5f, 1}},
        {"mouse inverted", {}, false, true, 10, 20, {-0.1f, -0.2f, 0, 0, 0, 2, 0.5f, 1}},
    };
    for (const auto& c : cases) {
        const auto m = flight::step(&c.keys, 0.5f, c.dx, c.dy, 2, 0.01f, c.invert, c.arrows_walk);
        // The turns are products of inexact decimals and need a tolerance; the axes and speeds
        // below are exact.
        EXPECT_FLOAT_EQ(m.yaw_delta, c.want.yaw_delta) << c.name;
        EXPECT_FLOAT_EQ(m.pitch_delta, c.want.pitch_delta) << c.name;
        EXPECT_EQ(m.move_x, c.want.move_x) << c.name;
        EXPECT_EQ(m.move_y, c.want.move_y) << c.name;
        EXPECT_EQ(m.move_z, c.want.move_z) << c.name;
        EXPECT_EQ(m.speed, c.want.speed) << c.name;
        // The time is passed on and not multiplied into the axes or the speed. Only the turn of
        // the arrow keys, 0.9 for this half second, has to come out already scaled.
        EXPECT_EQ(m.dt, 0.5f) << c.name;
    }
    // No key set known: no axis and no Shift, the mouse still turns.
    const auto none = flight::step(nullptr, 0.5f, 10, 0, 2, 0.01f, false, false);
    // A null key set is allowed and reads as no key held, which also leaves the speed without the
    // factor of Shift.
    EXPECT_EQ(none.move_z, 0);
    EXPECT_EQ(none.speed, 2);
    EXPECT_FLOAT_EQ(none.yaw_delta, -0.1f);
}

// While captured, a letter means movement, so it must not type into a field or set off a panel.
// Releases pass because a panel may have seen the press before the capture and would otherwise
// take the key or button as still down.
TEST(FlightFilter, TypingClicksAndScrollingStayAwayFromThePanelsReleasesPass) {
    Modifiers command;
    command.ctrl = command.command = true;
    // Shift on top of the command keys must not turn the shortcut back into typing.
    Modifiers command_shift = command;
    command_shift.shift = true;
    struct Case {
        const char* name;
        InputEvent event;
        bool kept;
    };
    const Case cases[] = {
        {"text", TextEvent{"w"}, false},
        {"copy", CopyEvent{}, false},
        {"cut", CutEvent{}, false},
        {"paste", PasteEvent{"x"}, false},
        {"pointer move", PointerMoved{{1, 2}}, false},
        {"zoom", ZoomEvent{1.5f}, false},
        {"scroll", ScrollEvent{{0, 50}}, false},
        {"click", PointerButtonEvent{{1, 2}, PointerButton::Primary, true, {}}, false},
        {"button release", PointerButtonEvent{{1, 2}, PointerButton::Primary, false, {}}, true},
        {"W", KeyEvent{Key::W, Key::W, true, false, {}}, false},
        {"W repeat", KeyEvent{Key::W, Key::W, true, true, {}}, false},
        {"O alone", KeyEvent{Key::O, Key::O, true, false, {}}, false},
        {"Ctrl+O", KeyEvent{Key::O, Key::O, true, false, command}, true},
        {"Ctrl+Shift+O", KeyEvent{Key::O, Key::O, true, false, command_shift}, true},
        {"F1", KeyEvent{Key::F1, Key::F1, true, false, {}}, true},
        {"F11", KeyEvent{Key::F11, Key::F11, true, false, {}}, true},
        {"W release", KeyEvent{Key::W, Key::W, false, false, {}}, true},
        {"Escape release", KeyEvent{Key::Escape, Key::Escape, false, false, {}}, true},
        {"pointer gone", PointerGone{}, true},
        {"focus", WindowFocusEvent{false}, true},
        {"accessibility", AccessEvent{Id::from("x"), AccessAction::Activate}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(flight::ui_event_filter(c.event), c.kept) << c.name;
}

TEST(FlightDrive, TheQueueIsFilteredInOrderOnlyWhileCaptured) {
    Flight f;
    // Two of the five events are meant for panels, the text and the click. The other three have to
    // survive in their original order.
    const std::vector<InputEvent> queue{TextEvent{"a"}, KeyEvent{Key::F1, Key::F1, false, false, {}},
                                        PointerButtonEvent{{5, 5}, PointerButton::Primary, true, {}}, WindowFocusEvent{true},
                                        KeyEvent{Key::F11, Key::F11, true, false, {}}};
    Messages before;
    before.events = queue;
    f.frame(std::move(before));
    EXPECT_EQ(f.seen.size(), queue.size()) << "nothing is filtered before the capture";
    f.start();
    Messages during;
    during.events = queue;
    f.frame(std::move(during));
    // Indices 0 and 2 are gone. Comparing whole events and not just their number also catches a
    // changed order.
    const std::vector<InputEvent> kept{queue[1], queue[3], queue[4]};
    EXPECT_EQ(f.seen, kept);
}

// Follows one capture from the request through the confirmation to the release. The state may not
// say exploring before the window has confirmed the grab, because until then the pointer can still
// move over the panels.
TEST(FlightCapture, LocksThePointerConfirmsWithAStillStepAndReleasesWhereItWas) {
    Flight f;
    f.state().state = explore::requested;
    f.frame();
    EXPECT_TRUE(f.input.captured);
    EXPECT_TRUE(f.input.capture_requested);
    // One request only; the next frame checks the answer and does not ask again.
    EXPECT_EQ(f.window.locks, 1);
    ASSERT_TRUE(f.input.restore_cursor);
    // The position is read before the pointer is locked and divided by the scale: (300, 200) over
    // 2.
    EXPECT_EQ(*f.input.restore_cursor, (Vec2{150, 100})) << "logical pixels";
    EXPECT_EQ(f.state().state, explore::requested) << "exploring once the grab is confirmed";
    EXPECT_EQ(f.steps(), 0u);
    f.frame();
    EXPECT_EQ(f.state().state, explore::exploring);
    EXPECT_TRUE(f.window.hidden);
    EXPECT_FALSE(f.input.capture_requested);
    // This step moves and turns nothing, but it already carries the aspect of the view.
    ASSERT_EQ(f.steps(), 1u);
    EXPECT_EQ(f.last().move_z, 0);
    EXPECT_EQ(f.last().yaw_delta, 0);
    EXPECT_GT(f.last().aspect, 0);
    // Escape leaves; the capture pass releases the pointer where it was, in physical pixels.
    Messages escape;
    escape.keys = {key(Code::Escape)};
    // One frame is enough for leaving: drive switches the state off, and capture, running later in
    // the same frame, sees that and lets the pointer go.
    f.frame(std::move(escape));
    EXPECT_EQ(f.state().state, explore::off);
    EXPECT_FALSE(f.input.captured);
    EXPECT_FALSE(f.window.locked);
    ASSERT_EQ(f.window.moved.size(), 1u);
    // The logical (150, 100) times the scale of 2 gives the physical position from before the
    // capture.
    EXPECT_EQ(f.window.moved[0], (Vec2{300, 200}));
}

TEST(FlightCapture, ARefusedGrabFailsWithTheNoticeOffFromARequestPausedFromAResume) {
    // A refusal goes back to where the request came from: a first request ends in off, a resume
    // falls back to paused.
    for (const auto [from, to] : {std::pair{explore::requested, explore::off}, std::pair{explore::resume_requested, explore::paused}}) {
        Flight f;
        f.window.grants = false;
        f.state().state = from;
        f.frame();
        // The first frame asks for the grab, and only the second finds that it was not given.
        f.frame();
        EXPECT_EQ(f.state().state, to) << int(from);
        ASSERT_TRUE(f.state().notice) << int(from);
        EXPECT_EQ(f.state().notice->message, "Flight is not available here. Use Fit or Reset view, or navigate by dragging.");
        EXPECT_FALSE(f.input.captured) << "released again";
        EXPECT_EQ(f.steps(), 0u);
    }
}

TEST(FlightDrive, TheFirstFrameMovesNothingLaterFramesMoveTheirTimeCappedAt100Ms) {
    Flight f;
    f.start();
    Messages w;
    w.keys = {key(Code::KeyW, "w")};
    f.frame(std::move(w));
    // One step comes from the confirmation in start and one from this frame.
    ASSERT_EQ(f.steps(), 2u);
    EXPECT_EQ(f.last().move_z, 1);
    // There is no earlier exploring frame to measure from, so the time is 0. A gap measured from
    // before the capture would make the view jump.
    EXPECT_EQ(f.last().dt, 0) << "the first explore frame";
    EXPECT_TRUE(f.state().moving_since);
    f.clock->advance(40ms);
    // No message arrives in this frame or the next one. W keeps moving because it stays among the
    // held keys until its release is seen.
    f.frame();
    EXPECT_FLOAT_EQ(f.last().dt, 0.04f);
    f.clock->advance(200ms);
    f.frame();
    // 200 ms have passed, but only 0.1 s counts, so a slow frame cannot carry the viewer far at
    // once. The key is still held after such a gap.
    EXPECT_FLOAT_EQ(f.last().dt, 0.1f) << "at most 0.1 s worth";
    EXPECT_EQ(f.last().move_z, 1);
}

TEST(FlightDrive, AfterAStallKeysAreForgottenAndThatFramesMotionIgnored) {
    Flight f;
    f.start();
    Messages w;
    w.keys = {key(Code::KeyW, "w")};
    f.frame(std::move(w));
    const auto before = f.steps();
    // Far longer than the 200 ms gap that is merely capped. A release may have gone unnoticed in
    // the meantime, and a key still taken as held would move the viewer on its own.
    f.clock->advance(1s);
    Messages motion;
    motion.mouse = {{40, 10}};
    f.frame(std::move(motion));
    // The count alone shows that both inputs were dropped: W held or a motion of 40 would each
    // have produced a step.
    EXPECT_EQ(f.steps(), before) << "no key held, the motion ignored: nothing to send";
    EXPECT_TRUE(f.input.held_keys.empty());
    EXPECT_FALSE(f.state().moving_since);
    f.clock->advance(16ms);
    Messages turn;
    turn.mouse = {{40, 0}};
    f.frame(std::move(turn));
    ASSERT_EQ(f.steps(), before + 1) << "the next frame's motion turns";
    // Moving the mouse to the right turns by a negative yaw. W stays forgotten, as no new press
    // has arrived.
    EXPECT_LT(f.last().yaw_delta, 0);
    EXPECT_EQ(f.last().move_z, 0);
}

// Each notch multiplies the speed by 1.25, so three give 1.25 * 1.25 * 1.25 = 1.953125. 120 pixels
// give the same, which makes 40 pixels one notch. Values that are not finite are left out, since a
// speed that had become NaN would stay NaN through every later multiplication.
TEST(FlightDrive, TheWheelSetsTheSpeedWithinItsBounds) {
    struct Case {
        const char* name;
        float speed;
        flight::WheelMessage wheel;
        float want;
    };
    const Case cases[] = {
        {"three notches", 1, {window_id, 3, false}, 1.953125f},
        {"120 pixels", 1, {window_id, 120, true}, 1.953125f},
        {"a huge value counts 32", 0.06f, {window_id, 1e9f, false}, 0.06f * std::pow(1.25f, 32.0f)},
        {"never above 200", 150, {window_id, 5, false}, 200},
        {"never below 0.05", 1, {window_id, -1e9f, false}, 0.05f},
        {"not finite", 1, {window_id, std::nanf(""), false}, 1},
        {"infinite pixels", 1, {window_id, INFINITY, true}, 1},
        {"another window", 1, {window_id + 1, 3, false}, 1},
    };
    // The huge value starts from 0.06 so that 32 notches end near 76, below the bound of 200. From
    // a speed of 1 the result would be 200 with or without the limit on notches.
    for (const auto& c : cases) {
        Flight f;
        f.start();
        f.state().speed = c.speed;
        Messages m;
        m.wheel = {c.wheel};
        f.frame(std::move(m));
        EXPECT_FLOAT_EQ(f.state().speed, c.want) << c.name;
    }
}

TEST(FlightDrive, ShiftMovesFourTimesFasterAndSaysSo) {
    Flight f;
    f.start();
    f.state().speed = 1.5f;
    Messages m;
    m.keys = {key(Code::ShiftLeft), key(Code::KeyW, "W")};
    f.frame(std::move(m));
    // 1.5 times 4. The factor goes into the step alone, and the stored speed stays at 1.5, which
    // is why the release below brings the old speed back without any correction.
    EXPECT_EQ(f.last().speed, 6);
    EXPECT_TRUE(f.state().fast);
    Messages up;
    up.keys = {release(Code::ShiftLeft)};
    f.frame(std::move(up));
    EXPECT_EQ(f.last().speed, 1.5f);
    EXPECT_FALSE(f.state().fast);
}

// Letters are matched by their typed text, so h pauses and H does not, and ? is found with Shift
// held. A repeat is no new press. Ctrl and Alt leave exploring, so that S in Ctrl+S is taken as
// part of a shortcut and not as walking back.
TEST(FlightDrive, KeysThatPauseLeaveOrDoNothing) {
    struct Case {
        const char* name;
        std::vector<KeyMessage> keys;
        std::uint8_t want;
    };
    const Case cases[] = {
        {"h pauses", {key(Code::KeyH, "h")}, explore::paused},
        {"? pauses", {key(Code::ShiftLeft), key(Code::Slash, "?")}, explore::paused},
        {"H does nothing", {key(Code::KeyH, "H")}, explore::exploring},
        {"a repeated h does nothing", {key(Code::KeyH, "h", true, true)}, explore::exploring},
        {"Escape", {key(Code::Escape)}, explore::off},
        {"F1", {key(Code::F1)}, explore::off},
        {"e", {key(Code::KeyE, "e")}, explore::off},
        {"f", {key(Code::KeyF, "f")}, explore::off},
        {"r", {key(Code::KeyR, "r")}, explore::off},
        {"Ctrl+S", {key(Code::ControlLeft), key(Code::KeyS, "s")}, explore::off},
        {"Alt", {key(Code::AltRight)}, explore::off},
        {"a movement key", {key(Code::KeyD, "d")}, explore::exploring},
        {"another letter", {key(Code::KeyQ, "q")}, explore::exploring},
        {"another window's Escape", {[] { auto k = key(Code::Escape); k.window = window_id + 1; return k; }()}, explore::exploring},
    };
    // A fresh Flight for each case, because many of the keys leave or pause exploring.
    for (const auto& c : cases) {
        Flight f;
        f.start();
        Messages m;
        m.keys = c.keys;
        f.frame(std::move(m));
        EXPECT_EQ(f.state().state, c.want) << c.name;
        // Holds within the same frame, as capture runs after drive has changed the state.
        EXPECT_EQ(f.input.captured, c.want == explore::exploring) << c.name << ": the pointer is released once not exploring";
    }
}

TEST(FlightDrive, FitAndResetMoveTheCameraGSwitchesGravity) {
    Flight f;
    f.start();
    // Turned away from its start so that the comparison below can fail if r does nothing.
    f.app().camera.yaw = 1.0f;
    Messages r;
    r.keys = {key(Code::KeyR, "r")};
    f.frame(std::move(r));
    EXPECT_EQ(f.app().camera, korvel_app::camera::default_view()) << "the model publishes no camera: the default view";
    // Pressing r has left exploring, so the pointer has to be captured again before g can be
    // tried.
    f.start();
    // Both are preconditions: walking has to be possible for this model, and gravity has to be off
    // for the switch to show.
    ASSERT_TRUE(f.app().walking_available());
    ASSERT_FALSE(f.app().settings.explore_gravity);
    Messages g;
    g.keys = {key(Code::KeyG, "g")};
    f.frame(std::move(g));
    EXPECT_TRUE(f.app().settings.explore_gravity);
    // Unlike r, g changes a setting and leaves the capture as it is.
    EXPECT_EQ(f.state().state, explore::exploring);
}

TEST(FlightDrive, LosingTheFocusOrTheWindowOrTheModelEndsExploring) {
    struct Case {
        const char* name;
        // Runs before the frame and changes either the host and window or the messages of that
        // frame, so both ways of learning about the loss are covered.
        std::function<void(Flight&, Messages&)> happen;
    };
    const Case cases[] = {
        {"focus message", [](Flight&, Messages& m) { m.focus = {{window_id, false}}; }},
        {"window not focused", [](Flight& f, Messages&) { f.window.has_focus = false; }},
        {"occluded", [](Flight&, Messages& m) { m.occluded = {{window_id, true}}; }},
        {"suspended", [](Flight&, Messages& m) { m.lifecycle = {flight::Lifecycle::Suspended}; }},
        {"model hidden", [](Flight& f, Messages&) { f.app().model_shown = false; }},
        {"another model presented", [](Flight& f, Messages&) { f.host.app->model_view.presented_generation = f.app().reading().load_generation + 1; }},
    };
    for (const auto& c : cases) {
        Flight f;
        f.start();
        Messages m;
        // A movement key arrives in the same frame as the loss. It would produce a step if the
        // reason to leave were looked at only after the movement.
        m.keys = {key(Code::KeyW, "w")};
        c.happen(f, m);
        const auto before = f.steps();
        f.frame(std::move(m));
        EXPECT_EQ(f.state().state, explore::off) << c.name;
        EXPECT_FALSE(f.input.captured) << c.name;
        EXPECT_FALSE(f.window.locked) << c.name;
        EXPECT_EQ(f.steps(), before) << c.name << ": no movement after leaving";
    }
    // Another window's focus message changes nothing.
    Flight f;
    f.start();
    Messages other;
    // The id decides: the same message with window_id ends exploring in the first case above.
    other.focus = {{window_id + 1, false}};
    f.frame(std::move(other));
    EXPECT_EQ(f.state().state, explore::exploring);
}

// Frames are asked for only while something moves, so a still view costs no drawing. 8 ms is the
// longest wait allowed while a key is held.
TEST(FlightDrive, WithoutInputNothingIsSentAndNoFrameAskedForKeysHeldAskEvery8Ms) {
    Flight f;
    f.start();
    const auto before = f.steps();
    for (int i = 0; i < 5; ++i) {
        f.clock->advance(16ms);
        const auto out = f.frame();
        // Either no frame is asked for, or one later than flight would want it. The interface may
        // still have its own reason for a later frame.
        EXPECT_TRUE(!out.repaint_delay || *out.repaint_delay > 8ms) << "frame " << i;
    }
    EXPECT_EQ(f.steps(), before) << "gravity off and no input";
    Messages w;
    w.keys = {key(Code::KeyW, "w")};
    auto out = f.frame(std::move(w));
    ASSERT_TRUE(out.repaint_delay);
    EXPECT_LE(*out.repaint_delay, 8ms);
    Messages up;
    up.keys = {release(Code::KeyW)};
    f.clock->advance(16ms);
    // The release arrives in this frame; rest is checked in the one after it.
    f.frame(std::move(up));
    f.clock->advance(16ms);
    out = f.frame();
    EXPECT_TRUE(!out.repaint_delay || *out.repaint_delay > 8ms) << "at rest again";
}

// With gravity on, frames and explore movements keep coming without input while the walking
// world is being built; once it is there and nothing is held, they stop.
TEST(FlightDrive, WithGravityStepsKeepComingWhileWalkingHasWorkLeft) {
    namespace work = korvel_app::application::work;
    Flight f;
    f.app().execute(cmd::SetGravity{true});
    ASSERT_TRUE(f.app().settings.explore_gravity);
    f.start();
    // Shared with the thread, which holds its own copy of the pointer, so the flag lives as long
    // as either side needs it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Stands for the building of the walking world and does nothing but wait, so the work stays
    // unfinished for exactly as long as the frames below need.
    auto thread = korvel_base::spawn(*korvel_base::system_spawner(), "walking-world", [release] {
        while (!release->load()) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(thread);
    // Built for the shown model, which publishes no record of its own.
    f.app().work_slots->walking.source = f.app().reading().resident_model;
    // A work item in the slot is what marks the building as running. The thread is moved into it,
    // and the item owns it from here on.
    f.app().work_slots->walking.state = work::WorkItem<work::CollisionResult>(
        std::make_shared<std::atomic<bool>>(false), std::make_shared<work::WorkItem<work::CollisionResult>::Cell>(), std::move(*thread));
    const auto before = f.steps();
    for (int i = 0; i < 3; ++i) {
        f.clock->advance(16ms);
        const auto out = f.frame();
        ASSERT_TRUE(out.repaint_delay) << "frame " << i;
        EXPECT_LE(*out.repaint_delay, 8ms) << "frame " << i;
    }
    // Without gravity the same idle frames send nothing, as the test before shows. Here each one
    // sends a step, so the core gets its turn to take up the finished world.
    EXPECT_EQ(f.steps(), before + 3) << "one still step a frame";
    EXPECT_EQ(f.last().move_z, 0);
    // Set before the slot is emptied. The thread loops until it sees the flag, so anything waiting
    // for it to end would otherwise wait for good.
    release->store(true);
    f.app().work_slots->walking.state = work::WalkingSlot::Empty{};
    f.clock->advance(16ms);
    const auto out = f.frame();
    EXPECT_EQ(f.steps(), before + 3) << "nothing left to settle";
    EXPECT_TRUE(!out.repaint_delay || *out.repaint_delay > 8ms);
}

// With gravity on and a walker placed, still steps keep coming while it is in the air, crouched,
// holding a jump or below its standing eye height, and stop once it stands settled.
TEST(FlightDrive, WithGravityStepsKeepComingUntilTheWalkerStandsSettled) {
    namespace walking = korvel_app::application::walking;
    Flight f;
    f.app().execute(cmd::SetGravity{true});
    f.start();
    walking::Walker settled;
    // Standing on the ground is all that a default Walker lacks to count as settled. Each
    // unsettled case below changes a single field of this one, so every condition is shown to be
    // enough by itself.
    settled.grounded = true;
    const struct {
        const char* name;
        walking::Walker walker;
        bool steps;
    } cases[] = {
        {"falling", [&] { auto w = settled; w.grounded = false; return w; }(), true},
        {"crouching", [&] { auto w = settled; w.crouching = true; return w; }(), true},
        {"holding a jump", [&] { auto w = settled; w.jump_held = true; return w; }(), true},
        {"standing up", [&] { auto w = settled; w.eye_height = 1.2f; return w; }(), true},
        {"settled", settled, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the walker while exploring goes on, so all cases share one capture. The
        // recorder carries no step out, so nothing moves the walker towards rest before the frame
        // is judged.
        f.app().walking.walker = c.walker;
        const auto before = f.steps();
        f.clock->advance(16ms);
        const auto out = f.frame();
        // Exactly one step for an unsettled walker, and none at all once it stands.
        EXPECT_EQ(f.steps(), before + (c.steps ? 1 : 0));
        if (c.steps) {
            ASSERT_TRUE(out.repaint_delay);
            EXPECT_LE(*out.repaint_delay, 8ms);
        } else {
            EXPECT_TRUE(!out.repaint_delay || *out.repaint_delay > 8ms);
        }
    }
}

// A pause gives the pointer back, so resuming has to go through the whole capture again, with a
// frame to ask and a frame to confirm.
TEST(FlightDrive, HPausesThenTheResumeCapturesAgain) {
    Flight f;
    f.start();
    Messages h;
    h.keys = {key(Code::KeyH, "h")};
    f.frame(std::move(h));
    ASSERT_EQ(f.state().state, explore::paused);
    EXPECT_FALSE(f.window.locked);
    f.start(explore::resume_requested);
    EXPECT_TRUE(f.window.locked);
    // One request from the first start and one from the resume. The second shows that the grab was
    // really taken anew and not just left in place during the pause.
    EXPECT_EQ(f.window.locks, 2);
}

}  // namespace
}  // namespace flight_test
