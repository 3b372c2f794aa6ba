/*
 * Turns wall time into local calendar time and runs the sunlight's step for each frame. Following
 * the day uses the local time passed in, while a study advances by the clock's monotonic instants,
 * so a changed wall clock does not make it jump. The previous instant lives in the application's
 * sunlight state, so successive calls need the same clock.
 */
#include "viewer/sunlight.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "korvel_app/application/sunlight.hpp"

namespace viewer::sunlight {

namespace {
// The repaint interval of a running study: about one frame of a 60 Hz display.
constexpr std::chrono::milliseconds study_frame{16};
}  // namespace

std::optional<korvel_app::reader::LocalDateTime> local_now(const korvel_base::Clock& clock) {
    // Floor keeps times before the epoch in their own second: -0.5 s becomes -1, where truncation
    // would give 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(clock.wall_now()).time_since_epoch().count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return std::nullopt;
    korvel_app::reader::LocalDateTime out;
    out.year = local.tm_year + 1900;
    out.month = static_cast<std::uint8_t>(local.tm_mon + 1);
    out.day = static_cast<std::uint8_t>(local.tm_mday);
    out.hour = static_cast<std::uint8_t>(local.tm_hour);
    out.minute = static_cast<std::uint8_t>(local.tm_min);
    // A leap second counts as the last second of its minute.
    out.second = static_cast<std::uint8_t>(std::min(local.tm_sec, 59));
    return out;
}

void frame_hook(korvel_app::application::Application& app, ::ui::tk::Context& ctx,
                const korvel_app::reader::LocalDateTime& now, bool allowed, const korvel_base::Clock& clock) {
    namespace sun = korvel_app::application::sunlight;
    auto& state = app.sunlight;
    state.frame_local_time = now;
    if (const auto wait = sun::follow_clock(app, now, allowed)) ctx.request_repaint_after(std::chrono::seconds(*wait));
    const korvel_base::Instant instant = clock.now();
    const korvel_base::Duration elapsed =
        state.previous_frame_nanos ? instant.saturating_since(korvel_base::Instant::from_nanos(*state.previous_frame_nanos))
                                   : korvel_base::Duration::zero();
    // Stored on every call, also without a study, so one that starts later does not receive the
    // whole idle time.
    state.previous_frame_nanos = instant.nanos();
    sun::tick(app, elapsed, allowed);
    // Checked after the tick, which can stop the study; a stopped one asks for no more frames.
    if (state.playback) ctx.request_repaint_after(study_frame);
}

}  // namespace viewer::sunlight
