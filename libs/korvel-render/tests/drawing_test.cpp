// A placed drawing's sampling block and the pipeline properties of its material.
#include <gtest/gtest.h>

#include <cmath>

#include "korvel_render/model/drawing.hpp"

namespace drawing_test {
namespace {

namespace drawing = korvel_render::model::drawing;

TEST(Sampling, ThePlaneIsKeptOnlyWhenEveryCornerLiesInIt) {
    struct Case {
        std::string_view name;
        drawing::Placement placement;
        std::array<float, 4> plane;
    };
    // A plan at height 3: normal +z, offset −3.
    const drawing::Placement plan{{{{0, 0, 3}, {10, 0, 3}, {10, 5, 3}, {0, 5, 3}}}, {0, 0, 1}, -3};
    auto lifted = plan;
    lifted.corners[3][2] = 4;  // the fourth corner a unit off the plane
    // Coordinates near zero: the scale is below 1, so the floor of 2^-20 decides.
    const drawing::Placement tiny{{{{1e-9f, 0, 9e-7f}, {0, 0, 0}, {0, 1e-8f, 0}, {0, 0, -9e-7f}}}, {0, 0, 1}, 0};
    auto beyond = tiny;
    beyond.corners[1][2] = 1.1e-6f;
    // A section through x = 2 with a normal of length 2, not normalised.
    const drawing::Placement section{{{{2, 0, 0}, {2, 4, 0}, {2, 4, 3}, {2.5f, 0, 3}}}, {2, 0, 0}, -4};
    const Case cases[] = {
        {"coplanar corners", plan, {0, 0, 1, -3}},
        {"a corner 1 unit off", lifted, {0, 0, 1, -3}},
        {"near zero within the floor", tiny, {0, 0, 1, 0}},
        {"past the floor", beyond, {0, 0, 1, -9e-7f}},
        {"off-plane corner, normal kept as given", section, {2, 0, 0, -4}},
    };
    for (const auto& c : cases) {
        const auto s = drawing::sampling::from_placement(c.placement, 1000, 700, 1024, 704);
        EXPECT_EQ(s.plane, c.plane) << c.name;
        EXPECT_EQ(s.dimensions, (std::array<float, 4>{1000, 700, 1024, 704})) << c.name;
    }
    // The lifted plan keeps its offset only because the first corner lies in it; moving the
    // first corner moves the plane.
    auto moved = plan;
    moved.corners[0][2] = 5;
    EXPECT_EQ(drawing::sampling::from_placement(moved, 1, 1, 1, 1).plane, (std::array<float, 4>{0, 0, 1, -5}));
}

TEST(DrawingMaterial, DrawnFirstAmongTransparentItemsFromBothSides) {
    constexpr auto p = drawing::DrawingMaterial<int>::pipeline;
    EXPECT_TRUE(p.blend);
    EXPECT_TRUE(std::isinf(p.depth_bias) && p.depth_bias < 0);
    EXPECT_FALSE(p.cull_faces);
    EXPECT_EQ(p.depth_compare, drawing::DrawingPipeline::Compare::Greater);
    EXPECT_TRUE(p.depth_write);
    EXPECT_FALSE(p.casts_shadows);
}

}  // namespace
}  // namespace drawing_test
