#pragma once
// The published moment of a project's sun and the yes/no flags beside it, read from attributes
// of one element. A value that is present but unusable is no failure: the reader appends an
// issue (Malformed, the element's range) to the caller's list and answers nothing, so that the
// caller falls back on its defaults.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvel_vuve/error.hpp"
#include "korvel_vuve/xml/document.hpp"

namespace korvel_vuve::metadata {

// A civil date and time without time zone, Gregorian calendar.
struct CalendarDateTime {
    std::uint16_t year = 1;  // 1..9999
    std::uint8_t month = 1;  // 1..12
    std::uint8_t day = 1;    // 1..length of the month
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    bool operator==(const CalendarDateTime&) const = default;
};

struct DayMinute {
    std::uint16_t day_of_year = 0;    // 0..366
    std::uint16_t minute_of_day = 0;  // 0..1439
    bool operator==(const DayMinute&) const = default;
};

// Problems kept by a reader instead of failing.
using Issues = std::vector<VuveError>;

// Whether the six values form a valid CalendarDateTime.
bool is_calendar_date_time(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                           std::uint32_t minute, std::uint32_t second);

// `sunDateTime` exactly in the form YYYY-MM-DDTHH:MM:SS (digits only, no zone, no fraction).
std::optional<CalendarDateTime> sun_date_time(xml::Node element, Issues& issues);
// `year`, `month`, `day`, `hour`, `minute`, `second`: none present, or all six as unsigned
// 16-bit decimal numbers with an optional "+" forming a valid date and time.
std::optional<CalendarDateTime> project_calendar(xml::Node element, Issues& issues);
// `dayOfYear` (at most 366) and `minuteOfDay` (at most 1,439): neither, or both.
std::optional<DayMinute> project_day_minute(xml::Node element, Issues& issues);
// Exactly "0" or "1"; anything else is the issue "Invalid NAME flag".
std::optional<bool> flag_attribute(xml::Node element, std::string_view name, Issues& issues);

// The names the project information reader knows them by.
inline std::optional<CalendarDateTime> read_project_calendar(xml::Node place, Issues& problems) {
    return project_calendar(place, problems);
}
inline std::optional<DayMinute> read_project_day_minute(xml::Node place, Issues& problems) {
    return project_day_minute(place, problems);
}

}  // namespace korvel_vuve::metadata
