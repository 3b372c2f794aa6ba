// Raster sheet pages: the reconciliation of declared levels with the tiles present, the raster
// cache, tile reads, the completeness check and thumbnails, on generated BXPK and BXCN projects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "korvel_testkit/image_reference.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/vuve_project.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/helpers.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/raster/extents.hpp"
#include "korvel_vuve/raster/sheets.hpp"
#include "real_png.hpp"

namespace raster_sheets_test {
namespace {

using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;
using namespace korvel_vuve;
namespace writer = korvel_testkit::raster_sheet;

// The source is shared with the project, so a test can read its counters or make it fail while the
// project goes on using it.
struct Opened {
    std::shared_ptr<MemorySource> source;
    VuveProject project;
};

// Throws when the project does not open, because the ASSERT macros need a function that returns
// void. GoogleTest reports the exception as a failure of the running test.
Opened open_bytes(Bytes bytes) {
    auto source = std::make_shared<MemorySource>(std::move(bytes));
    auto opened = bxcn::open_source(*source);
    if (!opened) throw std::runtime_error("project did not open: " + opened.error().diagnostic_text());
    return {source, VuveProject{.source = source, .opened = std::move(*opened)}};
}

// Sheet pages take the first occurrences and models come after them: with one single-page sheet
// and one model, occurrence 0 is the page and occurrence 1 the model.
Opened bxpk(const std::vector<writer::Sheet>& sheets, std::size_t models = 0) {
    return open_bytes(writer::bxpk_project(sheets, models));
}

// An unexpected success becomes a text too, so a comparison with the expected message fails with a
// readable difference instead of reading an error that is not there.
std::string failure_of(const VuveResult<std::shared_ptr<const RasterLevels>>& levels) {
    return levels ? std::string("(reconciled)") : levels.error().message;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes_of(const RasterLevels& levels) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& level : levels.levels) out.emplace_back(level.width, level.height);
    return out;
}

// A listed level gives its own size, and a level not listed is halved from a listed finer one.
TEST(RasterLevelLookup, HalvingAndListedSizes) {
    const std::vector<SourceResolution> only_level_0 = {{0, 100, 1000, 600}};
    // Level 1 is listed as 499 × 301 where halving level 0 would give 500 × 300, so the two ways
    // of getting a size give different answers.
    const std::vector<SourceResolution> explicit_half = {{0, 100, 1000, 600}, {1, 50, 499, 301}};
    const struct {
        std::string_view name;
        // A reference to the vectors above, which outlive the table.
        const std::vector<SourceResolution>& levels;
        std::uint32_t level;
        std::pair<std::uint32_t, std::uint32_t> size;
    } cases[] = {
        {"level 0", only_level_0, 0, {1000, 600}},
        {"level 1", only_level_0, 1, {500, 300}},
        {"level 2", only_level_0, 2, {250, 150}},
        {"level 10", only_level_0, 10, {1, 1}},
        {"explicit 499 x 301 at half scale", explicit_half, 1, {499, 301}},
        {"then halved from it", explicit_half, 2, {250, 151}},
        {"level 40 is level 32", explicit_half, 40, helpers::level_lookup(explicit_half, 32)},
    };
    // Halves round up and a size does not fall below 1: 499 × 301 becomes 250 × 151 at level 2,
    // and 1000 × 600 is down to 1 × 1 at level 10. Levels above 32 give the result of level 32.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(helpers::level_lookup(c.levels, c.level), c.size);
    }
    // With no listed level there is nothing to halve from, and the result is 0 × 0 and not an
    // error.
    EXPECT_EQ(helpers::level_lookup({}, 3), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    // The result points into the vector that was passed in, so it is compared by address. A key
    // that is not listed gives null.
    EXPECT_EQ(helpers::find_by_key(explicit_half, 1), &explicit_half[1]);
    EXPECT_EQ(helpers::find_by_key(explicit_half, 2), nullptr);
}

// Tile names and thumbnail names are told apart by two functions with different rules for numbers.
// A thumbnail's page may carry a plus sign or leading zeros, while a tile's number may not carry a
// sign. In both, pages run from 1 to 256. Column 4294967296 is 2^32, one more than 32 bits hold,
// and the extension has to be in lower case.
TEST(RasterNames, TilesAndThumbnails) {
    const struct {
        std::string_view name;
        bool thumbnail;
        // Empty for thumbnail names too: tile_member_name refuses them like any other foreign
        // name, so a caller has to ask is_thumbnail_name as well.
        std::optional<raster::TileName> tile;
    } cases[] = {
        {"0_1_0_0.png", false, raster::TileName{.page = 1, .level = 0, .column = 0, .row = 0}},
        {"3_256_12_7.png", false, raster::TileName{.page = 256, .level = 3, .column = 12, .row = 7}},
        {"0_1_0_0.PNG", false, std::nullopt},
        {"0_1_0.png", false, std::nullopt},
        {"0_1__0.png", false, std::nullopt},
        {"0_0_0_0.png", false, std::nullopt},
        {"0_257_0_0.png", false, std::nullopt},
        {"0_1_4294967296_0.png", false, std::nullopt},
        {"0_1_+1_0.png", false, std::nullopt},
        {"thumb_1_.png", true, std::nullopt},
        {"thumb_+7_.png", true, std::nullopt},
        {"thumb_007_.png", true, std::nullopt},
        {"thumb_256_.png", true, std::nullopt},
        {"thumb_0_.png", false, std::nullopt},
        {"thumb_257_.png", false, std::nullopt},
        {"thumb_+_.png", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raster::is_thumbnail_name(c.name), c.thumbnail);
        const auto tile = raster::tile_member_name(c.name);
        if (c.tile) {
            ASSERT_TRUE(tile.has_value());
            EXPECT_EQ(*tile, *c.tile);
        } else {
            ASSERT_FALSE(tile.has_value());
            EXPECT_EQ(kind_name(tile.error().kind), "Unsupported");
            EXPECT_EQ(tile.error().message,
                      "unsupported tile member " + quote_text(c.name) + "; need level_page_column_row.png");
        }
    }
}

// Levels of 1000 × 600 and 500 × 300 with a thumbnail, asked for again and again.
TEST(RasterSheet, ReconcilesOncePerPage) {
    writer::Sheet sheet;
    sheet.pages = 2;
    auto opened = bxpk({sheet});
    // The package index is read from the opened project and not written as a number, since the
    // identities below are built from it.
    const std::uint64_t package = *opened.project.opened.entries[0].content.sheet()->package.single();

    const auto first = raster::sheet_levels(opened.project, 0);
    ASSERT_TRUE(first.has_value()) << first.error().diagnostic_text();
    EXPECT_EQ(sizes_of(**first), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1000, 600}, {500, 300}}));
    // The identity is 256 times the package index plus the page counted from 0. Pages stop at 256,
    // so two packages cannot share one: package 4 would give 1024 to 1279 and package 5 would
    // start at 1280.
    EXPECT_EQ((*first)->identity, 256 * package);
    EXPECT_EQ((*first)->page, 1u);
    // Taken after the first reconciliation, so that any later growth comes from a new read.
    const auto read_after_first = opened.source->bytes_read();
    for (int i = 0; i < 5; ++i) {
        const auto again = raster::sheet_levels(opened.project, 0);
        ASSERT_TRUE(again.has_value());
        // The same pointer, not just equal content: the cached object itself is handed out again.
        EXPECT_EQ(again->get(), first->get());
    }
    EXPECT_EQ(opened.source->bytes_read(), read_after_first);

    // Occurrences count from 0 and pages from 1, so occurrence 1 is page 2. It is reconciled by
    // itself, which shows in the bytes read and in a second cache entry.
    const auto second_page = raster::sheet_levels(opened.project, 1);
    ASSERT_TRUE(second_page.has_value()) << second_page.error().diagnostic_text();
    EXPECT_EQ((*second_page)->identity, 256 * package + 1);
    EXPECT_EQ((*second_page)->page, 2u);
    EXPECT_GT(opened.source->bytes_read(), read_after_first);
    EXPECT_EQ(opened.project.raster_cache.borrow()->size(), 2u);

    // The grid is 512 pixels, so at 1000 × 600 the last column is 1000 - 512 = 488 wide and the
    // last row 600 - 512 = 88 high. Level 1, at 500 × 300, is one shortened tile.
    const struct {
        std::uint64_t level;
        std::uint32_t column, row, width, height;
    } tiles[] = {{0, 0, 0, 512, 512}, {0, 1, 0, 488, 512}, {0, 0, 1, 512, 88}, {0, 1, 1, 488, 88}, {1, 0, 0, 500, 300}};
    for (const auto& t : tiles) {
        SCOPED_TRACE(::testing::Message() << t.level << "_" << t.column << "_" << t.row);
        const auto tile = raster::read_occurrence_tile(opened.project, 0, t.level, t.column, t.row);
        ASSERT_TRUE(tile.has_value()) << tile.error().diagnostic_text();
        EXPECT_EQ(tile->width, t.width);
        EXPECT_EQ(tile->height, t.height);
    }
    EXPECT_TRUE(raster::check_complete(opened.project, 0).has_value());
    // Two layers: the outer result says whether the lookup failed, the inner optional whether the
    // page has a thumbnail.
    const auto thumbnail = raster::read_thumbnail(opened.project, 1);
    ASSERT_TRUE(thumbnail.has_value()) << thumbnail.error().diagnostic_text();
    ASSERT_TRUE(thumbnail->has_value());
    EXPECT_EQ((*thumbnail)->width, 8u);
    EXPECT_EQ((*thumbnail)->height, 6u);
}

