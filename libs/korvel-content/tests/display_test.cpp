// Display geometry and the exact box filter: tile rectangles of a level's grid, working views,
// source spans and their work budget, and the filter against a plain reference of its weights.

#include "korvel_content/display.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "korvel_content/display_working.hpp"
#include "korvel_testkit/box_filter_reference.hpp"

namespace display_test {
namespace {

namespace display = korvel_content::display;
using display::NativeSheetAddress;
using display::PixelSize;
using display::TileRect;
using korvel_content::ContentErrorKind;
using korvel_vuve::image::RgbImage;

// Shared by the calls that should run to the end; being const, it stays false.
const std::atomic<bool> not_cancelled{false};

// Three bytes per pixel, each the low byte of one generator output. The sequence of mt19937 is
// fixed by the standard, so a seed gives the same picture on every platform.
std::vector<std::uint8_t> noise(std::size_t pixels, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out(pixels * 3);
    for (auto& b : out) b = static_cast<std::uint8_t>(random());
    return out;
}

// Nothing checks that the bytes match the size; the failure tests use this to build pictures that
// are too short.
RgbImage image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> pixels) { return {std::move(pixels), w, h}; }

// The 512-pixel tile at (column, row) of a source picture, as the source hands it out.
RgbImage source_tile(const std::vector<std::uint8_t>& source, std::uint32_t sw, std::uint32_t sh, std::uint32_t column,
                     std::uint32_t row) {
    // The column and row must start inside the source, as sw - x0 is unsigned and would wrap.
    // Tiles at the right and bottom edges are cut: in a source 700 wide, column 1 starts at 512
    // and is 188 wide.
    const std::uint32_t x0 = column * 512, y0 = row * 512;
    const std::uint32_t w = std::min(512u, sw - x0), h = std::min(512u, sh - y0);
    std::vector<std::uint8_t> out;
    for (std::uint32_t y = 0; y < h; ++y) {
        // y0 + y is widened to size_t before the multiplication, so the offset is not computed in
        // 32 bits. The factor 3 turns pixels into bytes.
        const auto at = source.begin() + static_cast<std::ptrdiff_t>((std::size_t{y0 + y} * sw + x0) * 3);
        out.insert(out.end(), at, at + static_cast<std::ptrdiff_t>(w) * 3);
    }
    return image(w, h, std::move(out));
}

// The cell is the 256-pixel square a tile owns; the grid rectangle adds one pixel on each side
// where the level goes on. Column 3 of a wide level owns 768 to 1023, so its grid rectangle starts
// at 767 and is 258 wide.
TEST(DisplayGrid, TileRectanglesAndCells) {
    const struct {
        std::string_view name;
        PixelSize level;
        NativeSheetAddress address;
        std::optional<TileRect> grid;
        std::optional<TileRect> cell;
    } cases[] = {
        {"the one tile of 256 × 256", {256, 256}, {0, 0, 0}, TileRect{0, 0, 256, 256}, TileRect{0, 0, 256, 256}},
        {"257 wide: cell plus right apron", {257, 256}, {0, 0, 0}, TileRect{0, 0, 257, 256}, TileRect{0, 0, 256, 256}},
        {"257 wide: left apron plus one column", {257, 256}, {0, 1, 0}, TileRect{255, 0, 2, 256}, TileRect{256, 0, 1, 256}},
        {"257 wide has no third column", {257, 256}, {0, 2, 0}, std::nullopt, std::nullopt},
        {"an interior tile", {4096, 4096}, {0, 3, 5}, TileRect{767, 1279, 258, 258}, TileRect{768, 1280, 256, 256}},
        {"1,000 × 700 at (3, 2)", {1000, 700}, {0, 3, 2}, TileRect{767, 511, 233, 189}, TileRect{768, 512, 232, 188}},
        {"1,000 × 700 has no column 4", {1000, 700}, {0, 4, 0}, std::nullopt, std::nullopt},
        {"the last column index", {0xFFFF'FFFF, 256}, {0, 0xFF'FFFF, 0}, TileRect{0xFFFF'FEFF, 0, 256, 256},
         TileRect{0xFFFF'FF00, 0, 255, 256}},
        {"column 16,777,216 is outside", {0xFFFF'FFFF, 256}, {0, 0x100'0000, 0}, std::nullopt, std::nullopt},
        {"row 16,777,216 is outside", {256, 0xFFFF'FFFF}, {0, 0, 0x100'0000}, std::nullopt, std::nullopt},
        {"an empty level has no tiles", {0, 0}, {0, 0, 0}, std::nullopt, std::nullopt},
    };
    // In the cut case, 1000 - 768 = 232 columns and 700 - 512 = 188 rows remain, and the left and
    // top aprons make it 233 × 189. In the last column, 0xFF'FFFF × 256 = 0xFFFF'FF00 leaves 255
    // columns; one index further would start at 2^32, beyond any level width.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(display::tile_grid(c.address, c.level), c.grid);
        EXPECT_EQ(display::tile_cell(c.address, c.level), c.cell);
    }
}

TEST(DisplayGrid, WorkingViewsFollowTheLevelAndTheRectangle) {
    // Level 1 is the listed 50 dpi resolution's size (500 × 350), level 2 its half (250 × 175).
    const std::vector<korvel_vuve::SourceResolution> levels = {{0, 100, 1000, 700}, {1, 50, 500, 350}};
    using korvel_content::display_working::WorkingView;
    // Both expected numbers grow with the area of the tile's grid rectangle, aprons included. At
    // (1, 1) on level 1 that is 500 - 255 = 245 by 350 - 255 = 95. A full interior tile has 258 ×
    // 258 = 66,564 pixels, so its first number is 66,564 × 38 + 6,029,312 = 8,558,744.
    const struct {
        NativeSheetAddress address;
        std::optional<WorkingView> view;
    } cases[] = {
        {{0, 1, 1}, WorkingView{258 * 258 * 38 + 6'029'312, 258 * 258 * 4}},
        {{0, 3, 2}, WorkingView{233 * 189 * 38 + 6'029'312, 233 * 189 * 4}},
        {{1, 1, 1}, WorkingView{245 * 95 * 38 + 6'029'312, 245 * 95 * 4}},
        {{2, 0, 0}, WorkingView{250 * 175 * 38 + 6'029'312, 250 * 175 * 4}},
        {{2, 1, 0}, std::nullopt},
        {{0, 4, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.address.level << "," << c.address.column << "," << c.address.row);
        EXPECT_EQ(korvel_content::display_working::working_view(levels, c.address), c.view);
    }
    // Without any listed resolution there is no level to place a tile in, so even address 0 has no
    // view.
    EXPECT_EQ(korvel_content::display_working::working_view({}, {0, 0, 0}), std::nullopt);
}

TEST(DisplayGrid, SourceSpansAndTheWorkBudget) {
    const auto work = [](display::SourceSpan span) { return display::check_source_work(span); };
    // A level whose source is 256 times larger: one tile's span is the whole source.
    const PixelSize level{256, 256};
    // Edges are scaled by source size over level size, here by 256. In the next check, 1 × 10 / 3
    // = 3.33 goes down to 3 and 2 × 10 / 3 = 6.67 goes up to 7. In the last one, 2 × 7 = 14 fits
    // 32 bits and is kept although it lies past the source's height of 7.
    EXPECT_EQ(display::source_span(level, {0, 0, 256, 256}, {65'536, 65'536}), (display::SourceSpan{0, 0, 65'536, 65'536}));
    // Near edges round down, far edges up.
    EXPECT_EQ(display::source_span({3, 3}, {1, 1, 1, 1}, {10, 10}), (display::SourceSpan{3, 3, 7, 7}));
    // A quotient beyond 32 bits becomes the source's side.
    EXPECT_EQ(display::source_span({1, 1}, {0, 0, 2, 2}, {0xFFFF'FFFF, 7}), (display::SourceSpan{0, 0, 0xFFFF'FFFF, 14}));

    // A span holds its first and end coordinates, not a size. The cost follows the tiles touched,
    // each counted whole: 64 × 64 = 4,096 pass, while 65 × 65 = 4,225 do not, though both spans
    // cover 2^30 pixels. Likewise one more column of a single pixel brings in tile 4,097.
    const struct {
        std::string_view name;
        display::SourceSpan span;
        bool accepted;
    } cases[] = {
        {"2^30 pixels on a 512 boundary: 64 × 64 tiles", {0, 0, 32'768, 32'768}, true},
        {"the same 100 pixels further: 65 × 65 tiles", {100, 100, 32'868, 32'868}, false},
        {"4,096 tiles in one row", {0, 0, 4096 * 512, 1}, true},
        {"4,097 tiles in one row", {0, 0, 4096 * 512 + 1, 1}, false},
        {"40,000 × 30,000 whole: 79 × 59 tiles", {0, 0, 40'000, 30'000}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = work(c.span);
        EXPECT_EQ(checked.has_value(), c.accepted);
        if (!checked) {
            EXPECT_EQ(checked.error().kind, ContentErrorKind::WorkLimit);
            EXPECT_EQ(checked.error().message, "display request exceeds source-pixel work budget; zoom in for detail");
        }
    }
    // 100 / 512 rounds down to tile 0 and 32,868 / 512 = 64.2 rounds up to an end of 65, hence 65
    // tiles each way.
    const auto range = display::source_tiles({100, 100, 32'868, 32'868});
    EXPECT_EQ(range.end_column - range.first_column, 65u);
    EXPECT_EQ(range.end_row - range.first_row, 65u);
}

TEST(DisplayGrid, TheCoarsestCoveringResolution) {
    // The indexes 4 and 9 differ from the positions 0 and 1, so returning a list position instead
    // of the resolution's own index would fail.
    const std::vector<korvel_vuve::SourceResolution> levels = {{4, 100, 1000, 600}, {9, 50, 500, 300}};
    // Both sides must be covered: 501 × 300 is too wide for 500 × 300 and 250 × 301 too high, so
    // both need the larger one. An empty level is covered by every resolution and gets the
    // coarsest.
    const struct {
        PixelSize level;
        std::optional<std::uint64_t> index;
    } cases[] = {
        {{500, 300}, 9}, {{501, 300}, 4}, {{250, 301}, 4}, {{0, 0}, 9}, {{1001, 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level.width << "×" << c.level.height);
        const auto chosen = display::covering_resolution(levels, c.level);
        // Stops the test on a mismatch, so c.index is read below only when it has a value.
        ASSERT_EQ(chosen.has_value(), c.index.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->index, *c.index);
        }
    }
    const auto none = display::covering_resolution({}, {0, 0});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), korvel_content::ContentError(ContentErrorKind::Missing, "no source resolution"));
}

// Level, source and rectangle sizes at random, the source split into 512-pixel tiles and fed in a
// random order: the pixels equal the reference byte for byte.
TEST(DisplayFilter, EqualsThePlainReference) {
    // The seed is fixed, but uniform_int_distribution and shuffle may differ between standard
    // libraries, so a round number alone need not name the same sizes everywhere. The trace below
    // prints them.
    std::mt19937 random(20240611);
    // Both ends are included and lo must not exceed hi; the ranges below are built to keep that.
    auto between = [&](std::uint32_t lo, std::uint32_t hi) {
        return std::uniform_int_distribution<std::uint32_t>(lo, hi)(random);
    };
    for (int round = 0; round < 24; ++round) {
        const PixelSize level{between(1, 300), between(1, 300)};
        // Mostly larger sources (down-sampling), now and then a smaller one.
        const bool smaller = round % 6 == 5;
        // Rounds 5, 11, 17 and 23 take a source no larger than the level on either side; the
        // others take one at least as large, up to 1300, which needs up to three tiles each way.
        const PixelSize source = smaller ? PixelSize{between(1, level.width), between(1, level.height)}
                                         : PixelSize{between(level.width, 1300), between(level.height, 1300)};
        // Starting at width - 1 at the latest leaves at least one pixel, so the size ranges are
        // never empty. 258 is the longest side of a grid rectangle: 256 plus two aprons.
        const std::uint32_t x = between(0, level.width - 1), y = between(0, level.height - 1);
        const TileRect rect{x, y, between(1, std::min(258u, level.width - x)), between(1, std::min(258u, level.height - y))};
        SCOPED_TRACE(testing::Message() << "level " << level.width << "×" << level.height << " source " << source.width
                                        << "×" << source.height << " rect " << rect.x << "," << rect.y << " "
                                        << rect.width << "×" << rect.height);
        const auto pixels = noise(std::size_t{source.width} * source.height, static_cast<std::uint32_t>(round));

        auto accumulator = display::DisplayAccumulator::create(level, rect, source);
        ASSERT_TRUE(accumulator);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> tiles;
        for (std::uint32_t r = 0; r * 512 < source.height; ++r)
            for (std::uint32_t c = 0; c * 512 < source.width; ++c) tiles.emplace_back(c, r);
        // The result must not depend on the order in which tiles arrive. Tiles that miss the
        // rectangle are fed too and must add nothing.
        std::shuffle(tiles.begin(), tiles.end(), random);
        for (const auto& [c, r] : tiles)
            ASSERT_TRUE(display::accumulate_source_tile(*accumulator, source_tile(pixels, source.width, source.height, c, r),
                                                        c * 512, r * 512, not_cancelled));
        const auto finished = accumulator->finish();
        ASSERT_TRUE(finished) << finished.error().message;
        EXPECT_EQ(*finished, korvel_testkit::box_filter::reference(pixels, source.width, source.height, level.width,
                                                                   level.height, rect.x, rect.y, rect.width, rect.height));
    }
}

TEST(DisplayFilter, EqualSizesCopyAndMeansRoundHalfUp) {
    const auto pixels = noise(700 * 600, 7);
    // The rectangle covers columns 255 to 512 and rows 511 to 599, so it crosses the tile boundary
    // at 512 both ways and needs pixels from all four tiles, with a single column from the
    // right-hand ones and a single row from the upper ones.
    const TileRect rect{255, 511, 258, 89};
    auto accumulator = display::DisplayAccumulator::create({700, 600}, rect, {700, 600});
    ASSERT_TRUE(accumulator);
    for (std::uint32_t r = 0; r < 2; ++r)
        for (std::uint32_t c = 0; c < 2; ++c)
            ASSERT_TRUE(display::accumulate_source_tile(*accumulator, source_tile(pixels, 700, 600, c, r), c * 512, r * 512,
                                                        not_cancelled));
    // At equal sizes each output pixel is one source pixel, so the expected bytes are cut straight
    // from the source, row by row.
    std::vector<std::uint8_t> expected;
    for (std::uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
        const auto at = pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y} * 700 + rect.x) * 3);
        expected.insert(expected.end(), at, at + rect.width * 3);
    }
    EXPECT_EQ(accumulator->finish(), expected);

