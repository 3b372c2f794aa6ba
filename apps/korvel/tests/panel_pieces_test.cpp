// The model panels' pieces in scripted frames: the drawing panel's strip and notice row, the tool
// headings by index and the notice over the model view; and the export options heading.
#include "ui/model/panel_pieces.hpp"

#include <gtest/gtest.h>

#include "shell_frames.hpp"
#include "ui/dialogs/sheet_export/selector.hpp"
#include "ui_frames.hpp"

namespace panel_pieces_test {
namespace {

using namespace shell_test;

// The strip's buttons are clicked in scripted frames, and the requests that reach the reader are
// compared with what each click should cause.
TEST(PanelPieces, TheDrawingStripPlacesCutsAndClears) {
    ShellFrames f;
    f.app().model_shown = true;
    bool cut = false;
    std::uint8_t unsaved = 0;
    bool status_drawn = false;
    const auto strip = [&](Ui& root) {
        root.child(Rect::from_min_size({900, 100}, {320, 600}), Direction::TopDown, [&](Ui& panel) {
            // The strip is built anew in each frame but writes the Cut state through to the test's
            // own variable, which is how it lasts from frame to frame. 7 is the drawing that the
            // requests below must name.
            ui::panel_pieces::DrawingStrip s{f.app(), 7, cut, unsaved, [&](Ui& rows) { status_drawn = rows.label("Level 2 plan").rect.is_positive(); }};
            ui::panel_pieces::drawing_strip(panel, s);
        });
    };
    // Looks a control up in the records of the last finished frame, so a frame must have run
    // first. An unknown label is recorded as a failure and yields the zero point, so the test goes
    // on.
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
    // Two clicks, two requests, in the order of the clicks: Cut sends placement 1, Clear placement
    // 2. The size is asserted first because the lines below index the list.
    ASSERT_EQ(f.reader->drawing_requests.size(), 2u);
    EXPECT_EQ(f.reader->drawing_requests[0].drawing, 7u);
    EXPECT_EQ(f.reader->drawing_requests[0].placement, 1);
    EXPECT_EQ(f.reader->drawing_requests[1].placement, 2);
    // Clear sends its request but leaves the Cut state as it was.
    EXPECT_TRUE(cut);
}

TEST(PanelPieces, NoticeRowButtonAndTheHeading) {
    ShellFrames f;
    bool clicked = false;
    const auto body = [&](Ui& root) {
        // The region starts at x = 100 and is 400 wide, so its right edge is at 500, where the
        // button has to end.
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
    // The heading must be the catalog's text for the key, at size 16, and lie in the second
    // region, whose top is at y = 300.
    bool heading = false;
    for (const auto& s : f.ctx().shapes())
        if (s.kind == Shape::Text && s.text == "Appearance") heading = s.format.size == 16 && s.rect.min.y >= 300;
    EXPECT_TRUE(heading);
}

TEST(ModelPanels, ToolHeadingsByIndex) {
    ui_test::Frames f;
    f.in_english();
    // The first entry is spelled as a pair so that the element type of the list can be deduced;
    // the others follow it.
    for (auto [tool, text] : {std::pair{0, "Inspect"}, {1, "Element info"}, {2, "Appearance"}, {3, "Drawing & section"}, {4, "Tags"}}) {
        f.run([&](ui::tk::Ui& ui) { ui::tool_heading(ui, static_cast<std::uint8_t>(tool)); });
        EXPECT_TRUE(f.shows(text)) << tool;
    }
    // An index past the last tool draws nothing. The list of shapes covers the latest frame only,
    // so the headings of the frames before do not show up here.
    f.run([&](ui::tk::Ui& ui) { ui::tool_heading(ui, 5); });
    EXPECT_TRUE(f.ctx->shapes().empty());
}

TEST(ModelPanels, PreparingViewHostCentresTheNotice) {
    ui_test::Frames f;
    f.in_english();
    const ui::tk::Rect view = ui::tk::Rect::from_min_size({100, 50}, {600, 400});
    // The host is given the context and a rectangle, not the surrounding Ui, and so places itself
    // in an area of its own.
    f.run([&](ui::tk::Ui& ui) { ui::model::preparing_view_host(ui.ctx(), view); });
    std::optional<ui::tk::Shape> notice;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == ui::tk::Shape::Text && s.text == "Preparing 3D view\u2026") notice = s;
    ASSERT_TRUE(notice);
    // The view spans (100, 50) to (700, 450), so the notice belongs at (400, 250), give or take
    // one point.
    EXPECT_NEAR(notice->rect.center().x, view.center().x, 1);
    EXPECT_NEAR(notice->rect.center().y, view.center().y, 1);
    // The area has to cover exactly the view and lie on the foreground layer, so that the notice
    // is painted over what the view shows.
    bool foreground = false;
    for (const auto& [spec, id] : f.ctx->areas())
        if (spec.name == "preparing-3d-view") foreground = spec.layer == ui::tk::Layer::Foreground && spec.rect == view;
    EXPECT_TRUE(foreground);
}

}  // namespace
}  // namespace panel_pieces_test
