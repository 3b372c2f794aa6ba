/*
 * Checks the packed calendar date, the layout of the month grid and the calendar widget built on
 * both. The widget tests run scripted frames: a first frame draws the calendar and records its
 * origin, and later frames click at offsets from that origin. What comes back is the picked date,
 * and the rest is read from the announced nodes and painted shapes. The widget's id stays the same
 * between frames, because the month stepped to and the initial focus are remembered across them.
 */
#include "korvel_ui/date_calendar.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace date_calendar_test {
namespace {

using ui::CalendarDate;
using namespace ui_test;
namespace calendar = ui::date_calendar;

// Only for dates that exist and are in range, since the optional is dereferenced unchecked.
CalendarDate on(int y, unsigned m, unsigned d) { return *CalendarDate::from_ymd(y, m, d); }

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns one.
std::shared_ptr<const localization::RegionalFormatter> region(std::string_view tag) {
    auto built = localization::regional_formatter(tag);
    EXPECT_TRUE(built.has_value());
    return *built;
}

TEST(CalendarDate, PacksTheYearHighAndIsNeverZero) {
    const CalendarDate d = on(2026, 10, 31);
    // The year sits from bit 13 up and the day of the year in the nine bits from 4 to 12, enough
    // for 366. October 31 is 273 + 31 = 304 in a common year.
    EXPECT_EQ(d.packed() >> 13, 2026u);
    EXPECT_EQ((d.packed() >> 4) & 0x1FF, 304u);  // day of the year
    EXPECT_EQ(d.date(), (localization::dates::Date{std::chrono::year(2026), std::chrono::October, std::chrono::day(31)}));
    EXPECT_EQ(CalendarDate::from_packed(d.packed()), d);
    // Weekdays count from Monday as 0, the same numbering the grid takes for its first weekday.
    EXPECT_EQ(d.weekday(), 5u);  // a Saturday

    const CalendarDate old = on(-44, 3, 15);
    EXPECT_NE(old.packed(), 0u);
    EXPECT_EQ(old.year(), -44);
    EXPECT_EQ(old.day(), 15u);
    EXPECT_EQ(CalendarDate::from_packed(old.packed()), old);

    // No date packs to 0, so 0 is free to mean that there is none.
    EXPECT_EQ(CalendarDate::from_packed(0), std::nullopt);
    EXPECT_EQ(CalendarDate::from_ymd(2026, 2, 29), std::nullopt);
    EXPECT_EQ(CalendarDate::from_ymd(40000, 1, 1), std::nullopt);
    EXPECT_EQ(on(2024, 2, 29).add_days(366), on(2025, 3, 1));
    // Month steps land on the first of the target month, so the 20th is not kept and short months
    // need no clamping.
    EXPECT_EQ(on(2026, 1, 20).add_months(-1), on(2025, 12, 1));
    EXPECT_EQ(on(32767, 12, 31).add_days(1), std::nullopt);
    EXPECT_EQ(on(32767, 12, 1).add_months(1), std::nullopt);
}

TEST(DateCalendar, GridStartsAtTheWeekStart) {
    struct Case {
        std::string_view name;
        CalendarDate shown;
        std::uint8_t first_weekday;
        CalendarDate start;
    };
    const Case cases[] = {
        {"Sunday week, the 1st a Sunday", on(2026, 2, 14), 6, on(2026, 2, 1)},
        {"Sunday week, the 1st a Monday", on(2026, 6, 1), 6, on(2026, 5, 31)},
        {"Monday week, the 1st a Sunday", on(2026, 2, 1), 0, on(2026, 1, 26)},
    };
    for (const Case& c : cases) {
        // The grid backs up from the 1st to the week start, whatever day is shown. February 1,
        // 2026 is a Sunday, weekday 6: a Monday week goes back six days to January 26, a Sunday
        // week none.
        const auto days = calendar::grid_days(c.shown, c.first_weekday);
        ASSERT_EQ(days.size(), 42u) << c.name;
        EXPECT_EQ(days.front(), c.start) << c.name;
        EXPECT_EQ(days.back(), *c.start.add_days(41)) << c.name;
    }
    // At the end of the representable dates the grid stops early.
    EXPECT_EQ(calendar::grid_days(on(32767, 12, 1), 0).back(), on(32767, 12, 31));
}

struct CalendarFrames : Frames {
    std::shared_ptr<const localization::RegionalFormatter> regional = region("en-US");
    Vec2 origin;
    Id id = Id::from("calendar-under-test");

