/*
 * Checks a date field in two ways: by calling parse, write, example and sync_format on a bare
 * DateField, and by drawing it in scripted frames that click its button and calendar. The field
 * object carries text, date, formatter and popup flags from one step to the next, so the steps
 * inside a test depend on their order. Regional texts are mostly compared with what the
 * localization library writes for the same region, which ties the field to that formatter rather
 * than to a spelled-out pattern.
 */
#include "korvel_ui/date_field.hpp"

#include <gtest/gtest.h>

#include "korvel_ui/date_calendar.hpp"
#include "ui_frames.hpp"

namespace date_field_test {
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

// Formats with the region's own pattern and numbers, so the expected text follows the locale data.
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
    ui::date_field::sync_format(field, region("sv-SE"));
    // The text was set by hand to 2 November while the date read above was the 1st, so a rewrite
    // from the stored date would show up here.
    EXPECT_EQ(field.text, "2026-11-02");
    EXPECT_EQ(field.formatter, swedish);
}

TEST(DateField, UnreadableTextAndEditingKeepTheOldFormat) {
    ui::DateField field;
    auto german = region("de-DE");
    field.formatter = german;
    // February has no day 31 and the year is missing, so no date can be read. Text and formatter
    // then stay together, and the text is still judged by the format it was typed in.
    field.text = "31.02.";
    ui::date_field::sync_format(field, region("en-US"));
    EXPECT_EQ(field.text, "31.02.");
    EXPECT_EQ(field.formatter, german);

    ui::date_field::write(field, ymd(2026, 3, 4));
    // The text holds a valid date this time, so the editing flag alone holds back the rewrite.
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
    field.text = "2/3/2026";
    // Month first: the result is 3 February, where a day-first reading would give 2 March.
    EXPECT_EQ(ui::date_field::parse(field), ymd(2026, 2, 3));
    field.text = "2/30/2026";
    EXPECT_EQ(ui::date_field::parse(field).error(), "Enter a valid Gregorian date");
    // The example date has a day above 12, so the order of day and month can be read from it.
    EXPECT_EQ(ui::date_field::example(field), written("en-US", ymd(2026, 10, 31)));
}

TEST(DateField, WithoutARegionalFormatter) {
    ui::DateField field;
    for (std::string_view text : {"2026-10-31", "31 Oct 2026", " 31 Oct 2026 "}) {
        field.text = text;
        EXPECT_EQ(ui::date_field::parse(field), ymd(2026, 10, 31)) << text;
    }
    field.text = "31/10/2026";
    // Slashes are refused without a formatter, even where 31 could only be a day.
    EXPECT_EQ(ui::date_field::parse(field).error(), "Enter a valid date, such as 31 Oct 2026 or 2026-10-31");
    ui::date_field::write(field, ymd(2026, 10, 31));
    EXPECT_EQ(field.text, "31 Oct 2026");
    EXPECT_EQ(ui::date_field::example(field), "31 Oct 2026");

    // Gaining a formatter rewrites the fixed form in the regional one.
    auto german = region("de-DE");
    ui::date_field::sync_format(field, german);
    EXPECT_EQ(field.text, written("de-DE", ymd(2026, 10, 31)));
}

// Scripted frames of the field across a 300-point column.
struct FieldFrames : ui_test::Frames {
    ui::DateField field;
    // Must be derived exactly as the field derives its own id, or button_id names a widget that
    // does not exist.
    ui::tk::Id base;
    ui::tk::Rect field_rect;
    FieldFrames() { in_english(); }
    // Runs one frame and passes on the result of show, which is true in the frame where a day is
    // picked and false in the next.
    bool frame(std::vector<ui::tk::InputEvent> events = {}) {
        bool changed = false;
        run(std::move(events), [&](ui::tk::Ui& ui) {
            ui.child(ui::tk::Rect::from_min_size({20, 20}, {300, 40}), ui::tk::Direction::TopDown, [&](ui::tk::Ui& column) {
                base = column.id().with("date-field");
                // Asked before show, because drawing the field moves the column on to the next
                // free place.
                field_rect = ui::tk::Rect::from_min_size(column.next_rect({300, 34}).min, {300, 34});
                changed = ui::date_field::show(field, column);
            });
        });
        return changed;
    }
    ui::tk::Id button_id() const { return base.with("calendar"); }
    // For a field that starts at x 20 and is 300 wide, the right edge is 320 and the click lands
    // at x 299.
    ui::tk::Vec2 button_centre() const { return {field_rect.max.x - 21, field_rect.min.y + 16}; }
};

