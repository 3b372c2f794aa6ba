// The project location and summary read from the catalog text of index.xml.

#include "korvel_vuve/metadata/project_info.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "korvel_testkit/vuve_project.hpp"

namespace korvel_vuve::metadata {
namespace metadata_project_info_test {
namespace {

using korvel_testkit::vuve::IndexXml;

// The fragment is handed over through before_hyper_document and the rest of the index is what
// IndexXml writes by default. An empty fragment therefore gives a catalog without any ProjectInfo,
// which one structure case relies on.
CatalogDocument catalog_with(std::string_view project_info) {
    IndexXml index;
    index.before_hyper_document = std::string(project_info);
    return CatalogDocument::of_text(index.text());
}

// The attributes are pasted unchanged into exactly one Place, so a case can give several at once
// but must quote and escape them as XML. With one ProjectInfo and one Place, the structure
// warnings can't mix with those about values.
VuveResult<ProjectLocation> location_of_place(std::string_view attributes) {
    return read_project_info(catalog_with("<ProjectInfo><Place " + std::string(attributes) + "/></ProjectInfo>\n"));
}

// Only for attributes that are judged alone. The calendar and the day and minute pair are judged
// as groups and have whole messages of their own.
std::string warning(std::string_view attribute) { return "Invalid published Place/@" + std::string(attribute); }

TEST(ProjectLocation, EachPlaceValueIsKeptOrDroppedWithItsWarning) {
    using Coordinates = std::optional<std::pair<double, double>>;
    // Rows are filled by position and a trailing member left out means "no value". An offset row
    // thus writes two nullopts, for coordinates and north, before its 60. Limits are tried on both
    // sides: the first coordinate passes at -90 and fails at 91, the second passes at 180 and
    // fails at 180.5, and the offset passes at -1439 and 1439 and fails at 1440.
    const struct {
        std::string_view attributes;
        std::vector<std::string> warnings;
        Coordinates coordinates = std::nullopt;
        std::optional<double> north = std::nullopt;
        std::optional<std::int32_t> offset = std::nullopt;
        std::optional<bool> summer = std::nullopt;
    } cases[] = {
        {R"(coordinates=" 48.5 , 2.25 ")", {}, std::pair{48.5, 2.25}},
        {R"(coordinates="-90,180")", {}, std::pair{-90.0, 180.0}},
        {R"(coordinates="48.5")", {warning("coordinates")}},
        {R"(coordinates="91,0")", {warning("coordinates")}},
        {R"(coordinates="0,180.5")", {warning("coordinates")}},
        {R"(coordinates="0,inf")", {warning("coordinates")}},
        {R"(coordinates="nan,0")", {warning("coordinates")}},
        {R"(coordinates="1,2,3")", {warning("coordinates")}},
        {R"(northDirection="360")", {}, std::nullopt, 360.0},
        {R"(northDirection=" 0 ")", {}, std::nullopt, 0.0},
        {R"(northDirection="-1")", {warning("northDirection")}},
        {R"(northDirection="360.01")", {warning("northDirection")}},
        {R"(timeZone="+60")", {}, std::nullopt, std::nullopt, 60},
        {R"(timeZone="-1439")", {}, std::nullopt, std::nullopt, -1439},
        {R"(timeZone="1439")", {}, std::nullopt, std::nullopt, 1439},
        {R"(timeZone="1440")", {warning("timeZone")}},
        {R"(timeZone="1.5")", {warning("timeZone")}},
        {R"(timeZone="")", {warning("timeZone")}},
        {R"(timeZone="+")", {warning("timeZone")}},
        {R"(summerTime=" false ")", {}, std::nullopt, std::nullopt, std::nullopt, false},
        {R"(summerTime="True")", {warning("summerTime")}},
        {R"(summerTime="1")", {warning("summerTime")}},
        {R"(altitude="inf")", {warning("altitude")}},
        // Calendar problems come first, then the attributes in reading order.
        {R"(altitude="x" timeZone="y" coordinates="z" year="2024")",
         {"Invalid or incomplete project calendar components", warning("coordinates"), warning("timeZone"),
          warning("altitude")}},
        {R"(minuteOfDay="10")", {"Invalid or incomplete project dayOfYear/minuteOfDay"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const auto location = location_of_place(c.attributes);
        // A bad value never fails the read, it only adds a warning. The assertion also guards the
        // dereferences below.
        ASSERT_TRUE(location) << location.error().diagnostic_text();
        // The lists are compared in order, so moving one attribute check ahead of another breaks
        // the row with four bad values even if the same warnings come out.
        EXPECT_EQ(location->warnings, c.warnings);
        EXPECT_EQ(location->coordinates, c.coordinates);
        EXPECT_EQ(location->north_direction, c.north);
        EXPECT_EQ(location->utc_offset, c.offset);
        // No value and false are different results here: " false " is trimmed and gives false,
        // while "True" gives nullopt and a warning.
        EXPECT_EQ(location->summer_time, c.summer);
    }
}

TEST(ProjectLocation, AllFieldsOfOnePlace) {
    // Longer than the 256 characters kept, so the expectation below sees the cut.
    const std::string city(300, 'c');
    const auto location = location_of_place(
        R"(coordinates="48.5,2.25" northDirection="-0" timeZone="60" summerTime="true" altitude=" 35.5 " city=")" + city +
        R"(" year="2024" month="02" day="29" hour="12" minute="0" second="0" dayOfYear="0" minuteOfDay="0")");
    ASSERT_TRUE(location) << location.error().diagnostic_text();
    EXPECT_TRUE(location->warnings.empty());
    // Negative zero compares equal to 0.0, so only the sign bit shows that "-0" was turned into
    // plain zero.
    EXPECT_FALSE(std::signbit(*location->north_direction));
    EXPECT_EQ(location->altitude, 35.5);
    EXPECT_EQ(location->city, std::string(256, 'c'));
    // Valid only because 2024 is a leap year. The month also shows that a leading zero is
    // accepted.
    EXPECT_EQ(location->calendar, (CalendarDateTime{2024, 2, 29, 12, 0, 0}));
    // Zeros are real values here and must not be taken for missing attributes.
    EXPECT_EQ(location->day_minute, (DayMinute{0, 0}));

    // A blank city counts as absent and stays silent, unlike an empty timeZone, which warns.
    const auto blank_city = location_of_place(R"(city="  ")");
    ASSERT_TRUE(blank_city);
    EXPECT_EQ(blank_city->city, std::nullopt);
    EXPECT_TRUE(blank_city->warnings.empty());
}

TEST(ProjectLocation, StructureProblemsAreWarnings) {
    const struct {
        std::string_view name;
        std::string_view project_info;
        std::string warning;
    } cases[] = {
        {"two places", "<ProjectInfo><Place city=\"A\"/><Place city=\"B\"/></ProjectInfo>",
         "Need one published ProjectInfo/Place for project location"},
        {"no place", "<ProjectInfo/>", "Need one published ProjectInfo/Place for project location"},
        {"no project info", "", "Need one published Metadata/ProjectInfo for project location"},
        {"namespaced place", "<ProjectInfo><p:Place xmlns:p=\"urn:x\" city=\"A\"/></ProjectInfo>",
         "Need one published ProjectInfo/Place for project location"},
    };
    // Each case reads successfully with exactly one warning and no city. With two places neither
    // "A" nor "B" is picked, and a Place in a namespace doesn't count as a Place at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto location = read_project_info(catalog_with(c.project_info));
        ASSERT_TRUE(location) << location.error().diagnostic_text();
        EXPECT_EQ(location->warnings, std::vector<std::string>{c.warning});
        EXPECT_EQ(location->city, std::nullopt);
    }
}

TEST(ProjectLocation, FailsOnlyForAnUnreadableTextOrAnotherRoot) {
    // The default namespace alone makes this root a different one, although its local name fits.
    // The span covers the whole root element, which is 49 bytes long: 24 for the start tag, 14 for
    // ProjectInfo and 11 for the end tag.
    const auto namespaced = read_project_info(CatalogDocument::of_text("<Metadata xmlns=\"urn:x\"><ProjectInfo/></Metadata>"));
    ASSERT_FALSE(namespaced);
    EXPECT_EQ(namespaced.error().kind, VuveErrorKind::Unsupported);
    EXPECT_EQ(namespaced.error().message, "Need Metadata XML root for project location");
    EXPECT_EQ(namespaced.error().path, std::vector<std::string>{"index.xml"});
    EXPECT_EQ(namespaced.error().span, (ByteSpan{0, 49}));

    const auto broken = read_project_info(CatalogDocument::of_text("<Metadata>"));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, VuveErrorKind::Malformed);
    EXPECT_EQ(broken.error().path, std::vector<std::string>{"index.xml"});

