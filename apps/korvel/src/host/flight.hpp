#pragma once
// First-person Explore in the window: `capture` takes and releases the pointer once per frame and
// keeps frames coming while the user moves; `drive` turns the frame's keyboard, mouse, wheel and
// window messages into application commands (one explore movement a frame) and keeps the UI's
// input away from the panels while the pointer is captured.
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "host/keyboard.hpp"
#include "korvel_app/application/command.hpp"
#include "korvel_app/failure.hpp"
#include "korvel_base/clock.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::model {
struct ExploreState;
}

namespace host {
struct HostUi;
}

namespace host::flight {

namespace limits {
inline constexpr auto stale_input = std::chrono::milliseconds(250);
inline constexpr float longest_frame = 0.1f;  // seconds
inline constexpr auto moving_repaint = std::chrono::milliseconds(8);
inline constexpr float probe_dt = 0.01f;
inline constexpr float shift_factor = 4;
inline constexpr float key_turn_rate = -1.8f;  // radians per second
inline constexpr float wheel_pixels_per_notch = 40;
inline constexpr float wheel_notches = 32;
inline constexpr float wheel_step = 1.25f;
inline constexpr float slowest = 0.05f;
inline constexpr float fastest = 200;
inline constexpr float standing_eye_height = 1.5f;
inline constexpr float eye_height_epsilon = 1.1920929e-7f;
}  // namespace limits

// What the flight systems keep from frame to frame.
struct FlightInput {
    bool captured = false;
    std::uint64_t captured_for = 0;  // the reading state's load generation at capture
    std::optional<korvel_base::Instant> last_frame;
    std::set<input::Code> held_keys;
    std::optional<::ui::tk::Vec2> restore_cursor;  // logical pixels
    bool capture_requested = false;
};

// The windowing layer's messages of one frame, in the host's terms.
struct WheelMessage {
    std::uint32_t window = 0;
    float value = 0;      // vertical, positive away from the user
    bool pixels = false;  // a pixel delta; otherwise lines (notches)
};
struct FocusMessage {
    std::uint32_t window = 0;
    bool focused = true;
};
struct OcclusionMessage {
    std::uint32_t window = 0;
    bool occluded = false;
};
enum class Lifecycle : std::uint8_t { Running, Suspended, Ending };
struct MouseMotion {
    float dx = 0, dy = 0;  // raw relative motion
};

// The frame's messages that `drive` reads, and the UI context's input queue that it filters.
struct FlightEvents {
    std::vector<::ui::tk::InputEvent>& events;
    std::span<const input::KeyMessage> keys;
    std::span<const WheelMessage> wheel;
    std::span<const FocusMessage> focus;
    std::span<const OcclusionMessage> occluded;
    std::span<const Lifecycle> lifecycle;
    std::span<const MouseMotion> mouse;
};

// The primary window as the flight systems use it. Pointer positions are physical pixels.
class PointerWindow {
public:
    virtual ~PointerWindow() = default;
    virtual std::uint32_t id() const = 0;
    virtual bool focused() const = 0;
    virtual float scale_factor() const = 0;
    // The pointer's position when it lies inside the window.
    virtual std::optional<::ui::tk::Vec2> pointer_position() const = 0;
    // Asks for the locked grab: the pointer stays put, hidden, and only relative motion arrives.
    virtual void lock_pointer() = 0;
    // Whether the locked grab is in force.
    virtual bool pointer_locked() const = 0;
    virtual void hide_pointer() = 0;
    // Ends any grab and shows the pointer.
    virtual void release_pointer() = 0;
    virtual void move_pointer(::ui::tk::Vec2 position) = 0;
};

// One frame's movement from the held keys (none known: no movement), the frame time, the mouse
// motion and the speed.
korvel_app::application::ExploreMovement step(const std::set<input::Code>* keys, float dt, float dx, float dy, float speed,
                                              float sensitivity, bool invert_y, bool walking_with_arrows);

// Explore could not start: the failure's notice, and paused again when resuming, otherwise off.
void fail_explore(::ui::model::ExploreState& explore, const ::ui::tk::Context& ctx, const korvel_app::failure::Failure& failure);

// Whether exploring may go on (or start) in the host's present state.
bool allowed(const HostUi& host, const FlightInput& input);

// Keeps the keyboard, text, clicks and scrolling away from the panels while the pointer is
// captured: true for the events that stay in the UI's queue.
bool ui_event_filter(const ::ui::tk::InputEvent& event);

// The two host systems; both do nothing until the host's record exists.
void drive(HostUi& host, FlightInput& input, const FlightEvents& events, PointerWindow& window);
void capture(HostUi& host, FlightInput& input, PointerWindow& window);

}  // namespace host::flight