// The same sheet in both forms has to give the same levels and the same decoded tiles.
TEST(RasterSheet, BxcnFormGivesEqualLevelsAndTiles) {
    const writer::Sheet sheet;
    auto packaged = bxpk({sheet});
    auto contained = open_bytes(writer::bxcn_project({sheet}));
    const auto a = raster::sheet_levels(packaged.project, 0);
    const auto b = raster::sheet_levels(contained.project, 0);
    ASSERT_TRUE(a.has_value()) << a.error().diagnostic_text();
    ASSERT_TRUE(b.has_value()) << b.error().diagnostic_text();
    // Only the levels are compared, not the whole objects, whose identity comes from the package
    // index of each project.
    EXPECT_EQ((*a)->levels, (*b)->levels);
    ASSERT_NE((*b)->physical(), nullptr) << *(*b)->physical_note();
    // The page is 10 inches wide, 1000 pixels at 100 DPI, and 10 × 0.0254 is 0.254 metres.
    EXPECT_NEAR((*b)->physical()->width, 0.254, 1e-12);
    // The first tile, the corner tile shortened on both sides, and the single tile of the coarser
    // level.
    for (const auto& [level, column, row] : {std::tuple{0u, 0u, 0u}, std::tuple{0u, 1u, 1u}, std::tuple{1u, 0u, 0u}}) {
        const auto x = raster::read_occurrence_tile(packaged.project, 0, level, column, row);
        const auto y = raster::read_occurrence_tile(contained.project, 0, level, column, row);
        ASSERT_TRUE(x.has_value() && y.has_value());
        EXPECT_EQ(*x, *y);
    }
    EXPECT_TRUE(raster::check_complete(contained.project, 0).has_value());
    const auto thumbnail = raster::read_thumbnail(contained.project, 0);
    ASSERT_TRUE(thumbnail.has_value());
    // The container form has no thumbnail here, which is a success with an empty value and not a
    // failure.
    EXPECT_FALSE(thumbnail->has_value());
}

