/*
 * Turns the redraw wishes of the UI, the model renderer and the host's running work into one wait
 * for the event loop, and measures how fast frames really follow each other. schedule_redraw keeps
 * nothing between calls. frame_rate carries its sum and count in the caller's FrameRateState, so
 * it expects one call per frame.
 */
#include "host/pacing.hpp"

#include <algorithm>

#include "korvel_base/trace.hpp"

namespace host {

namespace output {

RedrawDecision schedule_redraw(const RedrawInputs& in) {
    using namespace std::chrono_literals;
    RedrawDecision d;
    std::optional<Duration> ui;
    for (Duration delay : in.viewport_delays) ui = ui ? std::min(*ui, delay) : delay;
    if (in.close_command) d.redraw_now = true;
    std::optional<Duration> remaining = ui;
    if (in.model_delay) remaining = remaining ? std::min(*remaining, *in.model_delay) : *in.model_delay;

    const bool app_busy = in.app_busy.value_or(false);
    const bool busy = in.pending_output || app_busy || in.agent_in_flight;
    // The cap is also the wait when nobody asks for a delay. Delays of 40 and 250 ms give 40 ms
    // when idle but 16 ms when busy, and a delay of 0 is raised to 1 ms.
    const Duration cap = busy ? Duration(16ms) : Duration(60s);
    Duration wait = remaining ? std::min(*remaining, cap) : cap;
    if (wait <= 1ms) wait = 1ms;

    d.settings.focused = UpdateMode{wait, in.app_busy.has_value() && in.pointer_captured, true, true};
    d.settings.unfocused = UpdateMode{wait, false, true, true};
    return d;
}

}  // namespace output

namespace pacing {

std::optional<double> frame_rate(FrameRateState& s, Instant now) {
    const auto previous = s.previous;
    s.previous = now;
    if (!previous) return s.figure;
    const Duration d = now.saturating_since(*previous);
    if (d > Duration::zero()) {
        korvel_base::trace::Event e;
        e.target = "tavlix::frame_pacing";
        e.level = korvel_base::trace::Level::Trace;
        e.message = "Application frame interval";
        e.module_path = "korvel::host::pacing";
        if (korvel_base::trace::enabled(e.target, e.level)) {
            e.fields.emplace_back("interval_ms", static_cast<double>(d.count()) / 1e6);
            korvel_base::trace::emit(std::move(e));
        }
    }
    // A gap this long is a rest between frames on demand, so the figure is withdrawn and measuring
    // starts afresh.
    if (d > std::chrono::seconds(1)) {
        s.accumulated = Duration::zero();
        s.count = 0;
        s.figure.reset();
        return std::nullopt;
    }
    if (d == Duration::zero()) return s.figure;
    const auto sum = s.accumulated.count() + d.count();
    s.accumulated = Duration(sum < s.accumulated.count() ? Duration::max().count() : sum);
    if (s.count != UINT32_MAX) ++s.count;
    // At 20 ms a frame, the 25th brings the sum to 500 ms and the figure to 25 / 0.5 = 50.
    if (s.accumulated >= std::chrono::milliseconds(500)) {
        s.figure = static_cast<double>(s.count) / (static_cast<double>(s.accumulated.count()) / 1e9);
        s.accumulated = Duration::zero();
        s.count = 0;
    }
    return s.figure;
}

}  // namespace pacing

}  // namespace host
