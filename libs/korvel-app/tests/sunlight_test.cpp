/*
 * Checks shadow map sizes, quality names, lighting bounds and the sunlight state that actions,
 * clock frames and playback ticks change. Most cases put a model with a published site on view in
 * a session, run one action at a time, then read the state, the lighting and the issue key back.
 * The instant in UTC seconds ties it together: local times become an instant through the published
 * offset, and the instant and the site give the sun's angles. A clock frame has to run before the
 * actions, because follow_clock rebuilds the state when the content on view changes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "application_support.hpp"
#include "korvel_app/application/environment.hpp"
#include "korvel_app/application/sunlight.hpp"

namespace sunlight_test {
namespace {

using namespace korvel_app;
using namespace korvel_app::testing;
namespace sun = korvel_app::application::sunlight;
namespace action = korvel_app::application::sunlight_action;
using Q = korvel_app::settings::ShadowQuality;
using reader::LocalDateTime;

// It falls on a whole minute, so adding 10 or 30 seconds stays within that minute and adding 60
// starts the next; the clock test relies on this.
constexpr std::int64_t june_21_noon_utc = 1718971200;  // 2024-06-21T12:00:00Z

// Passing nullopt as the offset publishes a place without a time zone. The local time and the
// summer time flag are left alone; tests that need them set them on the model's site.
reader::PublishedSite site(double latitude, double longitude, std::optional<std::int32_t> offset, double north = 0) {
    reader::PublishedSite published;
    published.sun.enabled = true;
    published.sun.north_angle = north;
    published.sun.location = settings::SiteLocation{latitude, longitude};
    published.sun.utc_offset_minutes = offset;
    return published;
}

std::shared_ptr<reader::ResidentModel> sited_model(reader::PublishedSite published) {
    auto model = std::make_shared<reader::ResidentModel>();
    model->navigation_data = true;
    model->geometry = true;
    model->publication = std::make_shared<int>(7);
    model->site = std::move(published);
    return model;
}

// A session whose model (entry 1) is on view and whose first frame has run.
struct Sited {
    Session s;
    // The one sheet takes entry 0, so the model appended after it is entry 1, the index given to
    // show_model. The closing frame takes in the model's site, including a published local time.
    explicit Sited(std::shared_ptr<reader::ResidentModel> model) {
        auto catalog = sheets(1);
        catalog.push_back(model_entry("Tower"));
        s.open(catalog);
        s.show_model(1, std::move(model));
        frame({2024, 6, 21, 9, 0, 0});
    }
    // Gives the seconds until the next minute begins, when a followed sun has to move again, or
    // nullopt when the clock is not followed.
    std::optional<std::int64_t> frame(LocalDateTime now, bool allowed = true) {
        return sun::follow_clock(s.app, now, allowed);
    }
    void run(application::SunlightAction a) { s.run(cmd::Sunlight{std::move(a)}); }
    // This refers to the live state, so a test that compares before and after has to copy the
    // value before it runs the action.
    const application::SunlightState& state() const { return s.app.sunlight; }
    std::optional<std::string_view> issue() const {
        if (!state().issue) return std::nullopt;
        return failure::key(*state().issue);
    }
};

// With offset 0 local time equals UTC, and a north of 30 degrees makes a missing north correction
// show up in the azimuth.
std::shared_ptr<reader::ResidentModel> greenwich() { return sited_model(site(51.4779, -0.0015, 0, 30)); }

// The result is the smaller of the quality's own size and the largest power of two within the
// limit. Extreme wants 16384, but a limit of 10000 leaves 8192; Ultra wants 8192, but 3000 leaves
// 2048. A limit of 0 still gives 1, and the largest 32-bit limit must not overflow the rounding.
TEST(ShadowMapSize, RequestedSizeWithinTheDeviceLimitAsAPowerOfTwo) {
    struct Case {
        Q quality;
        std::uint32_t limit, expected;
    };
    const Case cases[] = {
        {Q::Low, 16384, 2048},    {Q::Medium, 16384, 2048}, {Q::High, 16384, 4096}, {Q::VeryHigh, 16384, 4096},
        {Q::Ultra, 16384, 8192},  {Q::Extreme, 16384, 16384}, {Q::Extreme, 8192, 8192}, {Q::High, 8192, 4096},
        {Q::Low, 1024, 1024},     {Q::Extreme, 10000, 8192}, {Q::Extreme, 0, 1},      {Q::Ultra, 3000, 2048},
        {Q::Extreme, 0xFFFFFFFF, 16384},
    };
    for (const auto& c : cases) EXPECT_EQ(sun::shadow_map_size(c.quality, c.limit), c.expected) << int(c.quality) << " " << c.limit;
}

// Names match whole and with their case: "lowest" and "ultra " would pass a prefix comparison, and
// "Low" one that ignores case.
TEST(ShadowMapSize, QualityNamesMatchExactly) {
    EXPECT_EQ(sun::quality_from_name("very-high"), Q::VeryHigh);
    EXPECT_EQ(sun::quality_from_name("extreme"), Q::Extreme);
    for (const std::string_view name : {"Low", "very high", "veryhigh", "", "ultra ", "lowest"})
        EXPECT_FALSE(sun::quality_from_name(name)) << name;
}

// The upper and lower bounds themselves are valid: -90 and 2000 pass, 90.5 and 2000.5 fail. NaN
// needs its own cases because it compares false with both bounds, so a test for "too small or too
// large" would let it through.
TEST(Environment, LightingValidity) {
    struct Case {
        std::string_view name;
        std::function<void(application::Lighting&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"defaults", [](application::Lighting&) {}, true},
        {"altitude -90", [](application::Lighting& l) { l.sun_altitude = -90; }, true},
        {"altitude 90.5", [](application::Lighting& l) { l.sun_altitude = 90.5f; }, false},
        {"ambient 2000", [](application::Lighting& l) { l.ambient = 2000; }, true},
        {"ambient 2000.5", [](application::Lighting& l) { l.ambient = 2000.5f; }, false},
        {"azimuth NaN", [](application::Lighting& l) { l.sun_azimuth = NAN; }, false},
        {"illuminance NaN", [](application::Lighting& l) { l.illuminance = NAN; }, false},
        {"environment without image", [](application::Lighting& l) { l.background = 5; }, false},
    };
    for (const auto& c : cases) {
        application::Lighting lighting;
        c.change(lighting);
        EXPECT_EQ(application::environment::lighting_valid(lighting), c.valid) << c.name;
    }
}

// The model azimuth is the published north minus the geographic azimuth, brought into 0 to 360. At
// noon in Greenwich the sun stands near 180 degrees, so 30 - 180 = -150 becomes about 210.
TEST(Sunlight, AnInstantTurnsTheSiteSunIntoModelDegrees) {
    Sited t(greenwich());
    t.run(action::SetInstant{june_21_noon_utc});
    // The expected angles come from the sun library itself, so this checks the conversion and not
    // the astronomy.
    const auto expected = korvel_sun::position(june_21_noon_utc, 51.4779, -0.0015);
    ASSERT_TRUE(expected && expected->azimuth);
    double azimuth = std::fmod(30 - *expected->azimuth, 360.0);
    // fmod keeps the sign of its first argument, so a negative remainder still has to be lifted by
    // a full turn.
    if (azimuth < 0) azimuth += 360;
    EXPECT_EQ(t.s.app.lighting.sun_azimuth, static_cast<float>(azimuth));
    EXPECT_EQ(t.s.app.lighting.sun_altitude, static_cast<float>(expected->altitude));
    EXPECT_EQ(t.state().instant_utc, june_21_noon_utc);
    EXPECT_EQ(t.state().minute, june_21_noon_utc / 60);
    EXPECT_TRUE(t.state().geographic);
    EXPECT_FALSE(t.issue());
    // The heading depends on the view direction through components 0 and 2; component 1 plays no
    // part.
    const auto frame = camera::projection_extent(t.s.app.camera, 1, 1);
    EXPECT_EQ(t.s.app.compass_heading(),
              korvel_sun::north_heading(30.0, frame.focus[0] - frame.eye[0], frame.focus[2] - frame.eye[2]));
    EXPECT_TRUE(t.s.app.compass_heading());

    Sited unsited(sited_model({}));
    EXPECT_FALSE(unsited.s.app.compass_heading()) << "no published north";
}

// A location alone is not enough: even an instant already in UTC is refused without an offset. A
// refusal must leave the lighting as it was and must not leave following or summer time switched
// on.
TEST(Sunlight, AModelWithoutAnOffsetKeepsItsLighting) {
    struct Case {
        std::string_view name;
        application::SunlightAction a;
        std::string_view issue;
    };
    const Case cases[] = {
        {"instant", action::SetInstant{june_21_noon_utc}, "sun.data_missing"},
        {"local time", action::SetLocalTime{{2024, 6, 21, 12, 0, 0}}, "sun.data_missing"},
        {"follow", action::Follow{true, {2024, 6, 21, 12, 0, 0}}, "sun.data_missing"},
        {"noon", action::Noon{}, "sun.data_missing"},
        {"study", action::Playback{true}, "sun.data_missing"},
        {"summer time", action::SummerTime{true}, "sun.date_unusable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sited t(sited_model(site(51.4779, 0, std::nullopt)));
        const auto before = t.s.app.lighting;
        t.run(c.a);
        EXPECT_EQ(t.issue(), c.issue);
        EXPECT_EQ(t.s.app.lighting, before);
        EXPECT_FALSE(t.state().following);
        EXPECT_FALSE(t.state().summer_time);
    }
}

// The first two dates lie outside the accepted years, 30 February does not exist, and hour 24 is
// not carried over to the next day. A valid instant is set first to show that a refusal keeps it
// instead of clearing it.
TEST(Sunlight, DatesOutsideTheCalendarAreRefused) {
    for (const LocalDateTime when : {LocalDateTime{1900, 12, 31, 12, 0, 0}, LocalDateTime{2100, 1, 1, 12, 0, 0},
                                     LocalDateTime{2024, 2, 30, 12, 0, 0}, LocalDateTime{2024, 6, 21, 24, 0, 0}}) {
        Sited t(greenwich());
        t.run(action::SetInstant{june_21_noon_utc});
        const auto before = t.s.app.lighting;
        t.run(action::SetLocalTime{when});
        EXPECT_EQ(t.issue(), "sun.date_unusable") << when.year << "-" << int(when.month) << "-" << int(when.day);
        EXPECT_EQ(t.s.app.lighting, before);
        EXPECT_EQ(t.state().instant_utc, june_21_noon_utc);
    }
}

TEST(Sunlight, StudyLengthIsKeptWithinOneToSixHundredSeconds) {
    Sited t(greenwich());
    for (const auto [given, kept] : {std::pair{0u, 1u}, {601u, 600u}, {600u, 600u}, {45u, 45u}}) {
        t.run(action::PlaybackSeconds{given});
        EXPECT_EQ(t.state().playback_seconds, kept) << given;
    }
    // The order of the list matters here: 45 was the last length given, and closing the project
    // must not put the default back.
    t.s.run(cmd::CloseProject{});
    EXPECT_EQ(t.state().playback_seconds, 45u) << "survives a reset";
}

// The local time set first gives the study its day. The study spans 30 minutes before sunrise to
// 30 minutes after sunset, and 10 seconds bring it halfway, so the default length is 20 seconds.
TEST(Sunlight, AStudyRunsFromBeforeSunriseToAfterSunset) {
    Sited t(greenwich());
    t.run(action::SetLocalTime{{2024, 6, 21, 12, 0, 0}});
    t.run(action::Playback{true});
    const auto day = korvel_sun::daylight::sunrise_sunset(std::chrono::year(2024) / 6 / 21,
                                                          korvel_sun::Site{51.4779, -0.0015, 0});
    ASSERT_TRUE(day);
    ASSERT_TRUE(t.state().playback);
    const std::int64_t start = day->sunrise - 1800, end = day->sunset + 1800;
    EXPECT_EQ(t.state().instant_utc, start);
    EXPECT_EQ(t.state().playback->end, end);
    using std::chrono::milliseconds;
    sun::tick(t.s.app, milliseconds(10'000), true);
    EXPECT_EQ(t.state().instant_utc, start + (end - start) / 2);
    // 10 s and 624 ticks of 16 ms make 19.984 s, so one more tick reaches 20 s exactly. Each tick
    // moves the sun by about 50 seconds; the final instant must still equal the end.
    for (int i = 0; i < 624; ++i) sun::tick(t.s.app, milliseconds(16), true);  // 9.984 s
    ASSERT_TRUE(t.state().playback) << "16 ms short of the end";
    sun::tick(t.s.app, milliseconds(16), true);
    EXPECT_FALSE(t.state().playback);
    EXPECT_EQ(t.state().instant_utc, end);
    EXPECT_FALSE(t.issue());
}

TEST(Sunlight, AStudyStopsOnAFrameWithoutPermissionAndOnAnyAction) {
    Sited t(greenwich());
    t.run(action::SetLocalTime{{2024, 6, 21, 12, 0, 0}});
    t.run(action::Playback{true});
    sun::tick(t.s.app, std::chrono::seconds(1), false);
    EXPECT_FALSE(t.state().playback);
    // The study is started again because the refused frame ended it; this time a mere change of
    // length has to stop it.
    t.run(action::Playback{true});
    t.run(action::PlaybackSeconds{30});
    EXPECT_FALSE(t.state().playback);
}

// In December the sun does not rise at this latitude, so there is no sunrise or sunset to bound a
// study. Setting a local time still works there, and the refused study keeps that instant.
TEST(Sunlight, AStudyInThePolarNightIsRefused) {
    Sited t(sited_model(site(78.22, 15.65, 60)));
    t.run(action::SetLocalTime{{2024, 12, 21, 12, 0, 0}});
    const auto instant = t.state().instant_utc;
    ASSERT_TRUE(instant);
    t.run(action::Playback{true});
    EXPECT_EQ(t.issue(), "sun.date_unusable");
    EXPECT_EQ(t.state().instant_utc, instant);
    EXPECT_FALSE(t.state().playback);
}

// The wall clock stays at 12:00 while the offset goes from 60 to 120 minutes, so the instant moves
// from 11:00 to 10:00 UTC. Solar noon must then be found with the 120 minutes too.
TEST(Sunlight, SummerTimeKeepsTheWallClock) {
    Sited t(sited_model(site(48.2, 16.37, 60)));
    t.run(action::SetLocalTime{{2024, 6, 21, 12, 0, 0}});
    const std::int64_t before = *t.state().instant_utc;
    EXPECT_EQ(before, june_21_noon_utc - 3600);
    t.run(action::SummerTime{true});
    EXPECT_TRUE(t.state().summer_time);
    EXPECT_EQ(t.state().instant_utc, before - 3600);
    EXPECT_EQ(sun::effective_offset(t.state()), 120);
    t.run(action::Noon{});
    const auto noon = korvel_sun::solar_noon(std::chrono::year(2024) / 6 / 21, korvel_sun::Site{48.2, 16.37, 120});
    EXPECT_EQ(t.state().instant_utc, *noon);
}

TEST(Sunlight, FollowingTheClockMovesTheSunOncePerMinute) {
    Sited t(greenwich());
    t.run(action::Follow{true, {2024, 6, 21, 12, 0, 10}});
    ASSERT_TRUE(t.state().following);
    EXPECT_EQ(t.state().instant_utc, june_21_noon_utc + 10);
    t.s.app.lighting.sun_altitude = -1;  // a marker a second apply would overwrite
    EXPECT_EQ(t.frame({2024, 6, 21, 12, 0, 30}), 30);
    EXPECT_EQ(t.s.app.lighting.sun_altitude, -1) << "same minute: applied once";
    EXPECT_EQ(t.frame({2024, 6, 21, 12, 1, 0}), 60) << "on a minute boundary the wait is a whole minute";
    EXPECT_EQ(t.state().instant_utc, june_21_noon_utc + 60);
    EXPECT_NE(t.s.app.lighting.sun_altitude, -1);
    EXPECT_EQ(t.frame({2024, 6, 21, 12, 2, 0}, false), std::nullopt) << "not allowed: no following";
    EXPECT_EQ(t.state().instant_utc, june_21_noon_utc + 60);
    // Choosing an instant by hand ends following, so the next frame asks for no further wait.
    t.run(action::SetInstant{june_21_noon_utc});
    EXPECT_FALSE(t.state().following);
    EXPECT_EQ(t.frame({2024, 6, 21, 12, 3, 0}), std::nullopt);
}

// 13:00 local time with 60 minutes of offset and 60 of summer time is 11:00 UTC, an hour before
// the noon constant.
TEST(Sunlight, ThePublishedTimeIsStudiedOnTheFirstFrame) {
    auto model = sited_model(site(48.2, 16.37, 60));
    model->site.local_time = LocalDateTime{2024, 6, 21, 13, 0, 0};
    model->site.summer_time = true;
    model->site.sun_at_local_time = true;
    Sited t(model);
    EXPECT_TRUE(t.state().summer_time);
    EXPECT_EQ(t.state().instant_utc, june_21_noon_utc - 3600);
    EXPECT_TRUE(t.state().geographic);

    auto impossible = sited_model(site(48.2, 16.37, 60));
    impossible->site.local_time = LocalDateTime{2024, 2, 30, 12, 0, 0};
    Sited u(impossible);
    EXPECT_EQ(u.issue(), "sun.date_unusable");
    EXPECT_FALSE(u.state().instant_utc);
}

TEST(Sunlight, OtherContentRebuildsTheState) {
    auto model = greenwich();
    model->site.summer_time = true;
    Sited t(model);
    t.run(action::SetLocalTime{{2024, 6, 21, 12, 0, 0}});
    t.run(action::Playback{true});
    // The issue is set directly because an action would also stop the study, and the rebuild has
    // to clear both.
    t.s.app.sunlight.issue = failure::Failure(failure::UserFailure::SunDateUnusable);
    const auto generation = t.state().generation;
    t.frame({2024, 6, 21, 12, 0, 0});
    EXPECT_EQ(t.state().generation, generation) << "same model, same content: nothing is rebuilt";
    t.s.reader->edit().content_index = 4;
    t.frame({2024, 6, 21, 12, 0, 0});
    EXPECT_EQ(t.state().generation, generation + 1);
    EXPECT_FALSE(t.state().instant_utc);
    EXPECT_FALSE(t.state().issue);
    EXPECT_FALSE(t.state().playback);
    // Summer time is on again after the rebuild because the site publishes it, while the chosen
    // instant is gone.
    EXPECT_TRUE(t.state().summer_time);
}

// The count starts one below its maximum: the first reset reaches it and the second must stay
// there, since wrapping to 0 would repeat old generations.
TEST(Sunlight, ResetForgetsTheModelAndSaturatesItsCount) {
    application::SunlightState state;
    state.generation = std::numeric_limits<std::uint64_t>::max() - 1;
    state.instant_utc = 5;
    state.following = true;
    state.site.located = true;
    sun::reset(state);
    EXPECT_EQ(state.generation, std::numeric_limits<std::uint64_t>::max());
    sun::reset(state);
    EXPECT_EQ(state.generation, std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(state.instant_utc || state.following || state.site.located);
}

}  // namespace
}  // namespace sunlight_test
