// Regional dates and times: the date pattern taken from the locale's short date form, the table
// of minute texts, and the readers of typed dates and times.

#include "korvel_l10n/dates.hpp"

#include <algorithm>
#include <array>
#include <unicode/datefmt.h>
#include <unicode/fpositer.h>
#include <unicode/udat.h>

#include "icu_text.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_l10n/regional.hpp"
#include "regional_internal.hpp"
#include "unicode_text.hpp"

namespace localization::dates {
namespace {

using namespace std::chrono;

// Indexed by month - 1. The fixed day-month-year form writes and reads these names, so it stays
// English in every region.
constexpr std::array<std::string_view, 12> month_abbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Accepted when reading a typed date; format_day_month_year writes the short names only.
constexpr std::array<std::string_view, 12> month_names = {
    "January", "February", "March", "April", "May", "June",
    "July", "August", "September", "October", "November", "December"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Setting bit 0x20 folds ASCII case but also pairs characters such as '@' and '`', hence the added
// test that x is a letter.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20) && ((x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z'));
           });
}

// 1 to `most` ASCII digits at the start of `text`, consumed.
std::optional<int> read_digits(std::string_view& text, std::size_t least, std::size_t most) {
    std::size_t n = 0;
    while (n < text.size() && n < most && is_digit(text[n])) ++n;
    // A run longer than `most` is refused rather than split: with a limit of 2, "123" gives
    // nothing instead of 12. On failure `text` is left as it was.
    if (n < least || (n < text.size() && is_digit(text[n]))) return std::nullopt;
    int value = 0;
    for (std::size_t k = 0; k < n; ++k) value = value * 10 + (text[k] - '0');
    text.remove_prefix(n);
    return value;
}

std::optional<Date> make_date(int year, int month, int day) {
    // Tested before the casts, because std::chrono::day and month hold only small unsigned values
    // and could not represent a larger number faithfully.
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    Date date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
              std::chrono::day(static_cast<unsigned>(day))};
    // Catches days the month does not have, such as 30 February, or 29 February outside a leap
    // year.
    if (!date.ok()) return std::nullopt;
    return date;
}

// Zeros go between the sign and the digits, so -44 at width 4 gives "-0044". A number already
// wider than `width` is not cut.
std::string padded(long value, std::size_t width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return value < 0 ? "-" + digits : digits;
}

// Translates ICU field ids into the part names that pattern_from_example looks for. It uses only
// year, month and day; the text of any other field, such as an era, ends up in the literals.
std::string field_name(int field) {
    switch (field) {
        case UDAT_YEAR_FIELD:
        case UDAT_EXTENDED_YEAR_FIELD: return "year";
        case UDAT_MONTH_FIELD:
        case UDAT_STANDALONE_MONTH_FIELD: return "month";
        case UDAT_DATE_FIELD: return "day";
        case UDAT_ERA_FIELD: return "era";
        case UDAT_DAY_OF_WEEK_FIELD:
        case UDAT_STANDALONE_DAY_FIELD: return "weekday";
        default: return "other";
    }
}

}  // namespace

std::string_view Field::name() const {
    switch (kind) {
        case FieldKind::Year: return "year";
        case FieldKind::Month: return "month";
        case FieldKind::Day: return "day";
    }
    // Reached only if `kind` holds a value outside the listed ones.
    return "day";
}

// ---- Date pattern --------------------------------------------------------------------------------

