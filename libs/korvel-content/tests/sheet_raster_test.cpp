/*
 * Checks the sheet raster arithmetic with plain numbers: pixel levels and a paper size in metres
 * go in, and a page in points with a grid of 512-pixel tiles, or a typed error, comes out. The
 * first test takes sheets through the page and grid calculations, the second starts from ready
 * grids, and the third builds the raster input from reconciled korvel_vuve levels. The tests share
 * no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "korvel_content/sheet_raster.hpp"

namespace sheet_raster_test {
namespace {

namespace raster = korvel_content::sheet_raster;
using Kind = raster::GeometryError::Kind;

TEST(SheetRasterGeometry, PagesAndTileGrids) {
    // With an error set, only its kind is compared, so such rows leave columns and rows at 0.
    // Without one, the sheet must give a page.
    struct Case {
        const char* name;
        std::vector<raster::RasterLevel> levels;
        std::variant<raster::PaperSize, std::string> paper;
        std::optional<Kind> error;
        std::uint32_t columns = 0, rows = 0;
    };
    // Paper is in metres. At 72 points to the inch, 5.08 / 0.0254 * 72 = 14400 points still
    // passes, while 5.09 gives about 14428 and is refused.
    const raster::PaperSize a1{0.841, 0.594};
    const Case cases[] = {
        {"512 pixels square: one tile", {{3, 512, 512}}, a1, std::nullopt, 1, 1},
        {"513 wide: a second column", {{3, 513, 512}}, a1, std::nullopt, 2, 1},
        {"only the first level counts", {{3, 1000, 600}, {4, 9999, 9999}}, a1, std::nullopt, 2, 2},
        {"0 pixels wide", {{3, 0, 512}}, a1, Kind::TooManyTiles},
        {"0 pixels high", {{3, 512, 0}}, a1, Kind::TooManyTiles},
        {"65 by 63 tiles (4095)", {{3, 65 * 512, 63 * 512}}, a1, std::nullopt, 65, 63},
        {"65 by 64 tiles (4160)", {{3, 65 * 512, 64 * 512}}, a1, Kind::TooManyTiles},
        {"33000 square (4225)", {{3, 33000, 33000}}, a1, Kind::TooManyTiles},
        {"no raster level", {}, a1, Kind::NoRaster},
        {"5.08 metres: 14400 points", {{3, 512, 512}}, raster::PaperSize{5.08, 1}, std::nullopt, 1, 1},
        {"5.09 metres", {{3, 512, 512}}, raster::PaperSize{5.09, 1}, Kind::PaperTooLarge},
        {"paper width 0", {{3, 512, 512}}, raster::PaperSize{0, 1}, Kind::PaperTooLarge},
        {"negative paper height", {{3, 512, 512}}, raster::PaperSize{1, -1}, Kind::PaperTooLarge},
        {"paper not a number", {{3, 512, 512}}, raster::PaperSize{std::numeric_limits<double>::quiet_NaN(), 1},
         Kind::PaperTooLarge},
        {"no paper size", {{3, 512, 512}}, std::string("the layout has no size"), Kind::NoPaperSize},
        {"paper checks come before the raster", {}, raster::PaperSize{6, 1}, Kind::PaperTooLarge},
    };
    for (const auto& c : cases) {
        const raster::SheetRaster sheet{c.levels, c.paper};
        const auto page = raster::page_geometry(sheet);
        if (c.error) {
            // A failed ASSERT leaves the whole test, so neither the error nor the page is read
            // from a result that holds the other.
            ASSERT_FALSE(page) << c.name;
            EXPECT_EQ(page.error().kind, *c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(page) << c.name;
        EXPECT_EQ(page->columns, c.columns) << c.name;
        EXPECT_EQ(page->rows, c.rows) << c.name;
        EXPECT_EQ(page->level, 3u) << c.name;
        // The grid taken from the page and the grid computed straight from the sheet must agree,
        // or tiles would be cut differently from the page that places them.
        EXPECT_EQ(raster::grid_of(*page), *raster::tile_grid(sheet)) << c.name;
    }
    const auto none = raster::page_geometry({{{3, 512, 512}}, std::string("the layout has no size")});
    EXPECT_EQ(none.error().reason, "the layout has no size");
    const auto a3 = raster::page_geometry({{{3, 512, 512}}, raster::PaperSize{0.42, 0.297}});
    ASSERT_TRUE(a3);
    EXPECT_DOUBLE_EQ(a3->width_mm, 420);
    EXPECT_NEAR(a3->width_pt, 1190.55, 0.01);
    EXPECT_NEAR(raster::page_geometry({{{3, 1, 1}}, raster::PaperSize{5.08, 1}})->width_pt, 14400, 1e-9);
    // The grid alone needs no paper.
    EXPECT_TRUE(raster::tile_grid({{{3, 512, 512}}, std::string("none")}));
}

TEST(SheetRasterGeometry, TileSizesChecksAndRowBudgets) {
    const raster::TileGrid grid{3, 1000, 700, 2, 2};
    EXPECT_EQ(raster::tile_size(grid, 0, 0), (std::pair<std::uint32_t, std::uint32_t>{512, 512}));
    // The last column and row hold the remainder: 1000 - 512 = 488 and 700 - 512 = 188.
    EXPECT_EQ(raster::tile_size(grid, 1, 1), (std::pair<std::uint32_t, std::uint32_t>{488, 188}));
    raster::ExportTile tile{512, 512, std::vector<std::uint8_t>(512 * 512 * 3)};
    EXPECT_TRUE(raster::check_tile(grid, 0, 0, tile));
    // The buffer fits the tile's own 511 by 512 size, so only the disagreement with the grid can
    // fail it.
    raster::ExportTile narrow{511, 512, std::vector<std::uint8_t>(511 * 512 * 3)};
    ASSERT_FALSE(raster::check_tile(grid, 0, 0, narrow));
    EXPECT_EQ(raster::check_tile(grid, 0, 0, narrow).error(), "Source tile dimensions disagree with the sheet grid");
    // The dimensions are right here and the buffer is one byte under 786432, which isolates the
    // length check.
    raster::ExportTile short_buffer{512, 512, std::vector<std::uint8_t>(512 * 512 * 3 - 1)};
    EXPECT_FALSE(raster::check_tile(grid, 0, 0, short_buffer));

    struct Case {
        std::uint32_t width, height;
        std::uint64_t bytes;
    };
    // The budget is width * 3 * (rows + 8), with rows capped at 512. For 1000x100 that is 3000 *
    // 108 = 324000, and for 2000x5000 it is 6000 * 520 = 3120000.
    for (const Case& c : {Case{1000, 700, 1'560'000}, Case{1000, 100, 324'000}, Case{1000, 300, 924'000},
                          Case{2000, 5000, 3'120'000}})
        EXPECT_EQ(raster::row_budget({3, c.width, c.height, 1, 1}), c.bytes) << c.width << "x" << c.height;
}

TEST(SheetRasterGeometry, FromReconciledLevels) {
    korvel_vuve::RasterLevels levels;
    levels.levels = {{2, 200, 1700, 2200}, {0, 100, 850, 1100}};
    levels.physical_size = korvel_vuve::PhysicalSize{0.2159, 0.2794};
    // The levels keep their order, and the second number of each (200, 100) is dropped.
    EXPECT_EQ(raster::from_levels(levels),
              (raster::SheetRaster{{{2, 1700, 2200}, {0, 850, 1100}}, raster::PaperSize{0.2159, 0.2794}}));
    levels.physical_size = std::string("page size not published");
    EXPECT_EQ(raster::from_levels(levels).paper, (std::variant<raster::PaperSize, std::string>("page size not published")));
}

}  // namespace
}  // namespace sheet_raster_test
