// The raster-sheet project writer's groups, flat colours, two-coloured halves, given models and
// the layout of a drawing placed in a model, against text and pixels written out by hand.

#include "korvel_testkit/raster_sheet.hpp"

#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/png_writer.hpp"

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

// The halves split each level's raster at half its width, across tiles: 1100 pixels at 110 dpi
// give a first tile of 512 columns all red and a second whose first 38 columns are red (550 −
// 512); the thumbnail splits at its fourth column.
TEST(RasterSheetProject, HalvesSplitEachLevelAtHalfItsWidth) {
    const std::array<std::uint8_t, 3> red{255, 0, 0}, blue{0, 0, 255};
    const Bytes project = writer::bxpk_project({writer::Sheet{.levels = {{110}}, .halves = {{red, blue}}}});
    const auto find_png = [&](std::uint32_t width, std::uint32_t height, std::uint32_t left, std::uint32_t raster) {
        // The picture written out by hand: rows of the two colours split at column raster / 2.
        namespace png = korvel_testkit::png;
        png::Picture picture{.width = width, .height = height, .colour_type = png::colour::rgb, .bit_depth = 8};
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (std::uint8_t c : left + x < raster / 2 ? red : blue) picture.samples.push_back(c);
        return contains(project, korvel_testkit::png::write(picture));
    };
    EXPECT_TRUE(find_png(512, 512, 0, 1100)) << "tile 0_1_0_0: all red";
    EXPECT_TRUE(find_png(512, 512, 512, 1100)) << "tile 0_1_1_0: 38 red columns";
    EXPECT_TRUE(find_png(76, 148, 1024, 1100)) << "tile 0_1_2_1: the last, all blue";
    EXPECT_TRUE(find_png(8, 6, 0, 8)) << "the thumbnail";
}

// Given models come after the sheets with their payloads; the count form names them "Model N".
TEST(RasterSheetProject, ModelsFromTheirSpecs) {
    const Bytes payload = korvel_testkit::ascii("SDA payload of the test");
    const Bytes project =
        writer::bxpk_project({writer::Sheet{.levels = {{10}}}}, {{.title = "Tower", .sda_payload = payload}});
    const std::string text(project.begin(), project.end());
    EXPECT_TRUE(contains(project, payload));
    EXPECT_NE(text.find("title=\"Tower\""), std::string::npos);
    const Bytes counted = writer::bxpk_project({writer::Sheet{.levels = {{10}}}}, 2);
    const std::string counted_text(counted.begin(), counted.end());
    EXPECT_NE(counted_text.find("title=\"Model 2\""), std::string::npos);
}

// A 10 × 6 inch page placed as a 5 × 3 rectangle standing in the x–z plane around (0, 0, 1.5):
// paper 0.254 m wide at 2.5 model units per half width is s = 0.127 / 2.5 = 0.0508 paper units
// per model unit; the geometry's columns are (2.5, 0, 0), (0, 0, 1.5), their unit normal
// (0, −1, 0) and the centre.
TEST(RasterSheetProject, APlacedDrawingsLayout) {
    const auto layout =
        writer::placed_drawing_layout({.centre = {0, 0, 1.5}, .half_right = {2.5, 0, 0}, .half_up = {0, 0, 1.5}});
    const std::string text = layout("00000000-0000-0000-0000-000000000001", "0.254", "0.1524");
    const std::string expected_parts[] = {
        "<PublisherItem vuveFile_FormatVersion=\"1.1\" id=\"00000000-0000-0000-0000-000000000001\" pages=\"1\" "
        "width=\"0.254\" height=\"0.1524\">",
        "<Drawing id=\"00000000-0000-0000-0000-00000000d001\" name=\"Section A\">",
        "<Geometry type=\"Section\"><Matrix><Row>2.5,0,0,0</Row><Row>0,0,-1,0</Row><Row>0,1.5,0,1.5</Row>"
        "<Row>0,0,0,1</Row></Matrix>",
        "<CutPlane z=\"0\"/>",
        "<FramePoly box=\"0;0;0.254;0.1524\"/>",
        "<Transformation><Matrix><Row>0.050799999999999998,0,0,0</Row><Row>0,0.050799999999999998,0,0</Row>"
        "<Row>0,0,1,0</Row></Matrix></Transformation></Drawing>",
    };
    for (const std::string& part : expected_parts) EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
}

}  // namespace
}  // namespace raster_sheet_test
