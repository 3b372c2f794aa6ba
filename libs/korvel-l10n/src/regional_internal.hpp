#pragma once
// What the regional formatter keeps of the locale data library, shared by its number and date
// halves.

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
