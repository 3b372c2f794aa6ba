/*
 * Reads dates and times that a project stores in XML attributes, either as one `sunDateTime`
 * string, as six separate calendar parts, or as a day and minute count. The readers share one
 * contract: an absent value gives none silently, while a present but unusable one gives none and
 * adds an issue. Both calendar forms collect six numbers, pass them through
 * `is_calendar_date_time` and only then narrow them with `make_calendar`. A flag reader follows
 * the same contract.
 */
#include "korvel_vuve/metadata/published_time.hpp"

#include <array>
#include <string>

#include "korvel_vuve/xml/values.hpp"

namespace korvel_vuve::metadata {

namespace {

constexpr std::string_view sun_date_time_text = "Invalid or unsupported sunDateTime; need YYYY-MM-DDTHH:MM:SS";
constexpr std::string_view calendar_text = "Invalid or incomplete project calendar components";
constexpr std::string_view day_minute_text = "Invalid or incomplete project dayOfYear/minuteOfDay";

// Sets the span of the element but no path, which is left to the caller.
void add_issue(Issues& issues, xml::Node element, std::string message) {
    VuveError issue = vuve_error(VuveErrorKind::Malformed, std::move(message));
    issue.span = element.range();
    issues.push_back(std::move(issue));
}

// Century years need the division by 400: 2000 and 2024 are leap years, 1900 is not.
constexpr bool is_leap_year(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, as it indexes the table after subtracting one; `is_calendar_date_time`
// tests that beforehand.
std::uint32_t month_length(std::uint32_t year, std::uint32_t month) {
    static constexpr std::array<std::uint8_t, 12> lengths = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

// Digits only, no sign.
std::optional<std::uint32_t> digits(std::string_view text) {
    // The slices passed in have two or four characters, so the value stays at or below 9999 and
    // can't wrap.
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

// The casts keep the values intact only for numbers already accepted by `is_calendar_date_time`.
CalendarDateTime make_calendar(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                               std::uint32_t minute, std::uint32_t second) {
    return {static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
            static_cast<std::uint8_t>(hour),  static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second)};
}

// The length must be exactly 19, so surrounding blanks, fractions of a second and a zone suffix
// are refused. "2024-06-01T12:30:00" passes the separator tests and gives 2024, 6, 1, 12, 30, 0.
std::optional<CalendarDateTime> read_sun_date_time(std::string_view value) {
    if (value.size() != 19 || value[4] != '-' || value[7] != '-' || value[10] != 'T' || value[13] != ':' ||
        value[16] != ':')
        return std::nullopt;
    // Start and length of each number, in the argument order of `make_calendar`; {11, 2} is the
    // hour, right after the "T".
    static constexpr std::array<std::pair<std::size_t, std::size_t>, 6> fields = {
        {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}}};
    std::array<std::uint32_t, 6> v{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto field = digits(value.substr(fields[i].first, fields[i].second));
        if (!field) return std::nullopt;
        v[i] = *field;
    }
    if (!is_calendar_date_time(v[0], v[1], v[2], v[3], v[4], v[5])) return std::nullopt;
    return make_calendar(v[0], v[1], v[2], v[3], v[4], v[5]);
}

}  // namespace

bool is_calendar_date_time(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                           std::uint32_t minute, std::uint32_t second) {
    // Returns before `month_length` is called, so that its table is not read with month 0 or 13. A
    // second of 60 is refused further down.
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    return day >= 1 && day <= month_length(year, month) && hour <= 23 && minute <= 59 && second <= 59;
}

std::optional<CalendarDateTime> sun_date_time(xml::Node element, Issues& issues) {
    const auto value = xml::attribute(element, "sunDateTime");
    if (!value) return std::nullopt;
    auto moment = read_sun_date_time(*value);
    if (!moment) add_issue(issues, element, std::string(sun_date_time_text));
    return moment;
}

// The six parts count as one value: with none present there is no calendar and no issue, but a
// single one present makes the other five required.
std::optional<CalendarDateTime> project_calendar(xml::Node element, Issues& issues) {
    static constexpr std::array<std::string_view, 6> names = {"year", "month", "day", "hour", "minute", "second"};
    std::array<std::optional<std::string_view>, 6> values;
    bool any = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        values[i] = xml::attribute(element, names[i]);
        any = any || values[i].has_value();
    }
    if (!any) return std::nullopt;
    std::array<std::uint32_t, 6> v{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A missing part becomes none here and so takes the same path as an unreadable one. The
        // 16-bit parse still admits 65535, hence the range check after the loop.
        const auto number = values[i] ? xml::parse_integer<std::uint16_t>(*values[i]) : std::nullopt;
        if (!number) {
            add_issue(issues, element, std::string(calendar_text));
            return std::nullopt;
        }
        // Follows the order of `names`, which has to match the parameters of the check and of
        // `make_calendar`.
        v[i] = *number;
    }
    if (!is_calendar_date_time(v[0], v[1], v[2], v[3], v[4], v[5])) {
        add_issue(issues, element, std::string(calendar_text));
        return std::nullopt;
    }
    return make_calendar(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// Both attributes are needed once either is present. Day 0 and day 366 are accepted, and the
// minute goes up to 1439, the last of a day.
std::optional<DayMinute> project_day_minute(xml::Node element, Issues& issues) {
    const auto day = xml::attribute(element, "dayOfYear");
    const auto minute = xml::attribute(element, "minuteOfDay");
    if (!day && !minute) return std::nullopt;
    const auto d = day ? xml::parse_integer<std::uint16_t>(*day) : std::nullopt;
    const auto m = minute ? xml::parse_integer<std::uint16_t>(*minute) : std::nullopt;
    // The emptiness tests come first, so the comparisons never dereference an empty optional.
    if (!d || !m || *d > 366 || *m > 1439) {
        add_issue(issues, element, std::string(day_minute_text));
        return std::nullopt;
    }
    return DayMinute{*d, *m};
}

// Just "0" and "1" are flags; "true" or a padded " 1" adds an issue that names the attribute.
std::optional<bool> flag_attribute(xml::Node element, std::string_view name, Issues& issues) {
    const auto value = xml::attribute(element, name);
    if (!value) return std::nullopt;
    if (*value == "0") return false;
    if (*value == "1") return true;
    add_issue(issues, element, "Invalid " + std::string(name) + " flag");
    return std::nullopt;
}

}  // namespace korvel_vuve::metadata
