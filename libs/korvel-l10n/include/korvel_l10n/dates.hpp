#pragma once
// The date and time half of the regional format (`localization::dates`): a date pattern that
// writes and reads dates whose fields are digits, a table of the regional text of every minute of
// the day, and the two calendar labels. The pattern and the table are built once with the
// regional formatter; afterwards every operation is a pure function of them and its input.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "korvel_l10n/error.hpp"
#include "korvel_l10n/formatted.hpp"

namespace localization {
class RegionalFormatter;
class RegionalNumbers;
}  // namespace localization

namespace localization::dates {

// A date of the proleptic Gregorian calendar.
using Date = std::chrono::year_month_day;

struct TimeOfDay {
    std::uint8_t hour = 0;    // 0-23
    std::uint8_t minute = 0;  // 0-59
    bool operator==(const TimeOfDay&) const = default;
};

enum class FieldKind : std::uint8_t { Year, Month, Day };

// A text written and matched exactly, byte for byte.
struct Literal {
    std::string text;
    bool operator==(const Literal&) const = default;
};

// A date field and the number of digits it is written with at least.
struct Field {
    FieldKind kind = FieldKind::Day;
    std::uint8_t width = 1;
    // The part's name as the locale data library reports it: "year", "month" or "day" (its
    // category is always "datetime").
    std::string_view name() const;
    bool operator==(const Field&) const = default;
};

using DateItem = std::variant<Literal, Field>;

// A finished pattern has seven items: literal, field, literal, field, literal, field, literal.
class DatePattern {
public:
    void push(DateItem item) { items_.push_back(std::move(item)); }
    // A temporary pattern hands out its items as a value.
    const std::vector<DateItem>& items() const& { return items_; }
    std::vector<DateItem> items() && { return std::move(items_); }
    bool operator==(const DatePattern&) const = default;

private:
    std::vector<DateItem> items_;
};

// The regional text of every minute of the day (index = hour × 60 + minute; 810 is 13:30) and a
// lookup from the normalised text back to the minute. Copies share the immutable texts.
class TimeTable {
public:
    using MinuteFormatter = std::function<Result<std::string>(unsigned hour, unsigned minute)>;
    // Formats the 1440 minutes in order; "Regional time format is ambiguous" when two minutes
    // normalise to the same text.
    static Result<TimeTable> build(const MinuteFormatter& format_minute);

    // Empty for a table that was never built. A temporary table hands out a copy of the texts.
    const std::vector<std::string>& texts() const&;
    std::vector<std::string> texts() && { return texts(); }
    std::optional<std::uint16_t> minute_of(std::string_view normalized) const;

private:
    struct Minutes {
        std::vector<std::string> texts;
        std::unordered_map<std::string, std::uint16_t> lookup;
    };
    std::shared_ptr<const Minutes> minutes_;
};

// Splits at Unicode white space, drops empty pieces, joins them with one space and lower-cases
// the result by the Unicode rules.
std::string normalize_time_text(std::string_view text);

// Steps 3 to 6 of building the pattern: from the library's formatting of the example date
// 3 February 2026 with its parts.
Result<DatePattern> pattern_from_example(const FormattedParts& example);
// The pattern of a locale's short date form.
Result<DatePattern> regional_date_pattern(std::string_view tag);

Result<std::string> format_date(const DatePattern& pattern, Date date, const RegionalNumbers& numbers);
// Reads a typed date: "YYYY-MM-DD", then "31 Oct 2026", then the regional pattern.
Result<Date> parse_date(const DatePattern& pattern, std::string_view input, const RegionalNumbers& numbers);
// Reads a typed time: "HH:MM", then any regional text of the table.
Result<TimeOfDay> parse_time(const TimeTable& table, std::string_view input);

// The month title of the home page's calendar, for example "November 2026".
Result<std::string> format_month_title(const RegionalFormatter& formatter, std::int32_t year, unsigned month);
// The long label of one day, for example "November 1, 2026".
Result<std::string> format_day_label(const RegionalFormatter& formatter, Date date);

// What a month calendar shows in the regional format: the short weekday names indexed from
// Monday (0) to Sunday (6), the day numbers 1 to 31 in the regional digits (index 0 is day 1),
// and the first day of the week (0 Monday ... 6 Sunday).
struct RegionalDates {
    std::array<std::string, 7> weekday_labels;
    std::array<std::string, 31> day_labels;
    std::uint8_t first_weekday = 0;
};

// The fixed forms used where no regional formatter is at hand.
std::string format_day_month_year(Date date);                      // "31 Oct 2026"
std::optional<Date> read_iso_date(std::string_view text);          // "%Y-%m-%d"
std::optional<Date> read_day_month_year(std::string_view text);    // "%d %b %Y"
std::optional<TimeOfDay> read_hour_minute(std::string_view text);  // "%H:%M"

}  // namespace localization::dates
