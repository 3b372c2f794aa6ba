// Small pure helpers of the core: raster level choice, polygon centroids, mesh vertices and
// material spans, the next document preview, element names, the sun state and the walking floor,
// and the published Home view of a legacy model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "korvel_app/application/element_search.hpp"
#include "korvel_app/browser.hpp"
#include "korvel_app/model/normals.hpp"
#include "korvel_app/settings/values.hpp"
#include "korvel_app/sheet/levels.hpp"
#include "korvel_app/sheet/measure.hpp"

namespace helpers_test {
namespace {

using namespace korvel_app;

// The level is t = -log2(scale) - 0.35, split into a whole level and a blend fraction. A scale of
// 0.125 gives 3 - 0.35 = 2.65, so lower is 2, upper is 3 and the fraction 0.65. A scale that is
// zero, negative or not finite gives the finest pair with no blend, and lower and upper never pass
// the last level, count - 1.
TEST(LevelPair, FollowsTheBaseTwoLogarithmOfTheScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale;
        std::uint64_t count;
        sheet::LevelPair expected;
    };
    const Case cases[] = {
        {1, 5, {0, 1, 0}},         // -0.35 clamps to 0
        {0.25f, 5, {1, 2, 0.65f}},  // t = 1.65: one level coarser, 0.65 of the way to the next
        {0.125f, 5, {2, 3, 0.65f}},
        {0.5f, 5, {0, 1, 0.65f}},
        {0.01f, 5, {4, 4, 0}},  // log2 asks for level 6; the last level has no blend
        {0.0001f, 3, {2, 2, 0}},
        {0.1f, 1, {0, 0, 0}},  // one level
        {0.1f, 0, {0, 0, 0}},  // no levels
        {0, 5, {0, 1, 0}},
        {-1, 5, {0, 1, 0}},
        {nan, 5, {0, 1, 0}},
        {inf, 5, {0, 1, 0}},
        {nan, 1, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto got = sheet::level_pair(c.scale, c.count);
        EXPECT_EQ(got.lower, c.expected.lower) << c.scale << " " << c.count;
        EXPECT_EQ(got.upper, c.expected.upper) << c.scale << " " << c.count;
        // The fraction comes from a float logarithm, so it is compared within a tolerance, while
        // the level numbers must match exactly.
        EXPECT_NEAR(got.fraction, c.expected.fraction, 1e-5) << c.scale << " " << c.count;
    }
    // 10^-0.35 = 0.4467 would be the boundary on a decimal ladder; on the halving ladder the first
    // step comes at 2^-1.35 = 0.392.
    EXPECT_EQ(sheet::level_pair(0.40f, 5).lower, 0u);
    // -log2(0.39) is about 1.358, and less 0.35 that is 1.008, just past the step; 0.40 gives
    // about 0.972 and stays on level 0.
    EXPECT_EQ(sheet::level_pair(0.39f, 5).lower, 1u);
}

// The area-weighted centroid is used while the polygon has an area. Without one the mean of the
// corners takes its place, which avoids a division by zero.
TEST(PolygonCentroid, AreaCentroidOrMean) {
    using P = sheet::measure::Point;
    const std::vector<P> ccw{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    // The same square wound the other way has a signed area of the opposite sign. The sign must
    // cancel out, so both windings give (1, 1).
    const std::vector<P> cw{{0, 0}, {0, 2}, {2, 2}, {2, 0}};
    EXPECT_EQ(sheet::measure::polygon_centroid(ccw), (P{1, 1}));
    EXPECT_EQ(sheet::measure::polygon_centroid(cw), (P{1, 1}));
    // An L of three unit squares: area 3, centroid (5/6, 5/6).
    const std::vector<P> ell{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
    // The unit squares have their centres at (0.5, 0.5), (1.5, 0.5) and (0.5, 1.5), so x is 2.5 /
    // 3 = 5/6 and y is the same. The mean of the six corners would be 1 instead, so this tells the
    // two methods apart.
    const auto l = sheet::measure::polygon_centroid(ell);
    EXPECT_FLOAT_EQ(l[0], 5.0f / 6);
    EXPECT_FLOAT_EQ(l[1], 5.0f / 6);
    // Points on one line enclose no area, so the result is their mean: (0 + 1 + 5) / 3 = 2 on both
    // axes.
    const std::vector<P> collinear{{0, 0}, {1, 1}, {5, 5}};
    EXPECT_EQ(sheet::measure::polygon_centroid(collinear), (P{2, 2}));
    // An empty polygon has no mean either and gives the origin.
    EXPECT_EQ(sheet::measure::polygon_centroid({}), (P{0, 0}));
    const std::vector<P> one{{3, -4}};
    EXPECT_EQ(sheet::measure::polygon_centroid(one), (P{3, -4}));
}

TEST(MeshNormals, VertexIndicesAndGrowth) {
    using namespace model::normals;
    // Vertex indices are 32 bits wide: the largest such value is still accepted, and 2^32 is the
    // first to be refused rather than cut down to 0.
    EXPECT_EQ(next_vertex_index(0xFFFF'FFFFu), 0xFFFF'FFFFu);
    const auto past = next_vertex_index(std::size_t{1} << 32);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error(), "out of range integral type conversion attempted");

    MeshBuffers mesh;
    EXPECT_EQ(push_vertex(mesh, {1, 2, 3}, {0, 0, 1}, std::nullopt), 0u);
    // Capacity is part of the contract here: 4 after the first vertex, then doubled to 8 when the
    // fifth one no longer fits.
    EXPECT_EQ(mesh.positions.capacity(), 4u);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(push_vertex(mesh, {0, 0, 0}, {0, 0, 1}, std::array<float, 2>{0.5f, 1}));
    EXPECT_EQ(mesh.positions.size(), 5u);
    EXPECT_EQ(mesh.positions.capacity(), 8u);
    // The first vertex came without texture coordinates and added none, so this array is one
    // shorter than positions and the two do not line up by index.
    EXPECT_EQ(mesh.texture_coordinates.size(), 4u);
    EXPECT_EQ(mesh.positions[0], (std::array<float, 3>{1, 2, 3}));
}

// A MaterialRange is a first triangle, a count and a material, while the callback gets a first and
// an exclusive end: {2, 3, 7} arrives as 2 to 5 with material 7. The stretch before each range and
// the one after the last are passed without a material, even when they are empty.
TEST(MeshNormals, MaterialSpans) {
    using namespace model::normals;
    struct Span {
        std::uint64_t first, end;
        std::optional<std::uint64_t> material;
        bool operator==(const Span&) const = default;
    };
    struct Case {
        const char* name;
        std::vector<MaterialRange> ranges;
        std::uint64_t total;
        std::vector<Span> prepared;
        bool ok;
    };
    const auto max = std::numeric_limits<std::uint64_t>::max();
    // Two adjacent ranges therefore make five calls, three of them empty. Ranges are checked one
    // at a time as the work goes on, so the overlapping case has already handed over 0 to 10 when
    // the second range, starting at 5, is refused. In the overflowing case 1 + max would wrap to 0
    // and must not pass as an end within the total.
    const Case cases[] = {
        {"no ranges", {}, 10, {{0, 10, {}}}, true},
        {"one inside", {{2, 3, 7}}, 10, {{0, 2, {}}, {2, 5, 7}, {5, 10, {}}}, true},
        {"two adjacent", {{0, 4, 1}, {4, 6, 2}}, 10, {{0, 0, {}}, {0, 4, 1}, {4, 4, {}}, {4, 10, 2}, {10, 10, {}}}, true},
        {"overlapping", {{0, 10, 1}, {5, 10, 2}}, 20, {{0, 0, {}}, {0, 10, 1}}, false},
        {"past the total", {{8, 3, 1}}, 10, {}, false},
        {"overflowing", {{1, max, 1}}, max, {}, false},
    };
    for (const auto& c : cases) {
        std::vector<Span> seen;
        MeshBuffers mesh;
        auto result = prepare_by_material(mesh, c.ranges, c.total,
                                          [&](MeshBuffers&, std::uint64_t first, std::uint64_t end,
                                              std::optional<std::uint64_t> material) -> std::expected<void, std::string> {
                                              seen.push_back({first, end, material});
                                              return {};
                                          });
        EXPECT_EQ(result.has_value(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(result.error(), "Invalid material triangle range") << c.name;
        }
        // The spans are compared for refused ranges too, which fixes how much work is done before
        // the error.
        EXPECT_EQ(seen, c.prepared) << c.name;
    }
    // A failing span ends the work with its text.
    MeshBuffers mesh;
    const MaterialRange ranges[] = {{2, 3, 7}};
    int calls = 0;
    auto failed = prepare_by_material(mesh, ranges, 10,
                                      [&](MeshBuffers&, std::uint64_t, std::uint64_t,
                                          std::optional<std::uint64_t> material) -> std::expected<void, std::string> {
                                          ++calls;
                                          if (material) return std::unexpected(std::string("degenerate triangle"));
                                          return {};
                                      });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "degenerate triangle");
    // The gap from 0 to 2 succeeds, the span with material 7 fails, and the tail from 5 to 10 is
    // never passed on.
    EXPECT_EQ(calls, 2);
}

// The search takes a pending wanted entry first, then steps outward from the wanted ones, above
// before below at each distance, and last falls back to the first pending entry in the map. With
// wanted_only set it stops after the first step.
TEST(PreviewSchedule, NextPendingPreview) {
    enum class Preview { Pending, Prepared };
    auto pending = [](Preview p) { return p == Preview::Pending; };
    // Both ends are included. The loop would never end with to at the largest 64-bit value, since
    // e would wrap to 0.
    auto map_of = [](std::uint64_t from, std::uint64_t to, std::vector<std::uint64_t> pending_entries) {
        std::map<std::uint64_t, Preview> map;
        for (std::uint64_t e = from; e <= to; ++e) map[e] = Preview::Prepared;
        for (auto e : pending_entries) map[e] = Preview::Pending;
        return map;
    };
    // Distances count from 11 upward and from 10 downward, so distance 8 reaches 19 and 2. The
    // pending entry 0 in those two cases comes first in the map and would win if the search gave
    // up too early.
    const std::vector<std::uint64_t> wanted{10, 11};
    using browser::schedule::next_pending_preview;
    struct Case {
        const char* name;
        std::vector<std::uint64_t> pending;
        bool wanted_only;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"a wanted entry first", {3, 11, 12}, false, 11},
        {"just past the largest", {9, 12}, false, 12},
        {"then just below the smallest", {9, 13}, false, 9},
        {"then two past", {8, 13}, false, 13},
        {"out to distance 8", {19, 0}, false, 19},
        {"below at distance 8", {2, 0}, false, 2},
        {"beyond: the first of the map", {20, 30}, false, 20},
        {"only wanted ones", {12}, true, std::nullopt},
        {"nothing pending", {}, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_pending_preview(wanted, c.wanted_only, map_of(0, 40, c.pending), pending), c.expected) << c.name;

    // Many wanted entries widen the reach to their number; no wanted entries go to the map.
    std::vector<std::uint64_t> many;
    for (std::uint64_t e = 100; e < 112; ++e) many.push_back(e);
    // Twelve wanted entries give a reach of 12, and 111 + 12 = 123 lies exactly at its end.
    EXPECT_EQ(next_pending_preview(many, false, map_of(80, 140, {123, 130}), pending), 123u);
    EXPECT_EQ(next_pending_preview({}, false, map_of(0, 5, {4}), pending), 4u);
    // The largest entry at the top of the range does not wrap around.
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    const std::vector<std::uint64_t> at_top{top};
    // One past the largest entry would wrap to 0, which is pending here as bait. The right answer
    // is found downward, at distance 3.
    std::map<std::uint64_t, Preview> wrap{{0, Preview::Pending}, {top, Preview::Prepared}, {top - 3, Preview::Pending}};
    EXPECT_EQ(next_pending_preview(at_top, false, wrap, pending), top - 3);
}

// A match returns the second name in its own spelling; a mismatch returns nothing.
TEST(ElementSearch, SameNameFoldsAsciiOnly) {
    using application::element_search::same_name;
    EXPECT_EQ(same_name("Wall", "wALL"), "wALL");
    // ß is not expanded to SS.
    EXPECT_FALSE(same_name("Straße", "STRASSE"));
    EXPECT_EQ(same_name("Straße", "STRAßE"), "STRAßE");  // ß itself matches exactly
    EXPECT_FALSE(same_name("Wall", "Walls"));
    EXPECT_FALSE(same_name("Ärmel", "ärmel"));  // non-ASCII letters are not folded
    // Two empty names do match: a result holding an empty string is not the same as no result.
    EXPECT_EQ(same_name("", ""), "");
}

TEST(SunState, FromPublishedSunData) {
    using settings::SiteLocation;
    using settings::SunData;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        SunData data;
        bool active;
        bool complete;
        double north;
    };
    const SiteLocation site{47.5, 8.5};
    // Active needs the enabled flag and a source angle from 0 to 360. Complete also needs a
    // location in range and an offset of less than 1440 minutes either way. The angle is reduced
    // by whole turns even when inactive, so 360.5 shows 0.5, while -10 keeps its sign.
    const Case cases[] = {
        {"complete", {true, 90, site, 60, "Europe/Zurich"}, true, true, 90},
        {"360 is valid and becomes 0", {true, 360, site, 60, {}}, true, true, 0},
        {"360.5 is inactive", {true, 360.5, site, 60, {}}, false, false, 0.5},
        {"NaN is inactive", {true, nan, site, 60, {}}, false, false, nan},
        {"negative is inactive", {true, -10, site, 60, {}}, false, false, -10},
        {"disabled", {false, 90, site, 60, {}}, false, false, 90},
        {"offset -1439", {true, 0, site, -1439, {}}, true, true, 0},
        {"offset -1440", {true, 0, site, -1440, {}}, true, false, 0},
        {"no offset", {true, 0, site, {}, {}}, true, false, 0},
        {"latitude 90, longitude -180", {true, 0, SiteLocation{90, -180}, 0, {}}, true, true, 0},
        {"latitude 90.0001", {true, 0, SiteLocation{90.0001, 0}, 0, {}}, true, false, 0},
        {"NaN longitude", {true, 0, SiteLocation{0, nan}, 0, {}}, true, false, 0},
        {"no location", {true, 0, {}, 0, {}}, true, false, 0},
    };
    for (const auto& c : cases) {
        const auto state = settings::sunlight_value(c.data);
        EXPECT_EQ(state.active, c.active) << c.name;
        EXPECT_EQ(state.complete, c.complete) << c.name;
        // NaN is unequal to itself, so EXPECT_EQ could not pass for it.
        if (std::isnan(c.north)) {
            EXPECT_TRUE(std::isnan(state.north_angle)) << c.name;
        } else {
            EXPECT_EQ(state.north_angle, c.north) << c.name;
            // The source angle holds the reduced value too: 0, not 360, in the second case.
            EXPECT_EQ(state.source_north_angle, c.north) << c.name;
        }
        EXPECT_EQ(state.time_zone, c.data.time_zone) << c.name;
        EXPECT_FALSE(state.instant_utc || state.minute) << c.name;
        if (c.complete) {
            EXPECT_EQ(state.location, c.data.location) << c.name;
            EXPECT_EQ(state.utc_offset_minutes, c.data.utc_offset_minutes) << c.name;
            EXPECT_FALSE(state.failure) << c.name;
        } else {
            ASSERT_TRUE(state.failure) << c.name;
            EXPECT_EQ(state.failure->fmt(), "sun.data_missing") << c.name;
            // The location is withheld whenever the data is incomplete, even in the disabled case,
            // whose site is valid.
            EXPECT_FALSE(state.location) << c.name;
        }
    }
    // 725 - 2 × 360 = 5; this angle is above 360, so the state is inactive, yet the reduction
    // still applies.
    EXPECT_EQ(settings::sunlight_value({true, 725, site, 0, {}}).north_angle, 5);
}

// The first two values are the ends of the extent and the third is the stored half size. The floor
// lies half the extent below zero: -(6 - (-4)) / 2 = -5, with the stored 9 ignored.
TEST(WalkingFloor, HalfTheExtentOrTheStoredHalfSize) {
    using settings::walking_value;
    EXPECT_EQ(walking_value({-4, 6, 9}), -5.0f);
    EXPECT_EQ(walking_value({-2e12, 0, 3}), -1e12f);  // exactly at the limit
    // Half of 3e12 is 1.5e12, above the limit of 1e12, so the stored half size is used; an extent
    // that is not finite ends the same way.
    EXPECT_EQ(walking_value({-3e12, 0, 3}), -3.0f);
    EXPECT_EQ(walking_value({std::numeric_limits<double>::quiet_NaN(), 0, 2.5f}), -2.5f);
    EXPECT_EQ(walking_value({-std::numeric_limits<double>::infinity(), 0, 1}), -1.0f);
}

}  // namespace
}  // namespace helpers_test
