#pragma once
// Where the sun stands for a site and an instant, when solar noon, sunrise and sunset fall on a
// local day, and conversions between instants and local wall-clock times at a fixed offset. The
// astronomy is the NOAA Solar Calculator's: the sun's terms from the NOAA polynomials in Julian
// centuries from J2000.0, geometric altitudes (no refraction), the centre of the sun on the
// horizon for sunrise and sunset. Calendar dates are limited to the years 1901 to 2099. Nothing
// here keeps state, and failures carry kinds only: callers show their own texts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace korvel_sun {

enum class SunErrorKind : std::uint8_t {
    DateOutOfRange = 0,      // a year outside 1901 to 2099, or a conversion that would overflow
    InvalidTimeOfDay = 1,    // hour ≥ 24, minute ≥ 60, or a date and time text that does not parse
    InvalidOffset = 2,       // an offset outside −1439 to 1439 minutes
    InvalidCoordinates = 3,  // latitude or longitude not finite or out of range
    NoSolarNoon = 4,         // too near a pole, or the noon iteration leaves the day
    NoSunriseOrSunset = 5,   // no horizon crossing within a day of noon, or the sun is down at noon
};

struct SunError {
    SunErrorKind kind;
    bool operator==(const SunError&) const = default;
};

template <class T>
using SunResult = std::expected<T, SunError>;

// Seconds since 1970-01-01 00:00:00 UTC.
using Instant = std::int64_t;

// A local calendar date, and a local date-time to the second (both in the site's wall clock).
using LocalDate = std::chrono::year_month_day;
using LocalDateTime = std::chrono::local_seconds;
// A date-time in UTC.
using UtcDateTime = std::chrono::sys_seconds;

// Latitude and longitude in degrees (north and east positive) and the fixed offset from UTC.
struct Site {
    double latitude = 0;
    double longitude = 0;
    std::int32_t offset_minutes = 0;
};

struct Position {
    std::optional<double> azimuth;  // degrees clockwise from north in [0, 360); none at zenith or nadir
    double altitude = 0;            // degrees above the geometric horizon
};

struct SolarTerms {
    double declination = 0;       // radians
    double equation_of_time = 0;  // minutes
};

SunResult<Position> position(Instant t, double latitude, double longitude);
SolarTerms solar_terms(Instant t);
SunResult<Instant> solar_noon(LocalDate date, const Site& site);

// The effective offset of a fixed offset with or without summer time (one hour more).
SunResult<std::int32_t> utc_offset_minutes(std::int32_t minutes, bool summer);

SunResult<Instant> local_to_instant(LocalDate date, std::uint32_t hour, std::uint32_t minute,
                                    std::int32_t offset_minutes);
SunResult<Instant> local_datetime_to_instant(LocalDateTime local, std::int32_t offset_minutes);
SunResult<LocalDateTime> instant_to_local(Instant t, std::int32_t offset_minutes);
SunResult<UtcDateTime> instant_to_utc(Instant t);

// The compass heading of a horizontal view direction (renderer axes x and z) for a model whose
// north angle is given in degrees; none without a north angle or a usable direction.
std::optional<double> north_heading(std::optional<double> north, float x, float z);

namespace daylight {

struct SunriseSunset {
    Instant sunrise = 0;
    Instant sunset = 0;
    bool operator==(const SunriseSunset&) const = default;
};

SunResult<SunriseSunset> sunrise_sunset(LocalDate date, const Site& site);

// The first crossing of the horizon from solar noon backwards (direction −1) or forwards (+1),
// to the second: the instant at or below the horizon.
SunResult<Instant> horizon_crossing(Instant noon, int direction, double latitude, double longitude);

// A date text ("2024-06-21") and a time text ("12:00") read together as "%Y-%m-%d %H:%M" at the
// given offset. Nothing else is accepted: no seconds, no spaces, no trailing text.
SunResult<Instant> parse_local(std::string_view date, std::string_view time, std::int32_t offset_minutes);

}  // namespace daylight

}  // namespace korvel_sun
