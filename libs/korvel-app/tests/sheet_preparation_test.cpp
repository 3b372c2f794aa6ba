// The order a whole sheet is prepared in: the chain of levels around a request with the tile of
// each that covers the view's centre, and the plan's rings pulled in batches.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "korvel_app/sheet/levels.hpp"
#include "korvel_app/sheet/preparation.hpp"

namespace sheet_preparation_test {
namespace {

using namespace korvel_app::sheet;
using demand::TileKey;
using korvel_vuve::helpers::LevelTile;

constexpr std::uint64_t source = 3;

korvel_vuve::RasterLevels raster(std::uint32_t width, std::uint32_t height) {
    korvel_vuve::RasterLevels r;
    r.levels = {{0, 100, width, height}};
    r.identity = 9;
    return r;
}

TileKey key(std::uint32_t level, std::uint32_t x, std::uint32_t y) { return {source, 9, level, x, y}; }

std::vector<TileKey> pull_all(preparation::PreparationPlan& plan, const korvel_vuve::RasterLevels& r,
                              std::uint64_t batch, std::vector<std::size_t>* sizes = nullptr) {
    std::vector<TileKey> out;
    while (auto keys = preparation::next_batch(plan, r, source, batch)) {
        if (sizes) sizes->push_back(keys->size());
        out.insert(out.end(), keys->begin(), keys->end());
    }
    return out;
}

TEST(LevelTiles, CoveringTileOfTheReferenceCentre) {
    using korvel_vuve::helpers::covering_tile;
    constexpr std::uint32_t wide = 4'294'967'295u;
    struct Case {
        std::pair<std::uint32_t, std::uint32_t> size, reference;
        std::uint32_t column;
        LevelTile expected;
    } cases[] = {
        {{256, 256}, {1000, 600}, 3, {1, 1, 0, 0, 0}},       // one tile across and down
        {{500, 300}, {1000, 600}, 3, {2, 2, 0, 1, 0}},       // (3 × 256 + 128) / 2 = 448
        {{0, 0}, {0, 0}, 5, {0, 0, 0, 0, 0}},                // an empty level, a reference of 0
        {{wide, 256}, {1, 1}, 0, {16'777'216, 1, 0, 16'777'215, 0}},  // clamped to the last column
        {{wide, 256}, {1, 1}, 2, {16'777'216, 1, 0, 0, 0}},           // a quotient of 2^40: column 0
        {{wide, 256}, {1, 1}, wide, {16'777'216, 1, 0, 0, 0}},        // the product saturates
    };
    for (const Case& c : cases)
        EXPECT_EQ(covering_tile(0, c.size, c.reference, c.column, 0), c.expected) << c.size.first << " " << c.column;
}

TEST(LevelChain, RequestedLevelThenCoarserThenFiner) {
    const auto r = raster(2000, 1200);  // 8 × 5 tiles; level 3 (250 × 150) is the first single tile
    const std::vector<TileKey> requested = {key(2, 1, 1), key(1, 2, 2), key(1, 0, 0)};
    // The reference is tile (2, 2) of level 1 (1000 × 600): its centre is pixel (640, 640).
    const auto chain = level_chain(r.levels, requested, 2, 2, {1000, 600});
    EXPECT_EQ(chain, (std::vector<LevelTile>{{4, 3, 1, 2, 2}, {2, 2, 2, 1, 1}, {1, 1, 3, 0, 0}, {8, 5, 0, 5, 4}}));
    EXPECT_TRUE(level_chain(r.levels, {}, 0, 0, {1, 1}).empty());
    // Levels past 32 are taken as 32.
    EXPECT_EQ(level_chain(r.levels, std::vector<TileKey>{key(40, 0, 0)}, 0, 0, {1, 1}).front().level, 32u);
}

TEST(PreparationPlan, RingsOfAThreeByOneGrid) {
    // Levels 0 (3 × 1), 1 (2 × 1, centred on its left tile) and 2, the first single tile.
    const auto r = raster(768, 256);
    auto plan = preparation::plan(r, std::vector<TileKey>{key(0, 1, 0)});
    ASSERT_EQ(plan.levels.size(), 3u);
    EXPECT_EQ(pull_all(plan, r, 64), (std::vector<TileKey>{key(0, 1, 0), key(0, 2, 0), key(0, 0, 0),  //
                                                           key(1, 0, 0), key(1, 1, 0), key(2, 0, 0)}));
}

TEST(PreparationPlan, BatchesOfOneHundredAndFiftyTiles) {
    const auto r = raster(18'688, 256);  // 73 + 37 + 19 + 10 + 5 + 3 + 2 + 1 tiles
    auto plan = preparation::plan(r, std::vector<TileKey>{key(0, 30, 0)});
    std::vector<std::size_t> sizes;
    pull_all(plan, r, 64, &sizes);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{64, 64, 22}));
    EXPECT_EQ(preparation::next_batch(plan, r, source, 64), std::nullopt);
    // A count of 0 gives an empty list, not nothing, whatever the plan's state.
    EXPECT_EQ(preparation::next_batch(plan, r, source, 0), std::vector<TileKey>{});
    EXPECT_EQ(preparation::next_batch(plan = {}, r, source, 0), std::vector<TileKey>{});
    EXPECT_EQ(preparation::next_batch(plan, r, source, 64), std::nullopt);
}

TEST(PreparationPlan, CentresAndSpirals) {
    // A centre at the grid's corner: rings of two sides, until the far corner.
    const auto r = raster(1024, 768);  // 4 × 3 tiles on level 0
    auto corner = preparation::plan(r, std::vector<TileKey>{key(1, 0, 0), key(0, 0, 0), key(0, 3, 2)});
    EXPECT_EQ(corner.levels.front(), (LevelTile{4, 3, 0, 0, 0}));  // the finer level's first tile
    auto first = preparation::next_batch(corner, r, source, 12);
    EXPECT_EQ(first, (std::vector<TileKey>{key(0, 0, 0), key(0, 1, 0), key(0, 1, 1), key(0, 0, 1), key(0, 2, 0),
                                           key(0, 2, 1), key(0, 2, 2), key(0, 1, 2), key(0, 0, 2), key(0, 3, 0),
                                           key(0, 3, 1), key(0, 3, 2)}));
    EXPECT_EQ(corner.next_level, 1u);
    // A level that is already a single tile: that level, then every finer one down to 0.
    auto single = preparation::plan(r, std::vector<TileKey>{key(2, 0, 0)});
    std::vector<std::uint32_t> levels;
    for (const auto& level : single.levels) levels.push_back(level.level);
    EXPECT_EQ(levels, (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_TRUE(preparation::plan(r, {}).levels.empty());
    EXPECT_EQ(preparation::next_batch(single = {}, r, source, 64), std::nullopt);
}

// Every tile of every planned level comes out exactly once, whatever the batch size, and the
// pulls resume where they stopped, also inside a ring.
TEST(PreparationPlan, EveryTileOnceForAnyBatchSize) {
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        const auto r = raster(1 + random() % 6000, 1 + random() % 6000);
        const std::uint32_t level = random() % 4;
        const auto [w, h] = korvel_vuve::helpers::level_lookup(r.levels, level);
        const std::uint32_t columns = (w + 255) / 256, rows = (h + 255) / 256;
        const std::vector<TileKey> demanded = {key(level, random() % columns, random() % rows)};
        auto plan = preparation::plan(r, demanded);
        std::map<std::uint32_t, std::uint64_t> expected;
        for (const auto& record : plan.levels) expected[record.level] = std::uint64_t{record.columns} * record.rows;
        const std::uint64_t batch = 1 + random() % 100;
        const auto keys = pull_all(plan, r, batch);
        std::set<TileKey> distinct(keys.begin(), keys.end());
        EXPECT_EQ(distinct.size(), keys.size()) << round;
        std::map<std::uint32_t, std::uint64_t> seen;
        for (const TileKey& k : keys) {
            const auto [lw, lh] = korvel_vuve::helpers::level_lookup(r.levels, k.level);
            EXPECT_LT(k.x * 256u, lw);
            EXPECT_LT(k.y * 256u, lh);
            ++seen[k.level];
        }
        EXPECT_EQ(seen, expected) << round;
    }
}

}  // namespace
}  // namespace sheet_preparation_test
