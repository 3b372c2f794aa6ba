// The label placement grid and its candidate boxes: preference order, clearance, the cap on
// tested placements, dropped angle labels and boxes wider than the registered cells.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "korvel_app/helpers.hpp"
#include "korvel_app/sheet/measure.hpp"

namespace helpers_label_grid_test {
namespace {

using namespace korvel_app;
using helpers::Anchor;
using helpers::LabelGrid;
using helpers::LabelRequest;
using helpers::Rect;

std::array<float, 2> centre(const Rect& r) { return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}; }

// Along its direction a box is centred g from the anchor, then g behind it, then further ahead in
// steps of f + 4: 100 + 18, 100 - 18, 100 + 42, 100 + 66. An angle label goes back 34 instead of
// 18. A zero or non-finite direction gives the anchor itself, then offsets of 14 and 28 to either
// side. The order matters because placement takes the first free box.
TEST(CueGeometry, CandidateCentresInPreferenceOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        LabelRequest request;
        std::vector<std::array<float, 2>> centres;
    };
    // 20 × 10 boxes. Along (1, 0): f = 20, g = 18; along (0, 1): f = 10, g = 13.
    const Case cases[] = {
        {"directed", {20, 10, {{100, 50}, {1, 0}}, {}, 2}, {{118, 50}, {82, 50}, {142, 50}, {166, 50}}},
        {"angle label steps further back", {20, 10, {{100, 50}, {1, 0}}, {}, 3}, {{118, 50}, {66, 50}, {142, 50}, {166, 50}}},
        {"no direction stacks by h + 4", {20, 10, {{100, 50}, {0, 0}}, {}, 1}, {{100, 50}, {100, 64}, {100, 36}, {100, 78}, {100, 22}}},
        {"direction not finite", {20, 10, {{100, 50}, {nan, 1}}, {}, 2}, {{100, 50}, {100, 64}, {100, 36}, {100, 78}, {100, 22}}},
        {"secondary after primary",
         {20, 10, {{0, 0}, {0, 1}}, Anchor{{50, 50}, {0, -1}}, 0},
         {{0, 13}, {0, -13}, {0, 27}, {0, 41}, {50, 37}, {50, 63}, {50, 23}, {50, 9}}},
    };
    for (const Case& c : cases) {
        const auto boxes = sheet::measure::cue_geometry(c.request);
        // A wrong count must stop the test here, since the loop indexes the expected centres by
        // the number of boxes.
        ASSERT_EQ(boxes.size(), c.centres.size()) << c.name;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_FLOAT_EQ(centre(boxes[i])[0], c.centres[i][0]) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(centre(boxes[i])[1], c.centres[i][1]) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(boxes[i].x1 - boxes[i].x0, 20) << c.name;
            EXPECT_FLOAT_EQ(boxes[i].y1 - boxes[i].y0, 10) << c.name;
        }
    }
}

// Two boxes collide only when they are closer than 2 on both axes; a gap of exactly 2 is free. A
// box starting at x = 11.9 is 1.9 from the edge at 10 and collides, one starting at 12 does not.
TEST(LabelGrid, ClearanceOfTwoUnits) {
    struct Case {
        Rect tested;
        bool collides;
    };
    // Against a placed box (0, 0) – (10, 10).
    const Case cases[] = {
        {{11.9f, 5, 20, 15}, true},    // 1.9 to the right, overlapping vertically
        {{12, 5, 20, 15}, false},      // 2.0 to the right
        {{-20, 5, -1.9f, 15}, true},   // 1.9 to the left
        {{-20, 5, -2, 15}, false},
        {{5, 12, 8, 20}, false},       // 2.0 below
        {{5, 11.9f, 8, 20}, true},
        {{100, 100, 110, 110}, false},
    };
    LabelGrid grid;
    // Without a direction the first candidate is centred on the anchor, so (5, 5) with a size of
    // 10 × 10 gives the box (0, 0) – (10, 10).
    ASSERT_TRUE(helpers::rect_grid(grid, {10, 10, {{5, 5}, {0, 0}}, {}, 0}));
    for (const Case& c : cases)
        EXPECT_EQ(helpers::rect_grid_collides(grid, c.tested), c.collides) << c.tested.x0 << "," << c.tested.y0;
}

TEST(LabelGrid, PlacesOnTheFirstFreeCandidate) {
    LabelGrid grid;
    const LabelRequest request{20, 10, {{100, 100}, {0, 0}}, {}, 2};
    const auto first = helpers::rect_grid(grid, request);
    ASSERT_TRUE(first);
    EXPECT_EQ(centre(*first), (std::array<float, 2>{100, 100}));
    // The same request again finds its first candidate taken. The next box spans y 109 to 119, 4
    // below the first one's edge at 105, which satisfies the clearance.
    const auto second = helpers::rect_grid(grid, request);
    ASSERT_TRUE(second);
    EXPECT_EQ(centre(*second), (std::array<float, 2>{100, 114}));  // one step of h + 4 down (positive y)
    EXPECT_EQ(grid.placed.size(), 2u);
    // The counter rose by one for each request, although the second one went past an occupied
    // candidate.
    EXPECT_EQ(grid.tested, 2u);
}