    // Two source pixels into one: (1 + 2) / 2 = 1.5 rounds up to 2, (0 + 255) / 2 to 128.
    auto mean = display::DisplayAccumulator::create({1, 1}, {0, 0, 1, 1}, {2, 1});
    ASSERT_TRUE(mean);
    // Bytes are interleaved by pixel: (1, 0, 10) and (2, 255, 11). The third channel gives 21 / 2
    // = 10.5 and rounds up to 11.
    ASSERT_TRUE(display::accumulate_source_tile(*mean, image(2, 1, {1, 0, 10, 2, 255, 11}), 0, 0, not_cancelled));
    EXPECT_EQ(mean->finish(), (std::vector<std::uint8_t>{2, 128, 11}));
}

TEST(DisplayFilter, Failures) {
    using korvel_content::ContentError;
    // A failing ASSERT leaves only this lambda, not the test; it keeps error() from being read on
    // a result that succeeded.
    const auto expect_failure = [](const auto& result, ContentErrorKind kind, std::string_view text) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), ContentError(kind, std::string(text)));
    };
    // 2^32 − 1 squared is above (2^64 − 1) / 255; the largest square below it is accepted.
    expect_failure(display::DisplayAccumulator::create({1, 1}, {0, 0, 1, 1}, {0xFFFF'FFFF, 0xFFFF'FFFF}),
                   ContentErrorKind::ResourceLimit, "display filter weights exceed limit");
    // 268,961,285 squared is 72,340,172,828,851,225, just below the bound of
    // 72,340,172,838,076,673. One more pixel per side adds 537,922,571 and passes it. Below the
    // bound, 255 times the summed weights still fits 64 bits.
    EXPECT_TRUE(display::DisplayAccumulator::create({1, 1}, {0, 0, 1, 1}, {268'961'285, 268'961'285}));
    expect_failure(display::DisplayAccumulator::create({1, 1}, {0, 0, 1, 1}, {268'961'286, 268'961'286}),
                   ContentErrorKind::ResourceLimit, "display filter weights exceed limit");

    // A 4 × 4 tile needs 48 bytes, so the 40 bytes below end within its last row. The cancellation
    // checks further down use this accumulator again.
    auto accumulator = display::DisplayAccumulator::create({4, 4}, {0, 0, 4, 4}, {4, 4});
    ASSERT_TRUE(accumulator);
    // A tile whose bytes stop short of its size.
    expect_failure(display::accumulate_source_tile(*accumulator, image(4, 4, std::vector<std::uint8_t>(40)), 0, 0,
                                                   not_cancelled),
                   ContentErrorKind::Malformed, "display sample outside tile");
    // The same pixels twice make a channel above 255.
    auto twice = display::DisplayAccumulator::create({1, 1}, {0, 0, 1, 1}, {1, 1});
    ASSERT_TRUE(twice);
    // Each call succeeds by itself; only finish sees the sum, 200 + 200 = 400 for a weight of one
    // pixel.
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(display::accumulate_source_tile(*twice, image(1, 1, {200, 1, 1}), 0, 0, not_cancelled));
    expect_failure(twice->finish(), ContentErrorKind::Malformed, "display channel outside range");

    // The tile below has all its 48 bytes and touches the rectangle, so cancellation is the only
    // reason left for it to fail.
    const std::atomic<bool> cancelled{true};
    expect_failure(display::accumulate_source_tile(*accumulator, image(4, 4, noise(16, 1)), 0, 0, cancelled),
                   ContentErrorKind::Cancelled, "content preparation canceled");
    // A tile that touches no row of the rectangle changes nothing, not even for a cancelled job.
    EXPECT_TRUE(display::accumulate_source_tile(*accumulator, image(4, 4, noise(16, 1)), 0, 512, cancelled));
}

