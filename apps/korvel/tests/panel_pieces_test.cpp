// The drawing panel's strip and notice row and the export options heading in scripted frames.
#include "ui/model/panel_pieces.hpp"

#include <gtest/gtest.h>

#include "shell_frames.hpp"
#include "ui/dialogs/sheet_export/selector.hpp"

namespace {

using namespace shell_test;

TEST(PanelPieces, TheDrawingStripPlacesCutsAndClears) {
    ShellFrames f;
    f.app().model_shown = true;
    bool cut = false;
    std::uint8_t unsaved = 0;
    bool status_drawn = false;
    const auto strip = [&](Ui& root) {
        root.child(Rect::from_min_size({900, 100}, {320, 600}), Direction::TopDown, [&](Ui& panel) {
            ui::panel_pieces::DrawingStrip s{f.app(), 7, cut, unsaved, [&](Ui& rows) { status_drawn = rows.label("Level 2 plan").rect.is_positive(); }};
            ui::panel_pieces::drawing_strip(panel, s);
        });
    };
    const auto centre = [&](std::string_view label) {
        for (const auto& n : f.ctx().access_records())
            if (n.label == label) return n.rect.center();
        ADD_FAILURE() << label;
        return Vec2{};
    };
    f.run({}, strip);
    EXPECT_TRUE(status_drawn);
    f.run(click(centre("Cut")), strip);
    EXPECT_TRUE(cut);
    f.run(click(centre("Clear")), strip);
    ASSERT_EQ(f.reader->drawing_requests.size(), 2u);
    EXPECT_EQ(f.reader->drawing_requests[0].drawing, 7u);
    EXPECT_EQ(f.reader->drawing_requests[0].placement, 1);
    EXPECT_EQ(f.reader->drawing_requests[1].placement, 2);
    EXPECT_TRUE(cut);
}

TEST(PanelPieces, NoticeRowButtonAndTheHeading) {
    ShellFrames f;
    bool clicked = false;
    const auto body = [&](Ui& root) {
        root.child(Rect::from_min_size({100, 100}, {400, 80}), Direction::TopDown, [&](Ui& area) {
            ui::panel_pieces::drawing_notice_row(area, {"Drawing not placed", Colour::rgb(1, 2, 3), "The model has no levels", Colour::rgb(4, 5, 6), "ui-clear", clicked});
        });
        root.child(Rect::from_min_size({100, 300}, {120, 40}), Direction::TopDown,
                   [&](Ui& area) { ui::panel_pieces::export_options_heading(area, "ui-appearance"); });
    };
    f.run({}, body);
    Rect button;
    for (const auto& n : f.ctx().access_records())
        if (n.label == "Clear") button = n.rect;
    // The button stands at the row's right end; the texts keep to the room left of it.
    EXPECT_FLOAT_EQ(button.max.x, 500);
    for (const auto& s : f.ctx().shapes())
        if (s.kind == Shape::Text && s.text == "The model has no levels") EXPECT_EQ(s.colour, Colour::rgb(4, 5, 6));
    f.run(click(button.center()), body);
    EXPECT_TRUE(clicked);
    bool heading = false;
    for (const auto& s : f.ctx().shapes())
        if (s.kind == Shape::Text && s.text == "Appearance") heading = s.format.size == 16 && s.rect.min.y >= 300;
    EXPECT_TRUE(heading);
}

}  // namespace
