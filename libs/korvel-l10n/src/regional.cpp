// The regional formatter: its construction and its number half. The locale data library formats;
// the program decides what it asks for, what it keeps of the answers, and how typed input is read.

#include "korvel_l10n/regional.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>

#include "icu_text.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "regional_internal.hpp"
#include "unicode_text.hpp"

namespace localization {

using icu::number::LocalizedNumberFormatter;
using icu::number::NumberFormatter;

// Looks a part up by the names number_parts writes, so the two sets of strings must stay in step.
// The first match wins: in 1,000,000 both commas are group parts and the first is returned. An
// absent part and a range that would cut a UTF-8 character both give nullopt, which callers treat
// as a missing symbol.
std::optional<std::string> part_text(const FormattedParts& formatted, NumberPart kind) {
    std::string_view name = kind == NumberPart::DecimalSeparator ? "decimal"
                            : kind == NumberPart::MinusSign      ? "minusSign"
                                                                 : "group";
    for (const auto& part : formatted.parts) {
        if (part.category != "number" || part.name != name) continue;
        if (part.begin > part.end || part.end > formatted.text.size() ||
            !unicode_text::is_char_boundary(formatted.text, part.begin) ||
            !unicode_text::is_char_boundary(formatted.text, part.end))
            return std::nullopt;
        return formatted.text.substr(part.begin, part.end - part.begin);
    }
    return std::nullopt;
}

namespace {

// Formats to UTF-16 first, because ICU reports field positions as UTF-16 indexes, and then maps
// each position to a byte offset of the UTF-8 text through converted.offsets. A failure is left in
// status with an empty or partial result, so callers must test status before they use the parts.
FormattedParts number_parts(const icu::number::FormattedNumber& formatted, UErrorCode& status) {
    FormattedParts out;
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return out;
    auto converted = icu_text::with_offsets(text);
    out.text = std::move(converted.text);
    icu::ConstrainedFieldPosition position;
    position.constrainCategory(UFIELD_CATEGORY_NUMBER);
    // Fields arrive one at a time, and a sign, an integer, a separator and a fraction each become
    // their own part. The loop also ends when nextPosition fails, which the caller sees in status.
    while (formatted.nextPosition(position, status)) {
        std::string name;
        switch (position.getField()) {
            case UNUM_DECIMAL_SEPARATOR_FIELD: name = "decimal"; break;
            case UNUM_SIGN_FIELD: name = "minusSign"; break;
            case UNUM_GROUPING_SEPARATOR_FIELD: name = "group"; break;
            case UNUM_INTEGER_FIELD: name = "integer"; break;
            case UNUM_FRACTION_FIELD: name = "fraction"; break;
            default: name = "other"; break;
        }
        auto begin = static_cast<std::size_t>(position.getStart());
        auto end = static_cast<std::size_t>(position.getLimit());
        // The begin of a field does not lie after its end, so checking the end covers both lookups
        // below. A position outside the table stops the collection and keeps the parts found so
        // far.
        if (end >= converted.offsets.size()) break;
        out.parts.push_back(FormattedPart{"number", std::move(name), converted.offsets[begin], converted.offsets[end]});
    }
    return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Finds or builds the formatter for one shape, with the lock held for the whole call, so two
// threads that ask for the same new shape do not both build it. The shared pointer lets the caller
// format after the lock is released.
std::shared_ptr<const LocalizedNumberFormatter> RegionalNumbers::Formatters::for_shape(const Shape& shape) const {
    constexpr std::size_t kept_shapes = 256;
    std::lock_guard guard(lock);
    if (auto it = shapes.find(shape); it != shapes.end()) return it->second;
    const LocalizedNumberFormatter& base = shape.grouped ? grouped : plain;
    // Equal minimum and maximum fraction digits fix the count: shape {true, 1, 2} shows 1234.5 as
    // 1,234.50 in English. The integer width is a minimum, so longer numbers keep all their
    // digits. A value ICU rejects is reported later, by the status of the format call.
    auto made = std::make_shared<const LocalizedNumberFormatter>(
        base.integerWidth(icu::number::IntegerWidth::zeroFillTo(shape.integer_width))
            .precision(icu::number::Precision::minMaxFraction(shape.fraction_digits, shape.fraction_digits)));
    // Once 256 shapes are kept, a new one is built, returned and not stored, which bounds the
    // memory that varied input can take. Shapes already kept stay in the map; nothing is evicted.
    if (shapes.size() < kept_shapes) shapes.emplace(shape, made);
    return made;
}

namespace detail {

// The caller's `what` opens each error text, so one function serves several kinds of tag. Both
// status and isBogus are tested before the locale is handed on, and callers need no second check.
Result<icu::Locale> locale_for(std::string_view tag, std::string_view what) {
    if (tag.empty()) return failure(ErrorKind::Locale, std::string(what) + " is empty");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(icu_text::string_piece(tag), status);
    if (U_FAILURE(status) || locale.isBogus())
        return failure(ErrorKind::Locale,
                       icu_text::error_text(std::string(what) + " " + std::string(tag) + " cannot be parsed", status));
    return locale;
}

// Works on a copy, so the caller's locale keeps its own calendar. Other keywords, such as a
// numbering system in the tag, are carried over and still shape the formatted dates.
icu::Locale gregorian(const icu::Locale& locale) {
    icu::Locale out = locale;
    UErrorCode status = U_ZERO_ERROR;
    out.setKeywordValue("calendar", "gregorian", status);
    return out;
}

Result<std::unique_ptr<icu::Calendar>> proleptic_calendar(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    // The locale matters even though the calendar type is fixed: calendar_dates reads the first
    // day of the week from this calendar. GMT has no clock changes, so each hour and minute of a
    // day names exactly one instant.
    auto calendar = std::make_unique<icu::GregorianCalendar>(*icu::TimeZone::getGMT(), gregorian(locale), status);
    if (U_FAILURE(status)) return failure(ErrorKind::Locale, icu_text::error_text("Calendar", status));
    // Dates before the Julian-Gregorian change are still Gregorian here.
    calendar->setGregorianChange(-184303902528000000.0, status);
    if (U_FAILURE(status)) return failure(ErrorKind::Locale, icu_text::error_text("Calendar", status));
    return std::unique_ptr<icu::Calendar>(std::move(calendar));
}

// Overwrites the calendar's fields, so a calendar used by several threads needs a lock around this
// call. The values are not range-checked here: a lenient calendar, ICU's default, carries day 30
// of February into March instead of failing.
Result<UDate> instant_of(icu::Calendar& calendar, std::int32_t year, unsigned month, unsigned day, unsigned hour,
                         unsigned minute) {
    UErrorCode status = U_ZERO_ERROR;
    // Without the clear, fields that are not set below, such as seconds and milliseconds, would
    // keep their earlier values and leak into the instant.
    calendar.clear();
    // The extended year has no era: 1 is 1 AD, 0 is 1 BC and -1 is 2 BC. UCAL_YEAR would need the
    // era set beside it.
    calendar.set(UCAL_EXTENDED_YEAR, year);
    // ICU counts months from 0, so January comes in as 1 and is stored as 0. The cast comes before
    // the subtraction to keep the arithmetic signed.
    calendar.set(UCAL_MONTH, static_cast<int32_t>(month) - 1);
    calendar.set(UCAL_DATE, static_cast<int32_t>(day));
    calendar.set(UCAL_HOUR_OF_DAY, static_cast<int32_t>(hour));
    calendar.set(UCAL_MINUTE, static_cast<int32_t>(minute));
    UDate instant = calendar.getTime(status);
    if (U_FAILURE(status)) return failure(ErrorKind::Format, icu_text::error_text("Calendar date", status));
    return instant;
}

// Builds the fields of a formatter in the order of their construction steps.
struct RegionalAccess {
    // Learns the locale's symbols by formatting sample numbers and picking out the parts, so
    // parse_number reads the same symbols that format_decimal writes. Any symbol that cannot be
    // found, apart from the group separator, fails the construction.
    static Result<RegionalNumbers> numbers(const icu::Locale& locale) {
        RegionalNumbers numbers;
        UErrorCode status = U_ZERO_ERROR;
        LocalizedNumberFormatter grouped = NumberFormatter::withLocale(locale);
        // Derived from the grouped formatter, so the two differ in grouping alone.
        LocalizedNumberFormatter plain = grouped.grouping(UNUM_GROUPING_OFF);
        if (grouped.copyErrorTo(status); U_FAILURE(status))
            return failure(ErrorKind::Locale, icu_text::error_text("Number formatter", status));

        // One sample holds both symbols: in German -1.5 gives a comma as the decimal symbol and a
        // hyphen as the sign. The status is tested after number_parts because ICU calls do nothing
        // once it holds a failure, so one test covers both steps.
        auto minus = plain.formatDecimal("-1.5", status);
        FormattedParts parts = number_parts(minus, status);
        if (U_FAILURE(status)) return failure(ErrorKind::Locale, icu_text::error_text("Number formatter", status));
        auto decimal = part_text(parts, NumberPart::DecimalSeparator);
        if (!decimal) return failure(ErrorKind::Locale, "Missing decimal symbol");
        auto sign = part_text(parts, NumberPart::MinusSign);
        if (!sign) return failure(ErrorKind::Locale, "Missing minus sign");
        numbers.decimal_symbol_ = *decimal;
        numbers.minus_sign_ = *sign;

        // The sample has seven digits because some locales leave short numbers ungrouped; Spanish
        // writes 1000 without a separator but groups 1000000. A locale that does not group leaves
        // the optional empty, and parse_number then accepts no separator.
        auto million = grouped.formatDecimal("1000000", status);
        FormattedParts grouped_parts = number_parts(million, status);
        if (U_FAILURE(status)) return failure(ErrorKind::Locale, icu_text::error_text("Number formatter", status));
        numbers.group_separator_ = part_text(grouped_parts, NumberPart::GroupingSeparator);

        for (int d = 0; d < 10; ++d) {
            auto digit = plain.formatInt(d, status);
            std::string text = icu_text::to_utf8(digit.toString(status));
            if (U_FAILURE(status)) return failure(ErrorKind::Locale, icu_text::error_text("Number formatter", status));
            if (text.empty()) return failure(ErrorKind::Locale, "Missing digit");
            // Each digit must be exactly one code point, since parse_number decodes one character
            // at a time and takes its index in digits_ as the digit's value.
            auto decoded = korvel_base::utf8::decode_one(text);
            if (!decoded || decoded->length != text.size())
                return failure(ErrorKind::Locale, "Unsupported numbering system");
            numbers.digits_[static_cast<std::size_t>(d)] = decoded->value;
        }
        auto formatters = std::make_shared<RegionalNumbers::Formatters>();
        // The moves come last, because the samples above still format with both objects.
        formatters->grouped = std::move(grouped);
        formatters->plain = std::move(plain);
        numbers.formatters_ = std::move(formatters);
        return numbers;
    }

    // Builds the month title and day label formats and gives each its own Gregorian calendar in
    // GMT. An instant made by instant_of on a GMT calendar therefore prints as the same day
    // whatever the machine's time zone.
    static Result<std::shared_ptr<RegionalFormatter::CalendarFormatters>> calendar(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale dates = gregorian(locale);
        auto out = std::make_shared<RegionalFormatter::CalendarFormatters>();
        // The skeleton names the fields wanted, a year and a full month name, and ICU picks their
        // order and punctuation: January 2026 in English, with the year first in Japanese.
        out->month_title.reset(icu::DateFormat::createInstanceForSkeleton(u"yMMMM", dates, status));
        if (U_FAILURE(status) || !out->month_title)
            return failure(ErrorKind::Locale, icu_text::error_text("Month title format", status));
        // This factory has no status argument and signals failure with null alone, hence the fixed
        // error text below.
        out->day_label.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, dates));
        if (!out->day_label) return failure(ErrorKind::Locale, "Day label format is unavailable (U_MISSING_RESOURCE_ERROR)");
        for (icu::DateFormat* format : {out->month_title.get(), out->day_label.get()}) {
            auto calendar = proleptic_calendar(locale);
            if (!calendar) return std::unexpected(calendar.error());
            // adoptCalendar takes ownership, so the pointer is released to it. Each pass makes a
            // new calendar because one calendar cannot belong to two formats.
            format->adoptCalendar(calendar->release());
        }
        // A third calendar is kept beside the formats, so setting a date on it does not touch the
        // calendars they own.
        auto calendar = proleptic_calendar(locale);
        if (!calendar) return std::unexpected(calendar.error());
        out->calendar = std::move(*calendar);
        return out;
    }

    // The calendar's weekday names, day numbers and week start, in the locale's digits.
    static Result<dates::RegionalDates> calendar_dates(const icu::Locale& locale, const RegionalNumbers& numbers) {
        dates::RegionalDates out;
        UErrorCode status = U_ZERO_ERROR;
        icu::DateFormatSymbols symbols(gregorian(locale), status);
        if (U_FAILURE(status)) return failure(ErrorKind::Locale, icu_text::error_text("Weekday names", status));
        int32_t count = 0;
        // The array belongs to `symbols`, so the names are copied into the result while that
        // object is alive.
        const icu::UnicodeString* names =
            symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::SHORT);
        // The library numbers the days from Sunday (1) to Saturday (7); index 0 is unused.
        if (!names || count < 8) return failure(ErrorKind::Locale, "Weekday names are unavailable (U_MISSING_RESOURCE_ERROR)");
        // Turns the order into Monday first: i = 0 reads index 2 (Monday), i = 5 reads index 7
        // (Saturday) and i = 6 wraps to index 1 (Sunday).
        for (std::size_t i = 0; i < 7; ++i) out.weekday_labels[i] = icu_text::to_utf8(names[(i + 1) % 7 + 1]);
        auto calendar = proleptic_calendar(locale);
        if (!calendar) return std::unexpected(calendar.error());
        const UCalendarDaysOfWeek first = (*calendar)->getFirstDayOfWeek(status);
        if (U_FAILURE(status)) return failure(ErrorKind::Locale, icu_text::error_text("First day of the week", status));
        // Uses the same Monday-first numbering as the labels: Monday is 2 in ICU and gives (2 + 5)
        // % 7 = 0, while Sunday is 1 and gives 6.
        out.first_weekday = static_cast<std::uint8_t>((static_cast<int>(first) + 5) % 7);
        for (int d = 1; d <= 31; ++d) {
            // Reads the plain formatter inside `numbers`, so the number half must be complete
            // before this runs. Day d is stored at index d - 1.
            auto formatted = numbers.formatters_->plain.formatInt(d, status);
            std::string text = icu_text::to_utf8(formatted.toString(status));
            if (U_FAILURE(status)) return failure(ErrorKind::Locale, icu_text::error_text("Day number", status));
            out.day_labels[static_cast<std::size_t>(d - 1)] = std::move(text);
        }
        return out;
    }