    // These catalogs carry no index text to read, and both readers answer with an empty value
    // instead of an error.
    for (const CatalogDocument& none : {CatalogDocument::bxcn_container(), CatalogDocument::legacy_zres()}) {
        EXPECT_EQ(read_project_info(none), ProjectLocation{});
        EXPECT_EQ(project_summary(none), ProjectSummary{});
    }
}

// Unlike read_project_info, the summary doesn't check the root's name. The first HyperModel wins
// and is trimmed, a Project holding just a comment has no name, and the author is cut from 300 to
// 256 characters.
TEST(ProjectSummary, NamesUnderAnyRoot) {
    const auto summary = project_summary(CatalogDocument::of_text(
        "<Anything><HyperModel>  Tower  </HyperModel><ProjectInfo><Project><!-- none --></Project>"
        "<Author>" + std::string(300, 'a') + "</Author></ProjectInfo><HyperModel>Second</HyperModel></Anything>"));
    ASSERT_TRUE(summary) << summary.error().diagnostic_text();
    EXPECT_EQ(summary->hypermodel, "Tower");
    EXPECT_EQ(summary->project, std::nullopt);
    EXPECT_EQ(summary->author, std::string(256, 'a'));

    // The summary leaves the error path empty, where read_project_info names index.xml for the
    // same kind of broken text.
    const auto broken = project_summary(CatalogDocument::of_text("<a>"));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().path.empty());
}

}  // namespace
}  // namespace metadata_project_info_test
}  // namespace korvel_vuve::metadata
