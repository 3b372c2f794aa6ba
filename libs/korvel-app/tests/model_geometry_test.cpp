// The triangle tests (where a ray meets a triangle, the nearest point of a triangle) and the
// section plane checks a drawing's cut goes through.
#include "korvel_app/model/geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "korvel_app/model/drawing.hpp"

namespace model_geometry_test {
namespace {

using namespace korvel_app::model;
using geometry::Triangle;
using geometry::Vec3;

// The triangle (0,0,0), (2,0,0), (0,2,0) in the plane z = 0, wound to face +z.
constexpr Triangle flat{{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}};

// `t` is measured in lengths of the direction vector, so from z = 3 a direction of (0,0,-2)
// reaches the plane at 3 / 2 = 1.5. The border belongs to the triangle: corners and edges hit,
// while (1.1, 1) gives u + v = 0.55 + 0.5 = 1.05 and misses.
TEST(RayTriangle, HitsAndMisses) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Triangle triangle;
        Vec3 origin, direction;
        std::optional<float> t;
    };
    // The nearly parallel ray would meet z = 0 at t = 1, exactly on edge AC at (0, 0.5). It still
    // has to miss, so parallelism is judged with a tolerance and not by comparing with zero.
    const Case cases[] = {
        {"straight down through the inside", flat, {0.5f, 0.5f, 3}, {0, 0, -1}, 3.0f},
        {"from behind, up through the inside", flat, {0.5f, 0.5f, -2}, {0, 0, 1}, 2.0f},
        {"an unnormalised direction counts in its own units", flat, {0.5f, 0.5f, 3}, {0, 0, -2}, 1.5f},
        {"through corner A (u = v = 0)", flat, {0, 0, 1}, {0, 0, -1}, 1.0f},
        {"through corner B", flat, {2, 0, 1}, {0, 0, -1}, 1.0f},
        {"through the long edge (u + v = 1)", flat, {1, 1, 1}, {0, 0, -1}, 1.0f},
        {"starting on the triangle", flat, {0.5f, 0.5f, 0}, {0, 0, -1}, 0.0f},
        {"pointing away", flat, {0.5f, 0.5f, 3}, {0, 0, 1}, std::nullopt},
        {"beside the long edge", flat, {1.1f, 1.0f, 1}, {0, 0, -1}, std::nullopt},
        {"beside edge AB (v < 0)", flat, {1, -0.01f, 1}, {0, 0, -1}, std::nullopt},
        {"within the plane, across the triangle", flat, {-1, 0.5f, 0}, {1, 0, 0}, std::nullopt},
        {"almost within the plane", flat, {-1, 0.5f, 1e-8f}, {1, 0, -1e-8f}, std::nullopt},
        {"degenerate: two equal corners", {{{0, 0, 0}, {0, 0, 0}, {0, 2, 0}}}, {0, 0.5f, 1}, {0, 0, -1}, std::nullopt},
        {"degenerate: three corners on a line", {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}, {1, 0, 1}, {0, 0, -1}, std::nullopt},
        {"a NaN origin", flat, {nan, 0.5f, 1}, {0, 0, -1}, std::nullopt},
        {"a zero direction", flat, {0.5f, 0.5f, 1}, {0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = geometry::ray_triangle(c.triangle, c.origin, c.direction);
        // Stops the test on a mismatch, because the next line reads `*c.t` whenever a hit came
        // back.
        ASSERT_EQ(t.has_value(), c.t.has_value());
        if (t) EXPECT_FLOAT_EQ(*t, *c.t);
    }
}

TEST(RayTriangle, ADegenerateTriangleNeverHits) {
    // Whatever the ray, a triangle with no area reports nothing: from every side, through its
    // corners and along its line.
    const Triangle sliver{{{0, 0, 0}, {1, 1, 1}, {1, 1, 1}}};
    // Four origins times five directions make 20 rays. Two origins are the sliver's own corners,
    // and (1,1,1) from (-1,-1,-1) runs along its whole line.
    for (const Vec3& origin : {Vec3{0, 0, 0}, Vec3{0.5f, 0.5f, 2}, Vec3{1, 1, 1}, Vec3{-1, -1, -1}})
        for (const Vec3& direction : {Vec3{0, 0, -1}, Vec3{1, 1, 1}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{-1, 2, 0.5f}})
            EXPECT_FALSE(geometry::ray_triangle(sliver, origin, direction));
}

// The cases cover the face, the three corners and the three edges, each of which is a different
// answer for the nearest point. For (2,2,0) the foot of the perpendicular on the line x + y = 2 is
// (1,1,0), inside edge BC; for (3,-1,0) the nearest point of AB's line lies past B, so the result
// is B itself.
TEST(ClosestOnTriangle, EveryRegion) {
    struct Case {
        const char* name;
        Vec3 point, closest;
    };
    const Case cases[] = {
        {"above the inside", {0.5f, 0.5f, 3}, {0.5f, 0.5f, 0}},
        {"on the triangle", {0.25f, 1, 0}, {0.25f, 1, 0}},
        {"beyond corner A", {-1, -1, 1}, {0, 0, 0}},
        {"beyond corner B", {3, -1, 0}, {2, 0, 0}},
        {"beyond corner C", {-1, 3, -2}, {0, 2, 0}},
        {"beside edge AB", {1, -1, 0}, {1, 0, 0}},
        {"beside edge AC", {-1, 1, 5}, {0, 1, 0}},
        {"beside edge BC", {2, 2, 0}, {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 got = geometry::closest_on_triangle(flat, c.point);
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(got[axis], c.closest[axis], 1e-6f) << axis;
    }
}

// An empty result means the plane can be used. The smallest accepted normal length lies between
// 1e-13 and 2e-12, and one text covers a short normal as well as non-finite values.
TEST(SectionPlane, UsableOnlyWhenFiniteWithANormal) {
    const std::string refused = "Section cut requires a finite nonzero plane";
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        RendererPlane plane;
        bool usable;
    };
    const Case cases[] = {
        {"a unit normal", {0, 0, 1, 5}, true},
        {"a short normal of 2e-12 still counts", {0, 0, 2e-12f, 5}, true},
        {"a normal of 1e-13 is too short", {0, 0, 1e-13f, 5}, false},
        {"a NaN offset", {0, 0, 1, NAN}, false},
        {"an infinite normal", {inf, 0, 0, 0}, false},
        {"no normal at all", {0, 0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = drawing::check_section_plane(c.plane);
        EXPECT_EQ(refusal.has_value(), !c.usable);
        if (refusal) EXPECT_EQ(*refusal, refused);
    }
}

// A plane holds the points where normal · p + offset = 0. Measuring p from the centre adds normal
// · centre to the offset: -2 + 1 × 5 = 3.
TEST(SectionPlane, MovedIntoTheRendererFrame) {
    // Source y becomes −z and source z becomes y; the offset moves with the centre.
    EXPECT_EQ(drawing::plane_in_renderer_frame({{0, 1, 0}, -2}, {0, 5, 0}), (RendererPlane{0, 0, -1, 3}));
    EXPECT_EQ(drawing::plane_in_renderer_frame({{1, 0, 0}, 1}, {2, 0, 0}), (RendererPlane{1, 0, 0, 3}));
    const std::string range = "Model coordinate/span exceeds the supported renderer range";
    // An offset that only the move pushes beyond 10^12 is refused, as is a normal beyond it.
    EXPECT_EQ(drawing::plane_in_renderer_frame({{1, 0, 0}, 0}, {2e12, 0, 0}).error(), range);
    // Neither number is too large alone, but 6e11 + 6e11 = 1.2e12 passes the limit, so the check
    // has to follow the addition.
    EXPECT_EQ(drawing::plane_in_renderer_frame({{0, 0, 1}, 6e11}, {0, 0, 6e11}).error(), range);
    EXPECT_EQ(drawing::plane_in_renderer_frame({{2e12, 0, 0}, 0}, {0, 0, 0}).error(), range);
    // NaN gets the range text too, so a caller sees one kind of refusal here.
    EXPECT_EQ(drawing::plane_in_renderer_frame({{0, NAN, 0}, 0}, {0, 0, 0}).error(), range);
    // The sum is exactly 10^12, which is still accepted: the limit is inclusive.
    EXPECT_TRUE(drawing::plane_in_renderer_frame({{0, 0, 1}, 5e11}, {0, 0, 5e11}));
}

}  // namespace
}  // namespace model_geometry_test