// g++ 12 warns that moving a date item may read an uninitialised string when the item holds a
// field; the variant's active member is always initialised, so the warning is switched off here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
Result<DatePattern> pattern_from_example(const FormattedParts& example) {
    // Borrowed pointers into example.parts, used only within this call.
    std::vector<const FormattedPart*> parts;
    for (const auto& part : example.parts)
        if (part.category == "datetime" && (part.name == "year" || part.name == "month" || part.name == "day"))
            parts.push_back(&part);
    // A locale whose short date lacks one of the fields leaves fewer than three parts and is
    // refused.
    if (parts.size() != 3) return failure(ErrorKind::Locale, "Unsupported date field order");
    // The loop below cuts the text from left to right and needs the fields in order of position,
    // whatever order they were listed in.
    std::stable_sort(parts.begin(), parts.end(), [](auto* a, auto* b) { return a->begin < b->begin; });

    const std::string& text = example.text;
    DatePattern pattern;
    // Byte offset just after the last field; the text from here to the next field becomes a
    // literal. "2/3/26" in month-day-year order yields month of width 1, "/", day of width 1, "/"
    // and year of width 4, with empty literals at both ends.
    std::size_t cursor = 0;
    for (const FormattedPart* part : parts) {
        // Refuses overlapping fields and offsets that would cut a UTF-8 character in half.
        if (part->begin < cursor || part->begin > text.size() || !unicode_text::is_char_boundary(text, part->begin))
            return failure(ErrorKind::Locale, "Invalid date pattern");
        pattern.push(Literal{text.substr(cursor, part->begin - cursor)});
        if (part->end < part->begin || part->end > text.size() || !unicode_text::is_char_boundary(text, part->end))
            return failure(ErrorKind::Locale, "Invalid date field");
        FieldKind kind = part->name == "year" ? FieldKind::Year : part->name == "month" ? FieldKind::Month : FieldKind::Day;
        // Counted in characters because regional digits can take several bytes: two Arabic-Indic
        // digits are four bytes but give width 2.
        std::size_t characters = unicode_text::char_count(std::string_view(text).substr(part->begin, part->end - part->begin));
        // The year is always four wide, even where the example shows "26". Other widths are
        // clamped to fit the byte-sized field.
        auto width = static_cast<std::uint8_t>(kind == FieldKind::Year ? 4 : std::clamp<std::size_t>(characters, 1, 255));
        pattern.push(Field{kind, width});
        cursor = part->end;
    }
    if (!unicode_text::is_char_boundary(text, cursor)) return failure(ErrorKind::Locale, "Invalid date pattern");
    pattern.push(Literal{text.substr(cursor)});
    return pattern;
}
#pragma GCC diagnostic pop

// Learns the pattern by formatting one known date and reading back where ICU placed each field,
// instead of interpreting ICU's pattern letters.
Result<DatePattern> regional_date_pattern(std::string_view tag) {
    auto locale = detail::locale_for(tag, "Regional format");
    if (!locale) return std::unexpected(locale.error());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kShort, detail::gregorian(*locale)));
    if (!format) return failure(ErrorKind::Locale, "Short date format is unavailable (U_MISSING_RESOURCE_ERROR)");
    auto calendar = detail::proleptic_calendar(*locale);
    if (!calendar) return std::unexpected(calendar.error());
    // 3 February 2026: day, month and year cannot be mistaken for one another.
    auto instant = detail::instant_of(**calendar, 2026, 2, 3, 0, 0);
    if (!instant) return std::unexpected(instant.error());
    // The example instant is a midnight, so formatting in the machine's own time zone could move
    // it to another day.
    format->setTimeZone(*icu::TimeZone::getGMT());
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    icu::FieldPositionIterator positions;
    format->format(*instant, text, &positions, status);
    if (U_FAILURE(status)) return failure(ErrorKind::Locale, icu_text::error_text("Example date", status));
    // ICU reports positions in UTF-16 units, while the pattern is cut from UTF-8 bytes; the
    // offsets table maps one to the other.
    auto converted = icu_text::with_offsets(text);
    FormattedParts example{converted.text, {}};
    icu::FieldPosition position;
    while (positions.next(position)) {
        auto begin = static_cast<std::size_t>(position.getBeginIndex());
        auto end = static_cast<std::size_t>(position.getEndIndex());
        // `end` indexes the offsets table and must lie inside it; begin <= end then covers
        // `begin`. A skipped date field makes the example fall short of three parts.
        if (end >= converted.offsets.size() || begin > end) continue;
        example.parts.push_back(FormattedPart{"datetime", field_name(position.getField()), converted.offsets[begin],
                                              converted.offsets[end]});
    }
    return pattern_from_example(example);
}

