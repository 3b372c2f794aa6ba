#pragma once
// What the regional formatter keeps of the locale data library, shared by its number and date
// halves.

#include <map>
#include <memory>
#include <mutex>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include "korvel_l10n/regional.hpp"

namespace localization {

struct RegionalNumbers::Formatters {
    icu::number::LocalizedNumberFormatter grouped;
    icu::number::LocalizedNumberFormatter plain;

    // The library is slow the first times a new formatter is used, so the formatters for each
    // shape of number (grouping, zero-filled integer width, fraction digits) are kept once made.
    // Formatting with a kept one is safe from several threads; the lock guards the map only.
    struct Shape {
        bool grouped;
        int32_t integer_width;
        int32_t fraction_digits;
        auto operator<=>(const Shape&) const = default;
    };
    std::shared_ptr<const icu::number::LocalizedNumberFormatter> for_shape(const Shape& shape) const;

    mutable std::mutex lock;
    mutable std::map<Shape, std::shared_ptr<const icu::number::LocalizedNumberFormatter>> shapes;
};

// The library's date formatters change their calendar while they format, so a formatter shared
// between threads formats under this lock.
struct RegionalFormatter::CalendarFormatters {
    std::mutex lock;
    std::unique_ptr<icu::DateFormat> month_title;
    std::unique_ptr<icu::DateFormat> day_label;
    std::unique_ptr<icu::Calendar> calendar;
};

namespace detail {

// The library's locale for a tag; "<what> is empty" or "<what> <tag> cannot be parsed (...)".
Result<icu::Locale> locale_for(std::string_view tag, std::string_view what);
// The same locale with the Gregorian calendar, whatever the locale's own calendar.
icu::Locale gregorian(const icu::Locale& locale);
// A Gregorian calendar in GMT that stays Gregorian before 1582.
Result<std::unique_ptr<icu::Calendar>> proleptic_calendar(const icu::Locale& locale);
// The instant of a calendar date and time in the calendar's zone.
Result<UDate> instant_of(icu::Calendar& calendar, std::int32_t year, unsigned month, unsigned day,
                         unsigned hour, unsigned minute);
RegionalFormatter::CalendarFormatters& calendar_formatters(const RegionalFormatter& formatter);

}  // namespace detail
}  // namespace localization
