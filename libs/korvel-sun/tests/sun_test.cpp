/*
 * Checks the sun and clock functions against fixed values and, where KORVEL_HAVE_LIBNOVA is
 * defined, against libnova. The fixed tests cover the range limits, the error kinds and the order
 * in which checks apply. For the comparison, libnova_sun feeds both libnova_horizontal and
 * libnova_hour_angle, and bisect turns those into libnova's own noon, sunrise and sunset. Without
 * the library one skipped test takes the place of the comparison.
 */
#include "korvel_sun/sun.hpp"

#include "horizontal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#ifdef KORVEL_HAVE_LIBNOVA
#include <libnova/precession.h>
#include <libnova/sidereal_time.h>
#include <libnova/solar.h>
#include <libnova/transform.h>
#endif

namespace {

using namespace korvel_sun;
using namespace std::chrono;

// Builds a date without checking it, so tests can pass impossible ones such as 2023-02-29.
constexpr LocalDate date(int y, unsigned m, unsigned d) { return LocalDate{year(y), month(m), day(d)}; }

// For failed results only: calling error() on a result that holds a value is undefined behaviour.
SunErrorKind kind_of(const auto& result) { return result.error().kind; }

// 2024-06-21 12:00:00 UTC
constexpr Instant midsummer_noon = 1'718'971'200;

// With declination and latitude zero the sun travels straight from east to west, so an hour angle
// of −90 degrees must give azimuth 90 at altitude 0, and +90 degrees must give 270.
TEST(SunPosition, HorizontalTransformAtTheEquator) {
    const auto east = detail::horizontal(0.0, -std::numbers::pi / 2, 0.0);
    ASSERT_TRUE(east.azimuth);
    EXPECT_NEAR(*east.azimuth, 90.0, 1e-9);
    EXPECT_NEAR(east.altitude, 0.0, 1e-9);
    const auto west = detail::horizontal(0.0, std::numbers::pi / 2, 0.0);
    EXPECT_NEAR(*west.azimuth, 270.0, 1e-9);
    // The sun straight overhead has no azimuth.
    EXPECT_FALSE(detail::horizontal(0.0, 0.0, 0.0).azimuth);
    EXPECT_NEAR(detail::horizontal(0.0, 0.0, 0.0).altitude, 90.0, 1e-9);
}

TEST(SunPosition, RefusesCoordinatesAndYearsOutOfRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN needs its own case because comparisons with the limits are false for it; only the
    // finiteness check stops it.
    for (auto [lat, lon] : {std::pair{90.5, 0.0}, {-91.0, 0.0}, {0.0, 180.5}, {nan, 0.0}, {0.0, inf}})
        EXPECT_EQ(kind_of(position(midsummer_noon, lat, lon)), SunErrorKind::InvalidCoordinates) << lat << " " << lon;
    // The limits themselves are valid, even at a pole and on the 180th meridian.
    EXPECT_TRUE(position(midsummer_noon, 90.0, -180.0));

    // The last second of 1900 and the first of 2100, in every operation.
    const Instant end_of_1900 = -2'177'452'801;
    const Instant start_of_2100 = 4'102'444'800;
    for (Instant t : {end_of_1900, start_of_2100}) {
        EXPECT_EQ(kind_of(position(t, 0, 0)), SunErrorKind::DateOutOfRange);
        EXPECT_EQ(kind_of(instant_to_utc(t)), SunErrorKind::DateOutOfRange);
        EXPECT_EQ(kind_of(instant_to_local(t, 0)), SunErrorKind::DateOutOfRange);
        // The same number is read here as local seconds, since this function tests the local clock
        // rather than UTC.
        EXPECT_EQ(kind_of(local_datetime_to_instant(LocalDateTime(seconds(t)), 0)), SunErrorKind::DateOutOfRange);
    }
    // One second inside each end is accepted, which pins the range to the exact second.
    EXPECT_TRUE(position(end_of_1900 + 1, 0, 0));
    EXPECT_TRUE(position(start_of_2100 - 1, 0, 0));
    for (auto d : {date(1900, 12, 31), date(2100, 1, 1)}) {
        EXPECT_EQ(kind_of(local_to_instant(d, 12, 0, 0)), SunErrorKind::DateOutOfRange);
        // These two do no date check of their own; the kind must arrive unchanged from
        // local_to_instant.
        EXPECT_EQ(kind_of(solar_noon(d, Site{10, 10, 0})), SunErrorKind::DateOutOfRange);
        EXPECT_EQ(kind_of(daylight::sunrise_sunset(d, Site{10, 10, 0})), SunErrorKind::DateOutOfRange);
    }
    // Both are real dates, so they parse and are refused by the conversion, unlike the impossible
    // dates in ParsesOnlyTheExactPattern.
    EXPECT_EQ(kind_of(daylight::parse_local("1900-12-31", "12:00", 0)), SunErrorKind::DateOutOfRange);
    EXPECT_EQ(kind_of(daylight::parse_local("2100-01-01", "00:00", 0)), SunErrorKind::DateOutOfRange);
    // Both the UTC and the local date are tested: a local time in 2100 of an instant in 2099.
    EXPECT_TRUE(instant_to_local(start_of_2100 - 60, 0));
    // The instant is 23:59 on the last day of 2099; 60 minutes more is 00:59 in 2100.
    EXPECT_EQ(kind_of(instant_to_local(start_of_2100 - 60, 60)), SunErrorKind::DateOutOfRange);
    // The mirror case: 59 seconds into 1901 in UTC, but 23:00:59 on the last day of 1900 locally.
    EXPECT_EQ(kind_of(instant_to_local(end_of_1900 + 60, -60)), SunErrorKind::DateOutOfRange);
    // A huge instant is refused, not wrapped.
    EXPECT_EQ(kind_of(instant_to_local(std::numeric_limits<Instant>::max(), 1439)), SunErrorKind::DateOutOfRange);
}

TEST(SunClock, OffsetsWithSummerTime) {
    struct Case {
        std::int32_t minutes;
        bool summer;
        std::optional<std::int32_t> expected;
    };
    // 1379 and 1380 sit on either side of the limit once the hour is added. −1440 with summer time
    // would sum to a valid −1380, yet is refused because the base offset is tested first. The
    // int32 maximum must be refused before the addition, which would overflow.
    const Case cases[] = {
        {1379, true, 1439}, {1380, true, std::nullopt}, {-1439, true, -1379}, {-1439, false, -1439},
        {1439, false, 1439}, {1440, false, std::nullopt}, {-1440, true, std::nullopt}, {0, true, 60},
        {std::numeric_limits<std::int32_t>::max(), true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Comparing the result with a plain value is false when it holds an error, so an
        // unexpected failure shows as a mismatch.
        const auto got = utc_offset_minutes(c.minutes, c.summer);
        if (c.expected)
            EXPECT_EQ(got, *c.expected) << c.minutes;
        else
            EXPECT_EQ(kind_of(got), SunErrorKind::InvalidOffset) << c.minutes;
    }
}

TEST(SunClock, LocalTimesAndInstants) {
    // Three wall clocks for one instant: 14:00 less 120 minutes and 7:30 plus 270 minutes are both
    // 12:00 UTC.
    EXPECT_EQ(local_to_instant(date(2024, 6, 21), 12, 0, 0), midsummer_noon);
    EXPECT_EQ(local_to_instant(date(2024, 6, 21), 14, 0, 120), midsummer_noon);
    EXPECT_EQ(local_to_instant(date(2024, 6, 21), 7, 30, -270), midsummer_noon);
    EXPECT_EQ(kind_of(local_to_instant(date(2024, 6, 21), 24, 0, 0)), SunErrorKind::InvalidTimeOfDay);
    EXPECT_EQ(kind_of(local_to_instant(date(2024, 6, 21), 0, 60, 0)), SunErrorKind::InvalidTimeOfDay);
    // The offset is tested first.
    EXPECT_EQ(kind_of(local_to_instant(date(2024, 6, 21), 24, 0, 1440)), SunErrorKind::InvalidOffset);
    // Here an impossible day is DateOutOfRange; the same date given as text to parse_local is
    // InvalidTimeOfDay.
    EXPECT_EQ(kind_of(local_to_instant(date(2023, 2, 29), 0, 0, 0)), SunErrorKind::DateOutOfRange);

    // 330 minutes is five and a half hours, so 12:00 UTC reads 17:30, and converting back must
    // return the same instant.
    const auto local = instant_to_local(midsummer_noon, 330);
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, local_days(date(2024, 6, 21)) + hours(17) + minutes(30));
    EXPECT_EQ(local_datetime_to_instant(*local, 330), midsummer_noon);
    EXPECT_EQ(instant_to_utc(midsummer_noon), sys_days(date(2024, 6, 21)) + hours(12));
    EXPECT_EQ(kind_of(instant_to_local(midsummer_noon, -1440)), SunErrorKind::InvalidOffset);
    EXPECT_EQ(kind_of(local_datetime_to_instant(*local, 1500)), SunErrorKind::InvalidOffset);
}

TEST(SunClock, ParsesOnlyTheExactPattern) {
    EXPECT_EQ(daylight::parse_local("2024-06-21", "12:00", 0), midsummer_noon);
    EXPECT_EQ(daylight::parse_local("2024-06-21", "14:00", 120), midsummer_noon);
    // One digit is enough for month, day, hour and minute; the year needs exactly four. "12:0"
    // therefore means 12:00.
    EXPECT_EQ(daylight::parse_local("2024-6-21", "12:0", 0), midsummer_noon);
    // The cases fail at different stages: wrong separators, signs, spaces and missing parts while
    // reading, surplus characters such as the last zero of "12:000" at the end-of-text test, and
    // month 13, 29 February 2023, hour 24 and minute 60 at the value checks.
    for (auto [d, t] : {std::pair{"2024-06-21", "12:00:30"}, {"2024-06-21", "12"}, {"2024-06-21", " 12:00"},
                        {"2024-06-21 ", "12:00"}, {"24-06-21", "12:00"}, {"2024-06-21x", "12:00"},
                        {"2024-13-01", "12:00"}, {"2023-02-29", "12:00"}, {"2024-06-21", "24:00"},
                        {"2024-06-21", "12:60"}, {"2024/06/21", "12:00"}, {"", ""}, {"2024-06-21", "-1:00"},
                        {"+2024-06-21", "12:00"}, {"2024-06-21", "12:000"}})
        EXPECT_EQ(kind_of(daylight::parse_local(d, t, 0)), SunErrorKind::InvalidTimeOfDay) << d << "|" << t;
    // A text that parses meets the offset check of the conversion.
    EXPECT_EQ(kind_of(daylight::parse_local("2024-06-21", "12:00", 2000)), SunErrorKind::InvalidOffset);
}

TEST(SunDay, PolesPolarNightAndPolarDay) {
    // 89.9999995 lies beyond the 89.999999 limit and 89.99999 just short of it, so these three
    // lines bracket the cut-off in both hemispheres.
    EXPECT_EQ(kind_of(solar_noon(date(2024, 6, 21), Site{89.9999995, 0, 0})), SunErrorKind::NoSolarNoon);
    EXPECT_EQ(kind_of(solar_noon(date(2024, 6, 21), Site{-89.9999995, 0, 0})), SunErrorKind::NoSolarNoon);
    EXPECT_TRUE(solar_noon(date(2024, 6, 21), Site{89.99999, 0, 0}));
    // Tromsø: polar night in December, midnight sun in June.
    const Site tromso{69.65, 18.96, 60};
    // In December the noon sun is about 3 degrees below the horizon (90 − 69.65 − 23.44), so the
    // search is never started.
    EXPECT_EQ(kind_of(daylight::sunrise_sunset(date(2024, 12, 21), tromso)), SunErrorKind::NoSunriseOrSunset);
    // In June the midnight sun is still about 3 degrees up (69.65 + 23.44 − 90), so the samples
    // find no crossing within a day.
    EXPECT_EQ(kind_of(daylight::sunrise_sunset(date(2024, 6, 21), tromso)), SunErrorKind::NoSunriseOrSunset);
    EXPECT_TRUE(daylight::sunrise_sunset(date(2024, 3, 20), tromso));
    // Calls the search directly to show that it reports the missing sunset itself, without help
    // from sunrise_sunset.
    EXPECT_EQ(kind_of(daylight::horizon_crossing(*solar_noon(date(2024, 6, 21), tromso), 1, tromso.latitude,
                                                  tromso.longitude)),
              SunErrorKind::NoSunriseOrSunset);
}

TEST(SunDay, SunriseAndSunsetAreOnTheGeometricHorizonToTheSecond) {
    const Site site{48.2, 16.37, 60};
    const auto day = daylight::sunrise_sunset(date(2024, 4, 10), site);
    ASSERT_TRUE(day);
    for (Instant t : {day->sunrise, day->sunset}) {
        // horizon_crossing returns the end of its bracket that is not above the horizon, so the
        // altitude is zero or less at both events.
        EXPECT_LE(position(t, site.latitude, site.longitude)->altitude, 0.0);
        // One second towards noon the sun is up.
        const Instant inside = t == day->sunrise ? t + 1 : t - 1;
        EXPECT_GT(position(inside, site.latitude, site.longitude)->altitude, 0.0);
    }
    const auto noon = solar_noon(date(2024, 4, 10), site);
    ASSERT_TRUE(noon);
    EXPECT_LT(day->sunrise, *noon);
    EXPECT_GT(day->sunset, *noon);
    // Noon lies on the local day.
    const Instant midnight = *local_to_instant(date(2024, 4, 10), 0, 0, 60);
    // The midnight uses the site's own offset of 60, so the day tested is the local one, not the
    // UTC one.
    EXPECT_GE(*noon, midnight);
    EXPECT_LT(*noon, midnight + 86'400);
}

TEST(SunHeading, NorthAngleAndViewDirection) {
    EXPECT_FALSE(north_heading(std::nullopt, 1, 0));
    EXPECT_FALSE(north_heading(0.0, 0, 0));
    // The length is about 1.4e-7, under the 1e-6 limit, so a nearly vertical view has no heading.
    EXPECT_FALSE(north_heading(0.0, 1e-7f, 1e-7f));
    EXPECT_FALSE(north_heading(0.0, std::numeric_limits<float>::quiet_NaN(), 1));
    // North angles must lie in 0 to 360, both ends included; values outside are refused rather
    // than wrapped, and NaN with them.
    EXPECT_FALSE(north_heading(-1.0, 1, 0));
    EXPECT_FALSE(north_heading(360.5, 1, 0));
    EXPECT_FALSE(north_heading(std::numeric_limits<double>::quiet_NaN(), 1, 0));
    // With north at 0, looking along +x is heading 0 and along −z is 270, so the angle grows from
    // +x towards +z. A north of 90 turns the −z view to 0.
    EXPECT_NEAR(*north_heading(0.0, 1, 0), 0.0, 1e-9);
    EXPECT_NEAR(*north_heading(0.0, 0, -1), 270.0, 1e-9);
    EXPECT_NEAR(*north_heading(90.0, 0, -1), 0.0, 1e-9);
    // North 360 is accepted: 360 + 90 = 450 comes back as 90.
    EXPECT_NEAR(*north_heading(360.0, 0, 1), 90.0, 1e-9);
}

#ifdef KORVEL_HAVE_LIBNOVA

double julian_day(Instant t) { return static_cast<double>(t) / 86400.0 + 2440587.5; }

// libnova's solar coordinates are referred to the J2000 equinox; they are precessed to the date
// before they are turned into altitude, azimuth and hour angle.
ln_equ_posn libnova_sun(Instant t) {
    ln_equ_posn j2000{};
    ln_get_solar_equ_coords(julian_day(t), &j2000);
    ln_equ_posn of_date{};
    // Without this step the difference in equinox would grow with the distance from 2000 and show
    // up as an error in the dates near either end of the calendar.
    ln_get_equ_prec(&j2000, julian_day(t), &of_date);
    return of_date;
}

ln_hrz_posn libnova_horizontal(Instant t, const Site& site) {
    ln_equ_posn sun = libnova_sun(t);
    // libnova's observer takes longitude first, the reverse of Site.
    ln_lnlat_posn observer{site.longitude, site.latitude};
    ln_hrz_posn hrz{};
    ln_get_hrz_from_equ(&sun, &observer, julian_day(t), &hrz);
    hrz.az = std::fmod(hrz.az + 180.0, 360.0);  // libnova counts azimuths from the south
    return hrz;
}

// The sun's hour angle in degrees, in (−180, 180].
double libnova_hour_angle(Instant t, const Site& site) {
    // Sidereal time is in hours, so 15 turns it into degrees before longitude is added and right
    // ascension taken off. fmod leaves a value between −360 and 360, so a single turn either way
    // is enough below.
    double h = std::fmod(ln_get_apparent_sidereal_time(julian_day(t)) * 15.0 + site.longitude - libnova_sun(t).ra, 360.0);
    if (h > 180) h -= 360;
    if (h <= -180) h += 360;
    return h;
}

// The last second before `f` changes sign between a and b (f(a) and f(b) of opposite signs).
template <class F>
Instant bisect(Instant a, Instant b, F f) {
    const bool at_a = f(a);
    // a keeps the value f had at the start and b the other one, so the change stays between them
    // until they are one second apart. The returned b therefore has the value f had at the far
    // end.
    while (std::abs(b - a) > 1) {
        const Instant mid = a + (b - a) / 2;
        (f(mid) == at_a ? a : b) = mid;
    }
    return b;
}

struct Place {
    const char* name;
    Site site;
};
// The sites cover both hemispheres and both signs of longitude, with clocks that differ from solar
// time: in Reykjavik 720 + 87.8 + 0 puts noon near 13:08 before the equation of time.
const Place places[] = {
    {"Greenwich", {51.4769, -0.0005, 0}}, {"Sydney", {-33.8688, 151.2093, 600}},
    {"Quito", {-0.1807, -78.4678, -300}}, {"Reykjavik", {64.1466, -21.9426, 0}},
    {"Anchorage", {61.2181, -149.9003, -540}}, {"Singapore", {1.3521, 103.8198, 480}},
};
// The first and last dates lie near the ends of the calendar, where errors in the polynomials
// would have grown; the others fall near equinoxes and a solstice.
const LocalDate dates[] = {date(1905, 1, 15), date(2024, 3, 20), date(2024, 6, 21), date(2031, 9, 23),
                           date(2098, 12, 21)};

TEST(SunAgainstLibnova, PositionsWithinFiveHundredthsOfADegree) {
    for (const auto& place : places) {
        for (const auto& d : dates) {
            // The hours are local and include night, so altitudes below the horizon are compared
            // too.
            for (int hour : {3, 9, 12, 17, 22}) {
                const Instant t = *local_to_instant(d, hour, 0, place.site.offset_minutes);
                const auto ours = position(t, place.site.latitude, place.site.longitude);
                ASSERT_TRUE(ours);
                const auto theirs = libnova_horizontal(t, place.site);
                EXPECT_NEAR(ours->altitude, theirs.alt, 0.05) << place.name << " " << hour;
                ASSERT_TRUE(ours->azimuth);
                double da = std::abs(*ours->azimuth - theirs.az);
                // Takes the shorter way round the circle: 359.99 against 0.01 differs by 359.98,
                // which becomes 0.02.
                da = std::min(da, 360.0 - da);
                // Near the zenith a tiny move swings the azimuth: compare the distance on the sky.
                EXPECT_LT(da * std::cos(ours->altitude * std::numbers::pi / 180.0), 0.05) << place.name << " " << hour;
            }
        }
    }
}

TEST(SunAgainstLibnova, NoonSunriseAndSunsetWithinTwoMinutes) {
    for (const auto& place : places) {
        for (const auto& d : dates) {
            const auto noon = solar_noon(d, place.site);
            ASSERT_TRUE(noon) << place.name;
            // Within an hour of noon the hour angle runs from about −15 to +15 degrees, so it
            // changes sign once and stays clear of the jump at 180.
            const Instant their_noon = bisect(*noon - 3600, *noon + 3600,
                                              [&](Instant t) { return libnova_hour_angle(t, place.site) >= 0; });
            EXPECT_LE(std::abs(*noon - their_noon), 120) << place.name;

            const auto day = daylight::sunrise_sunset(d, place.site);
            auto up = [&](Instant t) { return libnova_horizontal(t, place.site).alt > 0; };
            if (!day) {
                // Polar night (down at noon) or polar day (still up at midnight) for libnova too.
                EXPECT_EQ(day.error().kind, SunErrorKind::NoSunriseOrSunset) << place.name;
                // The missing events are accepted only if libnova has the sun down at its noon or
                // still up twelve hours earlier.
                EXPECT_TRUE(!up(their_noon) || up(their_noon - 43'200)) << place.name;
                continue;
            }
            // The bracket runs from twelve hours before noon, with the sun down, to noon, with it
            // up. bisect returns a second with the sun up and sunrise_sunset one without; that
            // difference is tiny beside the 120 seconds allowed.
            EXPECT_LE(std::abs(day->sunrise - bisect(their_noon - 43'200, their_noon, up)), 120) << place.name;
            EXPECT_LE(std::abs(day->sunset - bisect(their_noon, their_noon + 43'200, up)), 120) << place.name;
        }
    }
}

#else

// Keeps the suite in the test report as skipped, so a build without libnova does not look as if
// the comparison had passed.
TEST(SunAgainstLibnova, PositionsWithinFiveHundredthsOfADegree) {
    GTEST_SKIP() << "libnova is not installed (scripts/setup installs libnova-dev)";
}

#endif

}  // namespace
