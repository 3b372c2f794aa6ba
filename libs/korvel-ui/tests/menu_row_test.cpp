// The shared menu row: its fills by state in both themes, the keyboard highlight, the tick, the
// disabled row that greys and ignores the pointer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel_ui/menu_row.hpp"
#include "ui_frames.hpp"

namespace menu_row_test {
namespace {

using namespace ui_test;
using ui::menu_row::RowRecord;

// Compares rectangles exactly, so a fill that is inset or grown by even one point is not
// collected. Callers can therefore take a result of size one as a single fill over the whole row.
std::vector<Shape> fills(const Context& ctx, Rect row) {
    std::vector<Shape> out;
    for (const auto& s : ctx.shapes())
        if (s.kind == Shape::RectFilled && s.rect == row) out.push_back(s);
    return out;
}

TEST(MenuRow, FillsOutlineTickAndDisabledRows) {
    struct Case {
        const char* name;
        Theme theme;
        bool enabled, press;
        std::optional<Colour> fill;
    };
    const Case cases[] = {
        {"hovered, light", Theme::Light, true, false, Colour::rgb(0xD8, 0xF3, 0xF7)},
        {"pressed, light", Theme::Light, true, true, Colour::rgb(0xC3, 0xE6, 0xEA)},
        {"hovered, dark", Theme::Dark, true, false, Colour::rgb(0x00, 0x40, 0x46)},
        {"pressed, dark", Theme::Dark, true, true, Colour::rgb(0x15, 0x58, 0x5E)},
        {"disabled: no fill", Theme::Light, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh frames for each case, so that a pointer still held down in one case cannot colour
        // the next.
        Frames f;
        f.in_english();
        f.ctx->set_theme(c.theme);
        RowRecord record{"Ctrl+O", 256, 24, c.enabled, false};
        Response response;
        // Runs once per frame with the same id and overwrites the response, so the checks below
        // see the latest frame.
        auto row = [&](Ui& ui) { response = ui::menu_row::paint(ui, c.enabled, record, "Open…", false, Id::from("row")); };
        // A first frame without input finds out where the row lies; the pointer events need that
        // rectangle.
        f.run(row);
        const Rect rect = response.rect;
        EXPECT_EQ(rect.size(), (Vec2{256, 36}));
        std::vector<InputEvent> events{move_to(rect.center())};
        if (c.press) events.push_back(button_down(rect.center()));
        f.run(events, row);
        // The pressed case sends nothing here, so the button stays down; the hovered case repeats
        // its position. The fills are read from this third frame, not from the one in which the
        // input arrived.
        f.run(c.press ? std::vector<InputEvent>{} : std::vector<InputEvent>{move_to(rect.center())}, row);
        const auto shown = fills(*f.ctx, rect);
        if (c.fill) {
            // Stops the test before shown[0] is read from an empty list.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].colour, *c.fill);
            EXPECT_EQ(shown[0].radius, 6);
        } else {
            EXPECT_TRUE(shown.empty());
            // The button is still down from the second frame, so this release at the same point
            // completes a click, which the disabled row must not report.
            f.run({button_up(rect.center())}, row);
            EXPECT_FALSE(response.clicked);
            EXPECT_FALSE(f.node("Open…")->enabled);
        }
    }
}

TEST(MenuRow, TheHighlightIsOutlinedInsideAndTheTickIsAnnounced) {
    Frames f;
    f.in_english();
    Response response;
    f.run([&](Ui& ui) { response = ui::menu_row::paint(ui, true, RowRecord{"", 256, 255, true, true}, "Dark", true, Id::from("row")); });
    bool outlined = false;
    // The outline is a stroke three points inside the row with radius 4, tighter than the fill's
    // 6. Its colour is taken from the current style instead of a fixed value.
    for (const auto& s : f.ctx->shapes())
        if (s.kind == Shape::RectStroke && s.rect == response.rect.shrink(3) && s.radius == 4 &&
            s.colour == f.ctx->style().selection_stroke.colour)
            outlined = true;
    EXPECT_TRUE(outlined);
    // Compared as an optional, so a row that announces no toggle state fails just as an unticked
    // one does.
    EXPECT_EQ(f.node("Dark")->toggled, std::optional<bool>(true));
    // The label starts past the icon column, at 12 points.
    bool label = false;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == Shape::Text && s.text == "Dark") label = s.rect.min.x == response.rect.min.x + 36 && s.format.size == 12;
    EXPECT_TRUE(label);
}

}  // namespace
}  // namespace menu_row_test
