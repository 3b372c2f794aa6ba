// The tile set description of a raster sheet: structure checks, page count and one page's levels.
#include <gtest/gtest.h>

#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/raster.hpp"

namespace raster_test {
namespace {

using namespace korvel_vuve;

// Checks the reader of a sheet's tile set description against XML built in memory, so no fixture
// files are involved. Small string builders wrap a fragment in just enough accepted markup that
// one chosen part can be broken at a time. The tables then feed each text to the page counter or
// to the reader of a single page and compare the outcome with the row. Refusals are mostly
// compared by their whole message, so rewording one in the reader means changing its rows here
// too.
std::string tileset(std::string_view root_attributes, std::string_view body) {
    return "<?xml version=\"1.0\"?><Tileset " + std::string(root_attributes) + ">" + std::string(body) + "</Tileset>";
}

// Root attributes the reader accepts. Their spelling matters, not just their value: the rows below
// that write 1.00 or 512.0 instead are refused although the numbers are equal.
constexpr std::string_view good_root = R"(vuveFile_FormatVersion="1.0" tileWidth="512" tileHeight="512")";

// Repeats one page n times, which lets the limit be tried on both sides, at 256 and 257 pages. The
// pages may be identical, since the reader does not object to equal ones.
std::string pages_of(std::size_t n, std::string_view page = R"(<Page width="8.5" height="11"><LevelList><Level dpi="100"/></LevelList></Page>)") {
    std::string out = "<PageList>";
    for (std::size_t i = 0; i < n; ++i) out += page;
    return out + "</PageList>";
}

// Puts both fragments into an otherwise accepted document of exactly one page, so a refusal of
// page 1 comes from its attributes or its levels.
std::string one_page(std::string_view page_attributes, std::string_view levels) {
    return tileset(good_root, "<PageList><Page " + std::string(page_attributes) + "><LevelList>" + std::string(levels) +
                                  "</LevelList></Page></PageList>");
}

// A row with a page count must be read, and one with an empty optional must be refused. In the row
// with comments, substr(10) cuts off the ten characters of the generated PageList opening tag,
// because the row writes that tag itself to get a comment in behind it.
TEST(TilesetDocument, PageCountAndStructure) {
    const struct {
        std::string_view name;
        std::string text;
        std::optional<std::uint64_t> pages;
        std::string_view error;
    } cases[] = {
        {"three pages", korvel_testkit::vuve::tileset_xml(3), 3, ""},
        {"256 pages", tileset(good_root, pages_of(256)), 256, ""},
        {"257 pages", tileset(good_root, pages_of(257)), {}, "need 1 to 256 tileset pages"},
        {"no pages", tileset(good_root, "<PageList/>"), {}, "need 1 to 256 tileset pages"},
        {"comments and blank lines", tileset(good_root, "\n<!-- c -->\n<PageList>\n<!-- c -->\n" + pages_of(1).substr(10)), 1, ""},
        {"tile width 256", tileset(R"(vuveFile_FormatVersion="1.0" tileWidth="256" tileHeight="512")", pages_of(1)), {},
         "need Tileset 1.0 with 512-pixel tiles"},
        {"no tile width", tileset(R"(vuveFile_FormatVersion="1.0" tileHeight="512")", pages_of(1)), {}, "missing tileWidth"},
        {"version 1.00", tileset(R"(vuveFile_FormatVersion="1.00" tileWidth="512" tileHeight="512")", pages_of(1)), {},
         "need Tileset 1.0 with 512-pixel tiles"},
        {"tile width 512.0", tileset(R"(vuveFile_FormatVersion="1.0" tileWidth="512.0" tileHeight="512")", pages_of(1)),
         {}, "need Tileset 1.0 with 512-pixel tiles"},
        {"namespaced attributes count", tileset(R"(xmlns:t="urn:t" t:vuveFile_FormatVersion="1.0" t:tileWidth="512" t:tileHeight="512")", pages_of(1)), 1, ""},
        {"other root", "<?xml version=\"1.0\"?><Tiles/>", {}, "need Tileset 1.0 with 512-pixel tiles"},
        {"note in the page list", tileset(good_root, "<PageList><Note/></PageList>"), {},
         "unsupported content in PageList; need Page"},
        {"text in the root", tileset(good_root, "words" + pages_of(1)), {}, "unsupported content in Tileset; need PageList"},
        {"no page list", tileset(good_root, ""), {}, "missing PageList"},
        {"two page lists", tileset(good_root, pages_of(1) + pages_of(1)), {},
         "need one PageList; multipage/duplicate structures are unsupported"},
        {"not XML", "not xml at all", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pages = raster::read_tileset_document(c.text);
        if (c.pages) {
            ASSERT_TRUE(pages) << pages.error().message;
            EXPECT_EQ(*pages, *c.pages);
        } else {
            ASSERT_FALSE(pages);
            // The row that is not XML names no message, so there only the refusal counts and the
            // parser's wording stays free.
            if (!c.error.empty()) {
                EXPECT_EQ(pages.error().message, c.error);
            }
        }
    }
}

TEST(TilesetPage, LevelsSortedByDpi) {
    auto page = raster::read_tileset_xml(
        one_page(R"(width="8.5" height="11")", R"(<Level dpi="100"/><Level dpi="300"/><Level dpi="200"/>)"), 1);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_EQ(page->paper_width, 8.5);
    ASSERT_EQ(page->levels.size(), 3u);
    // The highest DPI comes first, and the first field keeps the level's place in the document:
    // 300 was written second, so it carries 1. The pixel sizes are paper size times DPI, here 8.5
    // * 300 = 2550 and 11 * 300 = 3300.
    EXPECT_EQ(page->levels[0], (SourceResolution{1, 300, 2550, 3300}));
    EXPECT_EQ(page->levels[1], (SourceResolution{2, 200, 1700, 2200}));
    EXPECT_EQ(page->levels[2], (SourceResolution{0, 100, 850, 1100}));
}

TEST(TilesetPage, Refusals) {
    // 0.001 * 100 gives a tenth of a pixel, which is below the one pixel an edge needs. The row
    // past 32 bits tries the other end with 1e9 * 100 = 1e11 pixels.
    const auto tiny = one_page(R"(width="0.001" height="11")", R"(<Level dpi="100"/>)");
    std::string levels_129;
    // The DPI values all differ and give at least one pixel on a 1 by 1 page, so the number of
    // levels is the only thing left to refuse.
    for (int i = 1; i <= 129; ++i) levels_129 += "<Level dpi=\"" + std::to_string(i) + "\"/>";
    std::string levels_128;
    for (int i = 1; i <= 128; ++i) levels_128 += "<Level dpi=\"" + std::to_string(i) + "\"/>";
    const struct {
        std::string_view name;
        std::string text;
        std::uint64_t page;
        std::string_view error;
    } cases[] = {
        {"page 0", korvel_testkit::vuve::tileset_xml(2), 0, "tileset page does not exist"},
        {"page past the last", korvel_testkit::vuve::tileset_xml(2), 3, "tileset page does not exist"},
        {"width missing", one_page(R"(height="11")", R"(<Level dpi="1"/>)"), 1, "missing width"},
        {"width not a number", one_page(R"(width="wide" height="11")", R"(<Level dpi="1"/>)"), 1, "invalid paper width"},
        {"height zero", one_page(R"(width="1" height="0")", R"(<Level dpi="1"/>)"), 1, "paper height must be positive and finite"},
        {"dpi negative", one_page(R"(width="1" height="1")", R"(<Level dpi="-300"/>)"), 1, "DPI must be positive and finite"},
        {"dpi zero", one_page(R"(width="1" height="1")", R"(<Level dpi="0"/>)"), 1, "DPI must be positive and finite"},
        {"dpi nan", one_page(R"(width="1" height="1")", R"(<Level dpi="NaN"/>)"), 1, "DPI must be positive and finite"},
        {"dpi with a unit", one_page(R"(width="1" height="1")", R"(<Level dpi="300dpi"/>)"), 1, "invalid DPI"},
        {"dpi missing", one_page(R"(width="1" height="1")", R"(<Level/>)"), 1, "missing dpi"},
        {"below one pixel", tiny, 1, "sheet edge exceeds coordinate range or is below one pixel"},
        {"past 32 bits", one_page(R"(width="1e9" height="1")", R"(<Level dpi="100"/>)"), 1,
         "sheet edge exceeds coordinate range or is below one pixel"},
        {"duplicate dpi", one_page(R"(width="1" height="1")", R"(<Level dpi="300"/><Level dpi="300.0"/>)"), 1, "duplicate source DPI"},
        {"129 levels", one_page(R"(width="1" height="1")", levels_129), 1, "need 1 to 128 source resolution descriptors"},
        {"two level lists", tileset(good_root, R"(<PageList><Page width="1" height="1"><LevelList><Level dpi="1"/></LevelList><LevelList/></Page></PageList>)"),
         1, "need one LevelList; multipage/duplicate structures are unsupported"},
    };
    // Pages are numbered from 1, which is why both 0 and 3 are refused for a document of two
    // pages.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = raster::read_tileset_xml(c.text, c.page);
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().message, c.error);
    }
    // The counterpart of the row with 129 levels: 128 is still accepted, which pins the limit
    // exactly.
    EXPECT_TRUE(raster::read_tileset_xml(one_page(R"(width="1" height="1")", levels_128), 1));
}

}  // namespace
}  // namespace raster_test