TEST(LabelGrid, NoFreePlaceDropsAngleLabelsAndOverlapsOthers) {
    // The blocker spans -200 to 200 on both axes, while the candidates below have centres from x =
    // -34 to 66.
    LabelGrid grid;
    // One box covers every candidate of the labels below.
    ASSERT_TRUE(helpers::rect_grid(grid, {400, 400, {{0, 0}, {0, 0}}, {}, 0}));
    const Anchor inside{{0, 0}, {1, 0}};
    // The last number of the request decides what happens when nothing is free: 3, an angle label,
    // is dropped, while 2 is placed regardless.
    EXPECT_FALSE(helpers::rect_grid(grid, {20, 10, inside, {}, 3}));
    const auto side = helpers::rect_grid(grid, {20, 10, inside, {}, 2});
    ASSERT_TRUE(side);
    EXPECT_EQ(centre(*side), (std::array<float, 2>{18, 0}));  // its first candidate, overlapping
    // The blocker and the overlapping label: a label placed by force is registered too, a dropped
    // one is not.
    EXPECT_EQ(grid.placed.size(), 2u);
}

TEST(LabelGrid, StopsTestingAfter2048Placements) {
    LabelGrid grid;
    for (int i = 0; i < 2048; ++i) {
        // Fills 64 columns by 32 rows, 100 apart, so each 10 × 10 box gets its first candidate.
        // The integer division is intended: i = 130 gives column 2, row 2, thus (200, 200).
        const float x = float(i % 64) * 100, y = float(i / 64) * 100;
        ASSERT_TRUE(helpers::rect_grid(grid, {10, 10, {{x, y}, {0, 0}}, {}, 2}));
    }
    EXPECT_EQ(grid.tested, 2048u);
    // Far from everything, an angle label is still dropped; another label takes its first
    // candidate even over the first box.
    EXPECT_FALSE(helpers::rect_grid(grid, {10, 10, {{-5000, -5000}, {0, 0}}, {}, 3}));
    const auto over = helpers::rect_grid(grid, {10, 10, {{0, 0}, {0, 0}}, {}, 1});
    ASSERT_TRUE(over);
    EXPECT_EQ(centre(*over), (std::array<float, 2>{0, 0}));
    // Neither of the two requests past the cap was tested, so the counter stays where it was.
    EXPECT_EQ(grid.tested, 2048u);
}

// The ranges fit cells of 64 units and a padding of 2 on each side. A right edge of 62.5 reaches
// 64.5 and so column 1; a left edge of 1 reaches -1 and so column -1. The 600 wide box would run
// from column -1 to 9, but is held to nine columns, -1 to 7, and marked truncated. NaN and huge
// values need handling before the conversion, because casting them to an integer is undefined.
TEST(LabelGrid, CellRangesSaturateAndStopAtNineCells) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 1e30f;
    struct Case {
        const char* name;
        Rect rect;
        helpers::CellRange range;
    };
    const Case cases[] = {
        {"inside one cell", {10, 10, 20, 20}, {0, 0, 0, 0, false}},
        {"padding reaches the next cell", {10, 10, 62.5f, 20}, {0, 1, 0, 0, false}},
        {"padding reaches back", {1, 70, 20, 80}, {-1, 0, 1, 1, false}},
        {"600 wide keeps nine columns", {0, 0, 600, 10}, {-1, 7, -1, 0, true}},
        {"not a number is cell 0", {nan, 0, nan, 10}, {0, 0, -1, 0, false}},
        {"beyond the range saturates", {huge, 0, huge, 10}, {2147483647, 2147483647, -1, 0, false}},
    };
    for (const Case& c : cases) {
        const auto r = helpers::rect_grid_cells(c.rect);
        EXPECT_EQ(r.first_column, c.range.first_column) << c.name;
        EXPECT_EQ(r.last_column, c.range.last_column) << c.name;
        EXPECT_EQ(r.first_row, c.range.first_row) << c.name;
        EXPECT_EQ(r.last_row, c.range.last_row) << c.name;
        EXPECT_EQ(r.truncated, c.range.truncated) << c.name;
    }
}

TEST(LabelGrid, BoxWiderThanNineCellsStaysVisibleAtItsFarEnd) {
    LabelGrid grid;
    // Spans x 0 to 600 and y 0 to 10, with only columns -1 to 7 registered.
    const auto wide = helpers::rect_grid(grid, {600, 10, {{300, 5}, {0, 0}}, {}, 0});
    ASSERT_TRUE(wide);
    ASSERT_TRUE(helpers::rect_grid_cells(*wide).truncated);
    // A label by its far end lies beyond the nine columns the box is registered in.
    const Rect far_end{580, 0, 595, 10};
    // Padded, the label starts at 578, in column 9. The two share no registered cell, so a lookup
    // by cells alone would miss the overlap; a truncated box has to be found in another way.
    EXPECT_GT(helpers::rect_grid_cells(far_end).first_column, helpers::rect_grid_cells(*wide).last_column);
    EXPECT_TRUE(helpers::rect_grid_collides(grid, far_end));
    // Its first candidate is exactly far_end. The next one is 10 + 4 lower, at y 14 to 24, and
    // clears the wide box by 4.
    const auto placed = helpers::rect_grid(grid, {15, 10, {{587.5f, 5}, {0, 0}}, {}, 2});
    ASSERT_TRUE(placed);
    EXPECT_EQ(centre(*placed), (std::array<float, 2>{587.5f, 19}));  // moved below the wide box
}

}  // namespace
}  // namespace helpers_label_grid_test