// A level declared 1000 pixels wide whose last-column tile is 486 to 490 pixels wide, and one
// declared 1024 wide with a third column of 1 or 2 pixels.
TEST(RasterSheet, LastTileSetsTheExtentWithinAPixel) {
    // The declared width is paper width times 100 DPI, so 10 gives 1000 pixels and a last column
    // of 488. A picture 999 to 1001 wide is within one pixel and its own width is kept; 998 and
    // 1002 are refused. For 10.24 the declared 1024 fills two columns exactly, and a third column
    // of one pixel is still accepted while one of two pixels is not.
    const struct {
        double paper_width;
        std::uint32_t raster_width;
        std::optional<std::uint32_t> reconciled;
    } cases[] = {
        {10, 512 + 486, std::nullopt}, {10, 512 + 487, 999},  {10, 512 + 488, 1000}, {10, 512 + 489, 1001},
        {10, 512 + 490, std::nullopt}, {10.24, 1025, 1025}, {10.24, 1026, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raster_width);
        // The paper and the DPI give the declared size, while `raster` sets the size the tiles are
        // cut from. Only the width is made to disagree; the height stays at 600.
        writer::Sheet sheet{.paper_width = c.paper_width, .levels = {{.dpi = 100, .raster = std::pair{c.raster_width, 600u}}}};
        auto opened = bxpk({sheet});
        const auto levels = raster::sheet_levels(opened.project, 0);
        if (c.reconciled) {
            ASSERT_TRUE(levels.has_value()) << levels.error().diagnostic_text();
            EXPECT_EQ((*levels)->levels[0].width, *c.reconciled);
        } else {
            ASSERT_FALSE(levels.has_value());
            EXPECT_EQ(levels.error().message, "tile edge disagrees with declared pixel extent");
            // The error names the corner tile, whose header supplies the real extent. Its column
            // is the width divided by 512: 998 gives column 1 and 1026 gives column 2. Its row is
            // 1 because 600 pixels need two rows.
            EXPECT_EQ(levels.error().path.back(), "0_1_" + std::to_string(c.raster_width / 512) + "_1.png");
        }
    }
}

