// The measure overlay and the magnifier as painter records: which labels show and in what order,
// culling, the length rules of side labels and midpoint handles, shading, the paper scale while
// calibrating, the cue offset, and the magnifier's placement, aim cell and clipped chords.
#include "ui/measure/overlay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "measure_l10n.hpp"
#include "ui/measure/magnifier.hpp"
#include "ui/measure/values.hpp"
#include "ui_frames.hpp"

namespace measure_overlay_test {
namespace {

using namespace ui_test;
namespace m = korvel_app::sheet::measure;
namespace overlay = ui::measure::overlay;
namespace magnifier = ui::measure::magnifier;
using measure_test::bare;
using overlay::AimCue;
using overlay::AimKind;

// Column comes first, then row, so p(400, 100) lies 400 pixels across and 100 down.
m::MeasurePoint p(std::uint32_t column, std::uint32_t row) { return {column, row}; }
// Open unless the second argument says otherwise. Only a closed outline also has the side from its
// last point back to its first.
m::Measurement shape(std::vector<m::MeasurePoint> points, bool closed = false) { return {std::move(points), closed}; }

// A raster of 1,000 × 1,000 pixels of 1 mm on a 1,000-point square: one point a pixel.
struct Overlay {
    Frames f;
    m::DrawingMeasurements drawing;
    // Passed to every draw until a test changes it. Left empty, the frame is drawn without an aim.
    std::optional<AimCue> aim;
    m::ScaleChoice scale = m::ScaleChoice::Paper{};
    ui::measure::UnitChoice unit = ui::measure::UnitChoice::Auto;
    float cue_offset = 0;
    // Lies inside the 1,200-point screen set by the constructor, so tests that shrink it see
    // culling by the painter's clip and not by the screen.
    Rect clip{{0, 0}, {1000, 1000}};
    // The boxes returned by the last draw, replaced as a whole each time and never added to.
    std::vector<ui::measure::LabelRect> labels;

    // The region fixes the decimal point in the expected texts; a test that wants a comma calls
    // in_english again with another region.
    Overlay() {
        f.in_english("en-GB");
        f.screen = Rect{{0, 0}, {1200, 1200}};
    }
    // Built anew from the fields for each frame, so a change to clip, scale, unit or cue_offset
    // takes effect at the next draw. The raster gives 0.001 m a pixel: 300 pixels are 0.3 m, shown
    // as 30 cm on paper and 30 m at a custom scale of 100.
    overlay::OverlayContext context(Ui& ui) const {
        return {ui.painter().with_clip(clip), true, Rect{{0, 0}, {1000, 1000}}, 1000, 1000, m::MeasureRaster{0.001, 0.001, 1000, 1000},
                scale, unit, cue_offset};
    }
    void draw() {
        // The context takes its painter from the running frame's Ui, so it has to be made in here
        // and cannot be kept between frames.
        f.run([&](Ui& ui) { labels = overlay::draw(context(ui), ui, drawing, aim); });
    }
    // In painting order. The isolation marks are stripped because they would otherwise sit inside
    // the text and break both equality and substring checks.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : f.ctx->shapes())
            if (s.kind == Shape::Text) out.push_back(bare(s.text));
        return out;
    }
    // A negative radius counts shapes of the kind whatever their size. Otherwise the radius must
    // match exactly, which works because the tests ask for small whole numbers that a float holds
    // exactly.
    int count(Shape::Kind kind, float radius = -1) const {
        return static_cast<int>(std::count_if(f.ctx->shapes().begin(), f.ctx->shapes().end(),
                                              [&](const Shape& s) { return s.kind == kind && (radius < 0 || s.radius == radius); }));
    }
    // Counts label texts that contain the part, not occurrences of it. The match is a plain
    // substring, so a short part such as cm also finds area texts.
    int texts_with(std::string_view part) const {
        const auto all = texts();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; }));
    }
};

