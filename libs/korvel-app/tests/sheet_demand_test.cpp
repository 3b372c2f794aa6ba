// Which tiles a view of a sheet needs: levels by scale with the coarser level in front while
// blending, the 192-tile limit and the budgets falling to coarser levels, edges on tile
// boundaries, the rings of speculative tiles, and the level count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <tuple>

#include "korvel_app/sheet/demand.hpp"
#include "korvel_vuve/helpers.hpp"

namespace sheet_demand_test {
namespace {

using namespace korvel_app::sheet::demand;

constexpr std::uint64_t source = 41;
constexpr std::uint64_t stamp = 7;

korvel_vuve::RasterLevels raster(std::uint32_t width, std::uint32_t height) {
    korvel_vuve::RasterLevels r;
    r.levels = {{0, 100, width, height}};
    r.identity = stamp;
    return r;
}

// The whole raster drawn at `scale` from the origin, seen through the clip rectangle.
DemandView view(const korvel_vuve::RasterLevels& r, float scale, std::array<float, 4> clip,
                std::optional<float> image_scale = std::nullopt) {
    const float s = image_scale.value_or(scale);
    const auto [w, h] = std::pair{r.levels[0].width, r.levels[0].height};
    return DemandView{{0, 0}, {static_cast<float>(w) * s, static_cast<float>(h) * s}, {clip[0], clip[1]},
                      {clip[2], clip[3]}, scale};
}

std::vector<std::uint32_t> levels_of(const std::vector<TileKey>& keys) {
    std::vector<std::uint32_t> out;
    for (const TileKey& k : keys)
        if (out.empty() || out.back() != k.level) out.push_back(k.level);
    return out;
}

TileKey key(std::uint32_t level, std::uint32_t x, std::uint32_t y) { return {source, stamp, level, x, y}; }

TEST(TileDemand, LevelsFollowTheScale) {
    const auto r = raster(4096, 4096);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale;
        std::optional<float> image_scale;  // where the view's scale is not the image's
        std::vector<std::uint32_t> levels;  // in result order
        std::size_t count;
    } cases[] = {
        {1, {}, {0}, 4},
        {0.5f, {}, {1, 0}, 4 + 9},   // level 0 with level 1 in front (c = 0.65)
        {0.25f, {}, {2, 1}, 4 + 9},  // level 1 with level 2 in front
        {0, 1.0f, {0}, 4},           // no usable scale: level 0 alone
        {-1, 1.0f, {0}, 4},
        {nan, 1.0f, {0}, 4},
        {inf, 1.0f, {0}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto keys = select_tiles(r, source, view(r, c.scale, {0, 0, 300, 300}, c.image_scale), std::nullopt);
        EXPECT_EQ(levels_of(keys), c.levels);
        EXPECT_EQ(keys.size(), c.count);
    }
    // Nearest to the centre of the range first, rows then columns among equals.
    EXPECT_EQ(select_tiles(r, source, view(r, 1, {0, 0, 300, 300}), std::nullopt),
              (std::vector<TileKey>{key(0, 1, 1), key(0, 1, 0), key(0, 0, 1), key(0, 0, 0)}));
}

TEST(TileDemand, TooManyTilesFallToACoarserLevel) {
    const auto r = raster(4096, 4096);
    const DemandView whole = view(r, 1, {0, 0, 4096, 4096});
    // Level 0 needs 256 tiles: the scan stops at 193, in row order.
    const auto level_0 = tiles_of_level(r, source, whole, 0);
    ASSERT_EQ(level_0.size(), 193u);
    EXPECT_EQ(level_0.back(), key(0, 0, 12));
    // Level 1 then counts with level 2 in front of it: 16 + 64 tiles.
    const auto keys = select_tiles(r, source, whole, std::nullopt);
    EXPECT_EQ(levels_of(keys), (std::vector<std::uint32_t>{2, 1}));
    EXPECT_EQ(keys.size(), 80u);
    // When even the coarsest level needs too many, nothing: every level listed at full size.
    korvel_vuve::RasterLevels flat = raster(4096, 4096);
    for (int k = 1; k <= 32; ++k) flat.levels.push_back({std::uint64_t(k), std::ldexp(100.0, -k), 4096, 4096});
    EXPECT_EQ(level_count(flat), 33u);
    EXPECT_TRUE(select_tiles(flat, source, whole, std::nullopt).empty());
}

TEST(TileDemand, BudgetsFallToCoarserLevels) {
    const auto r = raster(4096, 4096);
    const DemandView v = view(r, 1, {0, 0, 300, 300});
    constexpr std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    // Level 0: four tiles of 67,600 texture bytes, the largest needing 8,558,744 working bytes;
    // level 1 with level 2: two tiles of 67,600 bytes and 8,539,174 working bytes; level 3 with
    // level 4: 67,600 + 65,536 bytes and 8,539,174.
    struct Case {
        std::uint64_t texture;
        std::uint64_t preparation;
        std::vector<std::uint32_t> levels;
    } cases[] = {
        {all, all, {0}},
        {270'400, 9'099'544, {0}},  // exactly 2 × sum + largest
        {270'400, 9'099'543, {2, 1}},
        {270'399, all, {2, 1}},
        {270'399, 8'809'574, {2, 1}},
        {270'399, 8'809'573, {4, 3}},
        {0, all, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.texture << " / " << c.preparation);
        EXPECT_EQ(levels_of(select_tiles(r, source, v, DemandBudget{c.preparation, c.texture, 0})), c.levels);
    }
    // A budget of no texture bytes gives nothing even where nothing is needed.
    const DemandView nothing{{0, 0}, {0, 0}, {0, 0}, {10, 10}, 1};
    EXPECT_TRUE(select_tiles(r, source, nothing, DemandBudget{all, 0, 0}).empty());
    EXPECT_TRUE(select_tiles(r, source, nothing, DemandBudget{0, 1, 0}).empty());
}

TEST(TileDemand, UnusableViewsNeedNothing) {
    const auto r = raster(1000, 600);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const DemandView cases[] = {
        {{0, 0}, {0, 600}, {0, 0}, {100, 100}, 1},          // no width
        {{0, 0}, {1000, 600}, {1000, 0}, {1100, 100}, 1},   // clip beside the image
        {{nan, 0}, {1000, 600}, {0, 0}, {100, 100}, 1},
        {{0, 0}, {1000, 600}, {0, 0}, {100, std::numeric_limits<float>::infinity()}, 1},
    };
    for (const DemandView& v : cases) {
        EXPECT_TRUE(tiles_of_level(r, source, v, 0).empty());
        EXPECT_TRUE(select_tiles(r, source, v, std::nullopt).empty());
        EXPECT_TRUE(select_tiles(r, source, v, DemandBudget{1, 1, 0}).empty());
    }
}

TEST(TileDemand, EdgesOnTileBoundaries) {
    const auto r = raster(1000, 600);  // 4 × 3 tiles
    const auto count = [&](std::array<float, 4> clip) {
        return tiles_of_level(r, source, view(r, 1, clip), 0).size();
    };
    EXPECT_EQ(count({0, 0, 255, 255}), 1u);
    EXPECT_EQ(count({0, 0, 256, 256}), 4u);    // the far edge on a boundary takes the next tile
    EXPECT_EQ(count({0, 0, 1000, 600}), 12u);  // but never one beyond the level
    EXPECT_EQ(count({768, 512, 2000, 2000}), 1u);
}

// Every point inside the visible rectangle falls in a tile of the list.
TEST(TileDemand, TilesCoverTheVisibleRectangle) {
    std::mt19937 random(30);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int round = 0; round < 300; ++round) {
        const auto r = raster(1 + random() % 20000, 1 + random() % 20000);
        const float scale = 0.01f + unit(random) * 2;
        const std::array<float, 2> origin{unit(random) * 2000 - 1000, unit(random) * 2000 - 1000};
        const DemandView v{origin,
                           {origin[0] + static_cast<float>(r.levels[0].width) * scale,
                            origin[1] + static_cast<float>(r.levels[0].height) * scale},
                           {0, 0},
                           {200 + unit(random) * 1800, 200 + unit(random) * 1800},
                           scale};
        const std::uint32_t level = random() % 4;
        const auto keys = tiles_of_level(r, source, v, level);
        if (keys.empty() || keys.size() > limits::tiles) continue;
        const std::set<std::pair<std::uint32_t, std::uint32_t>> held = [&] {
            std::set<std::pair<std::uint32_t, std::uint32_t>> s;
            for (const TileKey& k : keys) s.insert({k.x, k.y});
            return s;
        }();
        const auto [w, h] = korvel_vuve::helpers::level_lookup(r.levels, level);
        const double lo[2] = {std::max<double>(v.image_min[0], v.clip_min[0]), std::max<double>(v.image_min[1], v.clip_min[1])};
        const double hi[2] = {std::min<double>(v.image_max[0], v.clip_max[0]), std::min<double>(v.image_max[1], v.clip_max[1])};
        for (int i = 1; i < 16; ++i)
            for (int j = 1; j < 16; ++j) {
                const double sx = lo[0] + (hi[0] - lo[0]) * i / 16, sy = lo[1] + (hi[1] - lo[1]) * j / 16;
                const auto column = static_cast<std::uint32_t>((sx - v.image_min[0]) / (v.image_max[0] - v.image_min[0]) * w / 256);
                const auto row = static_cast<std::uint32_t>((sy - v.image_min[1]) / (v.image_max[1] - v.image_min[1]) * h / 256);
                EXPECT_TRUE(held.contains({column, row})) << round << ": " << column << ", " << row;
            }
    }
}

TEST(RingDemand, NearerRingsThenNearerTilesThenCoarserLevels) {
    const auto r = raster(8192, 8192);
    const std::vector<TileKey> demanded = {key(0, 10, 10), key(1, 5, 5)};
    EXPECT_EQ(ring_demand(r, source, demanded, 1, 100),
              (std::vector<TileKey>{key(1, 5, 4), key(1, 4, 5), key(1, 6, 5), key(1, 5, 6),      //
                                    key(0, 10, 9), key(0, 9, 10), key(0, 11, 10), key(0, 10, 11),  //
                                    key(1, 4, 4), key(1, 6, 4), key(1, 4, 6), key(1, 6, 6),        //
                                    key(0, 9, 9), key(0, 11, 9), key(0, 9, 11), key(0, 11, 11)}));
    EXPECT_TRUE(ring_demand(r, source, demanded, 0, 100).empty());
    EXPECT_TRUE(ring_demand(r, source, demanded, 1, 0).empty());
    // At the corner the rings are clipped to the grid.
    EXPECT_EQ(ring_demand(r, source, {{key(0, 0, 0)}}, 2, 100),
              (std::vector<TileKey>{key(0, 1, 0), key(0, 0, 1), key(0, 1, 1), key(0, 2, 0), key(0, 0, 2),
                                    key(0, 2, 1), key(0, 1, 2), key(0, 2, 2)}));
}

TEST(RingDemand, TheFirstOfHundredsInOrder) {
    const auto r = raster(8192, 8192);
    std::vector<TileKey> demanded;
    for (std::uint32_t y = 14; y <= 16; ++y)
        for (std::uint32_t x = 14; x <= 16; ++x) demanded.push_back(key(0, x, y));
    demanded.push_back(key(1, 7, 7));
    demanded.push_back(key(1, 8, 8));
    const auto all = ring_demand(r, source, demanded, 9, 10'000);
    EXPECT_EQ(all, ring_demand(r, source, demanded, 4, 10'000));  // at most four rings
    EXPECT_EQ(all.size(), (11u * 11 - 9) + (10u * 10 - 4));
    const auto first = ring_demand(r, source, demanded, 9, 64);
    ASSERT_EQ(first.size(), 64u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
    // Ring, distance to the centre of the demanded tiles and level descending never go back.
    const auto order = [](const TileKey& k) {
        const std::uint32_t lo = k.level == 0 ? 14 : 7, hi = k.level == 0 ? 16 : 8, c = k.level == 0 ? 15 : 7;
        const auto outside = [&](std::uint32_t v) { return v < lo ? lo - v : v > hi ? v - hi : 0u; };
        const auto d = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
        return std::tuple{std::max(outside(k.x), outside(k.y)), d(k.x, c) + d(k.y, c), -static_cast<int>(k.level)};
    };
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [&](const TileKey& a, const TileKey& b) { return order(a) < order(b); }));
}

TEST(LevelCount, OnePastTheFirstSinglePixelLevel) {
    EXPECT_EQ(level_count(raster(1, 1)), 1u);
    EXPECT_EQ(level_count(raster(1000, 600)), 11u);
    EXPECT_EQ(level_count(raster(4'294'967'295u, 1)), 33u);  // level 31 is still 2 pixels wide
    EXPECT_EQ(level_count(korvel_vuve::RasterLevels{}), 33u);
    // A single-level raster never blends and falls to nothing when its level fails.
    const auto one = raster(1, 1);
    const DemandView v = view(one, 0.1f, {0, 0, 10, 10}, 1.0f);
    EXPECT_EQ(select_tiles(one, source, v, std::nullopt), (std::vector<TileKey>{key(0, 0, 0)}));
    EXPECT_TRUE(select_tiles(one, source, v, DemandBudget{1, 1, 0}).empty());
}

}  // namespace
}  // namespace sheet_demand_test
