/*
 * Computes the sun's place in the sky for an instant and searches it for the events of a day.
 * position takes the sun's terms from solar_terms, forms an hour angle and hands the angles to
 * horizontal. solar_noon starts at the local midnight from local_to_instant and iterates on the
 * equation of time; sunrise_sunset then has horizon_crossing sample position outwards from that
 * noon. Errors of inner steps are passed on unchanged, so the kind tells where a failure arose.
 * The clock conversions share one calendar range and one offset limit.
 */
#include "korvel_sun/sun.hpp"

#include "horizontal.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel_sun {

namespace {

using std::chrono::days;
using std::chrono::seconds;

constexpr std::int64_t seconds_per_day = 86'400;
// 1901-01-01 00:00:00 and 2100-01-01 00:00:00 as seconds since 1970: the calendar's range.
constexpr std::int64_t first_second = -2'177'452'800;
// The end is exclusive: 4'102'444'799, the last second of 2099, still passes.
constexpr std::int64_t end_second = 4'102'444'800;
// This is 23 hours 59 minutes, so a local date is at most one day away from the UTC date.
constexpr std::int32_t offset_limit = 1439;

constexpr double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
constexpr double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// x reduced into [0, m).
double reduce(double x, double m) {
    double r = std::fmod(x, m);
    if (r < 0) r += m;
    // A tiny negative x rounds up to m itself once m is added: −1e-20 with m = 360 gives exactly
    // 360.0, which must become 0 to keep the range half-open.
    return r >= m ? 0.0 : r;
}

// The return value converts to a SunResult of whichever value type the calling function has.
std::unexpected<SunError> fail(SunErrorKind kind) { return std::unexpected(SunError{kind}); }

// Whether seconds since 1970 (of either clock) lie on a date of the years 1901 to 2099.
bool in_calendar(std::int64_t s) { return s >= first_second && s < end_second; }

bool offset_valid(std::int32_t minutes) { return minutes >= -offset_limit && minutes <= offset_limit; }

// Seconds since 1970 of a local date's midnight, once the date is known to be real and in range.
SunResult<std::int64_t> local_midnight(LocalDate date) {
    // ok() has to be tested because the conversion below accepts a day past the month's end:
    // 2023-02-29 would silently become 1 March.
    if (!date.ok() || date.year() < std::chrono::year(1901) || date.year() > std::chrono::year(2099))
        return fail(SunErrorKind::DateOutOfRange);
    return std::chrono::local_days(date).time_since_epoch().count() * seconds_per_day;
}

}  // namespace

// Does no range check of its own; position tests the calendar before it calls this. The terms
// depend on the time alone, so the site enters later.
SolarTerms solar_terms(Instant t) {
    const double julian_day = static_cast<double>(t) / 86400.0 + 2440587.5;
    const double c = (julian_day - 2451545.0) / 36525.0;

    const double mean_longitude = reduce(280.46646 + c * (36000.76983 + c * 0.0003032), 360.0);
    // The anomaly is not reduced to one turn, since it is used in sines only.
    const double mean_anomaly = 357.52911 + c * (35999.05029 - 0.0001537 * c);
    const double eccentricity = 0.016708634 - c * (0.000042037 + 0.0000001267 * c);
    const double m = radians(mean_anomaly);
    const double centre = std::sin(m) * (1.914602 - c * (0.004817 + 0.000014 * c)) +
                          std::sin(2 * m) * (0.019993 - 0.000101 * c) + std::sin(3 * m) * 0.000289;
    const double true_longitude = mean_longitude + centre;
    const double omega = radians(125.04 - 1934.136 * c);
    const double apparent_longitude = true_longitude - 0.00569 - 0.00478 * std::sin(omega);
    // Degrees, arcminutes and arcseconds are nested, each division by 60 moving up one unit; the
    // polynomial in c is in arcseconds.
    const double mean_obliquity =
        23.0 + (26.0 + (21.448 - c * (46.815 + c * (0.00059 - c * 0.001813))) / 60.0) / 60.0;
    const double obliquity = radians(mean_obliquity + 0.00256 * std::cos(omega));

    const double declination = std::asin(std::sin(obliquity) * std::sin(radians(apparent_longitude)));
    const double y = std::pow(std::tan(obliquity / 2.0), 2);
    const double l0 = radians(mean_longitude);
    const double equation = y * std::sin(2 * l0) - 2 * eccentricity * std::sin(m) +
                            4 * eccentricity * y * std::sin(m) * std::cos(2 * l0) -
                            0.5 * y * y * std::sin(4 * l0) - 1.25 * eccentricity * eccentricity * std::sin(2 * m);
    // The equation comes out in radians, and one degree of hour angle is four minutes of time:
    // 0.05 rad is about 2.86 degrees, or 11.5 minutes.
    return SolarTerms{declination, 4.0 * degrees(equation)};
}

