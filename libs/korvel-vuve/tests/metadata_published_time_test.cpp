// The published sun moment, the project calendar, day and minute, and flags.

#include "korvel_vuve/metadata/published_time.hpp"

#include <gtest/gtest.h>

namespace korvel_vuve::metadata {
namespace metadata_published_time_test {
namespace {

// A parsed element with the text it borrows.
struct Element {
    // Held on the heap so that moving an Element doesn't move the characters. A short std::string
    // keeps them inside the object itself, and the parsed document would then point into the old
    // one.
    std::unique_ptr<std::string> text;
    // Empty until the text has reached its final place. Declared after the text, so it is
    // destroyed before the text it borrows.
    std::optional<xml::Document> document;
    // Needs a filled document, and the node is usable only while this Element lives.
    xml::Node node() const { return document->root_element(); }
};

Element element(std::string text) {
    Element e{std::make_unique<std::string>(std::move(text)), std::nullopt};
    // Parses the stored copy and not the parameter, which was moved from and ends with this call.
    auto parsed = xml::parse_document(*e.text, xml::limits::small);
    // A broken fixture is an error in the test itself. GoogleTest reports the exception as a
    // failure of the running test.
    if (!parsed) throw std::runtime_error(parsed.error().message);
    e.document.emplace(std::move(*parsed));
    return e;
}

TEST(PublishedTime, SunDateTime) {
    // The form is exact: a blank for the T, a trailing Z, a fraction or a sign is refused. Each
    // part is also checked against the calendar, so 29 February passes in 2024 but not in 2023,
    // and hour 24, second 60 and year 0000 fail.
    const struct {
        std::string_view value;
        std::optional<CalendarDateTime> moment;
    } cases[] = {
        {"2024-02-29T12:00:00", CalendarDateTime{2024, 2, 29, 12, 0, 0}},
        {"9999-12-31T23:59:59", CalendarDateTime{9999, 12, 31, 23, 59, 59}},
        {"2023-02-29T12:00:00", std::nullopt},
        {"2024-13-01T00:00:00", std::nullopt},
        {"0000-01-01T00:00:00", std::nullopt},
        {"2024-01-01T24:00:00", std::nullopt},
        {"2024-01-01T23:59:60", std::nullopt},
        {"2024-01-01 12:00:00", std::nullopt},
        {"2024-01-01T12:00:00Z", std::nullopt},
        {"+024-01-01T12:00:00", std::nullopt},
        {"2024-01-01T12:00:00.5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Element e = element("<HomeView sunDateTime=\"" + std::string(c.value) + "\"/>");
        Issues issues;
        EXPECT_EQ(sun_date_time(e.node(), issues), c.moment);
        if (c.moment) {
            EXPECT_TRUE(issues.empty());
        } else {
            ASSERT_EQ(issues.size(), 1u);
            EXPECT_EQ(issues[0].kind, VuveErrorKind::Malformed);
            EXPECT_EQ(issues[0].message, "Invalid or unsupported sunDateTime; need YYYY-MM-DDTHH:MM:SS");
            // The issue points at the whole element, not at the attribute.
            EXPECT_EQ(issues[0].span, e.node().range());
        }
    }
    // A missing attribute is normal and raises no issue, in contrast to one that is present but
    // wrong.
    Issues none;
    EXPECT_EQ(sun_date_time(element("<HomeView/>").node(), none), std::nullopt);
    EXPECT_TRUE(none.empty());
}

TEST(PublishedTime, CalendarAndDayMinute) {
    // Both groups are all or nothing: no attributes give no issue, while a part of them gives one.
    // 29 February exists in 2000 but not in 1900, because a century year is a leap year only if
    // 400 divides it. The day runs from 0 to 366 and the minute from 0 to 1439, the last minute of
    // a day. A plus sign is accepted, as in "+2024", but "-0" is not.
    const struct {
        std::string_view attributes;
        std::optional<CalendarDateTime> calendar;
        std::optional<DayMinute> day_minute;
        std::vector<std::string> issues;
    } cases[] = {
        {"", std::nullopt, std::nullopt, {}},
        {R"(year="2000" month="2" day="29" hour="0" minute="0" second="0")", CalendarDateTime{2000, 2, 29, 0, 0, 0}},
        {R"(year="+2024" month="01" day="1" hour="23" minute="59" second="59")", CalendarDateTime{2024, 1, 1, 23, 59, 59}},
        {R"(year="1900" month="2" day="29" hour="0" minute="0" second="0")", std::nullopt, std::nullopt,
         {"Invalid or incomplete project calendar components"}},
        {R"(year="2023" month="2" day="29" hour="0" minute="0" second="0")", std::nullopt, std::nullopt,
         {"Invalid or incomplete project calendar components"}},
        {R"(year="2024" month="1" day="1" hour="0" minute="-0" second="0")", std::nullopt, std::nullopt,
         {"Invalid or incomplete project calendar components"}},
        {R"(year="2024")", std::nullopt, std::nullopt, {"Invalid or incomplete project calendar components"}},
        {R"(dayOfYear="0" minuteOfDay="0")", std::nullopt, DayMinute{0, 0}},
        {R"(dayOfYear="366" minuteOfDay="1439")", std::nullopt, DayMinute{366, 1439}},
        {R"(dayOfYear="367" minuteOfDay="0")", std::nullopt, std::nullopt,
         {"Invalid or incomplete project dayOfYear/minuteOfDay"}},
        {R"(dayOfYear="1" minuteOfDay="1440")", std::nullopt, std::nullopt,
         {"Invalid or incomplete project dayOfYear/minuteOfDay"}},
        {R"(minuteOfDay="5")", std::nullopt, std::nullopt, {"Invalid or incomplete project dayOfYear/minuteOfDay"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const Element e = element("<Place " + std::string(c.attributes) + "/>");
        // Both readers add to the same list, so each must leave the other's attributes alone, or a
        // row would show a second message.
        Issues issues;
        EXPECT_EQ(project_calendar(e.node(), issues), c.calendar);
        EXPECT_EQ(project_day_minute(e.node(), issues), c.day_minute);
        std::vector<std::string> messages;
        for (const auto& issue : issues) messages.push_back(issue.message);
        EXPECT_EQ(messages, c.issues);
    }
}

TEST(PublishedTime, Flags) {
    // Only the bare digits count. The blank in " 1" is refused here, though RestrictedNavigation
    // in a publication accepts it.
    const struct {
        std::string_view value;
        std::optional<bool> flag;
    } cases[] = {{"0", false}, {"1", true}, {"true", std::nullopt}, {"01", std::nullopt}, {" 1", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Issues issues;
        EXPECT_EQ(flag_attribute(element("<H sunSummerTime=\"" + std::string(c.value) + "\"/>").node(), "sunSummerTime",
                                 issues),
                  c.flag);
        EXPECT_EQ(issues.size(), c.flag ? 0u : 1u);
        // Guarded because a valid flag leaves the list empty and there is no first issue. The
        // message carries the attribute name given in the call.
        if (!c.flag) EXPECT_EQ(issues[0].message, "Invalid sunSummerTime flag");
    }
}

}  // namespace
}  // namespace metadata_published_time_test
}  // namespace korvel_vuve::metadata
