/*
 * Checks the reading and writing of regional dates and times, and the calendar labels, through
 * small tables of cases and direct comparisons with ICU. Date tests turn a hand-built
 * FormattedParts into a DatePattern, then feed that pattern to format_date and parse_date together
 * with a locale's number data. Time tests work on the 1440 texts held by a formatter's time table.
 * The tests share no state: each builds the formatters and patterns it needs. Where a result is an
 * expected-like value, loops assert its state first and only then read the value or the error.
 */
#include "korvel_l10n/dates.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>

#include "korvel_l10n/regional.hpp"

namespace dates_test {
namespace {

using namespace localization;
using namespace localization::dates;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// Combines the three numbers without checking them against each other, so callers pass real
// calendar dates. The year is signed and written in full: 33 means the year 33, not 2033.
Date ymd(int y, unsigned m, unsigned d) { return Date{year(y), month(m), day(d)}; }

// Returns shared ownership, so a caller that wants references into the formatter has to keep the
// pointer in a variable while it uses them.
std::shared_ptr<const RegionalFormatter> formatter(std::string_view tag) {
    auto built = regional_formatter(tag);
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion returns without a value and
    // so compiles only in functions returning void.
    EXPECT_TRUE(built.has_value()) << tag;
    return *built;
}

// Offsets are bytes into the example text, and end is exclusive: in "2/3/26" the year is 4 to 6.
FormattedPart part(std::string name, std::size_t begin, std::size_t end) {
    return FormattedPart{"datetime", std::move(name), begin, end};
}

// The example as a locale writing 2/3/26 gives it: month, day, two-digit year.
FormattedParts slash_example() {
    // The gaps between the parts, bytes 1 to 2 and 3 to 4, are not described by any part;
    // pattern_from_example has to turn them into the "/" literals.
    return FormattedParts{"2/3/26", {part("month", 0, 1), part("day", 2, 3), part("year", 4, 6)}};
}

// The example as a locale writing 03.02.2026 gives it.
FormattedParts dotted_example() {
    return FormattedParts{"03.02.2026", {part("day", 0, 2), part("month", 3, 5), part("year", 6, 10)}};
}

// For examples that must be accepted; the refused ones call pattern_from_example directly so that
// they can look at the error.
DatePattern pattern_of(const FormattedParts& example) {
    auto pattern = pattern_from_example(example);
    EXPECT_TRUE(pattern.has_value()) << (pattern ? "" : pattern.error().text);
    return *pattern;
}

TEST(DatePattern, FromTheExampleDate) {
    // One-digit examples give a width of 1 for month and day, but the year gets width 4 even
    // though the example shows only "26".
    DatePattern slash = pattern_of(slash_example());
    DatePattern expected;
    // The element type is spelled out because the braces mix Literal and Field, from which no
    // common type could be deduced. Literals stand at both ends even when empty, so fields always
    // sit at odd indexes in a three-field pattern: 1, 3 and 5.
    for (DateItem item : std::initializer_list<DateItem>{Literal{""}, Field{FieldKind::Month, 1}, Literal{"/"},
                                                         Field{FieldKind::Day, 1}, Literal{"/"}, Field{FieldKind::Year, 4},
                                                         Literal{""}})
        expected.push(item);
    EXPECT_EQ(slash, expected);
    // The short form of en-US is that very pattern.
    EXPECT_EQ(formatter("en-US")->date_pattern(), slash);

    DatePattern dotted = pattern_of(dotted_example());
    // Fatal, since the lines below index into the items: literal, day, literal, month, literal,
    // year, literal.
    ASSERT_EQ(dotted.items().size(), 7u);
    // The width comes from the digits in the example: "03" is two bytes long, so the day is padded
    // to two.
    EXPECT_EQ(std::get<Field>(dotted.items()[1]), (Field{FieldKind::Day, 2}));
    EXPECT_EQ(std::get<Field>(dotted.items()[3]), (Field{FieldKind::Month, 2}));
    EXPECT_EQ(std::get<Field>(dotted.items()[3]).name(), "month");

    // Parts in any order of the text are sorted; other parts (an era, a weekday) are dropped.
    FormattedParts shuffled{"Tue 2026-02-03 AD", {part("era", 15, 17), part("day", 12, 14), part("weekday", 0, 3),
                                                 part("year", 4, 8), part("month", 9, 11)}};
    // Dropping a part drops only its role as a field. Its characters stay in the surrounding
    // literal, so bytes 0 to 4 become "Tue " and bytes 14 to 17 become " AD".
    DatePattern iso = pattern_of(shuffled);
    EXPECT_EQ(std::get<Literal>(iso.items()[0]).text, "Tue ");
    EXPECT_EQ(std::get<Literal>(iso.items()[6]).text, " AD");
}

TEST(DatePattern, RefusesExamplesItCannotUse) {
    struct Case {
        std::string_view name;
        FormattedParts example;
        std::string_view error;
    };
    // The error text shows which check speaks first. In "extra day" the second day and the month
    // also overlap, yet the field order is what gets reported, so that check comes before the
    // overlap check. In "cut inside a character" the middle dot takes two bytes, 1 and 2, and the
    // day starts at byte 2, which would split the dot between a literal and a field. In "field
    // past the end" the year ends at 9 in a text of 6 bytes.
    const Case cases[] = {
        {"no month", {"3 2026", {part("day", 0, 1), part("year", 2, 6)}}, "Unsupported date field order"},
        {"extra day", {"3/3/26", {part("day", 0, 1), part("day", 2, 3), part("month", 2, 3), part("year", 4, 6)}},
         "Unsupported date field order"},
        {"overlapping", {"2/3/26", {part("month", 0, 3), part("day", 2, 3), part("year", 4, 6)}}, "Invalid date pattern"},
        {"reversed", {"2/3/26", {part("month", 1, 0), part("day", 2, 3), part("year", 4, 6)}}, "Invalid date field"},
        {"cut inside a character", {"2\u00B73\u00B726", {part("month", 0, 1), part("day", 2, 4), part("year", 6, 8)}},
         "Invalid date pattern"},
        {"field past the end", {"2/3/26", {part("month", 0, 1), part("day", 2, 3), part("year", 4, 9)}},
         "Invalid date field"},
    };
    for (const auto& c : cases) {
        auto pattern = pattern_from_example(c.example);
        // Fatal, because error() on the next line may be read only when there is no value.
        ASSERT_FALSE(pattern.has_value()) << c.name;
        EXPECT_EQ(pattern.error().text, c.error) << c.name;
    }
}

TEST(FormatDate, WritesFieldsWithTheirWidthsInLocalDigits) {
    auto us = formatter("en-US");
    // A width is a minimum, not a fixed size: month 11 is written in full through a field of width
    // 1, and day 1 gets no zero.
    EXPECT_EQ(*format_date(pattern_of(slash_example()), ymd(2026, 11, 1), us->numbers()), "11/1/2026");
    EXPECT_EQ(*format_date(pattern_of(dotted_example()), ymd(2026, 11, 1), us->numbers()), "01.11.2026");
    // Padding applies to the year as well: 33 with width 4 becomes 0033.
    EXPECT_EQ(*format_date(pattern_of(dotted_example()), ymd(33, 1, 5), us->numbers()), "05.01.0033");
    auto eg = formatter("ar-EG");
    auto egyptian = format_date(eg->date_pattern(), ymd(2026, 11, 1), eg->numbers());
    ASSERT_TRUE(egyptian);
    // Looks for the year's digits alone, so the test does not depend on the order, separators or
    // direction marks that the locale data puts around them.
    EXPECT_NE(egyptian->find("\u0662\u0660\u0662\u0666"), std::string::npos) << *egyptian;  // ٢٠٢٦
}

TEST(ParseDate, RegionalIsoAndDayMonthYearForms) {
    auto us = formatter("en-US");
    const DatePattern slash = pattern_of(slash_example());
    const DatePattern dotted = pattern_of(dotted_example());
    struct Case {
        const DatePattern* pattern;
        std::string input;
        // Empty when the input must be refused; the error text is compared only then.
        std::optional<Date> date;
        std::string_view error;
    };
    // The date takes 10 bytes and the padding 118. The last case adds one more space and is
    // refused although trimming would leave a short date, so the length is measured before the
    // spaces are removed.
    const std::string at_limit = "2026-02-03" + std::string(118, ' ');  // 128 bytes
    // Each error tells how far reading got: wrong digit counts, a separator that does not match, a
    // day the calendar lacks, or text left over. Pattern widths do not bind the reader: the dotted
    // pattern has a two-digit day and still takes "1.11.2026", while a two-digit year is refused
    // even by the pattern made from "2/3/26". For "2026-02-30" the regional attempt meets "2026"
    // where a month of one or two digits belongs, hence the message about digits rather than about
    // an invalid date.
    const Case cases[] = {
        {&slash, "2/3/2026", ymd(2026, 2, 3), ""},
        {&slash, "  12/31/2026\t", ymd(2026, 12, 31), ""},
        {&slash, "2/3/26", std::nullopt, "Use a four-digit year and a valid month/day"},
        {&slash, "/3/2026", std::nullopt, "Use a four-digit year and a valid month/day"},
        {&slash, "123/3/2026", std::nullopt, "Use a four-digit year and a valid month/day"},
        {&slash, "2/30/2026", std::nullopt, "Enter a valid Gregorian date"},
        {&slash, "13/1/2026", std::nullopt, "Enter a valid Gregorian date"},
        {&slash, "2/29/2027", std::nullopt, "Enter a valid Gregorian date"},
        {&slash, "2/29/2028", ymd(2028, 2, 29), ""},
        {&slash, "2-3-2026", std::nullopt, "Use the regional date format or YYYY-MM-DD"},
        {&slash, "2/3/2026x", std::nullopt, "Unexpected text after date"},
        {&slash, "   ", std::nullopt, "Use a four-digit year and a valid month/day"},
        {&dotted, "01.11.2026", ymd(2026, 11, 1), ""},
        {&dotted, "1.11.2026", ymd(2026, 11, 1), ""},
        // The ISO and day-month-year forms are read whatever the pattern.
        {&slash, "2026-02-03", ymd(2026, 2, 3), ""},
        {&dotted, "2026-2-3", ymd(2026, 2, 3), ""},
        {&slash, "31 Oct 2026", ymd(2026, 10, 31), ""},
        {&dotted, "31 october 2026", ymd(2026, 10, 31), ""},
        // A failed ISO attempt goes on to the regional pattern, whose text then stands.
        {&slash, "2026-02-30", std::nullopt, "Use a four-digit year and a valid month/day"},
        // A last word of two bytes is not tried in the day-month-year form.
        {&dotted, "31 Oct 26", std::nullopt, "Use the regional date format or YYYY-MM-DD"},
        {&slash, at_limit, ymd(2026, 2, 3), ""},
        {&slash, at_limit + " ", std::nullopt, "Date is too long"},
    };
    for (const auto& c : cases) {
        auto date = parse_date(*c.pattern, c.input, us->numbers());
        if (c.date) {
            // GoogleTest evaluates the streamed text only when the assertion fails, so
            // date.error() is not touched when there is a value.
            ASSERT_TRUE(date.has_value()) << "[" << c.input << "] " << date.error().text;
            EXPECT_EQ(*date, *c.date) << c.input;
        } else {
            ASSERT_FALSE(date.has_value()) << c.input;
            EXPECT_EQ(date.error().text, c.error) << "[" << c.input << "]";
        }
    }
}

TEST(TimeTable, HoldsEveryMinuteAsTheLibraryWritesIt) {
    auto us = formatter("en-US");
    const auto& texts = us->time_table().texts();
    // One text for each minute of the day, 24 * 60. The index is hour * 60 + minute, so 13:30 is
    // 13 * 60 + 30 = 810 and 23:59 is 1439.
    ASSERT_EQ(texts.size(), 1440u);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> library(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::forLanguageTag("en-US", status)));
    // The format and the calendar must use the same zone. With the host's default zone on one
    // side, the hour written would be shifted by that zone's offset.
    library->setTimeZone(*icu::TimeZone::getGMT());
    icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), status);
    auto library_text = [&](int hour, int minute) {
        // Without this, fields that set() does not name, such as milliseconds, would keep the
        // values from the calendar's creation or an earlier call.
        calendar.clear();
        // ICU counts months from 0, so this is 1 January. The date does not matter, as the format
        // writes only the time.
        calendar.set(2026, 0, 1, hour, minute, 0);
        icu::UnicodeString text;
        library->format(calendar.getTime(status), text);
        std::string out;
        text.toUTF8String(out);
        return out;
    };
    EXPECT_EQ(texts[0], library_text(0, 0));
    EXPECT_EQ(texts[810], library_text(13, 30));
    EXPECT_EQ(texts[1439], library_text(23, 59));
}