// Filler without a PNG signature, for members that are refused before their content matters or
// whose content is not looked at.
Bytes bytes_of(std::size_t size) { return Bytes(size, 7); }

// What a page's members can get wrong, each with the failure it ends the reconciliation with.
TEST(RasterSheet, ReconciliationRefusals) {
    // Starts from a fresh default sheet each time, so that no case inherits the change of another.
    const auto with = [](const std::function<void(writer::Sheet&)>& change) {
        writer::Sheet sheet;
        change(sheet);
        return sheet;
    };
    // 600 pixels is wider than the 512 of a tile, while the height of 88 is right for the last
    // row, so the width alone is wrong.
    const Bytes wide_png = writer::tile_png(600, 88);
    // Names are compared by the numbers in them: 00_1_0_0.png parses to the address of 0_1_0_0.png
    // and makes it ambiguous. Column 2 is out of the grid because 1000 pixels need only columns 0
    // and 1. 2,097,153 bytes is one more than 2 MiB.
    const struct {
        std::string_view name;
        writer::Sheet sheet;
        VuveErrorKind kind;
        std::string message;
    } cases[] = {
        {"an unknown member", with([](auto& s) { s.extra_members = {{"notes.txt", bytes_of(3)}}; }),
         VuveErrorKind::Unsupported, "unsupported tile member \"notes.txt\"; need level_page_column_row.png"},
        {"page 0 in a tile name", with([](auto& s) { s.extra_members = {{"0_0_0_0.png", bytes_of(3)}}; }),
         VuveErrorKind::Unsupported, "unsupported tile member \"0_0_0_0.png\"; need level_page_column_row.png"},
        {"thumb_0_.png", with([](auto& s) { s.extra_members = {{"thumb_0_.png", bytes_of(3)}}; }),
         VuveErrorKind::Unsupported, "unsupported tile member \"thumb_0_.png\"; need level_page_column_row.png"},
        {"a tile of page 3 of two", with([](auto& s) { s.pages = 2, s.extra_members = {{"0_3_0_0.png", bytes_of(3)}}; }),
         VuveErrorKind::Malformed, "tile references undeclared page"},
        {"an undeclared level", with([](auto& s) { s.extra_members = {{"2_1_0_0.png", bytes_of(3)}}; }),
         VuveErrorKind::Unsupported, "tile references undeclared level"},
        {"out of the grid", with([](auto& s) { s.extra_members = {{"0_1_2_0.png", bytes_of(3)}}; }),
         VuveErrorKind::Malformed, "out-of-grid tile 0_1_2_0.png"},
        {"two names of one address", with([](auto& s) { s.extra_members = {{"00_1_0_0.png", bytes_of(3)}}; }),
         VuveErrorKind::Ambiguous, "duplicate tile address; no candidate selected"},
        {"a tile of 2097153 bytes", with([](auto& s) { s.replace["1_1_0_0.png"] = bytes_of(2'097'153); }),
         VuveErrorKind::ResourceLimit, "tile input/count limit exceeded"},
        {"a corner tile that is no PNG", with([](auto& s) { s.replace["0_1_1_1.png"] = korvel_testkit::ascii("GIF89a"); }),
         VuveErrorKind::Malformed, "PNG header: truncated PNG header"},
        {"a corner tile wider than a tile", with([&](auto& s) { s.replace["0_1_1_1.png"] = wide_png; }),
         VuveErrorKind::Malformed, "tile header dimensions exceed tile grid"},
        {"a coarser level wider than a finer one",
         with([](auto& s) {
             // Each level is within a pixel of its own declared width, 1000 for 100 DPI and 999.5
             // for 99.95 DPI, so each would pass alone. Only together are they wrong: the coarser
             // one is 1000 wide and the finer one 999.
             s.levels = {{.dpi = 100, .raster = std::pair{999u, 600u}}, {.dpi = 99.95, .raster = std::pair{1000u, 599u}}};
         }),
         VuveErrorKind::Malformed, "source pixel extents increase as DPI decreases"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = bxpk({c.sheet});
        const auto levels = raster::sheet_levels(opened.project, 0);
        ASSERT_FALSE(levels.has_value());
        EXPECT_EQ(kind_name(levels.error().kind), kind_name(c.kind));
        EXPECT_EQ(levels.error().message, c.message);
        // The error has to say where it arose, not only what went wrong.
        EXPECT_FALSE(levels.error().path.empty());
        // A failed reconciliation leaves nothing in the cache, so a later request does not meet a
        // half-made entry.
        EXPECT_TRUE(opened.project.raster_cache.borrow()->empty());
    }

    // A sheet whose package has no tileset at all, built directly because the sheet writer used
    // for the table describes its levels there.
    auto no_tileset = open_bytes([] {
        korvel_testkit::vuve::ProjectBuilder project;
        project.add_sheet({.tileset = false});
        return project.build();
    }());
    EXPECT_EQ(failure_of(raster::sheet_levels(no_tileset.project, 0)), "missing tileset.xml");
}

// The limit on tiles, met exactly and then passed by one. 32768 pixels make 64 columns and 64 rows
// of 512, which is 4,096 tiles.
TEST(RasterSheet, TileCountLimit) {
    // One level of 64 × 64 tiles; only the corner tile is a real PNG.
    writer::Sheet sheet{.paper_width = 32768, .paper_height = 32768, .levels = {{.dpi = 1}}, .thumbnails = false};
    // Every tile but the corner gets eight filler bytes. That the level still reconciles shows
    // that the other tiles are listed without their headers being checked.
    for (std::uint32_t row = 0; row < 64; ++row)
        for (std::uint32_t column = 0; column < 64; ++column)
            if (column != 63 || row != 63)
                sheet.replace["0_1_" + std::to_string(column) + "_" + std::to_string(row) + ".png"] = bytes_of(8);
    auto full = bxpk({sheet});
    const auto levels = raster::sheet_levels(full.project, 0);
    ASSERT_TRUE(levels.has_value()) << levels.error().diagnostic_text();
    // The project has one page, so the first cache entry is the one just made.
    EXPECT_EQ(full.project.raster_cache.borrow()->begin()->second->tiles.size(), 4096u);

    // The tile number 4,097. Row 64 is also outside the rows 0 to 63, yet the count is what gets
    // reported.
    sheet.extra_members = {{"0_1_0_64.png", bytes_of(8)}};
    auto over = bxpk({sheet});
    const auto refused = raster::sheet_levels(over.project, 0);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "tile input/count limit exceeded");
    EXPECT_EQ(refused.error().path.back(), "0_1_9_9.png");  // the last name in byte order
}