// Literals are copied as they stand, and numbers are padded in ASCII before format_decimal renders
// them for the region. With month and day of width 2, 3 February 2026 in day/month/year order
// gives "03/02/2026" in ASCII digits.
Result<std::string> format_date(const DatePattern& pattern, Date date, const RegionalNumbers& numbers) {
    std::string out;
    for (const auto& item : pattern.items()) {
        if (auto* literal = std::get_if<Literal>(&item)) {
            out += literal->text;
            continue;
        }
        const auto& field = std::get<Field>(item);
        long value = field.kind == FieldKind::Year    ? static_cast<int>(date.year())
                     : field.kind == FieldKind::Month ? static_cast<unsigned>(date.month())
                                                      : static_cast<unsigned>(date.day());
        auto text = format_decimal(numbers, padded(value, field.width), false);
        if (!text) return std::unexpected(text.error());
        out += *text;
    }
    return out;
}

Result<Date> parse_date(const DatePattern& pattern, std::string_view input, const RegionalNumbers& numbers) {
    // Measured before trimming, so surrounding white space counts towards the limit.
    if (input.size() > limits::input_bytes) return failure(ErrorKind::Input, "Date is too long");
    std::string_view text = korvel_base::unicode::trim(input);

    // The size test must come first, as all_of reads four characters. A failed ISO reading is not
    // an error yet: the regional pattern may itself start with a year and a hyphen.
    if (text.size() >= 5 && std::all_of(text.begin(), text.begin() + 4, is_digit) && text[4] == '-')
        if (auto date = read_iso_date(text)) return *date;
    // A last word of four bytes hints at a form like "3 Feb 2026". If that reading fails, the
    // regional pattern is still tried.
    auto words = unicode_text::split_white_space(text);
    if (!words.empty() && words.back().size() == 4)
        if (auto date = read_day_month_year(text)) return *date;

    // A month or day that the pattern never sets stays 0, which make_date refuses.
    int year = 0, month = 0, day = 0;
    std::string_view rest = text;
    const auto& digits = numbers.digits();
    for (const auto& item : pattern.items()) {
        if (auto* literal = std::get_if<Literal>(&item)) {
            if (!rest.starts_with(literal->text))
                return failure(ErrorKind::Input, "Use the regional date format or YYYY-MM-DD");
            rest.remove_prefix(literal->text.size());
            continue;
        }
        const auto& field = std::get<Field>(item);
        int value = 0;
        std::size_t count = 0;
        while (!rest.empty()) {
            auto decoded = korvel_base::utf8::decode_one(rest);
            // The index of a character in `digits` is its numeric value. Undecodable input maps to
            // the end as well, so the loop stops before `decoded` is dereferenced.
            auto found = decoded ? std::find(digits.begin(), digits.end(), decoded->value) : digits.end();
            if (found == digits.end()) break;
            // A run longer than four digits is refused below; stop accumulating before overflow.
            if (count < 5) value = value * 10 + static_cast<int>(found - digits.begin());
            // Counting goes on after accumulation stops, so the length test below sees the true
            // length of the run.
            ++count;
            rest.remove_prefix(decoded->length);
        }
        // Field widths are ignored when reading: both "2" and "02" are accepted for a month, but a
        // year of "26" is refused.
        bool fits = field.kind == FieldKind::Year ? count == 4 : (count >= 1 && count <= 2);
        if (!fits) return failure(ErrorKind::Input, "Use a four-digit year and a valid month/day");
        (field.kind == FieldKind::Year ? year : field.kind == FieldKind::Month ? month : day) = value;
    }
    if (!rest.empty()) return failure(ErrorKind::Input, "Unexpected text after date");
    auto date = make_date(year, month, day);
    if (!date) return failure(ErrorKind::Input, "Enter a valid Gregorian date");
    return *date;
}

