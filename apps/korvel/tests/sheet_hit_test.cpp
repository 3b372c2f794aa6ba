// Hit testing of sheet items: markers within 30 points, regions by their outline (concave ones
// too), references to link areas, the order in which they win, and the items' screen rectangles.
#include "ui/sheet/sheet_hit.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sheet_hit_test {
namespace {

using namespace ui::sheet_hit;
using korvel_app::sheet::RasterPoint;
using ui::tk::Rect;
using ui::tk::Vec2;

// The sheet of 2000 × 1000 source pixels drawn at half size from (100, 50).
const Mapping mapping{{{100, 50}, {1100, 550}}, {2000, 1000}};

// An item carries a region, references to areas or a marker point, and each of these helpers fills
// just one of them. Positions are in source pixels.
Item point_at(Vec2 source) { return Item{std::nullopt, {}, source}; }
// With an empty outline the box itself is the shape. With an outline, the outline decides and a
// point inside the box can still miss.
Item region(korvel_app::sheet::Box box, std::vector<RasterPoint> outline = {}) { return Item{Region{box, std::move(outline)}, {}, {}}; }
// The number is an index into the areas passed alongside the items. It may be out of range, which
// the tests use on purpose.
Item refers_to(std::uint64_t area) { return Item{std::nullopt, {area}, {}}; }

// An L-shaped zone: the arms run along the top and down the left; the notch is bottom right.
const std::vector<RasterPoint> l_shape{{0, 0}, {400, 0}, {400, 100}, {100, 100}, {100, 400}, {0, 400}};

TEST(SheetHit, FirstMatchWins) {
    struct Case {
        const char* name;
        std::vector<Element> areas;
        std::vector<Item> items;
        Vec2 pointer;  // screen
        // A miss carries the number of items as its index: 0 for an empty list, 1 for a list of
        // one.
        Hit expected;
    };
    // At half size, source (400, 400) lands on screen at (100 + 200, 50 + 200) = (300, 250).
    const Vec2 marker = mapping.to_screen({400, 400});
    // Marker distances count on screen, not in the source: markers at source x 400 and 440 are 20
    // apart there, so a pointer 10 to the right is equally far from both and the later one wins.
    // An offset of (18, 24) is exactly 30 long and still hits. Among link areas the last one
    // holding the point is settled first; if no item refers to it, an area beneath it is not
    // tried.
    const Case cases[] = {
        {"no items", {}, {}, {300, 300}, {false, 0}},
        {"the later of two markers 20 apart", {}, {point_at({400, 400}), point_at({440, 400})}, marker + Vec2{10, 0}, {true, 1}},
        {"a marker at exactly 30", {}, {point_at({400, 400})}, marker + Vec2{18, 24}, {true, 0}},
        {"a marker at 30.5", {}, {point_at({400, 400})}, marker + Vec2{30.5f, 0}, {false, 1}},
        {"a marker beats a later region", {}, {point_at({400, 400}), region({0, 0, 2000, 1000})}, marker + Vec2{5, 5}, {true, 0}},
        {"the last region holding the point", {}, {region({0, 0, 2000, 1000}), region({300, 300, 500, 500})}, marker, {true, 1}},
        {"inside the box, outside the triangle", {}, {region({0, 0, 400, 400}, {{0, 0}, {400, 0}, {0, 400}})},
         mapping.to_screen({350, 350}), {false, 1}},
        {"an L-shaped zone's top arm, far from its centre", {}, {region({0, 0, 400, 400}, l_shape)}, mapping.to_screen({380, 40}), {true, 0}},
        {"its left arm", {}, {region({0, 0, 400, 400}, l_shape)}, mapping.to_screen({40, 380}), {true, 0}},
        {"its notch", {}, {region({0, 0, 400, 400}, l_shape)}, mapping.to_screen({300, 300}), {false, 1}},
        {"on its inner edge", {}, {region({0, 0, 400, 400}, l_shape)}, mapping.to_screen({100, 250}), {true, 0}},
        {"a region wins over a link area",
         {Element{Region{{0, 0, 2000, 1000}, {}}}},
         {refers_to(0), region({300, 300, 500, 500})},
         marker,
         {true, 1}},
        {"the first item of the last area holding the point",
         {Element{Region{{0, 0, 2000, 1000}, {}}}, Element{Region{{300, 300, 500, 500}, {}}}},
         {refers_to(0), refers_to(1), refers_to(1)},
         marker,
         {true, 1}},
        {"an area nobody refers to is no hit",
         {Element{Region{{0, 0, 2000, 1000}, {}}}, Element{Region{{300, 300, 500, 500}, {}}}},
         {refers_to(0)},
         marker,
         {false, 1}},
        {"a reference out of range is never hit", {Element{Region{{0, 0, 2000, 1000}, {}}}}, {refers_to(7)}, marker, {false, 1}},
    };
    for (const auto& c : cases) {
        const Hit hit = item_at(c.areas, c.items, mapping, c.pointer.x, c.pointer.y);
        EXPECT_EQ(hit.found, c.expected.found) << c.name;
        // The index is checked for misses too, so the value returned without a hit is part of the
        // contract.
        EXPECT_EQ(hit.index, c.expected.index) << c.name;
    }
}

TEST(SheetHit, ScreenRectangles) {
    // The second area has no region, so a reference to it is in range but gives no rectangle.
    const std::vector<Element> areas{Element{Region{{200, 100, 600, 300}, {}}}, Element{}};
    // The left edge is 100 + 400 / 2 = 300 and the top 50 + 200 / 2 = 150; the other corner
    // follows in the same way.
    EXPECT_EQ(item_rect(mapping, areas, region({400, 200, 800, 600})), (Rect{{300, 150}, {500, 350}}));
    // The marker is at (300, 250) on screen, and its rectangle reaches 30 to each side, the same
    // distance as in hit testing.
    EXPECT_EQ(item_rect(mapping, areas, point_at({400, 400})), (Rect{{270, 220}, {330, 280}}));
    EXPECT_EQ(item_rect(mapping, areas, refers_to(0)), (Rect{{200, 100}, {400, 200}}));
    // Without a usable first reference: the sheet's top-left corner.
    EXPECT_EQ(item_rect(mapping, areas, refers_to(9)), (Rect{{100, 50}, {100, 50}}));
    EXPECT_EQ(item_rect(mapping, areas, refers_to(1)), (Rect{{100, 50}, {100, 50}}));
    // A mirrored mapping still gives an ordered rectangle.
    const Mapping mirrored{{{1100, 550}, {100, 50}}, {2000, 1000}};
    // Source x 0 maps to 1100 and x 1000 to 600, so the mapped corners arrive in reverse order and
    // must be sorted.
    const Rect r = item_rect(mirrored, areas, region({0, 0, 1000, 500}));
    EXPECT_LE(r.min.x, r.max.x);
    EXPECT_LE(r.min.y, r.max.y);
}

TEST(SheetHit, PointsThatAreNoNumbersAreOutside) {
    // The region covers the whole sheet, so the coordinate that is not finite is the one thing
    // that can put a point outside.
    const Item whole = region({0, 0, 2000, 1000});
    EXPECT_FALSE(contains(*whole.region, {std::nanf(""), 10}));
    EXPECT_FALSE(contains(*whole.region, {10, INFINITY}));
}

}  // namespace
}  // namespace sheet_hit_test