TEST(MeasureOverlay, LabelsOfOpenAndClosedOutlines) {
    Overlay o;
    o.drawing.measurements = {shape({p(100, 100), p(400, 100)})};
    o.draw();
    EXPECT_EQ(o.texts(), std::vector<std::string>{"30 cm"}) << "one side, no total";
    EXPECT_EQ(o.labels.size(), 1u);
    EXPECT_EQ(o.count(Shape::Mesh), 0);

    // Sides of 300 and 400 pixels. The area is written in a unit that contains cm as well, so the
    // search below finds two sides, one total and one area, four in all.
    o.drawing.measurements = {shape({p(100, 100), p(400, 100), p(400, 500)})};
    o.draw();
    EXPECT_EQ(o.texts_with("cm"), 3 + 1) << "two sides, the total and the area";
    EXPECT_EQ(o.texts_with("\u03A3"), 1);
    EXPECT_EQ(o.texts_with("Area"), 1);
    EXPECT_EQ(o.texts_with("\u00B0"), 1) << "one angle";
    EXPECT_EQ(o.count(Shape::Mesh), 1) << "an open path of three points is shaded as its polygon";

    // A self-crossing closed outline: no shading and no area label.
    o.drawing.measurements = {shape({p(100, 100), p(500, 500), p(500, 100), p(100, 500)}, true)};
    // The first side runs from (100, 100) to (500, 500) and the third from (500, 100) to (100,
    // 500); they cross at (300, 300), which leaves the outline without a single inside.
    o.draw();
    EXPECT_EQ(o.count(Shape::Mesh), 0);
    EXPECT_EQ(o.texts_with("Area"), 0);
}

TEST(MeasureOverlay, SideLabelsAndHandlesFollowTheirLengthRules) {
    Overlay o;
    // Sides of 27 and 29 points; the selected measurement's sides of 15 and 17 points.
    o.drawing.measurements = {shape({p(100, 100), p(127, 100)}), shape({p(100, 300), p(129, 300)}),
                              shape({p(600, 600), p(615, 600), p(632, 600)})};
    // The index picks the third measurement. The empty second value means that no single point of
    // it is selected.
    o.drawing.selection = m::MeasureSelection{2, std::nullopt};
    o.draw();
    // Either spelling of the length will do, as this test is about whether the label shows and not
    // about its unit. With 27 points refused and 29 accepted, the limit is held between the two.
    EXPECT_EQ(o.texts_with("29 mm") + o.texts_with("2.9 cm"), 1);
    EXPECT_EQ(o.texts_with("27 mm") + o.texts_with("2.7 cm"), 0);
    // The radius tells the handles apart: 4 for midpoints, 5 for points. The sides run from 600 to
    // 615 and from 615 to 632, so the limit for a midpoint handle lies between 15 and 17 points.
    EXPECT_EQ(o.count(Shape::Circle, 4), 1) << "only the 17-point side has its midpoint handle";
    EXPECT_EQ(o.count(Shape::Circle, 5), 3) << "every point of the selected measurement has its handle";
}

TEST(MeasureOverlay, PlacementOrderCullingAndDroppedAngles) {
    Overlay o;
    o.drawing.measurements = {shape({p(100, 100), p(400, 100)}), shape({p(100, 300), p(400, 300)}), shape({p(100, 500), p(400, 500)})};
    o.drawing.selection = m::MeasureSelection{1, std::nullopt};
    o.draw();
    std::vector<std::uint64_t> order;
    // A measurement of two points has one label and no total, so the list of boxes reads directly
    // as the order of the measurements.
    for (const auto& l : o.labels) order.push_back(l.measurement);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 2, 0})) << "the selected one first, then the newest";

    // Anchors 100 points outside the clip are laid out, 140 points outside are not.
    o.drawing = {};
    // The sides' midpoints are at x = 400 and x = 440, which is 100 and 140 points beyond the
    // clip's right edge at 300.
    o.clip = Rect{{0, 0}, {300, 300}};
    o.drawing.measurements = {shape({p(350, 100), p(450, 100)}), shape({p(390, 200), p(490, 200)})};
    o.draw();
    ASSERT_EQ(o.labels.size(), 1u);
    EXPECT_EQ(o.labels[0].measurement, 0u);
    // One far out of sight is not drawn at all.
    o.drawing.measurements = {shape({p(800, 800), p(900, 800)})};
    // The outline begins at x = 800, 500 points past the edge, so its lines and points are skipped
    // along with its label.
    o.draw();
    EXPECT_EQ(o.count(Shape::Path) + o.count(Shape::Circle), 0);

    // Twenty triangles on top of each other: angle labels give way, the others always show.
    o.clip = Rect{{0, 0}, {1000, 1000}};
    o.drawing = {};
    // Each closed triangle asks for three angle labels, 60 in all, at the same three corners.
    // Fewer than 60 shows that some gave way, more than none that the rule does not drop them all.
    for (int i = 0; i < 20; ++i) o.drawing.measurements.push_back(shape({p(300, 300), p(600, 300), p(450, 600)}, true));
    o.draw();
    EXPECT_EQ(o.texts_with("\u03A3"), 20);
    EXPECT_EQ(o.texts_with("Area"), 20);
    EXPECT_LT(o.texts_with("\u00B0"), 60);
    EXPECT_GT(o.texts_with("\u00B0"), 0);
}