// ---- Times ---------------------------------------------------------------------------------------

std::string normalize_time_text(std::string_view text) {
    // "  9:05   PM " becomes "9:05 pm". Table keys and typed input both pass through here, so
    // spacing and case cannot keep them apart.
    std::string joined;
    for (auto piece : unicode_text::split_white_space(text)) {
        if (!joined.empty()) joined += ' ';
        joined.append(piece);
    }
    return unicode_text::to_lower(joined);
}

// Formats every minute of the day once and indexes the results both ways. Any failure abandons the
// whole table, so a partly filled one is never returned.
Result<TimeTable> TimeTable::build(const MinuteFormatter& format_minute) {
    auto minutes = std::make_shared<Minutes>();
    minutes->texts.reserve(limits::minutes_per_day);
    minutes->lookup.reserve(limits::minutes_per_day);
    for (unsigned hour = 0; hour < 24; ++hour) {
        for (unsigned minute = 0; minute < 60; ++minute) {
            auto text = format_minute(hour, minute);
            if (!text) return std::unexpected(text.error());
            // The stored value is the minute of the day: 13:05 gives 13 * 60 + 5 = 785, and the
            // largest, 1439, fits in 16 bits.
            auto [it, inserted] =
                minutes->lookup.emplace(normalize_time_text(*text), static_cast<std::uint16_t>(hour * 60 + minute));
            // If 1:05 and 13:05 gave the same text, as in a 12-hour form without a day-period
            // marker, typed input could not be resolved to one minute.
            if (!inserted) return failure(ErrorKind::Locale, "Regional time format is ambiguous");
            // Appended in time order, so the index in `texts` is the minute of the day. The move
            // comes after the lookup key was made from the same string.
            minutes->texts.push_back(std::move(*text));
        }
    }
    TimeTable table;
    table.minutes_ = std::move(minutes);
    return table;
}

const std::vector<std::string>& TimeTable::texts() const& {
    // Shared empty list for a table that was never built, so the returned reference is valid in
    // that case too.
    static const std::vector<std::string> none;
    return minutes_ ? minutes_->texts : none;
}

// Expects text already passed through normalize_time_text; raw input could miss its key.
std::optional<std::uint16_t> TimeTable::minute_of(std::string_view normalized) const {
    if (!minutes_) return std::nullopt;
    auto it = minutes_->lookup.find(std::string(normalized));
    if (it == minutes_->lookup.end()) return std::nullopt;
    return it->second;
}

Result<TimeOfDay> parse_time(const TimeTable& table, std::string_view input) {
    if (input.size() > limits::input_bytes) return failure(ErrorKind::Input, "Time is too long");
    std::string_view text = korvel_base::unicode::trim(input);
    // The plain 24-hour form is tried first, so it works whatever the region's table contains.
    if (auto time = read_hour_minute(text)) return *time;
    // Splits the minute of the day again: 785 gives hour 13 and minute 5.
    if (auto minute = table.minute_of(normalize_time_text(text)))
        return TimeOfDay{static_cast<std::uint8_t>(*minute / 60), static_cast<std::uint8_t>(*minute % 60)};
    return failure(ErrorKind::Input, "Use the regional time format or HH:MM");
}

// ---- Calendar labels -----------------------------------------------------------------------------

namespace {

Result<std::string> format_with(const RegionalFormatter& formatter, bool month_title, std::int32_t year,
                                unsigned month, unsigned day) {
    if (year < -9999 || year > 9999)
        return failure(ErrorKind::Format, "Year " + std::to_string(year) + " is outside -9999 to 9999");
    if (month < 1 || month > 12) return failure(ErrorKind::Format, "Month " + std::to_string(month) + " is not 1 to 12");
    auto& calendar = detail::calendar_formatters(formatter);
    // The calendar and both formatters belong to this shared object, so the lock is taken before
    // the first use and held until the text is finished.
    std::lock_guard guard(calendar.lock);
    // Noon stays clear of the day boundary, so a small time offset cannot move the label to a
    // neighbouring day.
    auto instant = detail::instant_of(*calendar.calendar, year, month, day, 12, 0);
    if (!instant) return std::unexpected(instant.error());
    icu::UnicodeString text;
    (month_title ? calendar.month_title : calendar.day_label)->format(*instant, text);
    return icu_text::to_utf8(text);
}

}  // namespace

