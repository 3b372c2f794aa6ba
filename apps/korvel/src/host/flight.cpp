// First-person Explore: the movement of one frame, the rule that says when exploring may go on,
// the capture of the pointer and the frame's input turned into application commands.
#include "host/flight.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "host/record.hpp"
#include "host/services/model_view.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/camera.hpp"
#include "korvel_base/overloaded.hpp"
#include "korvel_ui/store.hpp"
#include "ui/model/explore_state.hpp"
#include "ui/model/resolution.hpp"
#include "ui/shell/status.hpp"

namespace host::flight {

namespace {

namespace app_ns = korvel_app::application;
namespace commands = app_ns::commands;
namespace explore = ::ui::model::explore;
using app_ns::Application;
using app_ns::ExploreMovement;
using input::Code;

// This rests on the order of the state values: everything from requested through exploring counts,
// so a value added between those two would count as well.
bool requested_or_exploring(const ::ui::model::ExploreState& e) {
    return e.state >= explore::requested && e.state <= explore::exploring;
}

float aspect_of(const HostUi& host) { return ::ui::model::aspect_ratio(host.shell.render_target_size); }

// Gravity on: the settings ask for it and the shown model can be walked.
bool gravity_on(const Application& app) { return app.settings.explore_gravity && app.walking_available(); }

// The arrow keys walk instead of looking up and down.
bool walking_with_arrows(const Application& app) { return gravity_on(app) && app.settings.arrow_keys_walk; }

// Walking still has work to do without input: its collision world is being built, or the placed
// walker is in the air, crouched, holding a jump or not yet at its standing eye height.
bool walking_unsettled(const Application& app) {
    if (app.work_slots && std::holds_alternative<app_ns::work::WorkItem<app_ns::work::CollisionResult>>(app.work_slots->walking.state))
        return true;
    const auto& walker = app.walking.walker;
    // Until a walker is placed there is nothing to settle, and no frames are asked for on its
    // account.
    if (!walker) return false;
    return !walker->grounded || walker->crouching || walker->jump_held ||
           std::abs(walker->eye_height - app_ns::walking::limits::standing_eye_height) > std::numeric_limits<float>::epsilon();
}

// Speed, dt and aspect are left out, since step fills in speed and dt even when nothing is held;
// testing them would make a still frame look like a movement.
bool moves(const ExploreMovement& m) {
    return m.yaw_delta != 0 || m.pitch_delta != 0 || m.move_x != 0 || m.move_y != 0 || m.move_z != 0;
}

bool movement_key(Code c) {
    switch (c) {
    case Code::KeyW: case Code::KeyA: case Code::KeyS: case Code::KeyD: case Code::KeyC: case Code::Space:
    case Code::ArrowLeft: case Code::ArrowRight: case Code::ArrowUp: case Code::ArrowDown: return true;
    default: return false;
    }
}

// Shift is absent because it means faster movement; the modifiers here end exploring, alone or
// together with another key.
bool leaving_modifier(Code c) {
    return c == Code::ControlLeft || c == Code::ControlRight || c == Code::AltLeft || c == Code::AltRight || c == Code::SuperLeft ||
           c == Code::SuperRight;
}

// The explore help's class of a pressed key: 0 moving, 1 turning, 2 rising and sinking, 3 faster.
std::optional<std::uint8_t> help_class(Code c, bool arrows_walk) {
    switch (c) {
    case Code::KeyW: case Code::KeyA: case Code::KeyS: case Code::KeyD: return 0;
    case Code::ArrowUp: case Code::ArrowDown: return arrows_walk ? 0 : 1;
    case Code::ArrowLeft: case Code::ArrowRight: return 1;
    case Code::Space: case Code::KeyC: return 2;
    case Code::ShiftLeft: case Code::ShiftRight: return 3;
    default: return std::nullopt;
    }
}

// The key's text when it is exactly one character.
std::optional<std::string> single_character(const input::LogicalKey& key) {
    const auto* text = std::get_if<std::string>(&key);
    if (!text || text->empty()) return std::nullopt;
    std::size_t characters = 0;
    // Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx): "é" is C3 A9, of
    // which only C3 is counted, so it passes as one character.
    for (const char c : *text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    if (characters != 1) return std::nullopt;
    return *text;
}

void help_step(Application& app, std::uint8_t step) {
    // Only the step the help is waiting for is reported; a key or motion belonging to another step
    // changes nothing.
    if (const auto next = app.next_explore_step(); next && next->step == step) app.execute(commands::ExploreHelp{step});
}

float seconds(korvel_base::Duration d) { return static_cast<float>(std::chrono::duration<double>(d).count()); }

// ---- drive, one function per step ----------------------------------------------------------

// 1. The window lost the focus, went out of sight or the application stopped running.
void window_messages(HostUi& host, const FlightInput& input, const FlightEvents& events, const PointerWindow& window) {
    auto& explore_state = host.shell.explore;
    // The present focus alone would miss a loss and return within one frame, so the frame's
    // messages are checked too. Messages of other windows are ignored.
    bool lost = !window.focused();
    for (const auto& f : events.focus) lost |= f.window == window.id() && !f.focused;
    for (const auto& o : events.occluded) lost |= o.window == window.id() && o.occluded;
    for (const auto l : events.lifecycle) lost |= l != Lifecycle::Running;
    // A paused state outside the requested-to-exploring range is left as it is, so losing the
    // focus then does not end it.
    if (requested_or_exploring(explore_state) && (lost || !allowed(host, input))) explore_state.end();
}

// 2. The grab asked for in the last frame took hold, or explore fails.
void confirm_capture(HostUi& host, FlightInput& input, PointerWindow& window) {
    auto& explore_state = host.shell.explore;
    // If exploring has ended since the request, the flag stays set here and capture clears it when
    // it releases the pointer.
    if (!input.capture_requested || !requested_or_exploring(explore_state)) return;
    // Cleared before the outcome is known, so each request is judged once, whether the grab took
    // hold or not.
    input.capture_requested = false;
    if (!window.pointer_locked()) {
        fail_explore(explore_state, *host.ui, korvel_app::failure::Failure(korvel_app::failure::UserFailure::FlightUnavailable));
        return;
    }
    window.hide_pointer();
    explore_state.state = explore::exploring;
    // Keys collected while the grab was pending must not start a movement. With no last frame, the
    // first move gets a dt of 0 instead of the time spent waiting.
    input.held_keys.clear();
    input.last_frame.reset();
    ExploreMovement still;
    still.aspect = aspect_of(host);
    host.app->app.execute(commands::WalkStep{still});
}

// 3. Keys held while messages were lost are forgotten; true when this frame's motion is ignored.
bool forget_stale_input(FlightInput& input, korvel_base::Instant now) {
    // The limit itself still counts as fresh: after a gap of 250 ms the keys are kept, after 251
    // ms they are dropped. Without a last frame there is no gap to measure, and the motion is
    // used.
    if (!input.last_frame || now.saturating_since(*input.last_frame) <= limits::stale_input) return false;
    input.held_keys.clear();
    input.last_frame.reset();
    return true;
}

// 4. The keyboard: held keys, the explore help's progress and the keys that leave or pause.
void keyboard(HostUi& host, FlightInput& input, const FlightEvents& events, const PointerWindow& window) {
    auto& explore_state = host.shell.explore;
    Application& app = host.app->app;
    // Read once before the loop, so a gravity switch made by one of the keys does not change how
    // later keys of the same frame are classed for the help.
    const bool arrows_walk = walking_with_arrows(app);
    for (const auto& key : events.keys) {
        // Tested for each key, because an earlier key of the same frame may have ended or paused
        // exploring; the keys after it are then dropped.
        if (explore_state.state != explore::exploring) return;
        if (key.window != window.id()) continue;
        // Repeats are not inserted. A key that was still down when held_keys was cleared therefore
        // stays forgotten until it is released and pressed again.
        if (!key.pressed)
            input.held_keys.erase(key.code);
        else if (!key.repeat)
            input.held_keys.insert(key.code);
        if (key.pressed)
            if (const auto cls = help_class(key.code, arrows_walk)) help_step(app, *cls);
        if (key.repeat || !key.pressed) continue;
        // The pressed key is already in the set, so a modifier ends exploring by itself, and so
        // does any key newly pressed while one is held.
        const bool modifier_held = std::any_of(input.held_keys.begin(), input.held_keys.end(), leaving_modifier);
        if (modifier_held || key.code == Code::Escape || key.code == Code::F1) {
            explore_state.end();
            continue;
        }
        // Movement goes by key position, the commands below by typed character. On a Dvorak layout
        // the KeyD position types "e", which without this line would end exploring instead of
        // moving right.
        if (movement_key(key.code)) continue;
        const auto text = single_character(key.logical);
        if (!text) continue;
        if (*text == "?" || *text == "h") {
            explore_state.state = explore::paused;
            explore_state.fast = false;
            explore_state.moving_since.reset();
        } else if (*text == "e") {
            explore_state.end();
        } else if (*text == "f") {
            explore_state.end();
            app.execute(commands::MoveCamera{aspect_of(host), korvel_app::camera::Fit{}});
        } else if (*text == "r") {
            explore_state.end();
            app.execute(commands::MoveCamera{aspect_of(host), korvel_app::camera::Reset{}});
        } else if (*text == "g") {
            // Where the model cannot be walked the key does nothing, and the stored gravity
            // setting keeps its value.
            if (app.walking_available()) app.execute(commands::SetGravity{!app.settings.explore_gravity});
        }
    }
}

// 5. The frame's mouse motion, summed.
std::pair<float, float> mouse_motion(HostUi& host, const FlightEvents& events) {
    // These messages carry no window id, so unlike keys and wheel they are summed without a window
    // check.
    float dx = 0, dy = 0;
    for (const auto& m : events.mouse) {
        dx += m.dx;
        dy += m.dy;
    }
    if (host.shell.explore.state == explore::exploring && (dx != 0 || dy != 0)) help_step(host.app->app, 1);
    return {dx, dy};
}

// 6. The wheel sets the speed: 1.25 times per notch, a pixel delta of 40 counting as one notch.
void wheel(HostUi& host, const FlightEvents& events, const PointerWindow& window) {
    auto& explore_state = host.shell.explore;
    for (const auto& w : events.wheel) {
        if (explore_state.state != explore::exploring) return;
        if (w.window != window.id()) continue;
        help_step(host.app->app, 3);
        // Two notches, or a pixel delta of 80, multiply the speed by 1.25 twice: 2 becomes 3.125.
        float notches = w.pixels ? w.value / limits::wheel_pixels_per_notch : w.value;
        // A NaN would pass through both clamps and stay in the speed, since every later factor
        // multiplies it.
        if (!std::isfinite(notches)) continue;
        // Limits one message to a factor of 1.25^32, about 1260, before the speed itself is held
        // between slowest and fastest.
        notches = std::clamp(notches, -limits::wheel_notches, limits::wheel_notches);
        explore_state.speed = std::clamp(explore_state.speed * std::pow(limits::wheel_step, notches), limits::slowest, limits::fastest);
    }
}

// 7. While captured, the panels see no typing, clicks or scrolling.
void filter_ui_events(const FlightInput& input, std::vector<::ui::tk::InputEvent>& events) {
    // The test is on the capture, not on the explore state: in the frame where a key ends
    // exploring the pointer is still captured, so the panels do not see that key press either.
    if (!input.captured) return;
    std::erase_if(events, [](const ::ui::tk::InputEvent& e) { return !ui_event_filter(e); });
}

// 8. The frame's movement goes to the application.
void move(HostUi& host, FlightInput& input, float dx, float dy, korvel_base::Instant now) {
    auto& explore_state = host.shell.explore;
    if (explore_state.state != explore::exploring) {
        input.held_keys.clear();
        input.last_frame.reset();
        return;
    }
    Application& app = host.app->app;
    // The first frame after a reset has no elapsed time and moves nothing by keys. A gap of 180 ms
    // counts as 0.1 s, so a slow frame cannot cause a long jump.
    const float dt = input.last_frame ? std::min(seconds(now.saturating_since(*input.last_frame)), limits::longest_frame) : 0.0f;
    input.last_frame = now;
    ExploreMovement m = step(&input.held_keys, dt, dx, dy, explore_state.speed, app.settings.mouse_sensitivity_factor(),
                             app.settings.invert_mouse_y, walking_with_arrows(app));
    m.aspect = aspect_of(host);
    // step raises the speed above the set one only through the Shift factor, so this tells whether
    // Shift is held, even when standing still.
    explore_state.fast = m.speed > explore_state.speed;
    // Turning does not count as moving here. The start time is kept while movement goes on and is
    // cleared once no direction is held.
    if (m.move_x == 0 && m.move_y == 0 && m.move_z == 0)
        explore_state.moving_since.reset();
    else if (!explore_state.moving_since)
        explore_state.moving_since = now;
    // A walker in the air or changing its height needs steps without any input. Otherwise a frame
    // with no movement sends no command.
    if ((gravity_on(app) && walking_unsettled(app)) || moves(m)) app.execute(commands::WalkStep{m});
}

}  // namespace

ExploreMovement step(const std::set<Code>* keys, float dt, float dx, float dy, float speed, float sensitivity, bool invert_y,
                     bool walking_with_arrows) {
    // Each key counts as 1 or 0, so opposite keys held together cancel out, and a null set acts as
    // no keys held.
    const auto held = [&](Code c) { return keys && keys->contains(c) ? 1.0f : 0.0f; };
    // Both Shift keys together still give a factor of 4, not 16.
    const float factor = held(Code::ShiftLeft) + held(Code::ShiftRight) > 0 ? limits::shift_factor : 1.0f;
    const float right = held(Code::KeyD) - held(Code::KeyA);
    const float up = held(Code::Space) - held(Code::KeyC);
    const float turn = held(Code::ArrowRight) - held(Code::ArrowLeft);
    float pitch = held(Code::ArrowUp) - held(Code::ArrowDown);
    float forward = held(Code::KeyW) - held(Code::KeyS);
    if (walking_with_arrows) {
        // W and ArrowUp together make 2, clamped to 1, so using both is no faster; W and ArrowDown
        // cancel. Pitch is then cleared so that the arrows do not also tilt the view.
        forward = std::clamp(forward + pitch, -1.0f, 1.0f);
        pitch = 0;
    }
    const float mouse_pitch = dy * sensitivity;
    ExploreMovement m;
    // key_turn_rate is negative, so ArrowRight and a mouse motion to the right both lower the yaw:
    // ArrowRight held for 0.1 s gives -0.18 radians. Mouse motion is not scaled by dt, being a
    // distance already.
    m.yaw_delta = turn * dt * limits::key_turn_rate - dx * sensitivity;
    m.pitch_delta = pitch * dt * limits::key_turn_rate + (invert_y ? -mouse_pitch : mouse_pitch);
    // The directions stay between -1 and 1; speed and dt travel beside them and are not multiplied
    // in.
    m.move_x = right;
    m.move_y = up;
    m.move_z = forward;
    m.speed = speed * factor;
    m.dt = dt;
    return m;
}

void fail_explore(::ui::model::ExploreState& explore_state, const ::ui::tk::Context& ctx, const korvel_app::failure::Failure& failure) {
    explore_state.notice = ::ui::model::ExploreNotice{
        localization::failure_text_in(::ui::ContextLocalization(ctx), ::ui::status::shown(failure)), std::nullopt};
    if (explore_state.state == explore::resume_requested)
        explore_state.state = explore::paused;
    else
        explore_state.end();
}

bool allowed(const HostUi& host, const FlightInput& input) {
    if (!host.app) return false;
    const HostApp& record = *host.app;
    const Application& app = record.app;
    if (!app.model_shown) return false;
    const auto& reading = app.reading();
    if (reading.opening) return false;
    // A panel's text field being edited keeps the keyboard.
    if (host.ui && host.ui->text_input_focused()) return false;
    const auto& model = reading.resident_model;
    if (!model || reading.model_loading() || !model->geometry) return false;
    // The view shows the resident model, not the picture of another.
    if (services::report_state(record.model_view, app).state != 1) return false;
    // The generation is compared only during a capture: once it differs from the one noted at
    // capture, exploring ends instead of carrying on in another model.
    return !input.captured || input.captured_for == reading.load_generation;
}

bool ui_event_filter(const ::ui::tk::InputEvent& event) {
    namespace tk = ::ui::tk;
    // Button releases pass while presses are held back, so a widget pressed before the capture
    // still learns that the button came up. The last lambda lets through every event type not
    // named above it, so a new type reaches the panels unless it gets its own case.
    return std::visit(korvel_base::Overloaded{
                          [](const tk::TextEvent&) { return false; },
                          [](const tk::CopyEvent&) { return false; },
                          [](const tk::CutEvent&) { return false; },
                          [](const tk::PasteEvent&) { return false; },
                          [](const tk::PointerMoved&) { return false; },
                          [](const tk::ZoomEvent&) { return false; },
                          [](const tk::ScrollEvent&) { return false; },
                          [](const tk::PointerButtonEvent& b) { return !b.pressed; },
                          [](const tk::KeyEvent& k) {
                              // Key releases pass for the same reason. Of the presses, F1, F11 and
                              // O with the command modifier still reach the UI.
                              if (!k.pressed) return true;
                              return k.key == tk::Key::F1 || k.key == tk::Key::F11 || (k.key == tk::Key::O && k.modifiers.command);
                          },
                          [](const auto&) { return true; },
                      },
                      event);
}

void drive(HostUi& host, FlightInput& input, const FlightEvents& events, PointerWindow& window) {
    if (!host.app || !host.ui) return;
    const auto now = host.clock->now();
    // Runs before confirm_capture, so that a window which has just lost the focus ends the request
    // instead of entering exploring.
    window_messages(host, input, events, window);
    confirm_capture(host, input, window);
    // Must come before the keyboard step: clearing afterwards would also discard the keys pressed
    // in this frame.
    const bool motion_ignored = forget_stale_input(input, now);
    keyboard(host, input, events, window);
    auto [dx, dy] = mouse_motion(host, events);
    wheel(host, events, window);
    filter_ui_events(input, events.events);
    // Motion piled up during a long gap would swing the view in one step. It is dropped only here,
    // so it has still counted for the explore help.
    if (motion_ignored) dx = dy = 0;
    move(host, input, dx, dy, now);
}

void capture(HostUi& host, FlightInput& input, PointerWindow& window) {
    if (!host.app || !host.ui) return;
    auto& explore_state = host.shell.explore;
    Application& app = host.app->app;
    ::ui::tk::Context& ctx = *host.ui;
    // 1. Exploring ends where it is no longer allowed, and in a window without the focus.
    if (!allowed(host, input) || (requested_or_exploring(explore_state) && !window.focused())) explore_state.end();
    // 2. Capture the pointer for a request.
    if (requested_or_exploring(explore_state) && !input.captured) {
        const auto& model = app.reading().resident_model;
        korvel_app::camera::OrbitView placed = app.camera;
        // A trial step with empty input on a copy of the camera: if the view cannot be flown,
        // explore fails before the pointer is taken, and the application's camera is untouched.
        if (!model || !korvel_app::camera::fly_step(placed, korvel_app::camera::FlyInput{}, model->scale, aspect_of(host))) {
            fail_explore(explore_state, ctx, korvel_app::failure::Failure(korvel_app::failure::UserFailure::FlightUnavailable));
            return;
        }
        const float scale = window.scale_factor() > 0 ? window.scale_factor() : 1.0f;
        // Cleared first, so that a pointer outside the window leaves nothing to restore rather
        // than the position of an earlier capture.
        input.restore_cursor.reset();
        // Kept in logical pixels so that it survives a change of scale: x = 300 at scale 1.5 is
        // stored as 200 and goes back to 400 if the scale is 2 at release.
        if (const auto at = window.pointer_position()) input.restore_cursor = ::ui::tk::Vec2{at->x / scale, at->y / scale};
        input.captured = true;
        input.captured_for = app.reading().load_generation;
        // The lock is only asked for here; drive checks in a later frame whether it holds, and the
        // repaint below makes sure that frame comes.
        input.capture_requested = true;
        input.held_keys.clear();
        input.last_frame.reset();
        window.lock_pointer();
        ctx.request_repaint();
    }
    // 3. Release it once exploring ended or paused.
    if (!requested_or_exploring(explore_state) && input.captured) {
        // The release comes before the move, because a locked pointer stays put.
        window.release_pointer();
        if (input.restore_cursor) {
            const float scale = window.scale_factor() > 0 ? window.scale_factor() : 1.0f;
            window.move_pointer({input.restore_cursor->x * scale, input.restore_cursor->y * scale});
        }
        input.captured = false;
        input.capture_requested = false;
        input.held_keys.clear();
        input.last_frame.reset();
        ctx.request_repaint();
    }
    // 4. Frames keep coming while keys are held or walking has not settled.
    if (explore_state.state == explore::exploring) {
        // The probe needs a dt above 0: key turning is multiplied by dt, so with 0 a held
        // ArrowLeft would look like no movement and the frames would stop.
        const ExploreMovement probe = step(&input.held_keys, limits::probe_dt, 0, 0, explore_state.speed,
                                           app.settings.mouse_sensitivity_factor(), app.settings.invert_mouse_y, walking_with_arrows(app));
        if (moves(probe) || (gravity_on(app) && walking_unsettled(app))) ctx.request_repaint_after(limits::moving_repaint);
    }
}

}  // namespace host::flight