    static Result<dates::TimeTable> time_table(const icu::Locale& locale) {
        std::unique_ptr<icu::DateFormat> format(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, gregorian(locale)));
        if (!format) return failure(ErrorKind::Locale, "Time format is unavailable (U_MISSING_RESOURCE_ERROR)");
        auto calendar = proleptic_calendar(locale);
        if (!calendar) return std::unexpected(calendar.error());
        icu::Calendar& cal = **calendar;
        // A new time format works in the machine's default zone. Without this line the instants,
        // which are made in GMT, would print shifted by the local offset.
        format->setTimeZone(*icu::TimeZone::getGMT());
        // The callback holds references to the local format and calendar, so it is valid during
        // this call and must not be kept. A failure for one time is passed back as the callback's
        // result.
        return dates::TimeTable::build([&](unsigned hour, unsigned minute) -> Result<std::string> {
            // Any fixed date would serve: the short style shows no date, and in GMT each day has
            // the same hours.
            auto instant = instant_of(cal, 2026, 1, 1, hour, minute);
            if (!instant) return std::unexpected(instant.error());
            icu::UnicodeString text;
            format->format(*instant, text);
            return icu_text::to_utf8(text);
        });
    }

    // Runs the steps in order and returns the first error unchanged, so a tag that fails in any
    // half yields no formatter at all.
    static Result<std::shared_ptr<const RegionalFormatter>> build(std::string_view tag) {
        auto locale = locale_for(tag, "Regional format");
        if (!locale) return std::unexpected(locale.error());
        auto numbers = RegionalAccess::numbers(*locale);
        if (!numbers) return std::unexpected(numbers.error());
        std::shared_ptr<RegionalFormatter> formatter(new RegionalFormatter());
        formatter->numbers_ = std::move(*numbers);
        formatter->tag_ = std::string(tag);
        auto calendar = RegionalAccess::calendar(*locale);
        if (!calendar) return std::unexpected(calendar.error());
        formatter->calendar_ = std::move(*calendar);
        // Must come after numbers_ is set, since the day labels are written with its plain
        // formatter.
        auto calendar_dates = RegionalAccess::calendar_dates(*locale, formatter->numbers_);
        if (!calendar_dates) return std::unexpected(calendar_dates.error());
        formatter->calendar_dates_ = std::move(*calendar_dates);
        auto pattern = dates::regional_date_pattern(tag);
        if (!pattern) return std::unexpected(pattern.error());
        formatter->date_pattern_ = std::move(*pattern);
        auto table = time_table(*locale);
        if (!table) return std::unexpected(table.error());
        formatter->time_table_ = std::move(*table);
        // The object is filled through a non-const pointer and leaves as const, so callers share a
        // finished formatter and do not see one half built.
        return std::shared_ptr<const RegionalFormatter>(std::move(formatter));
    }