TEST(MeasureOverlay, PushLabelKeepsAnchorsWithin120PointsOfTheClipAndPixelCentresMapInside) {
    Overlay o;
    o.clip = Rect{{200, 200}, {600, 600}};
    struct Case {
        float x;
        bool kept;
    };
    // One point to either side of the 120-point margin, at the left edge and at the right one: 81
    // and 719 are kept, 79 and 721 are not.
    for (const Case c : {Case{200 - 119, true}, Case{200 - 121, false}, Case{600 + 119, true}, Case{600 + 121, false}}) {
        // A new list for each case, so its size is 1 or 0 depending on this one request.
        std::vector<overlay::LabelRequest> labels;
        o.f.run([&](Ui& ui) {
            // A y of 400 is the middle of the clip, which leaves x alone to decide.
            overlay::push_label(o.context(ui), ui, labels, "12 mm", overlay::LabelRequest{.primary = {{c.x, 400}, {0, 0}}});
        });
        EXPECT_EQ(labels.size(), c.kept ? 1u : 0u) << c.x;
    }
    // Pixel (0, 0) of the 1,000-pixel raster on its 1,000-point square lies half a point inside.
    o.f.run([&](Ui& ui) {
        // The pixel's centre is mapped, not its corner: 0.5 of 1,000 pixels over 1,000 points is
        // 0.5. The clip starts at 200 here and has no part in the mapping.
        const Vec2 at = o.context(ui).to_screen(p(0, 0));
        EXPECT_EQ(at.x, 0.5f);
        EXPECT_EQ(at.y, 0.5f);
    });
}

TEST(MeasureOverlay, CalibratingDraftIsMeasuredOnPaper) {
    Overlay o;
    o.scale = m::ScaleChoice::Custom{100};
    // The draft has a single point; the aim supplies the other end of the rubber band, 300 pixels
    // away.
    o.drawing.draft = shape({p(100, 100)});
    o.drawing.calibrating = true;
    o.aim = AimCue{std::nullopt, p(400, 100), AimKind::Free};
    o.draw();
    EXPECT_EQ(o.texts_with("30 cm"), 1) << "the rubber band's side at paper scale";
    // The text 30 cm does not contain 30 m, so the two searches cannot find each other's label.
    EXPECT_EQ(o.texts_with("30 m"), 0);
    // Only this flag changes. The same 0.3 m on paper is now multiplied by the custom scale of
    // 100.
    o.drawing.calibrating = false;
    o.draw();
    EXPECT_EQ(o.texts_with("30 m"), 1);
}

