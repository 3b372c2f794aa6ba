/*
 * Checks the arithmetic of a sheet view against numbers worked out by hand. A view is a zoom, a
 * centre offset and a fitted flag; the zoom and pan helpers change it in place for a given
 * viewport, while framing returns a new one. Image placement then turns a view into a rectangle on
 * the canvas. The remaining tests look up boxes and schedule rows in hand-filled sheet tables, and
 * tiles on levels of other sizes. The expected values keep their formulas, so a failure shows
 * which term went wrong.
 */
#include "korvel_app/sheet/view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvel_app/sheet/items.hpp"

namespace sheet_view_test {
using namespace korvel_app::sheet;
using namespace korvel_app::sheet::view;

namespace {
// A drawing of 1000 × 800 source pixels in a viewport of 1200 × 900 points, at one display pixel
// per point. Fitting leaves 16 points free on each side, hence the 1168 and 868 in the tests
// below.
const Viewport vp{1000, 800, 1200, 900, 1};
// The centre is an offset from the middle of the drawing, so {0, 0} shows the drawing centred.
SheetView at(float zoom) { return SheetView{zoom, {0, 0}, false}; }
}  // namespace

TEST(SheetView, ZoomStepsThroughTheStops) {
    struct Case {
        SheetView from;
        bool inwards;
        float to;
    };
    // 8 and 0.1 are the end stops, where a further step outwards changes nothing. From between two
    // stops a step goes to the next one in its direction: 0.3 goes up to 1/3.
    const Case cases[] = {
        {at(1), true, 1.25f}, {at(1), false, 0.75f}, {at(8), true, 8}, {at(0.1f), false, 0.1f},
        {at(0.3f), true, 1.0f / 3.0f}, {at(1.0000001f), true, 1.25f},
    };
    for (const auto& c : cases) {
        SheetView view = c.from;
        zoom_step(view, vp, c.inwards);
        EXPECT_FLOAT_EQ(view.zoom, c.to) << c.from.zoom << (c.inwards ? " in" : " out");
    }
    // A fitted view steps from its fit zoom: min(1168/1000, 868/800) = 1.085.
    SheetView fitted = fit();
    // 1.085 lies between the stops 1 and 1.25. Stepping also clears the fitted flag; otherwise the
    // view would still count as fitted at a zoom that is not the fit zoom.
    zoom_step(fitted, vp, true);
    EXPECT_FLOAT_EQ(fitted.zoom, 1.25f);
    EXPECT_FALSE(fitted.fitted);
}

TEST(SheetView, ZoomByKeepsThePointAndNeverZoomsOutWhenZoomingIn) {
    SheetView view = at(8);
    // The zoom cannot rise above 8, so the centre must stay too, although the anchor is 100 points
    // off the middle.
    zoom_by(view, vp, 2, {100, 0});
    EXPECT_EQ(view, at(8));

    view = at(1);
    // The centre moves to (50, 25): the source point under the anchor is 0 + 100 / 1 = 100 before
    // and 50 + 100 / 2 = 100 after.
    zoom_by(view, vp, 2, {100, 50});
    EXPECT_FLOAT_EQ(view.zoom, 2);
    // The source point under the anchor stays there: centre + anchor / scale before and after.
    EXPECT_FLOAT_EQ(view.center[0] + 100 / 2.0f, 0 + 100 / 1.0f);
    EXPECT_FLOAT_EQ(view.center[1] + 50 / 2.0f, 0 + 50 / 1.0f);

    // Zooming out of a small drawing's fitted view may go below the lowest stop, to the fit zoom.
    const Viewport small{100, 100, 1200, 900, 1};
    SheetView small_view = at(1);
    zoom_by(small_view, small, 0.01f, {0, 0});
    EXPECT_FLOAT_EQ(small_view.zoom, 0.1f);
    // Factors that are zero, negative or not finite are ignored, and a factor of 1 is no change;
    // the view must compare equal to the untouched one.
    for (float bad : {0.0f, -1.0f, NAN, INFINITY, 1.0f}) {
        SheetView unchanged = at(1);
        zoom_by(unchanged, vp, bad, {0, 0});
        EXPECT_EQ(unchanged, at(1)) << bad;
    }
}

TEST(SheetView, PanningStopsWhileSomeOfTheDrawingIsVisible) {
    SheetView view = at(1);
    // Dragging to the right moves the centre to the left, so the signs turn round. The limits are
    // 1100 - 256 = 844 across and 850 - 256 = 594 down.
    pan_by(view, vp, {1e7f, -1e7f});
    // 256 points of the 1000-point wide drawing stay in the 1200-point viewport.
    EXPECT_FLOAT_EQ(view.center[0], -((1000.0f + 1200.0f) / 2 - 256));
    EXPECT_FLOAT_EQ(view.center[1], (800.0f + 900.0f) / 2 - 256);
    SheetView fitted = fit();
    // Panning ends the fitted state but keeps the zoom that fitting had given, so the image does
    // not jump in size.
    pan_by(fitted, vp, {10, 0});
    EXPECT_FALSE(fitted.fitted);
    EXPECT_FLOAT_EQ(fitted.zoom, std::min(1168.0f / 1000, 868.0f / 800));
    SheetView still = at(1);
    // A float can hold 0 - 1e-9, so equality holds here only because so small a move is dropped
    // rather than lost in rounding.
    pan_by(still, vp, {1e-9f, 0});
    pan_by(still, vp, {NAN, 0});
    EXPECT_EQ(still, at(1));
}

TEST(SheetView, FramingAndValidity) {
    // The rectangle is given by its edges: 200 wide and 100 high. The zoom is the smaller of 6 and
    // 9, and the centre is the rectangle's middle less the drawing's, 200 - 500 = -300.
    const SheetView framed = frame_rect(vp, {100, 100, 300, 200});
    EXPECT_FALSE(framed.fitted);
    EXPECT_FLOAT_EQ(framed.zoom, std::min(1200.0f / 200, 900.0f / 100));
    EXPECT_FLOAT_EQ(framed.center[0], (400.0f - 1000) / 2);
    // A rectangle without width, or a viewport with a zero size, gives no usable ratio; the answer
    // is then the fitted view.
    EXPECT_EQ(frame_rect(vp, {100, 100, 100, 200}), fit());
    EXPECT_EQ(frame_rect({0, 1, 1, 1, 1}, {0, 0, 1, 1}), fit());

    // Validity is wider than the zoom stops: a zoom far below 0.1 passes, since a large drawing's
    // fit zoom may be that small. Zero, anything above 8 and NaN do not.
    EXPECT_TRUE(is_valid(8, {1e9f, -1e9f}));
    EXPECT_TRUE(is_valid(0.000001f, {0, 0}));
    EXPECT_FALSE(is_valid(9, {0, 0}));
    EXPECT_FALSE(is_valid(0, {0, 0}));
    EXPECT_FALSE(is_valid(1, {2e9f, 0}));
    EXPECT_FALSE(is_valid(NAN, {0, 0}));
}

TEST(SheetView, PageRegionsBecomeRasterRectangles) {
    const std::array<double, 2> page{100, 100};
    const std::array<float, 2> raster{1000, 1000};
    // 90 % of the page is refused, 89 % framed.
    EXPECT_FALSE(page_region_to_pixels({0, 0, 90, 100}, page, raster));
    EXPECT_TRUE(page_region_to_pixels({0, 0, 89, 100}, page, raster));
    // A region wholly off the page, a page without width and a raster size that is not a number
    // give no rectangle.
    EXPECT_FALSE(page_region_to_pixels({200, 200, 300, 300}, page, raster));
    EXPECT_FALSE(page_region_to_pixels({0, 0, 10, 10}, {0, 100}, raster));
    EXPECT_FALSE(page_region_to_pixels({0, 0, 10, 10}, page, {1000, NAN}));
    // Clipped to the page, then a margin of 2 % of the shorter side; y turned downwards.
    const auto rect = page_region_to_pixels({-10, 20, 10, 60}, page, raster);
    // Clipping comes before the margin: the clipped region is 10 wide, so the margin is 0.2, where
    // the unclipped width of 20 would give 0.4.
    ASSERT_TRUE(rect);
    EXPECT_FLOAT_EQ((*rect)[0], -2);   // (0 - 0.2) × 10
    EXPECT_FLOAT_EQ((*rect)[1], 398);  // (100 - 60 - 0.2) × 10
    // (10 + 0.2) × 10; the bottom edge below is (100 - 20 + 0.2) × 10, from the region's lower y
    // because the axis is turned.
    EXPECT_FLOAT_EQ((*rect)[2], 102);
    EXPECT_FLOAT_EQ((*rect)[3], 802);
}

TEST(SheetTables, FocusBounds) {
    SheetTables tables;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The cases below refer to these zones by index, so their order matters.
    tables.zones = {Zone{Box{0, 0, 10, 10}, Box{5, -5, 20, 8}}, Zone{std::nullopt, Box{1, 1, 2, 2}}, Zone{},
                    Zone{Box{nan, 0, 10, nan}, Box{1, nan, nan, 4}}, Zone{Box{1, 1, 2, 2}, std::nullopt}};
    Guid door{7};
    tables.elements.push_back({door, Box{-3, 0, 4, 30}});
    // The first label shares its identifier with the element above, which joins the two boxes; the
    // second has none and stands alone.
    tables.labels = {LabelMark{door, Box{0, 0, 1, 1}}, LabelMark{std::nullopt, Box{2, 2, 3, 3}}};
    using K = Region::Kind;
    struct Case {
        const char* name;
        Region region;
        std::optional<Box> expected;
    };
    // Two boxes are joined edge by edge. For zone 0 the lower edges are min(0, 5) = 0 and min(0,
    // -5) = -5, the upper ones max(10, 20) = 20 and max(10, 8) = 10.
    const Case cases[] = {
        {"rect as given, even inverted", {K::Rect, {3, 4, 1, 2}, 0}, Box{3, 4, 1, 2}},
        {"zone with both boxes", {K::Zone, {}, 0}, Box{0, -5, 20, 10}},
        {"zone with its stamp only", {K::Zone, {}, 1}, Box{1, 1, 2, 2}},
        {"zone with its box only", {K::Zone, {}, 4}, Box{1, 1, 2, 2}},
        {"zone with neither", {K::Zone, {}, 2}, std::nullopt},
        {"NaN takes the other value", {K::Zone, {}, 3}, Box{1, 0, 10, 4}},
        {"zone index at the length", {K::Zone, {}, 5}, std::nullopt},
        {"label covers its element partly outside", {K::Label, {}, 0}, Box{-3, 0, 4, 30}},
        {"label alone", {K::Label, {}, 1}, Box{2, 2, 3, 3}},
        {"label index at the length", {K::Label, {}, 2}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(focus_bounds(c.region, &tables), c.expected) << c.name;
    // A plain rectangle needs no tables, so null is accepted for it; a zone without tables has no
    // bounds.
    EXPECT_EQ(focus_bounds({K::Rect, {1, 2, 3, 4}, 0}, nullptr), (Box{1, 2, 3, 4}));
    EXPECT_FALSE(focus_bounds({K::Zone, {}, 0}, nullptr));
}

TEST(ScheduleRows, ElementsOfARow) {
    SheetTables tables;
    const Guid door_a{1}, door_b{2}, window{3}, door_c{4}, unknown{9};
    tables.described[door_a] = {{0}, "Door ", "Door", "Door 90", "DT1"};
    // Differs from the first door only in where the blank stands, and the two still count as
    // alike.
    tables.described[door_b] = {{0}, " Door", "Door", "Door 90", "DT1"};
    tables.described[window] = {{0}, "Window", "", std::nullopt, std::nullopt};
    tables.described[door_c] = {{0}, "Door", "Door", "Door 90", "DT2"};
    tables.rows.push_back({{door_a, window, door_a, door_b, unknown}});
    tables.rows.push_back({{door_a, door_c}});
    tables.rows.push_back({{unknown}});
    using korvel_app::schedule_rows::RowElement;
    // The repeated door is listed once and the undescribed element is left out. The two doors that
    // read alike are numbered 1 and 2; the window, being the only one of its description, gets no
    // number.
    EXPECT_EQ(korvel_app::schedule_rows::build(tables, 0),
              (std::vector<RowElement>{{door_a, 1}, {window, std::nullopt}, {door_b, 2}}));
    // The last text, DT1 against DT2, already tells these doors apart, so neither is numbered.
    EXPECT_EQ(korvel_app::schedule_rows::build(tables, 1),
              (std::vector<RowElement>{{door_a, std::nullopt}, {door_c, std::nullopt}}));
    // A row with only undescribed elements and an index past the last row both give an empty list.
    EXPECT_TRUE(korvel_app::schedule_rows::build(tables, 2).empty());
    EXPECT_TRUE(korvel_app::schedule_rows::build(tables, 3).empty());
    EXPECT_EQ(korvel_app::sheet_items::described_rows(tables), (std::vector<std::uint64_t>{0, 1}));
}

TEST(SheetView, ImagePlacement) {
    const std::array<float, 4> canvas{10, 20, 1210, 920};  // 1200 × 900 points
    // Fitted: min(1168 / 1000, 868 / 800) points per source pixel, centred, on whole pixels.
    const ImagePlacement fitted = place_image(fit(), {1000, 800}, canvas, 1.5f);
    const float s = 868.0f / 800;
    // Zoom counts display pixels per source pixel, so the scale in points is multiplied by 1.5.
    EXPECT_FLOAT_EQ(fitted.zoom, s * 1.5f);
    EXPECT_FLOAT_EQ(fitted.min[0], std::round((610 - 500 * s) * 1.5f) / 1.5f);
    EXPECT_FLOAT_EQ(fitted.max[1] - fitted.min[1], 868);
    // 1:1 on a display of 2 pixels per point: half a point per source pixel, snapped.
    const ImagePlacement one = place_image(SheetView{1, {0.3f, 0}, false}, {1001, 800}, canvas, 2);
    EXPECT_FLOAT_EQ(one.zoom, 1);
    // 610 is the canvas's middle. 610 - 250.25 - 0.15 = 359.6 points is 719.2 pixels, which snaps
    // to 719, or 359.5 points.
    EXPECT_FLOAT_EQ(one.min[0], std::round((610 - 250.25f - 0.15f) * 2) / 2);
    EXPECT_FLOAT_EQ(one.max[0] - one.min[0], 500.5f);
    // Other zooms are not snapped: the centre offset moves the image by pan × scale.
    const ImagePlacement zoomed = place_image(SheetView{3, {10, -4}, false}, {1000, 800}, canvas, 1.5f);
    EXPECT_FLOAT_EQ(zoomed.zoom, 3);
    // Zoom 3 at 1.5 pixels per point is 2 points per source pixel: half the width takes 1000 and
    // the pan of 10 takes 20.
    EXPECT_FLOAT_EQ(zoomed.min[0], 610 - 1000 - 20);
    EXPECT_FLOAT_EQ(zoomed.min[1], 470 - 800 + 8);

    // Zooming in at the highest zoom changes nothing also off whole pixels per point.
    const Viewport dense{1000, 800, 1200, 900, 1.5f};
    SheetView top{8, {12, 7}, false};
    zoom_by(top, dense, 1.5f, {333, -71});
    EXPECT_EQ(top, (SheetView{8, {12, 7}, false}));
}

TEST(SheetView, TileOnLevel) {
    // The tile of each level that holds the centre of tile (3, 1) of a 2000 × 1200 level.
    EXPECT_EQ(tile_on_level(1, {1000, 600}, {2000, 1200}, 3, 1), (korvel_vuve::helpers::LevelTile{4, 3, 1, 1, 0}));
    // Doubled, the centre is (1792, 768), exactly 7 × 256 and 3 × 256; a point on a tile border
    // belongs to the tile that starts there.
    EXPECT_EQ(tile_on_level(0, {4000, 2400}, {2000, 1200}, 3, 1), (korvel_vuve::helpers::LevelTile{16, 10, 0, 7, 3}));
    EXPECT_EQ(tile_on_level(5, {256, 256}, {2000, 1200}, 7, 4), (korvel_vuve::helpers::LevelTile{1, 1, 5, 0, 0}));
}
}  // namespace sheet_view_test
