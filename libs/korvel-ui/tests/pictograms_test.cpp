// The gesture pictograms drawn through the UI layer's painter.
#include <gtest/gtest.h>

#include <cmath>

#include "korvel_ui/pictograms.hpp"
#include "ui_frames.hpp"

namespace pictograms_test {
namespace {

using namespace ui_test;
using ui::Pictogram;

TEST(Pictograms, StrokesScaleWithAFloorAndOutlinesClose) {
    struct Case {
        float scale, stroke;
    };
    // The stroke is 1.6 times the scale but at least 1.2. At 0.8 it is 1.28, still above the
    // floor; at 0.5 it would be 0.8 and is raised.
    for (Case c : {Case{1, 1.6f}, Case{0.8f, 1.28f}, Case{0.5f, 1.2f}, Case{2, 3.2f}}) {
        for (std::uint8_t v = 0; v < 6; ++v) {
            // The number is printed as an int because a uint8_t would go to the stream as a
            // character.
            SCOPED_TRACE(testing::Message() << "pictogram " << int(v) << " at " << c.scale);
            Frames f;
            const Vec2 origin{100, 50};
            f.run([&](Ui& ui) { ui::pictogram(ui.painter(), static_cast<Pictogram>(v), origin, Colour::rgb(1, 2, 3), c.scale); });
            const auto shapes = f.shapes_in("test-root");
            ASSERT_GE(shapes.size(), 4u);
            ASSERT_LE(shapes.size(), 9u);
            // The drawing area of 52 × 44 scales with the pictogram from its origin, so at 0.8 it
            // is 41.6 × 35.2.
            const Rect box = Rect::from_min_size(origin, Vec2{52, 44} * c.scale);
            for (const auto& s : shapes) {
                EXPECT_FLOAT_EQ(s.width, c.stroke);
                // Only the points are held to the area; half the stroke's width may reach past it.
                for (Vec2 p : s.points) EXPECT_TRUE(box.contains(p)) << p.x << "," << p.y;
            }
            // The first record is the shared mouse or trackpad outline, which ends where it starts.
            ASSERT_EQ(shapes[0].kind, Shape::Path);
            const auto& outline = shapes[0].points;
            // A small tolerance, since the last point may differ from the first by rounding.
            EXPECT_LT(std::hypot(outline.front().x - outline.back().x, outline.front().y - outline.back().y), 1e-3f);
            // Pictograms 0 to 2 start their outline at (18, 9), 3 to 5 at (9, 10). Scaling comes
            // before the shift: at scale 2 the first becomes (136, 68).
            EXPECT_EQ(outline.front(), (v < 3 ? Vec2{18, 9} : Vec2{9, 10}) * c.scale + origin);
        }
    }
}

TEST(Pictograms, RecordsInOrderAndNothingVisibleWhenTransparent) {
    Frames f;
    // At the origin and scale 1 the recorded points are the pictogram's own coordinates, so they
    // can be compared directly.
    f.run([&](Ui& ui) { ui::pictogram(ui.painter(), Pictogram::TrackpadPinch, {0, 0}, Colour::rgb(9, 9, 9), 1); });
    auto shapes = f.shapes_in("test-root");
    ASSERT_EQ(shapes.size(), 7u);
    EXPECT_EQ(shapes[1].kind, Shape::CircleStroke);
    EXPECT_EQ(shapes[1].rect.center(), (Vec2{13.5f, 16}));
    EXPECT_EQ(shapes[1].radius, 2.5f);
    EXPECT_EQ(shapes[3].points, (std::vector<Vec2>{{19, 18}, {24, 21}}));
    f.run([&](Ui& ui) { ui::pictogram(ui.painter(), Pictogram::MouseDrag, {0, 0}, transparent, 1); });
    // A transparent colour may still leave records, as long as their strokes have no width.
    for (const auto& s : f.shapes_in("test-root")) EXPECT_EQ(s.width, 0.0f);
    // 6 is one past the last of the six pictograms; such a value draws nothing at all.
    f.run([&](Ui& ui) { ui::pictogram(ui.painter(), static_cast<Pictogram>(6), {0, 0}, Colour::rgb(9, 9, 9), 1); });
    EXPECT_TRUE(f.shapes_in("test-root").empty());
}

}  // namespace
}  // namespace pictograms_test