// Label texts are kept from frame to frame; each row changes one thing they depend on and
// draws again, in order.
TEST(MeasureOverlay, KeptLabelTextsFollowPointsScaleUnitAndRegionalFormat) {
    // One overlay serves all the steps. A new one for each row would have no texts kept from the
    // frame before, and a stale text could not show up.
    Overlay o;
    struct Step {
        std::string_view change;
        std::function<void(Overlay&)> apply;
        std::string_view side;
    };
    // Lengths are 1 mm a pixel: from 100 to 405 is 305 mm, and moving the end to 406 makes it 306
    // mm. Each row builds on the rows above it.
    const Step steps[] = {
        {"first frame", [](Overlay&) {}, "30.5 cm"},
        {"unchanged", [](Overlay&) {}, "30.5 cm"},
        {"a point moved", [](Overlay& o) { o.drawing.measurements[0].points[1] = p(406, 100); }, "30.6 cm"},
        {"a custom scale", [](Overlay& o) { o.scale = m::ScaleChoice::Custom{100}; }, "30.6 m"},
        {"back on paper", [](Overlay& o) { o.scale = m::ScaleChoice::Paper{}; }, "30.6 cm"},
        {"millimetres", [](Overlay& o) { o.unit = ui::measure::UnitChoice::Millimetres; }, "306 mm"},
        {"a regional format with a decimal comma",
         [](Overlay& o) {
             // Back to the automatic unit in the same step, since 306 mm has no decimals and would
             // read the same with a point or a comma.
             o.unit = ui::measure::UnitChoice::Auto;
             o.f.in_english("de-DE");
         },
         "30,6 cm"},
        {"another measurement in its place", [](Overlay& o) { o.drawing.measurements = {shape({p(100, 100), p(405, 100)})}; }, "30,5 cm"},
    };
    o.drawing.measurements = {shape({p(100, 100), p(405, 100)})};
    for (const auto& step : steps) {
        step.apply(o);
        o.draw();
        // The whole list is compared, so an old text painted beside the new one fails as well.
        EXPECT_EQ(o.texts(), std::vector<std::string>{std::string(step.side)}) << step.change;
    }
}

// A frame drawn from the same as the frame before shows what that frame made: the same shapes
// in the same order and the same label boxes; any change (a point, the scale, the clip, the aim)
// is drawn afresh, as a first frame of it would be.
TEST(MeasureOverlay, UnchangedFramesShowTheKeptFrame) {
    // Reduces the last frame to kind, box and text for each shape, in painting order. Colours and
    // line widths are not part of the comparison.
    auto records = [](const Overlay& o) {
        std::vector<std::tuple<int, float, float, float, float, std::string>> out;
        for (const auto& s : o.f.ctx->shapes())
            out.emplace_back(static_cast<int>(s.kind), s.rect.min.x, s.rect.min.y, s.rect.max.x, s.rect.max.y, s.text);
        return out;
    };
    // The reference: a new overlay draws its first frame from the same input, so nothing kept from
    // an earlier frame can have entered it.
    auto fresh = [&](const std::function<void(Overlay&)>& set) {
        Overlay o;
        set(o);
        o.draw();
        return std::pair{records(o), o.labels};
    };
    auto start = [](Overlay& o) {
        o.drawing.measurements = {shape({p(100, 100), p(400, 100), p(400, 500)}, true), shape({p(600, 600), p(900, 650), p(700, 900)})};
    };
    Overlay o;
    start(o);
    const auto first = fresh(start);
    for (int frame = 0; frame < 3; ++frame) {
        o.draw();
        EXPECT_EQ(records(o), first.first) << frame;
        EXPECT_EQ(o.labels, first.second) << frame;
    }
    // Applied one after another to the same overlay and never undone. Each entry touches a
    // different input of the frame.
    const std::vector<std::function<void(Overlay&)>> changes{
        [](Overlay& c) { c.drawing.measurements[1].points[2] = p(720, 910); },
        [](Overlay& c) { c.scale = m::ScaleChoice::Custom{50}; },
        [](Overlay& c) { c.clip = Rect{{0, 0}, {800, 700}}; },
        [](Overlay& c) { c.aim = AimCue{std::nullopt, p(300, 300), AimKind::Free}; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        changes[i](o);
        // Repeats all changes up to this one, because the overlay under test still carries the
        // earlier ones. For i = 2 that is the moved point, the scale and the clip.
        const auto expected = fresh([&](Overlay& c) {
            start(c);
            for (std::size_t k = 0; k <= i; ++k) changes[k](c);
        });
        // The first of the three frames has to notice the change; the next two have the same input
        // as the one before them.
        for (int frame = 0; frame < 3; ++frame) {
            o.draw();
            EXPECT_EQ(records(o), expected.first) << i << " " << frame;
            EXPECT_EQ(o.labels, expected.second) << i << " " << frame;
        }
    }
}

TEST(MeasureOverlay, CuesMoveClearOfTheMagnifierAtThePointer) {
    // Paints just the two cues, without the rest of the overlay, and returns the boxes of their
    // texts for the given offset.
    auto close_label = [](float offset) {
        Overlay o;
        o.cue_offset = offset;
        o.drawing.draft = shape({p(300, 300), p(600, 300), p(450, 600)});
        const AimCue aim{std::nullopt, p(300, 300), AimKind::Closing};
        std::optional<Rect> box, nudge;
        o.f.run([&](Ui& ui) {
            const auto c = o.context(ui);
            overlay::aim_marker(c, ui, aim, p(450, 600));
            overlay::key_cue(c, ui, c.to_screen(aim.pixel), false);
        });
        for (const auto& s : o.f.ctx->shapes()) {
            if (s.kind == Shape::Text && bare(s.text) == "Close shape") box = s.rect;
            if (s.kind == Shape::Text && bare(s.text) == "Nudge \u00B7 arrows") nudge = s.rect;
        }
        // An ASSERT cannot be used in a lambda that returns a value. The check therefore records
        // the failure, and value_or supplies an empty box instead of reading a missing one.
        EXPECT_TRUE(box && nudge);
        return std::pair{box.value_or(Rect{}), nudge.value_or(Rect{})};
    };
    const auto [plain, plain_nudge] = close_label(0);
    const auto [moved, moved_nudge] = close_label(overlay::limits::cue_offset);
    // Differences between the two runs cancel the size of the boxes. 44 points along a diagonal
    // are 44 × 0.7071, about 31.1, on each axis: the closing cue goes up and left, the nudge cue
    // up and right.
    EXPECT_NEAR(plain.min.x - moved.min.x, 44 * 0.70710678f, 0.01f);
    EXPECT_NEAR(plain.min.y - moved.min.y, 44 * 0.70710678f, 0.01f);
    EXPECT_NEAR(moved_nudge.min.x - plain_nudge.min.x, 44 * 0.70710678f, 0.01f);
    EXPECT_NEAR(plain_nudge.min.y - moved_nudge.min.y, 44 * 0.70710678f, 0.01f);
}

TEST(MeasureOverlay, ShadingAndCentroid) {
    // A concave outline of six points gives four triangles covering it.
    const std::vector<Vec2> concave{{0, 0}, {10, 0}, {10, 10}, {5, 4}, {0, 10}, {0, 5}};
    const auto mesh = overlay::fill_polygon(concave);
    ASSERT_TRUE(mesh);
    // An outline of n corners splits into n − 2 triangles, here 6 − 2 = 4, with three entries for
    // each.
    EXPECT_EQ(mesh->size(), 4u * 3);
    EXPECT_FALSE(overlay::fill_polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}})) << "a bow tie";
    EXPECT_FALSE(overlay::fill_polygon({{0, 0}, {1, 1}}));
    EXPECT_FALSE(overlay::fill_polygon(std::vector<Vec2>(257, Vec2{1, 1})));

    EXPECT_EQ(overlay::polygon_centroid({{0, 0}, {4, 0}, {4, 2}, {0, 2}}), (Vec2{2, 1}));
    // With no area there is nothing to weight by, and an area formula would divide by zero. The
    // mean of 0, 3 and 6 is 3.
    EXPECT_EQ(overlay::polygon_centroid({{0, 0}, {3, 0}, {6, 0}}), (Vec2{3, 0})) << "collinear points give their mean";
    EXPECT_FALSE(overlay::polygon_centroid({}));
}

