// Measurement geometry: sides, angles, simplicity and area at a scale; exact orientation; the
// outline distance of hit tests.

#include "korvel_app/sheet/measure/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace sheet_measure_geometry_test {
namespace {

using namespace korvel_app::sheet::measure;
using namespace korvel_app::sheet::measure::geometry;

// Metres per pixel across and down, then the size in pixels. With 1 mm per pixel, coordinates in
// these tests read as millimetres at paper scale.
const MeasureRaster millimetre{0.001, 0.001, 100000, 100000};
MeasurePoint p(std::uint32_t column, std::uint32_t row) { return {column, row}; }

TEST(MeasureGeometry, LengthsAnglesAndArea) {
    {
        // 100 pixels at 1 mm per pixel at 1:50: one side of 5 m.
        const MeasurePoint line[] = {p(0, 0), p(100, 0)};
        const auto g = measure(line, false, millimetre, ScaleChoice::Drawing{50});
        EXPECT_EQ(g.side_lengths, (std::vector<double>{5}));
        EXPECT_DOUBLE_EQ(g.length, 5);
        // Two points have no inner vertex and enclose nothing, so both results stay empty instead
        // of being zero.
        EXPECT_TRUE(g.vertex_angles.empty());
        EXPECT_FALSE(g.has_area);
    }
    {
        const MeasurePoint square[] = {p(0, 0), p(10, 0), p(10, 10), p(0, 10)};
        const auto g = measure(square, true, millimetre, ScaleChoice::Paper{});
        ASSERT_EQ(g.side_lengths.size(), 4u);
        for (double side : g.side_lengths) EXPECT_NEAR(side, 0.01, 1e-15);
        ASSERT_EQ(g.vertex_angles.size(), 4u);
        for (const auto& angle : g.vertex_angles) EXPECT_NEAR(*angle, 90, 1e-9);
        EXPECT_TRUE(g.has_area);
        EXPECT_NEAR(g.area, 0.0001, 1e-15);
    }
    {
        // An open path of three points gets one angle and the area of the triangle it would close.
        const MeasurePoint path[] = {p(0, 0), p(40, 0), p(40, 30)};
        // At 1:10 the 40 and 30 pixel sides are 0.4 m and 0.3 m. The length is their sum, 0.7,
        // without the 0.5 m of the side that would close the triangle, although the area does
        // assume that side.
        const auto g = measure(path, false, millimetre, ScaleChoice::Custom{10});
        EXPECT_EQ(g.side_lengths.size(), 2u);
        ASSERT_EQ(g.vertex_angles.size(), 1u);
        EXPECT_NEAR(*g.vertex_angles[0], 90, 1e-9);
        EXPECT_TRUE(g.has_area);
        EXPECT_NEAR(g.area, 0.5 * 0.4 * 0.3, 1e-12);
        EXPECT_NEAR(g.length, 0.7, 1e-12);
    }
    {
        // A closed triangle yields its angles at vertices 1, 2 and then 0.
        const MeasurePoint triangle[] = {p(0, 0), p(10, 0), p(0, 10)};
        // The right angle is at point 0 and comes out last, which a square with four equal angles
        // could not show.
        const auto g = measure(triangle, true, millimetre, ScaleChoice::Paper{});
        ASSERT_EQ(g.vertex_angles.size(), 3u);
        EXPECT_NEAR(*g.vertex_angles[0], 45, 1e-9);
        EXPECT_NEAR(*g.vertex_angles[1], 45, 1e-9);
        EXPECT_NEAR(*g.vertex_angles[2], 90, 1e-9);
    }
    {
        // Drawing 1:0 measures like 1:1; a non-square pixel scales each axis.
        const MeasurePoint line[] = {p(0, 0), p(3, 4)};
        const MeasureRaster tall{0.001, 0.002, 10, 10};
        EXPECT_EQ(measure(line, false, tall, ScaleChoice::Drawing{0}).length,
                  measure(line, false, tall, ScaleChoice::Paper{}).length);
        // Three columns of 1 mm and four rows of 2 mm give legs of 0.003 and 0.008 m. Scaling the
        // pixel distance of 5 by one factor would be wrong here.
        EXPECT_DOUBLE_EQ(measure(line, false, tall, ScaleChoice::Paper{}).length, std::hypot(0.003, 0.008));
    }
    {
        // Sums start from minus zero: a single point has a length of -0.
        const MeasurePoint one[] = {p(5, 5)};
        const auto g = measure(one, false, millimetre, ScaleChoice::Paper{});
        EXPECT_TRUE(g.side_lengths.empty());
        // Minus zero equals zero under ==, so the sign bit has to be looked at. A sum started from
        // plus zero would fail here.
        EXPECT_TRUE(std::signbit(g.length));
    }
}

TEST(MeasureGeometry, OutlinesThatAreNotSimple) {
    struct Case {
        const char* name;
        std::vector<MeasurePoint> points;
        bool closed;
        bool simple;
    };
    // In the fold-back at point 0 the closing side arrives from (2, 0) and the first side leaves
    // for (0, 0), so both lie to the left of (5, 0) and overlap. This covers the joint between the
    // last side and the first.
    const Case cases[] = {
        {"collinear: the closing side runs back", {p(0, 0), p(5, 0), p(10, 0)}, false, false},
        {"fold-back along itself", {p(0, 0), p(10, 0), p(5, 0)}, false, false},
        {"bow-tie", {p(0, 0), p(10, 10), p(10, 0), p(0, 10)}, true, false},
        {"zero-length closing side", {p(0, 0), p(10, 0), p(10, 10), p(0, 0)}, true, false},
        {"a vertex touching a side", {p(0, 0), p(10, 0), p(10, 10), p(5, 0), p(0, 10)}, true, false},
        {"overlapping sides", {p(0, 0), p(10, 0), p(10, 5), p(4, 5), p(4, 0), p(2, 0), p(2, 9)}, true, false},
        {"fold-back at point 0", {p(5, 0), p(0, 0), p(9, 9), p(2, 0)}, true, false},
        {"square", {p(0, 0), p(10, 0), p(10, 10), p(0, 10)}, true, true},
        {"concave", {p(0, 0), p(10, 0), p(10, 10), p(5, 3), p(0, 10)}, true, true},
        {"straight continuation is fine", {p(0, 0), p(5, 0), p(10, 0), p(5, 5)}, true, true},
    };
    for (const auto& c : cases) {
        // is_simple gets no closed flag: the closing side counts even for an open path. That is
        // why the open collinear points fail, as the way back from (10, 0) covers the other two
        // sides.
        EXPECT_EQ(is_simple(c.points), c.simple) << c.name;
        EXPECT_EQ(measure(c.points, c.closed, millimetre, ScaleChoice::Paper{}).has_area, c.simple) << c.name;
    }
    // A vertex whose neighbour coincides with it has no angle.
    const MeasurePoint repeated[] = {p(0, 0), p(10, 0), p(10, 0), p(10, 10)};
    // The inner vertices are 1 and 2, both at (10, 0). One has its next neighbour at zero
    // distance, the other its previous one, so neither angle has a direction to measure from.
    const auto g = measure(repeated, false, millimetre, ScaleChoice::Paper{});
    ASSERT_EQ(g.vertex_angles.size(), 2u);
    EXPECT_FALSE(g.vertex_angles[0]);
    EXPECT_FALSE(g.vertex_angles[1]);
}

// Every pair of sides tested as the definition reads, for comparison with the sweep.
bool simple_by_every_pair(const std::vector<MeasurePoint>& pts) {
    const std::size_t n = pts.size();
    auto end = [n](std::size_t i) { return (i + 1) % n; };
    // Tells whether a point lies on a side, but only for a point already known to be on the side's
    // line; otherwise it may be inside the box and off the side.
    auto in_box = [](MeasurePoint q, MeasurePoint a, MeasurePoint b) {
        return q.column >= std::min(a.column, b.column) && q.column <= std::max(a.column, b.column) &&
               q.row >= std::min(a.row, b.row) && q.row <= std::max(a.row, b.row);
    };
    // Dot product of the two directions leaving b. The casts come before the subtraction because
    // unsigned coordinates would wrap round on a negative difference.
    auto dot = [](MeasurePoint b, MeasurePoint a, MeasurePoint c) {
        return (std::int64_t(a.column) - b.column) * (std::int64_t(c.column) - b.column) +
               (std::int64_t(a.row) - b.row) * (std::int64_t(c.row) - b.row);
    };
    // Sides without length go first: their orientation to every point is 0, which would make the
    // tests below meaningless.
    for (std::size_t s = 0; s < n; ++s)
        if (pts[s] == pts[end(s)]) return false;
    for (std::size_t s = 0; s < n; ++s)
        for (std::size_t w = s + 1; w < n; ++w) {
            // Sides next to each other, the last and first included, share a point, so touching is
            // no fault there. They fail only when they fold back: with b (10, 0), a (0, 0) and c
            // (5, 0) the dot product is 50, while going straight on makes it negative.
            if (w == s + 1 || (s == 0 && w == n - 1)) {
                const MeasurePoint b = w == s + 1 ? pts[w] : pts[0];
                const MeasurePoint a = w == s + 1 ? pts[s] : pts[1];
                const MeasurePoint c = w == s + 1 ? pts[end(w)] : pts[n - 1];
                if (orientation(b, a, c) == 0 && dot(b, a, c) > 0) return false;
                continue;
            }
            const MeasurePoint P = pts[s], Q = pts[end(s)], R = pts[w], S = pts[end(w)];
            const int o1 = orientation(R, S, P), o2 = orientation(R, S, Q);
            const int o3 = orientation(P, Q, R), o4 = orientation(P, Q, S);
            // A proper crossing: the ends of each side lie strictly on opposite sides of the
            // other's line, so both products are negative.
            if (o1 * o2 < 0 && o3 * o4 < 0) return false;
            // What remains is contact: an end lying on the other side. This also catches
            // overlapping sides on one line, where an end of one falls within the other.
            if ((o1 == 0 && in_box(P, R, S)) || (o2 == 0 && in_box(Q, R, S)) || (o3 == 0 && in_box(R, P, Q)) ||
                (o4 == 0 && in_box(S, P, Q)))
                return false;
        }
    return true;
}

TEST(MeasureGeometry, SimplicityAgreesWithTestingEveryPair) {
    std::mt19937 random(7);
    // A grid of six by six makes repeated points, collinear runs and touching sides frequent,
    // which are the cases where a sweep is most likely to differ.
    std::uniform_int_distribution<std::uint32_t> coordinate(0, 5);
    std::size_t simple = 0;
    for (int round = 0; round < 20000; ++round) {
        // Between 3 and 8 points, changing with the round, so a reported round number also tells
        // the size of the outline.
        std::vector<MeasurePoint> pts(3 + round % 6);
        for (auto& q : pts) q = p(coordinate(random), coordinate(random));
        const bool expected = simple_by_every_pair(pts);
        ASSERT_EQ(is_simple(pts), expected) << round;
        simple += expected;
    }
    EXPECT_GT(simple, 1000u);  // both outcomes are well represented
}

TEST(MeasureGeometry, OrientationIsExactForAnyPixelIndices) {
    constexpr std::uint32_t top = 0xFFFFFFFF;
    struct Case {
        MeasurePoint a, b, c;
        int sign;
    };
    // The sign is that of the cross product of b − a and c − a. With t for top, the fourth case is
    // t(t − 2) − (t − 1)², which is exactly −1, while each product alone is too large for a signed
    // 64-bit integer.
    const Case cases[] = {
        {p(0, 0), p(1, 0), p(0, 1), 1},
        {p(0, 0), p(0, 1), p(1, 0), -1},
        {p(0, 0), p(top, top), p(top - 1, top - 1), 0},
        // Products near 2^64 in magnitude: a double would lose the one-unit difference.
        {p(0, 0), p(top, top - 1), p(top - 1, top - 2), -1},
        {p(0, 0), p(top - 1, top - 2), p(top, top - 1), 1},
        {p(top, 0), p(0, top), p(top, top), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(orientation(c.a, c.b, c.c), c.sign);
}

TEST(MeasureGeometry, OutlineDistance) {
    const MeasurePoint corner[] = {p(0, 0), p(10, 0), p(10, 10)};
    const double inf = std::numeric_limits<double>::infinity();
    // Infinity for an empty outline is further than any finite reach, so it cannot be picked as
    // the nearest.
    EXPECT_EQ(outline_distance({}, false, {0, 0}), inf);
    // Points stand at pixel centres: from (0.5, 0.5) to (3.5, 4.5) the legs are 3 and 4, hence 5.
    // A single point has no sides but still has a distance.
    EXPECT_DOUBLE_EQ(outline_distance(std::span(corner, 1), false, {3.5, 4.5}), 5);
    EXPECT_DOUBLE_EQ(outline_distance(corner, false, {5.5, 2.5}), 2);
    // The closing side counts only when closed.
    EXPECT_DOUBLE_EQ(outline_distance(corner, false, {3.5, 7.5}), 7);
    // The closing side is the diagonal from (10.5, 10.5) to (0.5, 0.5), and (3.5, 7.5) is 4 / √2 =
    // √8, about 2.83, away from it. Left open, the nearest sides are 7 away.
    EXPECT_NEAR(outline_distance(corner, true, {3.5, 7.5}), std::sqrt(8), 1e-12);
    EXPECT_EQ(outline_distance(corner, true, {NAN, 0}), inf);  // no side lowers the minimum
}

}  // namespace
}  // namespace sheet_measure_geometry_test