// Reconciling needs the corner tile but not the whole grid, so a sheet with a gap can be opened
// and the gap only shows in check_complete or when that tile is read.
TEST(RasterSheet, CompletenessChecksTheWholeGrid) {
    // Level 0 of four tiles with column 1, row 0 absent; level 1 of one tile.
    writer::Sheet gap;
    gap.omit = {"0_1_1_0.png"};
    auto searched = bxpk({gap});
    ASSERT_TRUE(raster::sheet_levels(searched.project, 0).has_value());
    // The missing tile is named here, with the same text that a read of this very tile gives.
    const auto found = raster::check_complete(searched.project, 0);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(kind_name(found.error().kind), "Missing");
    EXPECT_EQ(found.error().message, "missing tile 0_1_1_0.png; sheet is incomplete");
    EXPECT_EQ(raster::read_occurrence_tile(searched.project, 0, 0, 1, 0).error().message,
              "missing tile 0_1_1_0.png; sheet is incomplete");

    // Now level 0 is the only level and three of its four tiles are present. The failure is the
    // general one, without a tile name, so the two messages need separate sheets.
    gap.levels = {{100}};
    auto counted = bxpk({gap});
    EXPECT_EQ(raster::check_complete(counted.project, 0).error().message, "incomplete tile grid");
    // Level 1 went away with the line above, and asking for it is a different failure from a
    // missing tile.
    EXPECT_EQ(raster::read_occurrence_tile(counted.project, 0, 1, 0, 0).error().message,
              "resolution level does not exist");
}

