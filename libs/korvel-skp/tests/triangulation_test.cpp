// Faces into triangles: the direct splits of triangles and quads, the plane axes, and the ear
// clipper under generated polygons with holes (the triangles cover the polygon exactly), on
// large rings with many holes (the same cut as a search through every node gives, points that
// are not finite among them) and under input that gives it nothing clean to cut.

#include "korvel_skp/geometry/triangulation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "triangle_checks.hpp"

namespace triangulation_test {
namespace {

using korvel_skp::geometry::PlanePoint;
using korvel_skp::geometry::Point3;
using korvel_skp::geometry::Triangle;
namespace geometry = korvel_skp::geometry;
namespace checks = korvel_skp_tests::triangles;

using Vertices = korvel_skp::decode::IdMap<Point3>;

TEST(SkpTriangulation, DirectSplits) {
    const Vertices square = {{1, {0, 0, 0}}, {2, {1, 0, 0}}, {3, {1, 1, 0}}, {4, {0, 1, 0}}};
    // Folded along A-C: B and D lie on the same side of the line A-C, out of the plane.
    const Vertices folded = {{1, {0, 0, 0}}, {2, {1, 0, 0.2}}, {3, {2, 0, 0}}, {4, {1, 0.1, 0.2}}};
    struct Case {
        const char* what;
        Vertices vertices;
        std::vector<std::vector<std::uint64_t>> loops;
        std::vector<Triangle> triangles;
    };
    const std::vector<Case> cases = {
        {"no loops", square, {}, {}},
        {"a triangle without positions", {}, {{7, 8, 9}}, {{7, 8, 9}}},
        {"a convex quad", square, {{1, 2, 3, 4}}, {{1, 2, 3}, {1, 3, 4}}},
        {"a quad with a missing position", {{1, {0, 0, 0}}}, {{1, 2, 3, 4}}, {{1, 2, 3}, {1, 3, 4}}},
        {"a folded quad", folded, {{1, 2, 3, 4}}, {{2, 3, 4}, {2, 4, 1}}},
        {"a pentagon with a missing vertex", square, {{1, 2, 3, 4, 5}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(geometry::triangulate_face(c.vertices, c.loops, {0, 0, 1}), c.triangles);
    }
}

TEST(SkpTriangulation, PlaneAxes) {
    struct Case {
        Point3 normal, u, v;
    };
    for (const Case& c : {Case{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, Case{{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}},
                          Case{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, Case{{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}},
                          Case{{0, 0, 1e-7}, {0, 1, 0}, {-1, 0, 0}}, Case{{NAN, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
                          Case{{0, 0, 4}, {0, 1, 0}, {-1, 0, 0}}}) {
        SCOPED_TRACE(testing::PrintToString(c.normal));
        const auto [u, v] = geometry::plane_axes(c.normal);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(u[i], c.u[i], 1e-12);
            EXPECT_NEAR(v[i], c.v[i], 1e-12);
        }
    }
}

std::vector<PlanePoint> ring(std::uint64_t first_id, double cx, double cy, const std::vector<double>& radii, double turn = 0) {
    std::vector<PlanePoint> out;
    for (std::size_t i = 0; i < radii.size(); ++i) {
        const double a = turn + 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(radii.size());
        out.push_back({first_id + i, cx + radii[i] * std::cos(a), cy + radii[i] * std::sin(a)});
    }
    return out;
}

TEST(SkpTriangulation, FaceWithAHole) {
    const Vertices v = {{1, {0, 0, 0}}, {2, {4, 0, 0}}, {3, {4, 4, 0}}, {4, {0, 4, 0}},
                        {5, {1, 1, 0}}, {6, {1, 3, 0}}, {7, {3, 3, 0}}, {8, {3, 1, 0}}};
    const auto triangles = geometry::triangulate_face(v, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {0, 0, 1});
    const auto loops = checks::project(v, {{1, 2, 3, 4}, {5, 6, 7, 8}}, {0, 0, 1});
    EXPECT_EQ(triangles.size(), 8u);
    EXPECT_EQ(checks::check(loops, triangles), "");
}

// Star-shaped outer loops with up to three holes well inside them, in both windings.
TEST(SkpTriangulation, GeneratedPolygonsAreCoveredExactly) {
    std::mt19937 random(6402);
    std::uniform_real_distribution<double> radius(5, 10), small(0.3, 0.8), jitter(-0.3, 0.3);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const std::size_t n = 8 + random() % 60;
        std::vector<double> radii(n);
        for (double& r : radii) r = radius(random);
        std::vector<std::vector<PlanePoint>> loops = {ring(0, 0, 0, radii, jitter(random))};
        const std::vector<std::pair<double, double>> centres = {{-1.8, 0}, {1.8, 0.4}, {0, 1.9}};
        const std::size_t holes = random() % 4;
        for (std::size_t h = 0; h < holes; ++h) {
            std::vector<double> hole(3 + random() % 10);
            for (double& r : hole) r = small(random);
            loops.push_back(ring(1000 * (h + 1), centres[h].first + jitter(random), centres[h].second, hole, jitter(random)));
        }
        if (round % 2) std::reverse(loops[0].begin(), loops[0].end());
        const auto triangles = geometry::ear_clip(loops);
        EXPECT_EQ(triangles.size(), checks::expected_triangles(loops));
        EXPECT_EQ(checks::check(loops, triangles), "");
    }
}

// A convex face is cut as a fan from its last corner counter-clockwise, the triangles and the
// order the cutter has always given, in either winding.
TEST(SkpTriangulation, ConvexFacesAreFans) {
    for (const std::size_t n : {5u, 8u, 33u}) {
        const std::vector<PlanePoint> points = ring(1, 2, -1, std::vector<double>(n, 3.0), 0.1);
        std::vector<Triangle> fan;
        for (std::size_t k = 0; k + 2 < n; ++k) fan.push_back({points[n - 1].id, points[k].id, points[k + 1].id});
        for (const bool clockwise : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << (clockwise ? " clockwise" : ""));
            const std::vector<PlanePoint> given = clockwise ? std::vector<PlanePoint>(points.rbegin(), points.rend()) : points;
            EXPECT_EQ(geometry::ear_clip({given}), fan);
        }
    }
}

// Rings of many nodes: a long outer loop with points in line along its foot and a saw along its
// head, holes of three to six points on a grid inside it, and every point a hair (a 64th) off
// the grid now and then.
std::vector<std::vector<korvel_skp::geometry::PlanePoint>> large_ring(std::mt19937& random) {
    using korvel_skp::geometry::PlanePoint;
    const auto hair = [&] { return random() % 4 == 0 ? (static_cast<double>(random() % 5) - 2) / 64 : 0.0; };
    const int width = 10 + static_cast<int>(random() % 50);
    std::vector<std::vector<PlanePoint>> loops(1);
    std::uint64_t id = 1;
    for (int x = 0; x <= width; ++x) loops[0].push_back({id++, x + hair(), hair()});
    for (int x = width; x >= 0; --x) loops[0].push_back({id++, x + hair(), 8 + static_cast<double>(random() % 3) + hair()});
    const std::size_t holes = random() % 12;
    for (std::size_t h = 0; h < holes; ++h) {
        const double cx = 1 + static_cast<double>(random() % static_cast<unsigned>(width - 1)), cy = 2 + static_cast<double>(random() % 4);
        const std::size_t corners = 3 + random() % 4;
        auto& hole = loops.emplace_back();
        static constexpr double xs[] = {0, 0.5, 0.5, 0, -0.5, -0.5}, ys[] = {-0.5, -0.25, 0.25, 0.5, 0.25, -0.25};
        for (std::size_t k = 0; k < corners; ++k) hole.push_back({id++, cx + xs[k] + hair(), cy + ys[k] + hair()});
    }
    return loops;
}

// `not_finite`: about one point in forty is given an x that is not a number or a y that is
// infinite either way.
std::uint64_t cut_digest(std::uint32_t seed, int rounds, bool not_finite = false) {
    std::mt19937 random(seed);
    std::uint64_t h = 1469598103934665603ULL;
    for (int round = 0; round < rounds; ++round) {
        auto loops = large_ring(random);
        for (auto& loop : loops)
            for (PlanePoint& p : loop) {
                if (!not_finite) break;
                switch (random() % 120) {
                    case 0: p.x = std::numeric_limits<double>::quiet_NaN(); break;
                    case 1: p.y = std::numeric_limits<double>::infinity(); break;
                    case 2: p.y = -std::numeric_limits<double>::infinity(); break;
                    default: break;
                }
            }
        const auto triangles = korvel_skp::geometry::ear_clip(loops);
        h = (h ^ triangles.size()) * 1099511628211ULL;
        for (const auto& t : triangles)
            for (const std::uint64_t v : t) h = (h ^ v) * 1099511628211ULL;
    }
    return h;
}

// Rings large enough to be searched through the bounds of runs of nodes are cut triangle for
// triangle as a search through every node cuts them (the digest of 300 such cuts was taken from
// that search), points in line and a hair off the line included.
TEST(SkpTriangulation, LargeRingsCutAsAPlainSearchCutsThem) { EXPECT_EQ(cut_digest(88, 300), 10130441748302872466ULL); }

// The same with points that are not finite: the runs that hold one rule nothing out, and the
// cut of 200 such rings is the plain search's again.
TEST(SkpTriangulation, LargeRingsWithPointsNotFiniteCutAsAPlainSearchCutsThem) {
    EXPECT_EQ(cut_digest(41, 200, true), 14793604049625089722ULL);
}

TEST(SkpTriangulation, AwkwardInputEnds) {
    // Collinear, repeated, a hole touching the outer loop, a self-crossing bow tie, a hole
    // outside the outer loop, all points in one place.
    const std::vector<std::vector<std::vector<PlanePoint>>> inputs = {
        {{{1, 0, 0}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}}},
        {{{1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 1, 0}, {5, 1, 1}, {6, 1, 1}, {7, 0, 1}}},
        {{{1, 0, 0}, {2, 4, 0}, {3, 4, 4}, {4, 0, 4}}, {{5, 0, 0}, {6, 1, 2}, {7, 2, 1}}},
        {{{1, 0, 0}, {2, 2, 2}, {3, 2, 0}, {4, 0, 2}}},
        {{{1, 0, 0}, {2, 1, 0}, {3, 1, 1}, {4, 0, 1}}, {{5, 5, 5}, {6, 6, 5}, {7, 6, 6}}},
        {{{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}}},
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        const auto triangles = geometry::ear_clip(inputs[i]);
        EXPECT_LE(triangles.size(), 8u);
    }
    // The collinear square side still gives two triangles covering the square.
    const std::vector<std::vector<PlanePoint>> side = {{{1, 0, 0}, {2, 1, 0}, {3, 2, 0}, {4, 2, 2}, {5, 0, 2}}};
    EXPECT_EQ(checks::check(side, geometry::ear_clip(side)), "");
}

}  // namespace
}  // namespace triangulation_test
