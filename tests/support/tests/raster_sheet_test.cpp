// The raster-sheet project writer's groups and flat colours, against catalog text written out by
// hand.

#include "korvel_testkit/raster_sheet.hpp"

#include "korvel_testkit/png_pixels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

namespace raster_sheet_test {
namespace {

namespace writer = korvel_testkit::raster_sheet;
using korvel_testkit::Bytes;

bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Sheets that share the start of their group paths share those groups; a sheet without groups
// after them closes them all; groups take identifiers of their own.
TEST(RasterSheetProject, GroupsNestAsThePathsSay) {
    const Bytes project = writer::bxpk_project({
        writer::Sheet{.title = "P1", .groups = {"A", "B"}},
        writer::Sheet{.title = "P2", .groups = {"A", "B"}},
        writer::Sheet{.title = "P3", .groups = {"A", "C"}},
        writer::Sheet{.title = "P4"},
    });
    const std::string text(project.begin(), project.end());
    const auto begin = text.find("<HyperDocument>");
    const auto end = text.find("</HyperDocument>");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    std::string entries = text.substr(begin, end - begin);
    entries = std::regex_replace(entries, std::regex(R"(id="[^"]*")"), "id");
    entries = std::regex_replace(entries, std::regex(R"re(\s*<Item id title="(P\d)"[^>]*?/?>(</Item>)?\s*)re"), "[$1]");
    entries = std::regex_replace(entries, std::regex(R"(\s+)"), "");
    EXPECT_EQ(entries,
              "<HyperDocument>"
              "<Folderidtitle=\"A\"><Folderidtitle=\"B\">[P1][P2]</Folder>"
              "<Folderidtitle=\"C\">[P3]</Folder></Folder>[P4]");
}

TEST(RasterSheetProject, AFlatSheetHasItsColourInTilesAndThumbnails) {
    const std::array<std::uint8_t, 3> colour{0x12, 0xA4, 0x5C};
    const Bytes project = writer::bxpk_project({writer::Sheet{.levels = {{10}}, .flat = colour}});
    EXPECT_TRUE(contains(project, writer::flat_png(8, 6, colour))) << "the thumbnail";
    EXPECT_TRUE(contains(project, writer::flat_png(100, 60, colour))) << "the one tile of 10 × 6 inches at 10 dpi";
    EXPECT_FALSE(contains(project, writer::tile_png(8, 6, 99)));
    // Every pixel of the picture, as libpng reads it, is the colour.
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "flat.png", writer::flat_png(5, 3, colour));
    const auto read = korvel_testkit::png::read_rgba(dir / "flat.png");
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->rgba.size(), 5u * 3 * 4);
    for (std::size_t i = 0; i < read->rgba.size(); i += 4)
        EXPECT_EQ(korvel_testkit::to_hex(Bytes(read->rgba.begin() + i, read->rgba.begin() + i + 4)), "12a45cff") << i / 4;
}

}  // namespace
}  // namespace raster_sheet_test