// The header of a tile that is not the corner is checked when the tile is read, not when the page
// is reconciled, so both failures here come from read_occurrence_tile.
TEST(RasterSheet, TileSizeMustMatchTheGrid) {
    writer::Sheet sheet;
    // A full tile is within the tile limits, so only the comparison with the grid can refuse it.
    sheet.replace["0_1_1_0.png"] = writer::tile_png(512, 512);  // the last column is 488 wide
    auto opened = bxpk({sheet});
    const auto tile = raster::read_occurrence_tile(opened.project, 0, 0, 1, 0);
    ASSERT_FALSE(tile.has_value());
    EXPECT_EQ(tile.error().message, "tile dimensions disagree with grid/shortened edge");
    EXPECT_EQ(tile.error().path.back(), "0_1_1_0.png");

    // This time the size is the right one, 488 × 512, which leaves the pixel format as the reason
    // for the refusal. The error still has to name the tile.
    sheet.replace["0_1_1_0.png"] = korvel_testkit::png::write(korvel_testkit::png::pattern(6, 16, 488, 512));
    auto refused = bxpk({sheet});
    const auto profile = raster::read_occurrence_tile(refused.project, 0, 0, 1, 0);
    ASSERT_FALSE(profile.has_value());
    EXPECT_EQ(kind_name(profile.error().kind), "Unsupported");
    EXPECT_EQ(profile.error().path.back(), "0_1_1_0.png");
}