TEST(TimeTable, TwoMinutesWrittenAlikeAreRefused) {
    auto twelve_hour_without_marker = [](unsigned hour, unsigned minute) -> Result<std::string> {
        // Hours 0 and 12 both become 12, and 13 becomes 1: 1:30 and 13:30 are both written "1:30".
        // Such a text could not be read back to one minute of the day, so the whole table is
        // refused.
        return std::to_string(hour % 12 == 0 ? 12 : hour % 12) + ":" + (minute < 10 ? "0" : "") + std::to_string(minute);
    };
    auto table = TimeTable::build(twelve_hour_without_marker);
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error().text, "Regional time format is ambiguous");
    // Texts differing only in case or spacing count as alike too.
    auto case_only = [](unsigned hour, unsigned minute) -> Result<std::string> {
        // Hours 1 and 13 give "1:5 am" and "1:5 AM", which differ as bytes but become equal once
        // case is ignored.
        return std::to_string(hour % 12) + ":" + std::to_string(minute) + (hour < 12 ? " am" : " AM");
    };
    EXPECT_FALSE(TimeTable::build(case_only).has_value());
}

TEST(ParseTime, FixedAndRegionalForms) {
    auto us = formatter("en-US");
    const TimeTable& table = us->time_table();
    struct Case {
        std::string input;
        std::optional<TimeOfDay> time;
        std::string_view error;
    };
    // "13:30" is not how en-US writes that time, so it is read through the fixed HH:MM form, and a
    // bare "1:30" means half past one at night. "13.30" is refused here but is the regional form
    // for Finnish below. The two padded inputs are 124 + 4 = 128 bytes, accepted, and 129 bytes,
    // refused, so the limit counts the spaces that are later ignored.
    const Case cases[] = {
        {"13:30", TimeOfDay{13, 30}, ""},
        {" 7:05 ", TimeOfDay{7, 5}, ""},
        {"1:30  pm", TimeOfDay{13, 30}, ""},
        {"12:00\u202FAM", TimeOfDay{0, 0}, ""},
        {"24:00", std::nullopt, "Use the regional time format or HH:MM"},
        {"13:60", std::nullopt, "Use the regional time format or HH:MM"},
        {"13.30", std::nullopt, "Use the regional time format or HH:MM"},
        {"", std::nullopt, "Use the regional time format or HH:MM"},
        {std::string(124, ' ') + "1:30", TimeOfDay{1, 30}, ""},
        {std::string(125, ' ') + "1:30", std::nullopt, "Time is too long"},
    };
    for (const auto& c : cases) {
        auto time = parse_time(table, c.input);
        if (c.time) {
            ASSERT_TRUE(time.has_value()) << "[" << c.input << "] " << time.error().text;
            EXPECT_EQ(*time, *c.time) << c.input;
        } else {
            ASSERT_FALSE(time.has_value()) << c.input;
            EXPECT_EQ(time.error().text, c.error) << c.input;
        }
    }
    // Finnish writes 13.30: the regional text is read back.
    auto fi = formatter("fi-FI");
    // Reads back the table's own text instead of a literal, so a change in the library's Finnish
    // spelling does not break the test.
    EXPECT_EQ(*parse_time(fi->time_table(), fi->time_table().texts()[810]), (TimeOfDay{13, 30}));
}

