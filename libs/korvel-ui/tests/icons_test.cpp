// The icon set drawn through the UI layer's painter, read back from the recorded shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "korvel_ui/icons.hpp"
#include "ui_frames.hpp"

namespace icons_test {
namespace {

using namespace ui_test;
using ui::Icon;

const Colour ink = Colour::rgb(0x21, 0x2B, 0x35);

// One window is shared by all calls and each call draws a new frame in it. The shapes come back as
// a separate list, so two drawings can be held and compared.
std::vector<Shape> paint(Icon icon, Vec2 origin, float size, Colour colour = ink) {
    static Frames f;
    f.run([&](Ui& ui) { ui::paint_icon(ui.painter(), icon, origin, colour, size); });
    return f.shapes_in("test-root");
}

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Projects p onto the line through a and b and clamps the result to the segment. For p (3, 4) and
// a segment from (0, 0) to (2, 0), t would be 1.5 and becomes 1, so the distance is measured to
// (2, 0). A segment of no length uses t 0, which avoids a division by zero.
float distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const float len2 = d.x * d.x + d.y * d.y;
    const float t = len2 > 0 ? std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len2, 0.0f, 1.0f) : 0.0f;
    return distance(p, a + d * t);
}

// A shape may be recorded and still show nothing. Filled kinds need a colour that is not fully
// transparent, a filled circle also a radius above 0, and stroked kinds a line width above 0.
bool visible(const Shape& s) {
    switch (s.kind) {
    case Shape::Circle:
    case Shape::RectFilled: return s.colour.a > 0 && s.radius >= 0 && (s.kind != Shape::Circle || s.radius > 0);
    default: return s.colour.a > 0 && s.width > 0;
    }
}

TEST(Icons, EveryIconStaysInItsBoxWithStrokeAndCornersOfItsSize) {
    const Vec2 origin{10, 20};
    for (float size : {16.0f, 24.0f, 48.0f}) {
        for (std::uint8_t v = 0; v < ui::icon_count; ++v) {
            SCOPED_TRACE(testing::Message() << "icon " << int(v) << " at " << size);
            const auto shapes = paint(static_cast<Icon>(v), origin, size);
            ASSERT_FALSE(shapes.empty());
            const Rect box = Rect::from_min_size(origin, {size, size});
            const float eps = 1e-3f;
            auto in_box = [&](Vec2 p) { return p.x >= box.min.x - eps && p.y >= box.min.y - eps && p.x <= box.max.x + eps && p.y <= box.max.y + eps; };
            for (const auto& s : shapes) {
                // A filled circle has no stroke, so it is left out. The others scale with the
                // icon: 2 points at size 24 and 4 points at 48.
                if (s.kind != Shape::Circle) {
                    EXPECT_FLOAT_EQ(s.width, size / 12) << "kind " << int(s.kind);
                }
                EXPECT_EQ(s.colour, ink);
                // These are the points on the centre line of a stroke, so half the line width is
                // not part of the check.
                for (Vec2 p : s.points) EXPECT_TRUE(in_box(p)) << p.x << "," << p.y;
                if (s.kind == Shape::RectStroke || s.kind == Shape::CircleStroke || s.kind == Shape::Circle) {
                    EXPECT_TRUE(in_box(s.rect.min) && in_box(s.rect.max));
                }

                if (s.kind == Shape::RectStroke) {
                    EXPECT_EQ(s.corners, CornerRadius::same(v == static_cast<int>(Icon::Grid) ? 1.0f : 2.0f)) << "radius in points at every size";
                    EXPECT_EQ(s.stroke_kind, StrokeKind::Middle);
                }
            }
        }
    }
}