    static const RegionalNumbers::Formatters& formatters(const RegionalNumbers& numbers) {
        return *numbers.formatters_;
    }
    static RegionalFormatter::CalendarFormatters& calendar_of(const RegionalFormatter& formatter) {
        return *formatter.calendar_;
    }
};

// Gives changeable calendar objects from a const formatter. The caller must hold the lock inside
// them while it formats, and the reference lasts as long as the formatter's calendar data.
RegionalFormatter::CalendarFormatters& calendar_formatters(const RegionalFormatter& formatter) {
    return RegionalAccess::calendar_of(formatter);
}

}  // namespace detail

Result<std::shared_ptr<const RegionalFormatter>> regional_formatter(std::string_view tag) {
    return detail::RegionalAccess::build(tag);
}

// Works on the decimal text from start to end and does not pass through a double, so long numbers
// keep every digit. In English "+007.50" has whole part 007 and fraction 50, is given width 3 with
// 2 fraction digits, and comes out as 007.50.
Result<std::string> format_decimal(const RegionalNumbers& numbers, std::string_view text, bool grouped) {
    if (text.size() > limits::input_bytes) return failure(ErrorKind::Format, "Number is too long");
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Splits at the first point. A second one, as in 1.2.3, stays in the fraction and fails the
    // digit test below.
    std::size_t point = digits.find('.');
    std::string_view whole = digits.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    // Refuses empty text, ".5", "5." and "1e5": at least one digit must stand before the point,
    // and if there is a point, at least one after it.
    bool well_formed = !whole.empty() && std::all_of(whole.begin(), whole.end(), is_ascii_digit) &&
                       std::all_of(fraction.begin(), fraction.end(), is_ascii_digit) &&
                       (point == std::string_view::npos || !fraction.empty());
    if (!well_formed) return failure(ErrorKind::Format, "Not a decimal number: " + std::string(text));

    // The library drops leading and trailing zeros unless told how many digits to show. Only a
    // leading zero needs the integer width, so most numbers share one shape.
    const auto& formatters = detail::RegionalAccess::formatters(numbers);
    // For 007 the width is 3, which restores both zeros; 0 and 1234 use width 1, because width is
    // a minimum and cuts nothing off.
    bool zero_filled = whole.size() > 1 && whole.front() == '0';
    auto exact = formatters.for_shape({grouped, zero_filled ? static_cast<int32_t>(whole.size()) : 1,
                                       static_cast<int32_t>(fraction.size())});
    // Puts back a minus sign but leaves out a plus, so +5 is shown like 5.
    std::string ascii = negative ? "-" : "";
    ascii.append(digits);
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = exact->formatDecimal(icu_text::string_piece(ascii), status);
    icu::UnicodeString out = formatted.toString(status);
    if (U_FAILURE(status)) return failure(ErrorKind::Format, icu_text::error_text("Number " + std::string(text), status));
    return icu_text::to_utf8(out);
}