// Day 1 exists in every month, so it can stand for the month as a whole.
Result<std::string> format_month_title(const RegionalFormatter& formatter, std::int32_t year, unsigned month) {
    return format_with(formatter, true, year, month, 1);
}

Result<std::string> format_day_label(const RegionalFormatter& formatter, Date date) {
    // Stops impossible dates such as 31 April before they reach the calendar.
    if (!date.ok()) return failure(ErrorKind::Format, "Not a calendar date");
    return format_with(formatter, false, static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

// ---- Fixed forms ---------------------------------------------------------------------------------

std::string format_day_month_year(Date date) {
    auto month = static_cast<unsigned>(date.month());
    std::string_view name = month >= 1 && month <= 12 ? month_abbreviations[month - 1] : "???";
    return std::to_string(static_cast<unsigned>(date.day())) + " " + std::string(name) + " " +
           padded(static_cast<int>(date.year()), 4);
}

// The year needs exactly four digits, but month and day may have one: "2026-2-3" is read like
// "2026-02-03". `text` is a local view, so consuming it does not affect the caller.
std::optional<Date> read_iso_date(std::string_view text) {
    auto year = read_digits(text, 4, 4);
    if (!year || !text.starts_with('-')) return std::nullopt;
    text.remove_prefix(1);
    auto month = read_digits(text, 1, 2);
    if (!month || !text.starts_with('-')) return std::nullopt;
    text.remove_prefix(1);
    auto day = read_digits(text, 1, 2);
    if (!day || !text.empty()) return std::nullopt;
    return make_date(*year, *month, *day);
}

std::optional<Date> read_day_month_year(std::string_view text) {
    // Reports whether at least one space was there, which makes the separators mandatory: "3Feb
    // 2026" is refused.
    auto skip_spaces = [&text]() {
        std::size_t n = 0;
        while (n < text.size() && text[n] == ' ') ++n;
        text.remove_prefix(n);
        return n > 0;
    };
    auto day = read_digits(text, 1, 2);
    if (!day || !skip_spaces()) return std::nullopt;
    // Takes the whole run of ASCII letters, so the name must match entirely: "Febr" is neither
    // "Feb" nor "February".
    std::size_t letters = 0;
    while (letters < text.size() && ((text[letters] | 0x20) >= 'a' && (text[letters] | 0x20) <= 'z')) ++letters;
    std::string_view word = text.substr(0, letters);
    text.remove_prefix(letters);
    int month = 0;
    for (int m = 0; m < 12; ++m)
        if (iequals(word, month_abbreviations[static_cast<std::size_t>(m)]) || iequals(word, month_names[static_cast<std::size_t>(m)]))
            month = m + 1;
    if (month == 0 || !skip_spaces()) return std::nullopt;
    auto year = read_digits(text, 4, 4);
    if (!year || !text.empty()) return std::nullopt;
    return make_date(*year, month, *day);
}

// Accepts "9:05" and "09:05". The minute needs two digits, so "9:5" is refused, as are "24:00" and
// anything after the minute, such as "9:05 pm".
std::optional<TimeOfDay> read_hour_minute(std::string_view text) {
    auto hour = read_digits(text, 1, 2);
    if (!hour || *hour > 23 || !text.starts_with(':')) return std::nullopt;
    text.remove_prefix(1);
    auto minute = read_digits(text, 2, 2);
    if (!minute || *minute > 59 || !text.empty()) return std::nullopt;
    return TimeOfDay{static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(*minute)};
}

}  // namespace localization::dates
