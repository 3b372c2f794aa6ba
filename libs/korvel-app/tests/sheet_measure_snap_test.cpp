// Snapping the pointer: free placement, existing points, the 45° constraint and its ray, ties.

#include "korvel_app/sheet/measure/snap.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sheet_measure_snap_test {
namespace {

using namespace korvel_app::sheet::measure;
using namespace korvel_app::sheet::measure::snap;

MeasurePoint p(std::uint32_t column, std::uint32_t row) { return {column, row}; }

SnapRequest at(float x, float y, float radius = 3) { return SnapRequest{100, 100, x, y, radius, false, false}; }

TEST(MeasureSnap, FreePixelsAndExistingPoints) {
    const std::vector<MeasurePoint> existing = {p(10, 10), p(20, 20)};
    SnapContext context;
    context.candidates.emplace_back(existing);

    auto free = at(10.9f, 11.2f);
    free.free = true;
    EXPECT_EQ(snap_point(free, context), SnapResult(Pixel{p(10, 11)}));
    free.x = -0.5f;
    EXPECT_FALSE(snap_point(free, context));  // outside: nothing, even with a point in reach

    EXPECT_EQ(snap_point(at(11.0f, 11.5f), context), SnapResult(Snapped{p(10, 10), false}));
    // Left of the raster, an existing point within reach is still found.
    const std::vector<MeasurePoint> edge = {p(0, 50)};
    SnapContext left;
    left.candidates.emplace_back(edge);
    EXPECT_EQ(snap_point(at(-1.0f, 50.5f), left), SnapResult(Snapped{p(0, 50), false}));
    EXPECT_FALSE(snap_point(at(-1.0f, 50.5f, 0.5f), left));
    EXPECT_EQ(snap_point(at(99.5f, 99.9f, 0), context), SnapResult(Pixel{p(99, 99)}));
    EXPECT_FALSE(snap_point(at(100.0f, 5.0f), context));
    EXPECT_FALSE(snap_point(at(NAN, 5.0f), context));

    // Two candidates at the same distance: the earlier one wins; a strictly nearer one replaces it.
    const std::vector<MeasurePoint> pair = {p(30, 30), p(32, 30), p(31, 31)};
    SnapContext tie;
    tie.candidates.emplace_back(std::span(pair).first(2));
    EXPECT_EQ(snap_point(at(31.5f, 30.7f), tie), SnapResult(Snapped{p(30, 30), false}));
    tie.candidates.emplace_back(std::span(pair).last(1));
    EXPECT_EQ(snap_point(at(31.5f, 30.7f), tie), SnapResult(Snapped{p(31, 31), false}));
}

TEST(MeasureSnap, FortyFiveDegreeConstraint) {
    EXPECT_EQ(ray_index(22.5), 1);  // halfway takes the larger direction
    EXPECT_EQ(ray_index(22.499999), 0);
    EXPECT_EQ(ray_index(67.5), 2);
    EXPECT_EQ(ray_index(337.5), 0);  // 8 wraps to 0
    EXPECT_EQ(ray_index(359.9), 0);

    SnapContext context;
    context.reference = p(50, 50);  // centre (50.5, 50.5)
    auto request = at(60.2f, 47.0f, 1);
    request.constrain = true;
    EXPECT_EQ(snap_point(request, context), SnapResult(Constrained{p(60, 50), 0}));
    request.x = 58.5f;
    request.y = 42.0f;  // about 47° above the right: the diagonal, 8 steps
    EXPECT_EQ(snap_point(request, context), SnapResult(Constrained{p(58, 42), 45}));
    request.x = 47.5f;
    request.y = 70.2f;  // below: 20 rows down
    EXPECT_EQ(snap_point(request, context), SnapResult(Constrained{p(50, 70), 270}));
    request.x = 50.9f;
    request.y = 50.5f;  // next to the reference: still one step along the ray
    EXPECT_EQ(snap_point(request, context), SnapResult(Constrained{p(51, 50), 0}));
    request.x = 150.5f;
    request.y = 50.5f;  // beyond the raster: cut at its edge
    EXPECT_EQ(snap_point(request, context), SnapResult(Constrained{p(99, 50), 0}));

    // From column 0 leftwards there is no room: snapping or the pointer pixel instead.
    SnapContext edge;
    edge.reference = p(0, 50);
    request.x = -5.0f;
    request.y = 50.5f;
    EXPECT_FALSE(snap_point(request, edge));
    const std::vector<MeasurePoint> near = {p(0, 51)};
    edge.candidates.emplace_back(near);
    request.radius = 6;
    EXPECT_EQ(snap_point(request, edge), SnapResult(Snapped{p(0, 51), false}));

    // With a constraint a candidate must also lie near the ray, which runs on past the point.
    const std::vector<MeasurePoint> candidates = {p(53, 53), p(80, 51)};
    context.candidates.emplace_back(candidates);
    request = at(79.5f, 50.0f, 2);
    request.constrain = true;
    EXPECT_EQ(snap_point(request, context), SnapResult(Snapped{p(80, 51), false}));
    request = at(53.5f, 51.5f, 2);
    request.constrain = true;  // (53, 53) is within reach of the pointer but 3 off the ray
    EXPECT_EQ(snap_point(request, context), SnapResult(Constrained{p(53, 50), 0}));
}

TEST(MeasureSnap, DraftAndDraggedPoints) {
    DrawingMeasurements d;
    d.measurements.push_back({{p(10, 10), p(20, 10), p(20, 20)}, true});
    d.draft = Measurement{{p(40, 40), p(60, 40), p(60, 60)}, false};

    // Near the draft's first point with three points: it closes the outline.
    EXPECT_EQ(snap_draft_point(d, at(41.0f, 41.0f)), SnapResult(Snapped{p(40, 40), true}));
    // The draft's last point is no candidate.
    EXPECT_EQ(snap_draft_point(d, at(60.5f, 61.0f)), SnapResult(Pixel{p(60, 61)}));
    d.draft->points.pop_back();
    EXPECT_EQ(snap_draft_point(d, at(41.0f, 41.0f)), SnapResult(Snapped{p(40, 40), false}));
    auto constrained = at(70.0f, 41.0f);
    constrained.constrain = true;  // follows the draft's last point
    EXPECT_EQ(snap_draft_point(d, constrained), SnapResult(Constrained{p(70, 40), 0}));

    // A dragged point never snaps onto its own neighbours.
    EXPECT_FALSE(snap_dragged_point(d, at(20.5f, 10.5f)));
    d.drag = PointDrag{d.measurements[0].points, true, 0, 0};
    EXPECT_EQ(snap_dragged_point(d, at(20.5f, 10.5f)), SnapResult(Pixel{p(20, 10)}));
    EXPECT_EQ(snap_dragged_point(d, at(40.5f, 40.5f)), SnapResult(Pixel{p(40, 40)}));  // drafts are not candidates
    d.measurements.push_back({{p(30, 30), p(35, 30)}, false});
    EXPECT_EQ(snap_dragged_point(d, at(31.0f, 31.0f)), SnapResult(Snapped{p(30, 30), false}));
    constrained = at(14.0f, 20.0f);
    constrained.constrain = true;  // the previous neighbour of point 0 is the closing point
    EXPECT_EQ(snap_dragged_point(d, constrained), SnapResult(Constrained{p(13, 20), 180}));
    d.drag->measurement = 5;
    EXPECT_FALSE(snap_dragged_point(d, at(1, 1)));
}

}  // namespace
}  // namespace sheet_measure_snap_test