// Rewrites the typed text as plain ASCII and converts that, which keeps the conversion independent
// of the locale. In German "1.234,5" loses its group point, its comma becomes a point, and
// from_chars reads 1234.5.
Result<double> parse_number(const RegionalNumbers& numbers, std::string_view input) {
    if (input.size() > limits::input_bytes) return failure(ErrorKind::Input, "Number is too long");
    std::string_view rest = korvel_base::unicode::trim(input);
    std::string ascii;
    // The locale's own sign is tried first, then the ASCII hyphen that keyboards give; Swedish,
    // for example, formats with a different minus character. A plus is dropped because from_chars
    // does not accept one.
    if (!numbers.minus_sign().empty() && rest.starts_with(numbers.minus_sign())) {
        rest.remove_prefix(numbers.minus_sign().size());
        ascii = "-";
    } else if (rest.starts_with('-')) {
        rest.remove_prefix(1);
        ascii = "-";
    } else if (rest.starts_with('+')) {
        rest.remove_prefix(1);
    }
    bool seen_digit = false;
    bool seen_decimal = false;
    const auto& group = numbers.group_separator();
    while (!rest.empty()) {
        // A separator is skipped after the first digit and before the decimal symbol; elsewhere it
        // falls through to the tests below. The digits between separators are not counted. The
        // test for empty text matters: an empty separator would match without consuming input, and
        // the loop would not end.
        if (group && !group->empty() && !seen_decimal && seen_digit && rest.starts_with(*group)) {
            rest.remove_prefix(group->size());
            continue;
        }
        if (!numbers.decimal_symbol().empty() && rest.starts_with(numbers.decimal_symbol())) {
            if (seen_decimal) return failure(ErrorKind::Input, "Use one decimal separator and no grouping");
            seen_decimal = true;
            ascii += '.';
            rest.remove_prefix(numbers.decimal_symbol().size());
            continue;
        }
        auto decoded = korvel_base::utf8::decode_one(rest);
        const auto& digits = numbers.digits();
        // The index in the locale's digit list is the value, so the digit at index 7 becomes '7'
        // whatever its script. Text that does not decode takes the same error path as an unknown
        // character, so `decoded` holds a value below.
        auto found = decoded ? std::find(digits.begin(), digits.end(), decoded->value) : digits.end();
        if (found == digits.end())
            return failure(ErrorKind::Input, "Use local digits, one decimal separator and no grouping");
        ascii += static_cast<char>('0' + (found - digits.begin()));
        seen_digit = true;
        rest.remove_prefix(decoded->length);
    }
    // A lone sign or decimal symbol ends here. One digit on either side of the symbol is enough,
    // so in German both ",5" and "5," are read.
    if (!seen_digit) return failure(ErrorKind::Input, "Enter a valid number");
    double value = 0;
    auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // from_chars reports a value outside the range of a double through its error code. The second
    // test keeps infinity from reaching callers should the conversion succeed with one.
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(value)))
        return failure(ErrorKind::Input, "Enter a finite number");
    // Requires that the whole text was consumed, so a number read from just the start of it is not
    // accepted.
    if (ec != std::errc() || end != ascii.data() + ascii.size())
        return failure(ErrorKind::Input, "Enter a valid number");
    return value;
}