TEST(DateFieldFrames, TypedTextSetsTheDateOrKeepsIt) {
    FieldFrames f;
    struct Case {
        std::string_view text;
        Date date;
    };
    // The cases share one field and build on each other: the third expects the date left by the
    // second, not 2 November or 11 February.
    const Case cases[] = {
        {"2026-10-31", ymd(2026, 10, 31)},
        {"1 Nov 2026", ymd(2026, 11, 1)},
        {"02/11/2026", ymd(2026, 11, 1)},  // slashes: the last date stays
    };
    for (const Case& c : cases) {
        f.field.text = c.text;
        f.frame();
        EXPECT_EQ(f.field.date, c.date) << c.text;
    }
    // Without regional formats the calendar cannot open.
    f.frame(ui_test::click(f.button_centre()));
    EXPECT_FALSE(f.field.open);
    EXPECT_FALSE(f.field.popup_shown);
}

TEST(DateFieldFrames, TheButtonOpensAndClosesAndAPickedDayIsWritten) {
    FieldFrames f;
    f.field.formatter = region("en-US");
    ui::date_field::write(f.field, ymd(2026, 10, 15));
    // button_centre reads field_rect, which is set while a frame runs, so one frame has to come
    // before the first click.
    f.frame();
    ASSERT_TRUE(f.node("Open calendar").has_value());

    f.frame(ui_test::click(f.button_centre()));
    EXPECT_TRUE(f.field.open);
    EXPECT_TRUE(f.field.popup_shown);
    // If this press counted both as a press outside the popup and as a click on the button, the
    // calendar would close and open again.
    f.frame(ui_test::click(f.button_centre()));
    EXPECT_FALSE(f.field.open);
    EXPECT_FALSE(f.field.popup_shown);

    f.frame(ui_test::click(f.button_centre()));
    ASSERT_TRUE(f.field.popup_shown);
    // The calendar lies inside the popup's 10-point margin; October 2026 starts on Sunday 27
    // September, so 1 October is the fifth cell of the first row.
    const ui::tk::Vec2 calendar = f.field.popup_rect.min + ui::tk::Vec2{10, 10};
    // The offset adds up to (196, 104): 20 points in, four cells of 40 points, then 16 points into
    // the fifth cell, in a row that starts 88 points down.
    EXPECT_TRUE(f.frame(ui_test::click(calendar + ui::tk::Vec2{20 + 40 * 4 + 16, 88 + 16})));
    EXPECT_EQ(f.field.text, written("en-US", ymd(2026, 10, 1)));
    EXPECT_EQ(f.field.date, ymd(2026, 10, 1));
    EXPECT_FALSE(f.field.open);
    // popup_shown is checked one frame after the pick, because the popup was still drawn in the
    // frame that took the click.
    EXPECT_FALSE(f.frame());
    EXPECT_FALSE(f.field.popup_shown);
}

TEST(DateFieldFrames, PressOutsideClosesAndEscapeFocusesTheButton) {
    FieldFrames f;
    f.field.formatter = region("en-US");
    ui::date_field::write(f.field, ymd(2026, 10, 15));
    f.frame();
    f.frame(ui_test::click(f.button_centre()));
    f.frame(ui_test::click({700, 580}));
    EXPECT_FALSE(f.field.open);

    f.frame(ui_test::click(f.button_centre()));
    ASSERT_TRUE(f.field.open);
    f.frame({ui_test::press(ui::tk::Key::Escape)});
    EXPECT_FALSE(f.field.open);
    EXPECT_FALSE(f.field.popup_shown);
    f.frame();
    EXPECT_EQ(f.ctx->focused(), f.button_id());

    // An Escape while the popup is closed leaves the focus alone.
    const ui::tk::Id elsewhere = ui::tk::Id::from("elsewhere");
    // The button still has the focus from the first Escape, so it is moved away first. No widget
    // is drawn with this id, hence the later check only asks that the focus is not on the button.
    f.run([&](ui::tk::Ui& ui) { ui.ctx().request_focus(elsewhere); });
    f.frame({ui_test::press(ui::tk::Key::Escape)});
    f.frame();
    EXPECT_NE(f.ctx->focused(), std::optional<ui::tk::Id>(f.button_id()));
}

}  // namespace
}  // namespace date_field_test
