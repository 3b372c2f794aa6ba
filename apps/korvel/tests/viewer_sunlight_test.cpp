/*
 * Drives the sunlight hook frame by frame with a fake clock and checks the sun's instant and the
 * repaint delay it asks for. Wall time, read in the process time zone, decides the local time and
 * what following does, while the time passed between frames moves a running study. The hook has to
 * run between the beginning and the end of a context frame, because its repaint request is read
 * from the frame's output. The time zone is process-wide state, so each test sets it before any
 * local time is computed. The last test runs the same hook through the headless steps, where it is
 * not allowed to move the sun.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "application_support.hpp"
#include "korvel_base/clock.hpp"
#include "host/headless.hpp"
#include "viewer/sunlight.hpp"

namespace viewer_sunlight_test {
namespace {

using namespace korvel_app;
using namespace korvel_app::testing;
namespace action = korvel_app::application::sunlight_action;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Sets TZ for the test's life and restores it afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // The old value is copied into a string before the variable is set, because setting it may
        // invalidate the pointer that was returned.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        setenv("TZ", zone, 1);
        // The C library keeps its own idea of the zone, and this makes it read the variable again.
        tzset();
    }
    ~TimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty when the variable was not set at all. That differs from an empty value, so the
    // destructor removes the variable in that case.
    std::optional<std::string> previous_;
};

std::shared_ptr<reader::ResidentModel> zurich() {
    auto model = std::make_shared<reader::ResidentModel>();
    model->navigation_data = true;
    model->geometry = true;
    model->publication = std::make_shared<int>(3);
    model->site.sun.enabled = true;
    model->site.sun.location = settings::SiteLocation{47.37, 8.54};
    // One hour ahead of UTC, the same offset as the process zone in the tests that follow the
    // clock.
    model->site.sun.utc_offset_minutes = 60;
    return model;
}

struct Hooked {
    Session s;
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    std::shared_ptr<ui::tk::Context> ctx = ui::tk::Context::create();
    double time = 0;

    Hooked() {
        // One sheet comes first, so the model appended after it has index 1, the one shown below.
        auto catalog = sheets(1);
        catalog.push_back(model_entry("Tower"));
        s.open(catalog);
        s.show_model(1, zurich());
    }
    // One frame `step` after the previous one; the repaint the frame asked for.
    std::optional<korvel_base::Duration> frame(korvel_base::Duration step, bool allowed = true) {
        clock->advance(step);
        ui::tk::RawInput raw;
        // Adds the step to the running total and passes the total on, so the context's time moves
        // in step with the fake clock.
        raw.time = time += std::chrono::duration<double>(step).count();
        ctx->begin_frame(std::move(raw));
        // A time that cannot be converted to local time skips the hook for this frame, but the
        // context frame is still closed.
        if (const auto now = viewer::sunlight::local_now(*clock)) viewer::sunlight::frame_hook(s.app, *ctx, *now, allowed, *clock);
        return ctx->end_frame().repaint_delay;
    }
};

TEST(SunlightHook, LocalTimeComesFromTheWallClockInTheProcessTimeZone) {
    // In this notation the sign is reversed: -1 means one hour ahead of UTC. Summer time adds
    // another hour between the last Sundays of March and October, so 12:00 UTC reads as 14:00 in
    // June and as 13:00 in December.
    TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    korvel_base::FakeClock clock;
    clock.set_wall(korvel_base::WallTime(seconds(1718971200 + 15)));  // 2024-06-21T12:00:15Z
    EXPECT_EQ(viewer::sunlight::local_now(clock), (reader::LocalDateTime{2024, 6, 21, 14, 0, 15}));
    clock.set_wall(korvel_base::WallTime(seconds(1703160000)));  // 2023-12-21T12:00:00Z
    EXPECT_EQ(viewer::sunlight::local_now(clock), (reader::LocalDateTime{2023, 12, 21, 13, 0, 0}));
}

TEST(SunlightHook, FollowsTheClockAndPacesTheStudy) {
    TimeZone zone("UTC-1");
    Hooked h;
    h.clock->set_wall(korvel_base::WallTime(seconds(1718971200 + 20)));  // 13:00:20 local
    EXPECT_FALSE(h.frame(milliseconds(0))) << "nothing to follow: no repaint";
    // The hook notes the local time even while nothing follows it. The command below needs that
    // value to start following.
    ASSERT_TRUE(h.s.app.sunlight.frame_local_time);
    EXPECT_EQ(h.s.app.sunlight.frame_local_time->hour, 13);
    h.s.run(cmd::Sunlight{action::Follow{true, *h.s.app.sunlight.frame_local_time}});
    ASSERT_TRUE(h.s.app.sunlight.following);
    // The clock stands at 20 seconds past the minute and the sun is moved once a minute, so the
    // wait is 60 - 20 = 40 seconds.
    EXPECT_EQ(h.frame(milliseconds(0)), seconds(40)) << "the next minute starts in 40 s";
    EXPECT_FALSE(h.frame(milliseconds(0), false)) << "an unfocused window does not follow";

    // The whole study lasts two seconds, so a frame of one second covers half of it.
    h.s.run(cmd::Sunlight{action::PlaybackSeconds{2}});
    h.s.run(cmd::Sunlight{action::Playback{true}});
    ASSERT_TRUE(h.s.app.sunlight.playback);
    const std::int64_t start = h.s.app.sunlight.playback->start, end = h.s.app.sunlight.playback->end;
    EXPECT_EQ(h.frame(seconds(1)), milliseconds(16)) << "a running study repaints every 16 ms";
    EXPECT_EQ(h.s.app.sunlight.instant_utc, start + (end - start) / 2) << "the monotonic interval moved it";
    // The second frame brings the total to two seconds. The instant stops exactly at the end, and
    // no further frame is asked for.
    EXPECT_FALSE(h.frame(seconds(1))) << "the study has ended";
    EXPECT_EQ(h.s.app.sunlight.instant_utc, end);

    h.s.run(cmd::Sunlight{action::Playback{true}});
    EXPECT_FALSE(h.frame(milliseconds(500), false)) << "without permission the study stops";
    EXPECT_FALSE(h.s.app.sunlight.playback);
}

TEST(SunlightHook, ALateWallClockSkipsNothingButTheFollowing) {
    TimeZone zone("UTC0");
    Hooked h;
    // 2150 lies past the sun's calendar: the frame still builds the site but applies no sun.
    h.clock->set_wall(korvel_base::WallTime(seconds(5'680'281'600)));
    EXPECT_FALSE(h.frame(milliseconds(0)));
    // Set directly and not by a command, so that the hook itself meets a time for which it can
    // find no instant.
    h.s.app.sunlight.following = true;
    EXPECT_FALSE(h.frame(milliseconds(0))) << "no instant for that time: no repaint asked";
    EXPECT_TRUE(h.s.app.sunlight.site.located);
    EXPECT_FALSE(h.s.app.sunlight.instant_utc);
}

// The headless turn runs the hook right after the agent requests, never allowed: a newly shown
// model gets its site sun, but the clock is not followed and a study does not advance.
TEST(SunlightHook, AHeadlessTurnBuildsTheSiteButNeverMovesTheSun) {
    TimeZone zone("UTC-1");
    Hooked h;
    h.clock->set_wall(korvel_base::WallTime(seconds(1718971200)));
    std::vector<korvel_app::application::Command> requests;
    std::vector<std::string> order;
    host::headless::FrameSteps steps;
    steps.dispatch = [&] {
        order.push_back("dispatch");
        // The commands are moved out here, so the list has to be cleared before the next turn or
        // their empty remains would run again.
        for (auto& c : requests) h.s.run(std::move(c));
        requests.clear();
    };
    steps.sunlight = [&] {
        order.push_back("sunlight");
        if (const auto now = viewer::sunlight::local_now(*h.clock)) viewer::sunlight::frame_hook(h.s.app, *h.ctx, *now, false, *h.clock);
    };
    const auto turn = [&] {
        h.ctx->begin_frame(ui::tk::RawInput{});
        host::headless::frame(steps);
        return h.ctx->end_frame().repaint_delay;
    };
    EXPECT_FALSE(turn());
    // Checked after the first turn only, since later turns add to the same list.
    EXPECT_EQ(order, (std::vector<std::string>{"dispatch", "sunlight"}));
    EXPECT_TRUE(h.s.app.sunlight.site.located) << "the shown model's site is built";

    // Both commands run in the dispatch step. The study therefore exists for a moment, until the
    // sunlight step of the same turn stops it.
    requests.push_back(cmd::Sunlight{action::Follow{true, {2024, 6, 21, 13, 0, 0}}});
    requests.push_back(cmd::Sunlight{action::Playback{true}});
    h.clock->advance(seconds(5));
    EXPECT_FALSE(turn()) << "no study frames and no clock wake-ups";
    EXPECT_FALSE(h.s.app.sunlight.playback) << "the study stopped in the same turn";
    const auto instant = h.s.app.sunlight.instant_utc;
    // The follow command itself set an instant. The check below needs one to compare with, or it
    // would pass with nothing on both sides.
    ASSERT_TRUE(instant);
    h.s.app.sunlight.following = true;
    // An hour later on the wall clock, enough to change the instant if the hook followed it.
    h.clock->set_wall(korvel_base::WallTime(seconds(1718971200 + 3600)));
    EXPECT_FALSE(turn());
    EXPECT_EQ(h.s.app.sunlight.instant_utc, instant) << "the clock is not followed";
}

}  // namespace
}  // namespace viewer_sunlight_test