TEST(NormalizeTimeText, SpacesAndCase) {
    // The outer spaces go, and the narrow no-break space U+202F, which some locale data puts
    // before the day period, becomes a plain one. Typed and library-written texts can then be
    // compared.
    EXPECT_EQ(normalize_time_text("  1:30\u202FPM "), "1:30 pm");
    EXPECT_EQ(normalize_time_text("오후 1:30"), "오후 1:30");
    // Lowering reaches beyond ASCII; a byte-wise conversion would leave the Greek marker
    // unchanged.
    EXPECT_EQ(normalize_time_text("1:30 Μ.Μ."), "1:30 μ.μ.");
}

// The library's own month title and long date for a locale, for comparison.
std::string library_label(std::string_view tag, bool month_title, int y, int m, int d) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(std::string(tag), status);
    // Both factories return an object the caller owns, hence the unique_ptr. The skeleton names
    // only the fields, full month and year; ICU picks their order and joining words for the
    // locale.
    std::unique_ptr<icu::DateFormat> format(month_title ? icu::DateFormat::createInstanceForSkeleton(u"yMMMM", locale, status)
                                                        : icu::DateFormat::createDateInstance(icu::DateFormat::kLong, locale));
    format->setTimeZone(*icu::TimeZone::getGMT());
    icu::GregorianCalendar calendar(*icu::TimeZone::getGMT(), status);
    calendar.clear();
    // Converts the 1-based month to ICU's 0-based one: 11 is passed as 10 for November.
    calendar.set(y, m - 1, d, 12, 0, 0);
    icu::UnicodeString text;
    format->format(calendar.getTime(status), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

TEST(CalendarLabels, MonthTitleAndDayLabel) {
    for (std::string_view tag : {"en-US", "de-DE", "ja-JP", "el-GR"}) {
        auto f = formatter(tag);
        EXPECT_EQ(*format_month_title(*f, 2026, 11), library_label(tag, true, 2026, 11, 1)) << tag;
        EXPECT_EQ(*format_day_label(*f, ymd(2026, 11, 1)), library_label(tag, false, 2026, 11, 1)) << tag;
    }
    auto us = formatter("en-US");
    // The calendar stays Gregorian before 1582: 10 October 1582 keeps its day (a calendar that
    // switches from the Julian one would move it to the 20th).
    std::string old_day = *format_day_label(*us, ymd(1582, 10, 10));
    // Searches for digits instead of comparing with library_label, because the ICU calendar used
    // there makes the switch from the Julian calendar in October 1582 by default.
    EXPECT_NE(old_day.find("10"), std::string::npos) << old_day;
    EXPECT_EQ(old_day.find("20"), std::string::npos) << old_day;
    EXPECT_EQ(format_month_title(*us, 10000, 1).error().text, "Year 10000 is outside -9999 to 9999");
    EXPECT_EQ(format_month_title(*us, 2026, 13).error().text, "Month 13 is not 1 to 12");
    // The lower bound is inclusive: -9999 is accepted, while 10000 is already one past the upper
    // bound.
    EXPECT_TRUE(format_month_title(*us, -9999, 1).has_value());
}

TEST(CalendarLabels, WeekdaysDayNumbersAndWeekStart) {
    struct Case {
        std::string_view tag;
        // Counted from Monday as 0, the same order as weekday_labels: 6 is Sunday, 5 is Saturday.
        std::uint8_t first_weekday;
        // An empty monday or sunday means that the label is not compared for that locale.
        std::string_view monday, sunday, day_31;
    };
    const Case cases[] = {
        {"en-US", 6, "Mo", "Su", "31"},
        {"de-DE", 0, "Mo.", "So.", "31"},
        // Arabic digits in the Arabic regional format; the week starts on Saturday there.
        {"ar-EG", 5, "", "", "\xD9\xA3\xD9\xA1"},
    };
    for (const Case& c : cases) {
        // A copy of the labels: the formatter is released at the end of this statement.
        const auto labels = formatter(c.tag)->calendar_dates();
        EXPECT_EQ(labels.first_weekday, c.first_weekday) << c.tag;
        if (!c.monday.empty()) {
            EXPECT_EQ(labels.weekday_labels[0], c.monday) << c.tag;
        }
        if (!c.sunday.empty()) {
            EXPECT_EQ(labels.weekday_labels[6], c.sunday) << c.tag;
        }
        // Day labels are indexed from 0, so day 31 is at 30.
        EXPECT_EQ(labels.day_labels[30], c.day_31) << c.tag;
        // Also covers the locale whose weekday texts are not pinned above.
        for (const std::string& label : labels.weekday_labels) EXPECT_FALSE(label.empty()) << c.tag;
    }
}

TEST(FixedForms, WithoutARegionalFormatter) {
    EXPECT_EQ(format_day_month_year(ymd(2026, 10, 31)), "31 Oct 2026");
    EXPECT_EQ(read_day_month_year("31 Oct 2026"), ymd(2026, 10, 31));
    // Month names here are the English ones whatever the user's locale, so the German abbreviation
    // is not read.
    EXPECT_EQ(read_day_month_year("31 Okt 2026"), std::nullopt);
    EXPECT_EQ(read_iso_date("2026-10-31"), ymd(2026, 10, 31));
    // The whole text has to be used; a valid date followed by anything else gives no result.
    EXPECT_EQ(read_iso_date("2026-10-31x"), std::nullopt);
    EXPECT_EQ(read_hour_minute("09:05"), (TimeOfDay{9, 5}));
    // A single minute digit is refused, so "9:5" is not taken for 9:05.
    EXPECT_EQ(read_hour_minute("9:5"), std::nullopt);
}

}  // namespace
}  // namespace dates_test