// Parses the stored tag again and returns the region written in it: de-AT gives AT. A tag without
// a region, such as de, gives nullopt; no likely region is filled in.
std::optional<std::string> region_code(const RegionalFormatter& formatter) {
    if (formatter.tag().empty()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(icu_text::string_piece(formatter.tag()), status);
    if (U_FAILURE(status) || locale.isBogus() || *locale.getCountry() == '\0') return std::nullopt;
    return std::string(locale.getCountry());
}

std::span<const RegionalFormatChoice> regional_formats() {
    // The table is static because the span returned points into it. Each row pairs a tag with a
    // name written in that locale's own language.
    static constexpr RegionalFormatChoice table[] = {
        {"en-US", "English (United States)"}, {"en-GB", "English (United Kingdom)"},
        {"de-AT", "Deutsch (Österreich)"},    {"de-DE", "Deutsch (Deutschland)"},
        {"de-CH", "Deutsch (Schweiz)"},       {"ja-JP", "日本語 (日本)"},
        {"fr-FR", "Français (France)"},       {"es-ES", "Español (España)"},
        {"pt-BR", "Português (Brasil)"},      {"pt-PT", "Português (Portugal)"},
        {"it-IT", "Italiano (Italia)"},       {"ru-RU", "Русский (Россия)"},
        {"hu-HU", "Magyar (Magyarország)"},   {"pl-PL", "Polski (Polska)"},
        {"cs-CZ", "Čeština (Česko)"},         {"zh-CN", "简体中文 (中国)"},
        {"nl-NL", "Nederlands (Nederland)"},  {"tr-TR", "Türkçe (Türkiye)"},
        {"ko-KR", "한국어 (대한민국)"},       {"zh-TW", "繁體中文 (台灣)"},
        {"sv-SE", "Svenska (Sverige)"},       {"fi-FI", "Suomi (Suomi)"},
        {"el-GR", "Ελληνικά (Ελλάδα)"},
    };
    return table;
}

}  // namespace localization
