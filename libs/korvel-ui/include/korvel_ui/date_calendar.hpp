#pragma once
// The month calendar from which the user picks one day, drawn by its caller inside a popup. The
// month it shows is kept between frames in the UI context's data store under the calendar's id;
// the caller forgets it when it opens the popup, so that each opening starts at the value's month.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "korvel_l10n/dates.hpp"
#include "korvel_l10n/regional.hpp"
#include "korvel_ui/tk.hpp"

namespace ui {

// A date of the proleptic Gregorian calendar in 32 bits: the year as a signed number in the upper
// 19 bits, the day of the year (1 to 366) in the next 9 and the year's leap flag in the lowest 4.
// A packed date is never 0, so 0 stands for no date where a packed value is kept.
class CalendarDate {
public:
    // None for a day that does not exist or a year outside what the packing and the date library
    // hold (-32767 to 32767).
    static std::optional<CalendarDate> from(localization::dates::Date date);
    static std::optional<CalendarDate> from_ymd(int year, unsigned month, unsigned day);
    // None for 0 and for bits that no date packs to.
    static std::optional<CalendarDate> from_packed(std::uint32_t packed);

    std::uint32_t packed() const { return packed_; }
    localization::dates::Date date() const;
    int year() const;
    unsigned month() const;
    unsigned day() const;
    // 0 Monday ... 6 Sunday.
    unsigned weekday() const;
    // The first day of the date's month.
    CalendarDate first_of_month() const;
    // The date `days` later (earlier when negative), none beyond the representable dates.
    std::optional<CalendarDate> add_days(int days) const;
    // The first day of the month `months` later, none beyond the representable dates.
    std::optional<CalendarDate> add_months(int months) const;

    constexpr auto operator<=>(const CalendarDate&) const = default;

private:
    explicit CalendarDate(std::uint32_t packed) : packed_(packed) {}
    std::uint32_t packed_;
};

// The local calendar date of the system clock, or none when the local time is no calendar date.
std::optional<CalendarDate> local_today();

namespace date_calendar {

namespace limits {
inline constexpr float width = 312;
inline constexpr float height = 392;
}  // namespace limits

// What the caller gives every frame.
struct DateCalendarRequest {
    tk::Id id;
    // The month titles, weekday names, day numbers, day names and the week start.
    const localization::RegionalFormatter* regional = nullptr;
    CalendarDate value;
    std::optional<CalendarDate> today;  // none: the clock gave no date, and there is no Today button
    std::pair<int, int> years;          // the first and last year that navigation reaches, inclusive
};

// Draws the calendar in a 312 × 392 area at the region's cursor and returns the day picked in this
// frame (by a day cell or the Today button), or none.
std::optional<CalendarDate> show(const DateCalendarRequest& request, tk::Ui& ui);

// Forgets the month the calendar with that id shows; nothing happens when none is kept.
void forget_month(tk::Context& ctx, tk::Id id);

// The 42 days of the grid of the month of `shown` (fewer only at the end of the representable
// dates), starting at the week start (0 Monday ... 6 Sunday) on or before its first day.
std::vector<CalendarDate> grid_days(CalendarDate shown, std::uint8_t first_weekday);

}  // namespace date_calendar
}  // namespace ui