SunResult<Position> position(Instant t, double latitude, double longitude) {
    if (!in_calendar(t)) return fail(SunErrorKind::DateOutOfRange);
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90 ||
        std::abs(longitude) > 180)
        return fail(SunErrorKind::InvalidCoordinates);
    // The remainder takes the sign of t, so instants before 1970 need a day added: t = −1 gives
    // −1, then 86'399, which is 23:59:59.
    std::int64_t second_of_day = t % seconds_per_day;
    if (second_of_day < 0) second_of_day += seconds_per_day;

    const SolarTerms terms = solar_terms(t);
    // True solar time in minutes. Each degree east adds four minutes, so 12:00 UTC at longitude 15
    // is 780 before the equation of time; the reduction wraps sums that pass midnight.
    const double solar_minutes =
        reduce(static_cast<double>(second_of_day) / 60.0 + terms.equation_of_time + 4.0 * longitude, 1440.0);
    // Solar noon (720 minutes) becomes hour angle 0 and 360 minutes becomes −90 degrees, so
    // mornings are negative.
    return detail::horizontal(terms.declination, radians(solar_minutes / 4.0 - 180.0), radians(latitude));
}

namespace detail {

Position horizontal(double declination, double hour_angle, double latitude) {
    const double d = declination;
    // x, y and z are the parts of a unit vector to the sun pointing east, north and up.
    const double x = -std::cos(d) * std::sin(hour_angle);
    const double y = std::cos(latitude) * std::sin(d) - std::sin(latitude) * std::cos(hour_angle) * std::cos(d);
    const double z = std::sin(latitude) * std::sin(d) + std::cos(latitude) * std::cos(hour_angle) * std::cos(d);

    Position out;
    // With almost no horizontal part the direction is rounding noise, so the azimuth stays empty.
    // atan2 takes east first, which makes the angle run clockwise from north.
    if (std::hypot(x, y) > 1e-10) out.azimuth = reduce(degrees(std::atan2(x, y)), 360.0);
    // Rounding can push z just past 1, where asin would return NaN.
    out.altitude = degrees(std::asin(std::clamp(z, -1.0, 1.0)));
    return out;
}

}  // namespace detail

SunResult<std::int32_t> utc_offset_minutes(std::int32_t minutes, bool summer) {
    if (!offset_valid(minutes)) return fail(SunErrorKind::InvalidOffset);
    const std::int32_t effective = summer ? minutes + 60 : minutes;
    // The first check keeps the addition from overflowing and this one bounds the sum: 1379
    // becomes 1439 and passes, 1380 becomes 1440 and is refused.
    if (!offset_valid(effective)) return fail(SunErrorKind::InvalidOffset);
    return effective;
}

SunResult<Instant> local_to_instant(LocalDate date, std::uint32_t hour, std::uint32_t minute,
                                    std::int32_t offset_minutes) {
    if (!offset_valid(offset_minutes)) return fail(SunErrorKind::InvalidOffset);
    if (hour >= 24 || minute >= 60) return fail(SunErrorKind::InvalidTimeOfDay);
    auto midnight = local_midnight(date);
    if (!midnight) return std::unexpected(midnight.error());
    // The calendar limit applies to the local date, not to the result: 1901-01-01 00:00 at offset
    // 60 gives an instant in 1900, which position refuses.
    return *midnight + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 - std::int64_t{offset_minutes} * 60;
}

