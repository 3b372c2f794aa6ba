// The selection frame of rows and cards by state.
#include <gtest/gtest.h>

#include "korvel_ui/selection_frame.hpp"
#include "ui_frames.hpp"

namespace selection_frame_test {
namespace {

using namespace ui_test;
using P = ui::theme::Palette;
namespace sel = ui::selection;

// Each case gets its own context and draws one row at the top left of a larger region. The shapes
// are then split by kind and checked against the table.
TEST(SelectionFrame, FillBarAndRingByState) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        // A pointer to a palette member, so the table can name a colour that is looked up later in
        // the light palette.
        Colour P::*fill;  // none: nothing filled
        bool bar, ring;
    };
    // Selection adds the bar and strengthens the hover tint, but leaves the pressed tint as it is.
    // The row with 7 writes a raw number into the pointer bits and expects the pressed look.
    const Case cases[] = {
        {"idle", 0, nullptr, false, false},
        {"idle selected", sel::selected, &P::tint, true, false},
        {"hovered", sel::hovered, &P::tint, false, false},
        {"hovered selected", sel::hovered | sel::selected, &P::tint_strong, true, false},
        {"pressed", sel::pressed, &P::tint_pressed, false, false},
        {"pressed selected", sel::pressed | sel::selected, &P::tint_pressed, true, false},
        {"pressed harder", 7u << sel::pointer_shift, &P::tint_pressed, false, false},
        {"focused", sel::focused, nullptr, false, true},
    };
    const P& light = ui::theme::light_palette();
    const Rect row{{40, 40}, {240, 80}};
    for (const auto& c : cases) {
        Frames f;
        Rect clip;
        f.run([&](Ui& ui) {
            ui.child(Rect{{40, 40}, {400, 400}}, Direction::TopDown, [&](Ui& inner) {
                clip = inner.painter().clip();
                ui::selection_frame(inner, row, c.flags);
            });
        });
        std::vector<Shape> fills, strokes;
        for (const auto& s : f.ctx->shapes()) (s.kind == Shape::RectFilled ? fills : strokes).push_back(s);
        // Walks the fills in painting order, the state's fill before the bar. Ending at
        // fills.size() proves that nothing else was filled.
        std::size_t at = 0;
        if (c.fill) {
            ASSERT_LT(at, fills.size()) << c.name;
            EXPECT_EQ(fills[at].rect, row) << c.name;
            EXPECT_EQ(fills[at].colour, light.*c.fill) << c.name;
            ++at;
        }
        if (c.bar) {
            ASSERT_LT(at, fills.size()) << c.name;
            // The row spans y from 40 to 80, so an inset of 8 at both ends gives 48 to 72.
            EXPECT_EQ(fills[at].rect, (Rect{{40, 48}, {43, 72}})) << c.name << ": 3 wide, inset 8";
            EXPECT_EQ(fills[at].colour, light.accent) << c.name;
            ++at;
        }
        EXPECT_EQ(at, fills.size()) << c.name;
        bool ring = false;
        for (const auto& s : strokes) {
            if (s.kind != Shape::RectStroke) continue;
            ring = true;
            EXPECT_EQ(s.rect, (Rect{{36, 36}, {244, 84}})) << "grown by 4";
            EXPECT_EQ(s.width, 2);
            EXPECT_EQ(s.stroke_kind, StrokeKind::Inside);
            // The ring starts at 36, outside the region that begins at 40. A clip starting at 40
            // is widened to 35 and takes the ring in. The bottom edge is not moved.
            EXPECT_EQ(s.clip, (Rect{{clip.min.x - 5, clip.min.y - 5}, {clip.max.x + 5, clip.max.y}})) << "widened left, top and right";
        }
        EXPECT_EQ(ring, c.ring) << c.name;
    }
}

}  // namespace
}  // namespace selection_frame_test
