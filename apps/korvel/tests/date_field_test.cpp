/*
 * Checks how a date field's text, date and formatter change together when the region changes, and
 * how the text is parsed with and without a formatter. sync_format carries a readable date over to
 * the new format, while unreadable text or a field being edited keeps both its text and its old
 * formatter. Expected regional strings mostly come from format_date with the same formatter, so
 * those comparisons do not spell out a region's layout.
 */
#include "ui/date_field.hpp"

#include <gtest/gtest.h>

namespace {

using localization::dates::Date;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

Date ymd(int y, unsigned m, unsigned d) { return Date{year(y), month(m), day(d)}; }

std::shared_ptr<const localization::RegionalFormatter> region(std::string_view tag) {
    auto built = localization::regional_formatter(tag);
    EXPECT_TRUE(built.has_value());
    return *built;
}

std::string written(std::string_view tag, Date date) {
    auto f = region(tag);
    return *localization::dates::format_date(f->date_pattern(), date, f->numbers());
}

TEST(DateField, ARegionChangeRewritesAValidDate) {
    ui::DateField field;
    field.formatter = region("de-DE");
    ui::date_field::write(field, ymd(2026, 11, 1));
    EXPECT_EQ(field.text, written("de-DE", ymd(2026, 11, 1)));

    auto swedish = region("sv-SE");  // year-month-day
    ui::date_field::sync_format(field, swedish);
    EXPECT_EQ(field.formatter, swedish);
    EXPECT_EQ(field.text, written("sv-SE", ymd(2026, 11, 1)));
    EXPECT_EQ(field.date, ymd(2026, 11, 1));

    // The same tag again changes nothing, even through another formatter object.
    field.text = "2026-11-02";
    // The text now names 2 November while the date written earlier was 1 November, so a rewrite
    // from that earlier date would show.
    ui::date_field::sync_format(field, region("sv-SE"));
    EXPECT_EQ(field.text, "2026-11-02");
    // Shared pointers compare by address, so this holds only if the first Swedish formatter stayed
    // in place.
    EXPECT_EQ(field.formatter, swedish);
}

TEST(DateField, UnreadableTextAndEditingKeepTheOldFormat) {
    ui::DateField field;
    auto german = region("de-DE");
    field.formatter = german;
    field.text = "31.02.";
    ui::date_field::sync_format(field, region("en-US"));
    EXPECT_EQ(field.text, "31.02.");
    EXPECT_EQ(field.formatter, german);

    ui::date_field::write(field, ymd(2026, 3, 4));
    // Text and formatter are both valid here, so the editing flag alone holds back the rewrite.
    field.editing = true;
    ui::date_field::sync_format(field, region("en-US"));
    EXPECT_EQ(field.text, written("de-DE", ymd(2026, 3, 4)));

    // Empty text takes the new format without a rewrite.
    field.editing = false;
    field.text.clear();
    auto us = region("en-US");
    ui::date_field::sync_format(field, us);
    EXPECT_EQ(field.formatter, us);
    EXPECT_EQ(field.text, "");
}

TEST(DateField, ParsesWithTheRegionalParser) {
    ui::DateField field;
    field.formatter = region("en-US");
    // Both numbers could be a month, so a day-first reading would give 2 March instead of 3
    // February.
    field.text = "2/3/2026";
    EXPECT_EQ(ui::date_field::parse(field), ymd(2026, 2, 3));
    // The shape fits the region but February has no day 30, so the calendar check must refuse it.
    field.text = "2/30/2026";
    EXPECT_EQ(ui::date_field::parse(field).error(), "Enter a valid Gregorian date");
    EXPECT_EQ(ui::date_field::example(field), written("en-US", ymd(2026, 10, 31)));
}

TEST(DateField, WithoutARegionalFormatter) {
    ui::DateField field;
    for (std::string_view text : {"2026-10-31", "31 Oct 2026", " 31 Oct 2026 "}) {
        field.text = text;
        EXPECT_EQ(ui::date_field::parse(field), ymd(2026, 10, 31)) << text;
    }
    field.text = "31/10/2026";
    EXPECT_EQ(ui::date_field::parse(field).error(), "Enter a valid date, such as 31 Oct 2026 or 2026-10-31");
    ui::date_field::write(field, ymd(2026, 10, 31));
    EXPECT_EQ(field.text, "31 Oct 2026");
    EXPECT_EQ(ui::date_field::example(field), "31 Oct 2026");

    // Gaining a formatter rewrites the fixed form in the regional one.
    auto german = region("de-DE");
    ui::date_field::sync_format(field, german);
    EXPECT_EQ(field.text, written("de-DE", ymd(2026, 10, 31)));
}

}  // namespace
