#pragma once
// Frames on demand: when the event loop may run the next frame, and the frame-rate figure.
#include <cstdint>
#include <optional>
#include <vector>

#include "korvel_base/clock.hpp"

namespace host {

using korvel_base::Duration;
using korvel_base::Instant;

// One reactive update mode of the event loop: a frame runs when an enabled kind of event
// arrives, when a redraw was requested, or when the wait has passed since the last frame.
struct UpdateMode {
    Duration wait = std::chrono::seconds(60);
    bool device_events = false;
    bool user_events = true;
    bool window_events = true;
    bool operator==(const UpdateMode&) const = default;
};
struct UpdateSettings {
    UpdateMode focused, unfocused;
    bool operator==(const UpdateSettings&) const = default;
};

namespace output {

struct RedrawInputs {
    bool pending_output = false;                  // some UI output still has to be carried out
    std::vector<Duration> viewport_delays;        // repaint delays asked for by the UI
    bool close_command = false;                   // the UI asked the window to close
    std::optional<Duration> model_delay;          // the model renderer's requested delay
    std::optional<bool> app_busy;                 // absent until the host's record exists
    bool agent_in_flight = false;
    bool pointer_captured = false;                // exploring with the pointer captured
};
struct RedrawDecision {
    UpdateSettings settings;
    bool redraw_now = false;
};

RedrawDecision schedule_redraw(const RedrawInputs& in);

}  // namespace output

namespace pacing {

struct FrameRateState {
    std::optional<Instant> previous;
    Duration accumulated{0};
    std::uint32_t count = 0;
    std::optional<double> figure;
};

// Measures one frame starting at `now`: emits the frame-interval trace event and returns the
// frames-per-second figure, absent until half a second of frames has been measured.
std::optional<double> frame_rate(FrameRateState& state, Instant now);

}  // namespace pacing

}  // namespace host
