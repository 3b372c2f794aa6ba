// Drawing geometry checks: the matrix and its axes, page, insets, story placement, scale and
// the renderer's range, the model placement of a drawing and the bounds of its volume.
#include "korvel_vuve/metadata/drawing_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "korvel_vuve/metadata/drawings.hpp"

namespace korvel_vuve::metadata {
namespace metadata_drawing_geometry_test {
namespace {

// A section whose axes A = (2, 0, 0), B = (0, 2, 0), C = (0, 0, 1) sit at t = (10, 20, 30), on a
// frame of 0.04 × 0.04 at a scale of 0.01 (an axis of 2 spans the half size 0.02).
DrawingGeometry section() {
    DrawingGeometry g;
    g.kind = "Section";
    g.matrix = {2, 0, 0, 10, 0, 2, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    g.frame = {0.1, 0.1, 0.14, 0.14};
    g.scale = 0.01;
    return g;
}

DrawingGeometry story() {
    DrawingGeometry g = section();
    g.kind = "Story";
    g.matrix[10] = -1;  // looking straight down
    g.cut_plane = 0.5;
    return g;
}

// Its depth axis (1e-5, 0, -1) normalised is not straight down; A turns with it.
DrawingGeometry askew_story() {
    DrawingGeometry g = story();
    g.matrix[2] = 1e-5;
    g.matrix[8] = 2e-5;
    return g;
}

std::string outcome(const VuveResult<DrawingModelPlacement>& r) {
    if (r) return "ok";
    EXPECT_EQ(r.error().kind, VuveErrorKind::Unsupported);
    return r.error().message;
}

TEST(DrawingGeometryCheck, EachRuleInOrder) {
    using Change = std::function<void(DrawingGeometry&, double&, double&, StoryElevation&)>;
    const struct {
        std::string_view name;
        Change change;
        std::string expected;
    } cases[] = {
        {"the section", [](auto&, auto&, auto&, auto&) {}, "ok"},
        {"page 100 × 100", [](auto&, double& w, double& h, auto&) { w = h = 100; }, "ok"},
        {"page 100.0000001", [](auto&, double& w, auto&, auto&) { w = 100.0000001; }, "Invalid drawing page dimensions"},
        {"page width 0", [](auto&, double& w, auto&, auto&) { w = 0; }, "Invalid drawing page dimensions"},
        {"page height NaN", [](auto&, auto&, double& h, auto&) { h = NAN; }, "Invalid drawing page dimensions"},
        {"insets 0.5 and 0.4999",
         [](DrawingGeometry& g, auto&, auto&, auto&) {
             g.insets.left = 0.5, g.insets.right = 0.4999;
             g.frame[0] = 0, g.frame[2] = 400;  // the inset frame keeps its 0.04
         },
         "ok"},
        {"insets 0.5 and 0.5", [](DrawingGeometry& g, auto&, auto&, auto&) { g.insets.left = g.insets.right = 0.5; },
         "Invalid drawing insets"},
        {"inset -0.0", [](DrawingGeometry& g, auto&, auto&, auto&) { g.insets.top = -0.0; }, "ok"},
        {"inset -1e-300", [](DrawingGeometry& g, auto&, auto&, auto&) { g.insets.top = -1e-300; }, "Invalid drawing insets"},
        {"last row (0, 0, 1e-12, 1)", [](DrawingGeometry& g, auto&, auto&, auto&) { g.matrix[14] = 1e-12; }, "ok"},
        {"last row (0, 0, 2e-12, 1)", [](DrawingGeometry& g, auto&, auto&, auto&) { g.matrix[14] = 2e-12; },
         "Unsupported drawing geometry matrix"},
        {"kind Detail", [](DrawingGeometry& g, auto&, auto&, auto&) { g.kind = "Detail"; }, "Unsupported drawing geometry matrix"},
        {"value beyond 1e12", [](DrawingGeometry& g, auto&, auto&, auto&) { g.matrix[3] = 1.5e12; },
         "Unsupported drawing geometry matrix"},
        {"short axis", [](DrawingGeometry& g, auto&, auto&, auto&) { g.matrix[10] = 1e-10; }, "Degenerate drawing geometry"},
        {"skewed axes", [](DrawingGeometry& g, auto&, auto&, auto&) { g.matrix[1] = 0.01; }, "Skew drawing geometry unsupported"},
        {"half width 0.0201", [](DrawingGeometry& g, auto&, auto&, auto&) { g.frame[2] = 0.1402; },
         "Drawing geometry/frame/scale disagree"},
        {"scale 0", [](DrawingGeometry& g, auto&, auto&, auto&) { g.scale = 0; }, "Drawing geometry/frame/scale disagree"},
        {"beyond the renderer's range", [](DrawingGeometry& g, auto&, auto&, auto&) { g.matrix[3] = 1e12; },
         "Drawing world coordinate exceeds renderer range"},
        {"story without cut plane", [](DrawingGeometry& g, auto&, auto&, auto&) { g = story(), g.cut_plane.reset(); },
         "Source story cut plane missing"},
        {"story looking askew",
         [](DrawingGeometry& g, auto&, auto&, StoryElevation& s) {
             g = askew_story(), s = StoryElevation::found(3);
         },
         "Nonhorizontal story placement unsupported"},
        {"story elevation missing", [](DrawingGeometry& g, auto&, auto&, auto&) { g = story(); },
         "Drawing story elevation missing or ambiguous in this model"},
        {"story elevation ambiguous",
         [](DrawingGeometry& g, auto&, auto&, StoryElevation& s) { g = story(), s.state = StoryElevation::State::Ambiguous; },
         "Drawing story elevation missing or ambiguous in this model"},
        {"story elevation unbounded",
         [](DrawingGeometry& g, auto&, auto&, StoryElevation& s) { g = story(), s = StoryElevation::found(1e13); },
         "Drawing story elevation missing or ambiguous in this model"},
        {"story", [](DrawingGeometry& g, auto&, auto&, StoryElevation& s) { g = story(), s = StoryElevation::found(3); }, "ok"},
    };
    for (const auto& c : cases) {
        DrawingGeometry g = section();
        double width = 0.5, height = 0.5;
        StoryElevation elevation;
        c.change(g, width, height, elevation);
        EXPECT_EQ(outcome(check_drawing_geometry(g, width, height, elevation)), c.expected) << c.name;
    }
}

TEST(DrawingGeometryCheck, ModelPlacement) {
    // A section without a cut plane is cut at t - C.
    const auto placed = check_drawing_geometry(section(), 0.5, 0.5, {});
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(placed->offset, -29);
    // The frame's centre (0.12, 0.12) is the plane point; a half size away is one axis away.
    EXPECT_EQ(placed->frame_corners[0], (Vec3{8, 18, 29}));
    EXPECT_EQ(placed->frame_corners[2], (Vec3{12, 22, 29}));
    EXPECT_NEAR(placed->page_corners[0].x, 10 - 12, 1e-9);
    EXPECT_NEAR(placed->page_corners[2].y, 20 + 38, 1e-9);

    // A story at elevation 3 stands at 3.05; its plane keeps the cut plane's height.
    const auto plan = check_drawing_geometry(story(), 0.5, 0.5, StoryElevation::found(3));
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->frame_corners[1].z, 3.05);
    EXPECT_EQ(plan->normal, (Vec3{0, 0, -1}));
    EXPECT_EQ(plan->offset, 30 - 0.5);

    const auto text = drawing_geometry_read(story(), 0.5, 0.5, false, 0);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "Unsupported at [] None: Drawing story elevation missing or ambiguous in this model");
    EXPECT_TRUE(drawing_geometry_read(story(), 0.5, 0.5, true, 3));
}

TEST(DrawingGeometryCheck, WorldBounds) {
    // A story's bounds are checked as if its elevation were found at 0.
    const auto bounds = drawing_world_bounds(story(), 0.5, 0.5);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(*bounds, (DrawingWorldBounds{{8, 18, 29}, {12, 22, 31}}));
    DrawingGeometry far = section();
    far.matrix[11] = 1e12;  // the volume reaches beyond 1e12, though the plane at t - C does not
    EXPECT_EQ(drawing_world_bounds(far, 0.5, 0.5).error().message, "Drawing world coordinate exceeds renderer range");
    EXPECT_EQ(drawing_world_bounds(askew_story(), 0.5, 0.5).error().message, "Nonhorizontal story placement unsupported");
}

TEST(DrawingGeometryCheck, AxesAreTheMatrixColumns) {
    const auto axes = drawing_axes(section());
    ASSERT_TRUE(axes);
    EXPECT_EQ(*axes, (DrawingAxes{{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}));
}

}  // namespace
}  // namespace metadata_drawing_geometry_test
}  // namespace korvel_vuve::metadata