TEST(Icons, DrawingsByTheirRules) {
    // Undo and Reset are one drawing.
    const auto undo = paint(Icon::Undo, {3, 4}, 20), reset = paint(Icon::Reset, {3, 4}, 20);
    ASSERT_EQ(undo.size(), reset.size());
    for (std::size_t i = 0; i < undo.size(); ++i) {
        EXPECT_EQ(undo[i].kind, reset[i].kind);
        EXPECT_EQ(undo[i].points, reset[i].points);
    }
    // The arrow head first, then the arc: 25 points at radius 9 from (3, 12) to near (5.64, 5.64).
    const auto arc = paint(Icon::Undo, {0, 0}, 24);
    ASSERT_EQ(arc.size(), 2u);
    EXPECT_EQ(arc[0].points, (std::vector<Vec2>{{3, 3}, {3, 8}, {8, 8}}));
    ASSERT_EQ(arc[1].points.size(), 25u);
    EXPECT_LT(distance(arc[1].points.front(), {3, 12}), 1e-4f);
    EXPECT_LT(distance(arc[1].points.back(), {5.64f, 5.64f}), 0.01f);
    for (Vec2 p : arc[1].points) EXPECT_NEAR(distance(p, {12, 12}), 9.0f, 1e-4f);
    // The 24 steps cover 315 degrees, 13.125 each, so point 6 is 78.75 degrees along, at y of
    // about 20.8. The short way round to the same end is only 45 degrees and runs above y 12.
    EXPECT_GT(arc[1].points[6].y, 12.0f) << "counter-clockwise on the screen: down through (12, 21) first";

    // Sidebar is Square's outline with the divider before it.
    const auto sidebar = paint(Icon::Sidebar, {0, 0}, 24), square = paint(Icon::Square, {0, 0}, 24);
    ASSERT_EQ(sidebar.size(), 2u);
    ASSERT_EQ(square.size(), 1u);
    // The order counts: the divider is read at index 0 and the outline at index 1.
    EXPECT_EQ(sidebar[0].points, (std::vector<Vec2>{{9, 3}, {9, 21}}));
    EXPECT_EQ(sidebar[1].rect, square[0].rect);
    EXPECT_EQ(square[0].rect, (Rect{{3, 3}, {21, 21}}));

    // A bullet is a two-point polyline 0.01 units long.
    const auto list = paint(Icon::List, {0, 0}, 24);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[3].points, (std::vector<Vec2>{{3, 6}, {3.01f, 6}}));

    // Help: the ring, the question mark, the dot filled in the colour.
    const auto help = paint(Icon::Help, {0, 0}, 24);
    ASSERT_EQ(help.size(), 3u);
    EXPECT_EQ(help[0].kind, Shape::CircleStroke);
    EXPECT_EQ(help[0].radius, 10.0f);
    EXPECT_EQ(help[1].kind, Shape::Path);
    EXPECT_EQ(help[1].points.front(), (Vec2{9.1f, 9}));
    EXPECT_EQ(help[2].kind, Shape::Circle);
    EXPECT_FLOAT_EQ(help[2].radius, 1.2f);
    EXPECT_EQ(help[2].rect.center(), (Vec2{12, 17}));
}

TEST(Icons, ArcPointsByStep) {
    std::vector<Vec2> points;
    // Both ends of the step range are included, so 0 to 24 gives 25 points.
    ui::icon_arc_points(0, 24, {0, 0}, 1, points);
    ASSERT_EQ(points.size(), 25u);
    EXPECT_LT(distance(points.front(), {3, 12}), 1e-5f);
    // The end lies on the diagonal: 12 - 9 * cos 45° is about 5.636 in x and y.
    EXPECT_LT(distance(points.back(), {5.636f, 5.636f}), 1e-3f);
    // The painted arc is exactly these points, scaled from the icon's origin.
    const auto painted = paint(Icon::Reset, {0, 0}, 24);
    ASSERT_EQ(painted.size(), 2u);
    // Compared exactly and not within a tolerance, so the painter has to compute its points in the
    // same way as this function.
    EXPECT_EQ(painted[1].points, points);

    // A range appends after what the list holds, the same points as the whole arc's.
    std::vector<Vec2> part{{-1, -1}};
    ui::icon_arc_points(6, 8, {0, 0}, 1, part);
    // Steps 6 to 8 add three points behind the one already in the list, which makes four, and the
    // reversed range below must leave it at four.
    EXPECT_EQ(part, (std::vector<Vec2>{{-1, -1}, points[6], points[7], points[8]}));
    ui::icon_arc_points(9, 8, {0, 0}, 1, part);
    EXPECT_EQ(part.size(), 4u) << "a reversed range appends nothing";
    std::vector<Vec2> last;
    // A byte counter that runs while it is at most 255 would wrap to 0 and never stop, so this
    // range checks how the loop ends.
    ui::icon_arc_points(255, 255, {0, 0}, 1, last);
    EXPECT_EQ(last.size(), 1u) << "the last step byte ends the walk";

    // Origin and unit place the grid.
    std::vector<Vec2> placed;
    ui::icon_arc_points(0, 0, {10, 20}, 0.5f, placed);
    ASSERT_EQ(placed.size(), 1u);
    // The first point (3, 12) at half a point per unit becomes (1.5, 6), and the origin moves it
    // to (11.5, 26).
    EXPECT_LT(distance(placed[0], {10 + 1.5f, 20 + 6}), 1e-5f);
}