// The paper size: the layout's, checked against the finest level; for a sheet of several pages
// the paper size itself when the layout's does not fit.
TEST(RasterSheet, PhysicalSize) {
    // The layout is in metres and the paper in inches: 8.5 × 0.0254 = 0.2159 and 11 × 0.0254 =
    // 0.2794. A layout width of 0.3 is about 11.8 inches, or 1181 pixels at 100 DPI against the
    // 850 of the level, so it does not fit.
    const struct {
        std::string_view name;
        std::size_t pages;
        std::string layout_width;
        std::optional<PhysicalSize> size;
        // The reason why no size is given; used only in the case where `size` is empty.
        std::string note;
    } cases[] = {
        {"the layout fits", 1, "0.2159", PhysicalSize{0.2159, 0.2794}, ""},
        {"one page, the layout does not fit", 1, "0.3", std::nullopt, "physical layout and raster dimensions disagree"},
        {"two pages, the paper instead", 2, "0.3", PhysicalSize{8.5 * 0.0254, 11 * 0.0254}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writer::Sheet sheet{.paper_width = 8.5, .paper_height = 11, .levels = {{100}}, .pages = c.pages,
                            .layout_width = c.layout_width, .layout_height = "0.2794"};
        auto opened = bxpk({sheet});
        const auto levels = raster::sheet_levels(opened.project, 0);
        // A layout that does not fit costs the page its physical size, not its levels, so the
        // reconciliation succeeds in all three cases.
        ASSERT_TRUE(levels.has_value()) << levels.error().diagnostic_text();
        EXPECT_EQ(sizes_of(**levels), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{850, 1100}}));
        if (c.size) {
            ASSERT_NE((*levels)->physical(), nullptr) << *(*levels)->physical_note();
            EXPECT_NEAR((*levels)->physical()->width, c.size->width, 1e-12);
            EXPECT_NEAR((*levels)->physical()->height, c.size->height, 1e-12);
        } else {
            ASSERT_NE((*levels)->physical_note(), nullptr);
            EXPECT_EQ(*(*levels)->physical_note(), c.note);
        }
    }
    // With no resolutions there is no finest level to check the size against, and that is an error
    // and not a silent acceptance.
    EXPECT_EQ(raster::validate_physical_size({0.2159, 0.2794}, 8.5, 11, {}).error().message, "no source resolutions");
}

// A cancel met while the layout's paper size is looked up fails the reconciliation and keeps
// nothing, so that the next request reconciles the page afresh.
TEST(RasterSheet, CancelWhileReadingThePaperSize) {
    const writer::Sheet sheet;
    auto counting = bxpk({sheet});
    // Opening the project makes checks of its own, so the counters are cleared to count only those
    // of the reconciliation.
    counting.source->reset_counters();
    ASSERT_TRUE(raster::sheet_levels(counting.project, 0).has_value());
    const auto checks = counting.source->check_calls();  // the last one is the layout lookup's

    auto opened = bxpk({sheet});
    // The project is built from the same sheet and so makes the same checks in the same order.
    // Letting checks - 1 of them pass puts the cancel on the last one.
    opened.source->change_after_checks(checks - 1, VuveErrorKind::Cancelled);
    const auto cancelled = raster::sheet_levels(opened.project, 0);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(kind_name(cancelled.error().kind), "Cancelled");
    // Had the page been kept without its size, the next request would be given that result for
    // good.
    EXPECT_TRUE(opened.project.raster_cache.borrow()->empty());

    // A count that is not reached, so the source no longer reports a change.
    opened.source->change_after_checks(UINT32_MAX);
    const auto retried = raster::sheet_levels(opened.project, 0);
    ASSERT_TRUE(retried.has_value()) << retried.error().diagnostic_text();
    // The size is there after the retry, so the lookup that was cancelled has run again in full.
    ASSERT_NE((*retried)->physical(), nullptr);
}

// Three ways for an occurrence to have no levels: it is a model, it lies past the last entry, or
// its sheet has more than one package to choose from.
TEST(RasterSheet, OccurrencesThatAreNoSheetPages) {
    // One sheet and one model make occurrences 0 and 1, so 2 is the first that does not exist.
    auto opened = bxpk({writer::Sheet{}}, 1);
    EXPECT_EQ(failure_of(raster::sheet_levels(opened.project, 1)), "publishing entry is not a 2D sheet");
    EXPECT_EQ(failure_of(raster::sheet_levels(opened.project, 2)), "publishing occurrence does not exist");

    auto two_packages = open_bytes([] {
        korvel_testkit::vuve::ProjectBuilder project;
        const std::string id = project.add_sheet({});
        project.members().add(id + ".BXP", korvel_testkit::bxpk::BxpkBuilder().build());  // a second candidate
        return project.build();
    }());
    const auto ambiguous = raster::sheet_levels(two_packages.project, 0);
    ASSERT_FALSE(ambiguous.has_value());
    EXPECT_EQ(kind_name(ambiguous.error().kind), "Ambiguous");
    // Only the start of the message is compared; what follows it is left open.
    EXPECT_TRUE(ambiguous.error().message.starts_with("ambiguous sheet package")) << ambiguous.error().message;
}