// The magnifier, drawn on its own layer.
struct Magnified {
    Frames f;
    Rect canvas{{0, 0}, {800, 600}};
    Magnified() { f.screen = Rect{{0, 0}, {800, 600}}; }
    // Limited to the magnifier's layer, so shapes painted on other layers cannot upset the counts
    // below.
    std::vector<Shape> shapes() const { return f.shapes_in(magnifier::layer_id); }
    std::optional<Shape> image() const {
        for (const auto& s : shapes())
            if (s.kind == Shape::Image) return s;
        return std::nullopt;
    }
    // The 8 × 8 aim cell, outlined in accent inside its edge.
    int cells() const {
        // Stroked and filled rectangles both count; the width of 8 points and the accent colour
        // pick out the cell.
        int n = 0;
        for (const auto& s : shapes())
            if ((s.kind == Shape::RectStroke || s.kind == Shape::RectFilled) && s.rect.width() == 8 && s.colour == overlay::colours::accent) ++n;
        return n;
    }
};

TEST(MeasureMagnifier, BesidePointerFlipsNearTheEdgeAndFramesTheAim) {
    Magnified g;
    struct Row {
        Vec2 pointer;
        float centre_x;
    };
    // The disc sits 84 points up and left of the pointer if it fits. At x = 200 its centre is 116
    // and its left edge 56. At x = 100 the centre would be 16 and the edge −44, so it flips to the
    // right, to 184.
    for (const Row& row : {Row{{100, 300}, 184}, Row{{200, 300}, 116}}) {
        g.f.run([&](Ui& ui) { magnifier::beside_pointer(ui, g.canvas, row.pointer, TextureId{9}, {0, 0}); });
        const auto image = g.image();
        ASSERT_TRUE(image);
        EXPECT_FLOAT_EQ(image->rect.center().x, row.centre_x);
        EXPECT_FLOAT_EQ(image->rect.center().y, 216);
        EXPECT_FLOAT_EQ(image->rect.width(), 120);
        EXPECT_FLOAT_EQ(image->radius, 60) << "the patch is shown as a disc";
    }
    // The last offset that still has a cell: −7 to 7 makes 15 cells of 8 points, the full 120
    // points of the image.
    g.f.run([&](Ui& ui) { magnifier::beside_pointer(ui, g.canvas, {300, 300}, TextureId{9}, {7, -7}); });
    EXPECT_EQ(g.cells(), 1);
    g.f.run([&](Ui& ui) { magnifier::beside_pointer(ui, g.canvas, {300, 300}, TextureId{9}, {8, 0}); });
    EXPECT_EQ(g.cells(), 0) << "an aim beyond the lagging image has no cell";
    g.f.run([&](Ui& ui) { magnifier::beside_pointer(ui, g.canvas, {300, 300}, std::nullopt, {0, 0}); });
    EXPECT_TRUE(g.shapes().empty()) << "nothing until the first image arrives";
}