TEST(Icons, QuestionMarkIsWithinATenthOfAPointOfItsCurve) {
    const float size = 48, u = size / 24;
    const auto help = paint(Icon::Help, {0, 0}, size);
    ASSERT_EQ(help.size(), 3u);
    const auto& line = help[1].points;
    const Vec2 start{9.1f, 9};
    // Each row holds the two control points and the end point of a cubic curve; its start is the
    // end of the row before.
    const Vec2 segments[3][3] = {{{9.475f, 7.473f}, {10.965f, 6.494f}, {12.515f, 6.757f}},
                                 {{14.065f, 7.02f}, {15.149f, 8.435f}, {15, 10}},
                                 {{15, 12}, {12, 12.5f}, {12, 14}}};
    std::vector<Vec2> curve;
    Vec2 p0 = start;
    for (const auto& s : segments) {
        for (int i = 0; i <= 400; ++i) {
            const float t = i / 400.0f, m = 1 - t;
            // The cubic Bézier formula in icon units, with the scaling to points left to the end.
            // The 401 samples per segment serve as the reference curve.
            const Vec2 q = p0 * (m * m * m) + s[0] * (3 * m * m * t) + s[1] * (3 * m * t * t) + s[2] * (t * t * t);
            curve.push_back(q * u);
        }
        p0 = s[2];
    }
    EXPECT_EQ(line.front(), curve.front());
    EXPECT_LT(distance(line.back(), curve.back()), 1e-4f);
    EXPECT_GT(line.size(), 4u) << "flattened, not drawn as chords";
    // First direction: each sample must be near the drawn line, which catches corners cut by
    // chords that are too long.
    for (Vec2 c : curve) {
        float nearest = 1e9f;
        for (std::size_t i = 1; i < line.size(); ++i) nearest = std::min(nearest, distance_to_segment(c, line[i - 1], line[i]));
        ASSERT_LE(nearest, 0.1f) << "curve point " << c.x << "," << c.y;
    }
    // Second direction: the middle of each chord must be near the curve, which catches a line that
    // strays from it. The extra 0.01 allows for measuring to single samples and not to the curve
    // between them.
    for (std::size_t i = 1; i < line.size(); ++i) {
        const Vec2 mid = (line[i - 1] + line[i]) * 0.5f;
        float nearest = 1e9f;
        for (Vec2 c : curve) nearest = std::min(nearest, distance(mid, c));
        ASSERT_LE(nearest, 0.1f + 0.01f) << "chord " << i;
    }
}

TEST(Icons, NothingVisibleAtSizeZeroOrInATransparentColourOrOutsideTheSet) {
    for (std::uint8_t v = 0; v < ui::icon_count; ++v) {
        // Shapes may still be recorded for such input, as long as none of them can be seen. Values
        // outside the set are held to more: they must record no shape at all.
        for (const auto& s : paint(static_cast<Icon>(v), {5, 5}, 0)) EXPECT_FALSE(visible(s)) << int(v) << " at size 0";
        for (const auto& s : paint(static_cast<Icon>(v), {5, 5}, -3)) EXPECT_FALSE(visible(s)) << int(v) << " at size -3";
        for (const auto& s : paint(static_cast<Icon>(v), {5, 5}, 20, transparent)) EXPECT_FALSE(visible(s)) << int(v) << " transparent";
    }
    EXPECT_TRUE(paint(static_cast<Icon>(33), {0, 0}, 20).empty());
    EXPECT_TRUE(paint(static_cast<Icon>(255), {0, 0}, 20).empty());
}

}  // namespace
}  // namespace icons_test