// Every PNG made by other programs as the one tile of a page declared at the size libpng reads:
// the page keeps that size (read from the tile's header when it fits one tile), and the tile
// decodes or fails with the text its profile and size call for under the tile limits.
TEST(RasterSheet, RealPngAsTheOneTile) {
    const auto files = real_png::files();
    // Without the sample files the test is marked as skipped, which keeps it apart from a pass.
    if (files.empty()) GTEST_SKIP() << real_png::skip_text;
    const std::string profile =
        "PNG needs noninterlaced 8-bit RGB/opaque RGBA or 1/2/4/8-bit indexed/grayscale; no transparency or animation";
    const std::string dims = "PNG dimensions/pixel limit exceeded";
    // Expected outcome by file name. An empty text stands for a tile that decodes, and the other
    // two are the refusals for the pixel format and for the size.
    const std::map<std::string, std::string> expected_tile = {
        {"png-003-corner_mc_q_xi_event_65.png", dims}, {"png-004-pdf_before_after_panel.png", dims},
        {"png-006-Diligencia_Final_Height_Map_(ASTER_30m).png", dims},
        {"png-007-DevOpsDays_Flat_2016.png", profile}, {"png-009-left_1-1.png", dims}, {"png-010-top_1-1.png", dims},
        {"png-011-basi0g16.png", profile},           {"png-012-basi2c16.png", profile},
        {"png-014-basn3p01.png", ""},                {"png-015-basn6a16.png", profile},
        {"png-017-tbbn3p08.png", profile},
    };
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const Bytes file = korvel_testkit::read_file(path);
        // Empty when the reference reader cannot read the file. The page is still built then, and
        // its reconciliation is expected to fail.
        const auto read = korvel_testkit::image_reference::png_size(file);
        const auto size = read.value_or(std::pair{32u, 32u});  // the broken signature's picture is 32 × 32
        const auto [width, height] = size;
        // At 1 DPI the paper size is the pixel size, so the declared level is exactly as large as
        // the picture.
        writer::Sheet sheet{.paper_width = static_cast<double>(width), .paper_height = static_cast<double>(height),
                            .levels = {{.dpi = 1}}, .thumbnails = false};
        sheet.replace["0_1_0_0.png"] = file;
        // Leaves out every tile of the grid but the first. A picture of 1300 × 700 would have
        // columns 0 to 2 and rows 0 and 1, so five names are omitted. The strict comparison keeps
        // an exact multiple from adding a tile: 512 pixels are one column.
        for (std::uint32_t row = 0; row * 512 < height; ++row)
            for (std::uint32_t column = 0; column * 512 < width; ++column)
                if (column + row > 0) sheet.omit.insert("0_1_" + std::to_string(column) + "_" + std::to_string(row) + ".png");
        auto opened = bxpk({sheet});
        const auto levels = raster::sheet_levels(opened.project, 0);
        if (!read) {
            ASSERT_FALSE(levels.has_value());
            // Only the prefix is compared, since the rest depends on what is wrong with the
            // header.
            EXPECT_TRUE(levels.error().message.starts_with("PNG header: ")) << levels.error().message;
            continue;
        }
        ASSERT_TRUE(levels.has_value()) << levels.error().diagnostic_text();
        // Holds for pictures larger than one tile as well: their corner tile is absent and the
        // declared size stands.
        EXPECT_EQ(sizes_of(**levels), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{size}));
        // The picture is stored whole as tile (0, 0), so one that is larger than a tile passes the
        // reconciliation and is refused only here.
        real_png::expect_outcome(raster::read_occurrence_tile(opened.project, 0, 0, 0, 0), expected_tile, name);
    }
}

}  // namespace
}  // namespace raster_sheets_test