TEST(DisplayFilter, BoundedPreviews) {
    // Both sides are halved, rounding up, until the longer one fits max_side: 1000 × 700 becomes
    // 500 × 350 and then 250 × 175. For 1024 × 3 the width asks for two halvings, which take the
    // height from 3 to 2 to 1. A source side above 1024 is refused whatever the other side is.
    const struct {
        std::string_view name;
        std::uint32_t width, height, max_side;
        std::optional<PixelSize> result;
    } cases[] = {
        {"1,024 × 1,024 to 256", 1024, 1024, 256, PixelSize{256, 256}},
        {"halved with rounding up", 1000, 700, 256, PixelSize{250, 175}},
        {"already small enough", 200, 30, 256, PixelSize{200, 30}},
        {"one side decides", 1024, 3, 256, PixelSize{256, 1}},
        {"1,025 wide is refused", 1025, 10, 256, std::nullopt},
        {"1,025 high is refused", 1024, 1025, 256, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbImage picture = image(c.width, c.height, noise(std::size_t{c.width} * c.height, c.width));
        const auto preview = display::bounded_preview(picture, c.max_side, not_cancelled);
        if (!c.result) {
            ASSERT_FALSE(preview);
            EXPECT_EQ(preview.error().kind, ContentErrorKind::Malformed);
            EXPECT_EQ(preview.error().message, "invalid bounded preview dimensions/pixels");
            continue;
        }
        ASSERT_TRUE(preview) << preview.error().message;
        EXPECT_EQ((PixelSize{preview->width, preview->height}), *c.result);
        // The reference filters the original straight to the final size, so a preview built by
        // repeated halving, with rounding at each step, could differ from it.
        EXPECT_EQ(preview->pixels, korvel_testkit::box_filter::reference(picture.pixels, c.width, c.height, c.result->width,
                                                                         c.result->height, 0, 0, c.result->width,
                                                                         c.result->height));
    }
    // 2 × 2 pixels need 12 bytes and noise(3, 1) gives 9, so the size check must also look at the
    // pixel data.
    EXPECT_FALSE(display::bounded_preview(image(2, 2, noise(3, 1)), 256, not_cancelled));
    const std::atomic<bool> cancelled{true};
    // This picture is complete and already small enough, yet a set flag still stops the call.
    const auto stopped = display::bounded_preview(image(2, 2, noise(4, 1)), 256, cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, ContentErrorKind::Cancelled);
}

}  // namespace
}  // namespace display_test