TEST(MeasureMagnifier, AtPointerClipsOutlinesToItsWindow) {
    Magnified g;
    const m::MeasurePoint centre = p(100, 100);
    m::DrawingMeasurements drawing;
    drawing.measurements = {shape({p(90, 106), p(110, 106)}), shape({p(90, 105), p(110, 105)}), shape({p(105, 100), p(105, 101)}),
                            shape({p(104, 103), p(130, 130)})};
    const AimCue aim{std::nullopt, centre, AimKind::Free};
    g.f.run([&](Ui& ui) { magnifier::at_pointer(ui, g.canvas, {400, 300}, {std::nullopt, centre}, drawing, aim); });
    EXPECT_FALSE(g.image()) << "no image yet";
    int grid = 0, accent_lines = 0, on_circle = 0;
    for (const auto& s : g.shapes()) {
        if (s.kind == Shape::Line && s.colour == overlay::with_alpha(Colour::rgb(0x80, 0x80, 0x80), 90)) ++grid;
        if (s.kind == Shape::Line && s.colour == overlay::colours::accent && s.width == 2) {
            ++accent_lines;
            // The window is centred on the pointer at (400, 300), so a clipped end must lie 44
            // points from there; the tolerance covers float rounding.
            auto from_centre = [](Vec2 q) { return std::hypot(q.x - 400, q.y - 300); };
            if (std::fabs(from_centre(s.rect.min) - 44) < 0.1f && std::fabs(from_centre(s.rect.max) - 44) < 0.1f) ++on_circle;
        }
    }
    EXPECT_EQ(grid, 20) << "the grid shows at once";
    // The side 6 pixels away is not drawn; the one 5 away is a chord ending on the window's
    // circle; the short one at x = 5 lies inside and is drawn whole; the diagonal one from (4, 3)
    // is drawn up to the circle.
    EXPECT_EQ(accent_lines, 3);
    // Both ends must be on the circle to count. The diagonal has just its outer end there and the
    // short side has neither, which leaves the chord.
    EXPECT_EQ(on_circle, 1);
    // Discs: (5, 0) and (4, 3) are 5 pixels away; (5, 1) is 5.1 away and has none.
    int discs = 0;
    // Distances from the centre pixel: (4, 3) gives the square root of 16 + 9, exactly 5, and (5,
    // 1) the square root of 26, about 5.1.
    for (const auto& s : g.shapes())
        if (s.kind == Shape::Circle && s.radius == 3) ++discs;
    EXPECT_EQ(discs, 2);
}

}  // namespace
}  // namespace measure_overlay_test
