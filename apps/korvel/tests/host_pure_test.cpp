// The host's pure rules: redraw waits, the frame-rate figure and its trace event, the keyboard
// rules, the UI shader's colour maths, the adapter class and the window descriptor.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "host/graphics.hpp"
#include "host/heap.hpp"
#include "host/keyboard.hpp"
#include "host/pacing.hpp"
#include "host/window_state.hpp"
#include "korvel_base/trace.hpp"

namespace host_pure_test {
namespace {

using namespace std::chrono_literals;
using host::Duration;
using host::output::RedrawInputs;
using host::output::schedule_redraw;

// Each row fixes the wait that one combination of inputs must give. The shortest request wins, so
// a model delay of 40 ms beats a viewport delay of 100 ms, and with no request at all the wait is
// 60 s.
TEST(RedrawWait, FollowsRequestsAndBusyState) {
    struct Case {
        const char* name;
        RedrawInputs in;
        Duration wait;
    };
    // Setting app_busy to false differs from leaving it unset: unset means there is no application
    // record yet. The idle rows start from this copy, while the agent row starts from a fresh
    // RedrawInputs to cover the time before the record exists.
    RedrawInputs idle;
    idle.app_busy = false;
    RedrawInputs ui250 = idle;
    ui250.viewport_delays = {250ms};
    RedrawInputs ui0 = idle;
    // A viewport asking for a redraw with no delay gets 1 ms, so the wait does not fall to zero.
    ui0.viewport_delays = {0ms};
    RedrawInputs busy2s = idle;
    busy2s.app_busy = true;
    // Being busy holds the wait at 16 ms, so the 2 s the viewport asks for has no effect here.
    busy2s.viewport_delays = {2s};
    RedrawInputs model_idle = idle;
    model_idle.model_delay = 40ms;
    model_idle.viewport_delays = {100ms};
    RedrawInputs model_busy = model_idle;
    // The same two delays as the idle model row, yet the answer drops from 40 ms to 16 ms because
    // the busy interval is shorter than both.
    model_busy.app_busy = true;
    RedrawInputs pending = idle;
    pending.pending_output = true;
    // app_busy stays unset here, so the 16 ms must come from agent_in_flight alone.
    RedrawInputs agent;
    agent.agent_in_flight = true;
    const Case cases[] = {
        {"idle", idle, 60s},          {"ui after 250 ms", ui250, 250ms}, {"ui now", ui0, 1ms},
        {"busy, ui after 2 s", busy2s, 16ms}, {"model 40 ms idle", model_idle, 40ms}, {"model 40 ms busy", model_busy, 16ms},
        {"pending output", pending, 16ms}, {"agent before the record", agent, 16ms},
    };
    for (const auto& c : cases) {
        auto d = schedule_redraw(c.in);
        // Losing focus must not slow redraws: both settings carry the same wait in every row. What
        // differs by focus is the device events, tested below with a captured pointer.
        EXPECT_EQ(d.settings.focused.wait, c.wait) << c.name;
        EXPECT_EQ(d.settings.unfocused.wait, c.wait) << c.name;
        EXPECT_TRUE(d.settings.focused.user_events && d.settings.focused.window_events) << c.name;
        EXPECT_FALSE(d.settings.unfocused.device_events) << c.name;
        EXPECT_FALSE(d.redraw_now) << c.name;
    }
}

// Device events need three things together: a captured pointer, an application record and focus.
// The test adds them one at a time to the same inputs.
TEST(RedrawWait, CloseCommandRedrawsAtOnceAndCaptureListensToDevices) {
    RedrawInputs in;
    in.close_command = true;
    EXPECT_TRUE(schedule_redraw(in).redraw_now);
    in.pointer_captured = true;
    EXPECT_FALSE(schedule_redraw(in).settings.focused.device_events) << "no record yet";
    // Any value in app_busy counts as a record, even false, and that alone turns the focused
    // device events on.
    in.app_busy = false;
    auto d = schedule_redraw(in);
    EXPECT_TRUE(d.settings.focused.device_events);
    EXPECT_FALSE(d.settings.unfocused.device_events);
}

// The state holds the recent frames between calls, so the calls below depend on each other and
// must keep their order and their rising times.
TEST(FrameRate, FigureAfterHalfSecondAndGapsForgetIt) {
    korvel_base::trace::ScopedCapture capture;
    host::pacing::FrameRateState s;
    auto t = korvel_base::Instant::from_nanos(5'000'000'000);
    EXPECT_EQ(host::pacing::frame_rate(s, t), std::nullopt);
    EXPECT_TRUE(capture.events_of("tavlix::frame_pacing").empty()) << "first call emits nothing";
    std::optional<double> figure;
    // The call above already counted as the first frame. It only sets the starting time, since an
    // interval needs two calls.
    int frames = 1;
    while (!figure) {
        t += 20ms;
        figure = host::pacing::frame_rate(s, t);
        ++frames;
    }
    // The first frame plus 25 intervals of 20 ms make 500 ms, the first moment a figure may
    // appear. 25 intervals over 0.5 s give 50 frames a second.
    EXPECT_EQ(frames, 26);
    EXPECT_NEAR(*figure, 50.0, 1e-9);
    auto events = capture.events_of("tavlix::frame_pacing");
    // One event for each interval, so 25 for 26 frames.
    ASSERT_EQ(events.size(), 25u);
    EXPECT_EQ(events[0].message, "Application frame interval");
    EXPECT_EQ(events[0].module_path, "korvel::host::pacing");
    EXPECT_EQ(events[0].level, korvel_base::trace::Level::Trace);
    ASSERT_NE(events[0].field("interval_ms"), nullptr);
    EXPECT_EQ(std::get<double>(*events[0].field("interval_ms")), 20.0);
    EXPECT_EQ(host::pacing::frame_rate(s, t), figure) << "zero interval keeps the figure";
    // A gap over one second clears the history: this call gives no figure and becomes the new
    // starting point.
    t += 1200ms;
    EXPECT_EQ(host::pacing::frame_rate(s, t), std::nullopt);
    // Exactly one second still counts as an interval, and the history holds only this one after
    // the gap, so the figure is 1 interval over 1 s, or 1.0.
    t += 1s;
    EXPECT_EQ(host::pacing::frame_rate(s, t), 1.0) << "one whole second is not longer than a second";
}

using host::input::Code;
using host::input::KeyMessage;
using host::input::NamedKey;
using ui::tk::InputEvent;
using ui::tk::Key;

// Builds a key-down message for window 1, the window that run() asks about. The logical key holds
// either the typed text or a named key; an empty NamedKey stands for a key with neither.
KeyMessage press(Code c, host::input::LogicalKey logical, bool repeat = false) { return KeyMessage{1, c, std::move(logical), true, repeat}; }
KeyMessage release(Code c) { return KeyMessage{1, c, NamedKey{}, false, false}; }

// The state is passed by reference, so keys held in one call are still held in the next one with
// the same state. The clipboard reader always answers "clip", which is the text a paste event must
// carry.
std::vector<InputEvent> run(host::input::KeyboardState& s, std::vector<KeyMessage> m, bool focused = true) {
    return host::input::keyboard(s, 1, focused, m, [] { return std::optional<std::string>("clip"); });
}

// Ctrl sets both the ctrl and the command flag, as the expected events compare every modifier. The
// event is always a press; the last argument marks a repeat.
ui::tk::KeyEvent key_event(Key k, std::optional<Key> physical, bool ctrl = false, bool alt = false, bool shift = false, bool repeat = false) {
    ui::tk::Modifiers m;
    m.ctrl = m.command = ctrl;
    m.alt = alt;
    m.shift = shift;
    return ui::tk::KeyEvent{k, physical, true, repeat, m};
}

// Where a press gives two events, the text or clipboard event comes before the key event. The
// comparison is on whole vectors, so that order is part of the rule.
TEST(Keyboard, Rules) {
    struct Case {
        const char* name;
        std::vector<KeyMessage> messages;
        std::vector<InputEvent> expected;
    };
    // Ctrl with a letter suppresses the text, but Ctrl with the right Alt is treated as AltGr and
    // still types, with both flags set on the key event. Super also suppresses text yet sets no
    // modifier flag. The Cyrillic row shows that shortcuts follow the key's place: its text is not
    // a Latin c, but the code is KeyC, so it copies.
    const Case cases[] = {
        {"Ctrl+V pastes",
         {press(Code::ControlLeft, NamedKey{}), press(Code::KeyV, std::string("v"))},
         {ui::tk::PasteEvent{"clip"}, key_event(Key::V, Key::V, true)}},
        {"AltGr+E types the euro sign",
         {press(Code::ControlLeft, NamedKey{}), press(Code::AltRight, NamedKey{}), press(Code::KeyE, std::string("\xE2\x82\xAC"))},
         {ui::tk::TextEvent{"\xE2\x82\xAC"}, key_event(Key::E, Key::E, true, true)}},
        {"Super+A types nothing",
         {press(Code::SuperLeft, NamedKey{}), press(Code::KeyA, std::string("a"))},
         {key_event(Key::A, Key::A)}},
        {"Tab is a key only", {press(Code::Tab, NamedKey{Key::Tab})}, {key_event(Key::Tab, Key::Tab)}},
        {"Space types a space", {press(Code::Space, NamedKey{Key::Space})}, {ui::tk::TextEvent{" "}, key_event(Key::Space, Key::Space)}},
        {"repeats repeat",
         {press(Code::KeyQ, std::string("q")), press(Code::KeyQ, std::string("q"), true)},
         {ui::tk::TextEvent{"q"}, key_event(Key::Q, Key::Q), ui::tk::TextEvent{"q"}, key_event(Key::Q, Key::Q, false, false, false, true)}},
        {"Cyrillic letter in the place of C copies",
         {press(Code::ControlRight, NamedKey{}), press(Code::KeyC, std::string("\xD1\x81"))},
         {ui::tk::CopyEvent{}, key_event(Key::C, Key::C, true)}},
        {"Ctrl+X cuts", {press(Code::ControlLeft, NamedKey{}), press(Code::KeyX, std::string("x"))}, {ui::tk::CutEvent{}, key_event(Key::X, Key::X, true)}},
        {"control characters are no text", {press(Code::KeyA, std::string("\x7F"))}, {key_event(Key::A, Key::A)}},
        {"number pad digits", {press(Code::Numpad7, NamedKey{})}, {key_event(Key::Num7, Key::Num7)}},
    };
    for (const auto& c : cases) {
        // A fresh state for each row; otherwise the Ctrl held in one row would suppress the text
        // in the next.
        host::input::KeyboardState s;
        auto got = run(s, c.messages);
        // Modifier presses give no events of their own (no toolkit key); compare the rest.
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(Keyboard, FocusLossForgetsHeldKeysAndOtherWindowsAreIgnored) {
    host::input::KeyboardState s;
    run(s, {press(Code::ShiftLeft, NamedKey{})});
    EXPECT_TRUE(s.modifiers().shift);
    // A call without focus gives no events even though it carries a message, and shift is clear
    // afterwards.
    EXPECT_TRUE(run(s, {release(Code::ShiftLeft)}, false).empty());
    EXPECT_FALSE(s.modifiers().shift);
    // With focus back, the same state types a plain "a": no shift is left over in the key event.
    auto got = run(s, {press(Code::KeyA, std::string("a"))});
    EXPECT_EQ(got, (std::vector<InputEvent>{ui::tk::TextEvent{"a"}, key_event(Key::A, Key::A)}));
    KeyMessage other = press(Code::KeyB, std::string("b"));
    // run() always asks for window 1, so a message for window 2 must give nothing.
    other.window = 2;
    EXPECT_TRUE(run(s, {other}).empty());
}

// The vertex colour is premultiplied, so alpha is divided out before linearising and multiplied
// back after. For 64 at alpha 128 that is 0.5, then 0.2140 linear, then times 0.502, which gives
// 0.1074.
TEST(UiShader, ColourMathsKeepTranslucentEdgesBright) {
    auto out = host::graphics::ui_fragment_colour({1, 1, 1, 1}, {64, 64, 64, 128});
    EXPECT_NEAR(out[0], 0.1074, 5e-4);
    EXPECT_NEAR(out[1], 0.1074, 5e-4);
    EXPECT_NEAR(out[3], 0.5020, 5e-4);
    // Linearising the premultiplied value directly would give the darker figure.
    EXPECT_NEAR(host::graphics::linear_from_gamma(64 / 255.0f), 0.0513, 5e-4);
    // A transparent vertex colour adds its linearised colour and no alpha.
    auto glow = host::graphics::ui_fragment_colour({1, 1, 1, 1}, {128, 0, 0, 0});
    // With alpha 0 there is nothing to divide by, so the colour is linearised as it stands:
    // 128/255 gives 0.2159.
    EXPECT_NEAR(glow[0], 0.2159, 5e-4);
    EXPECT_EQ(glow[3], 0.0f);
}

// The cell keeps the first message it receives; later failures leave the text alone but still wake
// the host.
TEST(GraphicsFailure, FirstFailureWinsAndPoisonDropsIt) {
    host::GraphicsFailureCell cell;
    int wakes = 0;
    std::function<void()> wake = [&] { ++wakes; };
    host::graphics::on_uncaptured_error(cell, "first", wake);
    host::graphics::on_uncaptured_error(cell, "second", wake);
    host::graphics::on_device_lost(cell, host::graphics::LostReason::Unknown, "lost", wake);
    host::graphics::on_device_lost(cell, host::graphics::LostReason::Destroyed, "dropped", wake);
    EXPECT_EQ(host::state::read_slot(cell), "OpenGL rendering failed: first. Restart Tavlix; check the graphics driver.");
    // Three wakes for four calls: the loss with reason Destroyed neither records a message nor
    // wakes.
    EXPECT_EQ(wakes, 3);
    host::GraphicsFailureCell poisoned;
    poisoned.poison();
    // Writing to a poisoned cell is quietly dropped, and reading it gives no value instead of
    // failing.
    host::state::take_slot(poisoned, "x");
    EXPECT_EQ(host::state::read_slot(poisoned), std::nullopt);
    host::GraphicsFailureCell lost;
    host::graphics::on_device_lost(lost, host::graphics::LostReason::Unknown, "reset", wake);
    EXPECT_EQ(host::state::read_slot(lost), "OpenGL device lost: reset. Restart Tavlix; check the graphics driver.");
}

// The arenas are trimmed once each time work ends, never while it goes on nor frame after frame
// while nothing is under way.
TEST(HeapUpkeep, TrimsOnceWhenWorkEnds) {
    host::heap::Upkeep upkeep;
    // Each pair is whether work is under way in that frame and whether a trim is expected. Frame 0
    // is idle but follows no work, so it gives false; frames 3 and 7 are the first idle frames
    // after work, so they give true.
    const std::vector<std::pair<bool, bool>> frames{
        {false, false}, {true, false}, {true, false}, {false, true}, {false, false}, {false, false}, {true, false}, {false, true}};
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(host::heap::give_back_after_work(upkeep, frames[i].first), frames[i].second) << "frame " << i;
}

// A CPU device is class 4 whatever its name. For other devices the name decides, without regard to
// case, as the two llvmpipe rows show.
TEST(AdapterClass, ByDeviceTypeAndName) {
    struct Case {
        bool cpu;
        const char* name;
        std::uint8_t cls;
        float scale;
    };
    const Case cases[] = {
        {false, "llvmpipe (LLVM 15.0.6, 256 bits)", 4, 0.5f}, {false, "LLVMPIPE", 4, 0.5f}, {false, "Qualcomm Adreno 740", 3, 0.75f},
        {true, "Any GPU", 4, 0.5f}, {false, "Mesa Intel(R) UHD Graphics", 2, 1.0f}, {false, "V3D mali", 4, 0.5f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(host::services::gpu_class(c.cpu, c.name), c.cls) << c.name;
        // The scale is taken from the class just computed, so the rows also fix the mapping: class
        // 2 starts at 1.0, class 3 at 0.75 and class 4 at 0.5.
        EXPECT_EQ(host::services::start_scale(host::services::gpu_class(c.cpu, c.name)), c.scale) << c.name;
    }
}

TEST(WindowDescriptor, FromSavedState) {
    // An empty saved state must give a usable window: the default size, with neither flag set.
    auto d = host::window_descriptor({});
    EXPECT_EQ(d.title, "Tavlix");
    EXPECT_EQ(d.app_id.size(), 20u);
    EXPECT_EQ(std::pair(d.width, d.height), std::pair(1280u, 800u));
    EXPECT_EQ(std::pair(d.min_width, d.min_height), std::pair(800u, 600u));
    EXPECT_FALSE(d.maximized || d.fullscreen);
    host::SavedWindowState saved;
    // The saved size is held in 16-bit numbers and the descriptor's in wider ones, hence the
    // unsigned pairs compared below.
    saved.size = std::pair<std::uint16_t, std::uint16_t>(1000, 700);
    // Both flags are set together to show that neither cancels the other on the way to the
    // descriptor.
    saved.fullscreen = saved.maximized = true;
    d = host::window_descriptor(saved);
    EXPECT_EQ(std::pair(d.width, d.height), std::pair(1000u, 700u));
    EXPECT_TRUE(d.maximized && d.fullscreen);
}

}  // namespace
}  // namespace host_pure_test