SunResult<Instant> local_datetime_to_instant(LocalDateTime local, std::int32_t offset_minutes) {
    if (!offset_valid(offset_minutes)) return fail(SunErrorKind::InvalidOffset);
    const std::int64_t s = local.time_since_epoch().count();
    if (!in_calendar(s)) return fail(SunErrorKind::DateOutOfRange);
    return s - std::int64_t{offset_minutes} * 60;
}

SunResult<LocalDateTime> instant_to_local(Instant t, std::int32_t offset_minutes) {
    if (!offset_valid(offset_minutes)) return fail(SunErrorKind::InvalidOffset);
    // Testing t before the offset is added rules out overflow; the sum is tested again because the
    // offset can carry it over either end of the calendar.
    if (!in_calendar(t)) return fail(SunErrorKind::DateOutOfRange);
    const std::int64_t local = t + std::int64_t{offset_minutes} * 60;
    if (!in_calendar(local)) return fail(SunErrorKind::DateOutOfRange);
    return LocalDateTime(seconds(local));
}

SunResult<UtcDateTime> instant_to_utc(Instant t) {
    if (!in_calendar(t)) return fail(SunErrorKind::DateOutOfRange);
    return UtcDateTime(seconds(t));
}

SunResult<Instant> solar_noon(LocalDate date, const Site& site) {
    // A NaN latitude passes this comparison and is refused as InvalidCoordinates by the position
    // call at the end.
    if (std::abs(site.latitude) >= 89.999999) return fail(SunErrorKind::NoSolarNoon);
    auto midnight = local_to_instant(date, 0, 0, site.offset_minutes);
    if (!midnight) return std::unexpected(midnight.error());
    const Instant m = *midnight;
    Instant t = m + 43'200;
    // The equation of time is itself a function of the instant, so each pass evaluates it at the
    // previous estimate; it changes slowly enough for a few passes to settle.
    for (int i = 0; i < 5; ++i) {
        const double equation = solar_terms(t).equation_of_time;
        // Seconds from local midnight at which solar time reaches 720 minutes. Longitude 15 with
        // offset 60 gives 720 − 60 + 60 = 720, so 12:00 before the equation of time.
        const double n = (720.0 - 4.0 * site.longitude - equation + site.offset_minutes) * 60.0;
        // The longitude has not been checked yet; this bound keeps a NaN or huge value out of the
        // integer conversion below.
        if (!std::isfinite(n) || std::abs(n) > 172'800.0) return fail(SunErrorKind::NoSolarNoon);
        t = m + static_cast<Instant>(std::round(n));
    }
    // An offset far from the site's longitude moves noon off the date: longitude 180 with offset
    // −60 gives about −60 minutes, the evening before.
    if (t < m || t >= m + seconds_per_day) return fail(SunErrorKind::NoSolarNoon);
    // The position itself is dropped; the call validates the coordinates and that the noon instant
    // is in the calendar.
    auto at_noon = position(t, site.latitude, site.longitude);
    if (!at_noon) return std::unexpected(at_noon.error());
    return t;
}

std::optional<double> north_heading(std::optional<double> north, float x, float z) {
    if (!north || !std::isfinite(x) || !std::isfinite(z)) return std::nullopt;
    if (std::hypot(static_cast<double>(x), static_cast<double>(z)) < 0.000001) return std::nullopt;
    // Written as a negated range so that NaN is refused too.
    if (!(*north >= 0.0 && *north <= 360.0)) return std::nullopt;
    return reduce(*north - degrees(std::atan2(-static_cast<double>(z), static_cast<double>(x))), 360.0);
}

namespace daylight {

// Expects the sun to be up at noon and does not test it. 288 steps of five minutes cover exactly
// one day, and a step outside the calendar ends the search with that error.
SunResult<Instant> horizon_crossing(Instant noon, int direction, double latitude, double longitude) {
    const std::int64_t step = direction < 0 ? -300 : 300;
    Instant above = noon;
    Instant below = noon;
    bool found = false;
    for (int k = 1; k <= 288 && !found; ++k) {
        const Instant t = noon + step * k;
        auto at = position(t, latitude, longitude);
        if (!at) return std::unexpected(at.error());
        if (at->altitude <= 0) {
            below = t;
            found = true;
        } else {
            above = t;
        }
    }
    if (!found) return fail(SunErrorKind::NoSunriseOrSunset);
    while (std::abs(below - above) > 1) {
        // The sun is up at above and not up at below throughout. The half difference truncates
        // towards zero but is at least one second here, so the gap shrinks in both directions.
        const Instant mid = above + (below - above) / 2;
        auto at = position(mid, latitude, longitude);
        if (!at) return std::unexpected(at.error());
        if (at->altitude > 0)
            above = mid;
        else
            below = mid;
    }
    return below;
}

SunResult<SunriseSunset> sunrise_sunset(LocalDate date, const Site& site) {
    auto noon = solar_noon(date, site);
    if (!noon) return std::unexpected(noon.error());
    auto at_noon = position(*noon, site.latitude, site.longitude);
    if (!at_noon) return std::unexpected(at_noon.error());
    // Polar night ends here; polar day gets through and fails in horizon_crossing instead.
    if (!(at_noon->altitude > 0)) return fail(SunErrorKind::NoSunriseOrSunset);
    auto sunrise = horizon_crossing(*noon, -1, site.latitude, site.longitude);
    if (!sunrise) return std::unexpected(sunrise.error());
    auto sunset = horizon_crossing(*noon, +1, site.latitude, site.longitude);
    if (!sunset) return std::unexpected(sunset.error());
    return SunriseSunset{*sunrise, *sunset};
}

namespace {

// Reads between `min_digits` and `max_digits` decimal digits at `at`.
std::optional<std::uint32_t> digits(std::string_view text, std::size_t& at, std::size_t min_digits,
                                    std::size_t max_digits) {
    std::uint32_t value = 0;
    std::size_t count = 0;
    while (at < text.size() && count < max_digits && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
        ++at;
        ++count;
    }
    // at has moved past the digits read even on failure. Digits beyond max_digits stay unread, for
    // the caller's end-of-text test to catch.
    if (count < min_digits) return std::nullopt;
    return value;
}

bool literal(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

SunResult<Instant> parse_local(std::string_view date, std::string_view time, std::int32_t offset_minutes) {
    // The two texts are one "date time" text; a space inside either cannot make it parse, since
    // the pattern has exactly one space between the day and the hour.
    if (date.find(' ') != std::string_view::npos || time.find(' ') != std::string_view::npos)
        return fail(SunErrorKind::InvalidTimeOfDay);
    std::size_t at = 0;
    const auto year = digits(date, at, 4, 4);
    // Each step runs only if the one before succeeded, so the first mismatch leaves day empty.
    const bool date_ok = year && literal(date, at, '-');
    const auto month = date_ok ? digits(date, at, 1, 2) : std::nullopt;
    const bool month_ok = month && literal(date, at, '-');
    const auto day = month_ok ? digits(date, at, 1, 2) : std::nullopt;
    if (!day || at != date.size()) return fail(SunErrorKind::InvalidTimeOfDay);

    at = 0;
    const auto hour = digits(time, at, 1, 2);
    const bool hour_ok = hour && literal(time, at, ':');
    const auto minute = hour_ok ? digits(time, at, 1, 2) : std::nullopt;
    if (!minute || at != time.size()) return fail(SunErrorKind::InvalidTimeOfDay);

    const LocalDate local{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                          std::chrono::day(*day)};
    // An impossible date such as 2023-02-29 is reported here as a parse failure; a real date in a
    // year like 1900 passes and gets DateOutOfRange from local_to_instant.
    if (!local.ok() || *hour > 23 || *minute > 59) return fail(SunErrorKind::InvalidTimeOfDay);
    return local_to_instant(local, *hour, *minute, offset_minutes);
}

}  // namespace daylight

}  // namespace korvel_sun