    CalendarFrames() { in_english(); }
    // The request holds a raw pointer to the formatter owned by this fixture, so the fixture must
    // outlive it.
    calendar::DateCalendarRequest request(CalendarDate value, std::optional<CalendarDate> today = std::nullopt) const {
        return {id, regional.get(), value, today, {1901, 2099}};
    }
    // `origin` is set while the frame runs, so a click built from it needs an earlier frame.
    // `after` runs behind the calendar within the same frame.
    std::optional<CalendarDate> frame(const calendar::DateCalendarRequest& r, std::vector<InputEvent> events = {},
                                      const std::function<void(Ui&)>& after = {}) {
        std::optional<CalendarDate> picked;
        run(std::move(events), [&](Ui& ui) {
            origin = ui.next_rect({calendar::limits::width, calendar::limits::height}).min;
            picked = calendar::show(r, ui);
            if (after) after(ui);
        });
        return picked;
    }
    // The centre of the grid cell in row `row` and column `column`.
    Vec2 cell(int row, int column) const { return origin + Vec2{36.0f + 40 * column, 104.0f + 40 * row}; }
    // Mirrors how the calendar derives its cell ids, so focus can be compared without a label.
    Id cell_id(CalendarDate d) const { return id.with(static_cast<std::uint64_t>(d.packed())); }
};

TEST(DateCalendar, MonthStepsStopAtTheYearRange) {
    struct Case {
        CalendarDate value;
        bool previous, next;
    };
    const Case cases[] = {{on(1901, 1, 15), false, true}, {on(2099, 12, 15), true, false}, {on(2026, 6, 3), true, true}};
    for (const Case& c : cases) {
        CalendarFrames f;
        f.frame(f.request(c.value));
        EXPECT_EQ(f.node("Previous month").has_value(), c.previous) << c.value.year();
        EXPECT_EQ(f.node("Next month").has_value(), c.next) << c.value.year();
    }

    // A step is remembered until the month is forgotten.
    CalendarFrames f;
    f.frame(f.request(on(2026, 6, 3)));
    f.frame(f.request(on(2026, 6, 3)), click(f.origin + Vec2{288, 28}));
    // The value is still June 3, so the month shown now comes from the remembered step. July's
    // grid runs from June 28 to August 8, which holds July 31 but not June 3.
    f.frame(f.request(on(2026, 6, 3)));
    EXPECT_TRUE(f.node("July 31, 2026").has_value());
    EXPECT_FALSE(f.node("June 3, 2026").has_value());
    calendar::forget_month(*f.ctx, f.id);
    f.frame(f.request(on(2026, 6, 3)));
    EXPECT_TRUE(f.node("June 3, 2026").has_value());
}

TEST(DateCalendar, TheValueIsMarkedAndFocusedOnce) {
    CalendarFrames f;
    const CalendarDate value = on(2026, 6, 10);
    f.frame(f.request(value));
    EXPECT_EQ(f.ctx->focused(), f.cell_id(value));
    auto marked = f.node("June 10, 2026");
    ASSERT_TRUE(marked.has_value());
    // The bar along the value cell's left edge, in the accent colour.
    const Vec2 c = f.cell(1, 3);
    bool bar = false;
    for (const Shape& s : f.ctx->shapes())
        if (s.kind == Shape::RectFilled && s.rect == Rect{{c.x - 16, c.y - 8}, {c.x - 13, c.y + 8}})
            bar = s.colour == ui::theme::light_palette().accent;
    EXPECT_TRUE(bar);

    // Later frames leave the focus where the user put it.
    const Id today = f.id.with("today");
    // The focus request comes after the calendar has been drawn, so the next frame is the one that
    // would take it back if the value were focused every time.
    f.frame(f.request(value, on(2026, 6, 20)), {}, [&](Ui& ui) { ui.ctx().request_focus(today); });
    f.frame(f.request(value, on(2026, 6, 20)));
    EXPECT_EQ(f.ctx->focused(), today);
}

TEST(DateCalendar, PicksNeighbourDaysAndToday) {
    CalendarFrames f;
    const CalendarDate value = on(2026, 6, 10);
    const CalendarDate today = on(2026, 6, 20);
    f.frame(f.request(value, today));
    ASSERT_TRUE(f.node("Today").has_value());

    // The first cell is 31 May, from the month before; picking it hides Today in that frame.
    EXPECT_EQ(f.frame(f.request(value, today), click(f.cell(0, 0))), on(2026, 5, 31));
    EXPECT_FALSE(f.node("Today").has_value());

    // Today is clickable again in the very next frame. The point lies below the six rows, whose
    // last centre is at 304.
    EXPECT_EQ(f.frame(f.request(value, today), click(f.origin + Vec2{156, 360})), today);

    // No Today button for a today outside the years or without one.
    f.frame(f.request(value, on(2100, 1, 1)));
    EXPECT_FALSE(f.node("Today").has_value());
    f.frame(f.request(value));
    EXPECT_FALSE(f.node("Today").has_value());
}

TEST(DateCalendar, WeekdayHeaderFollowsTheRegion) {
    struct Case {
        std::string_view tag;
        std::vector<std::string> header;
    };
    const Case cases[] = {
        {"en-US", {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"}},
        {"de-DE", {"Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa.", "So."}},
    };
    for (const Case& c : cases) {
        CalendarFrames f;
        // Must come before the request is built, which copies the pointer to the formatter in use
        // at that moment.
        f.regional = region(c.tag);
        f.frame(f.request(on(2026, 6, 10)));
        std::vector<std::string> header;
        // Text size 12 singles out the weekday header, and paint order gives the column order, so
        // the list also proves which day the week starts on.
        for (const Shape& s : f.ctx->shapes())
            if (s.kind == Shape::Text && s.format.size == 12) header.push_back(s.text);
        EXPECT_EQ(header, c.header) << c.tag;
    }
}

}  // namespace
}  // namespace date_calendar_test
