// The model view's key legends: key caps sized by their text, and the walking and flying help's
// row groups for each explore mode.
#include "ui/model/key_legend.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace key_legend_test {
namespace {

TEST(WalkingHelp, KeyCapsGrowWithTheirText) {
    ui_test::Frames f;
    f.in_english();
    // Filled in during the frame and checked after it, once the shapes are available.
    ui::tk::Rect w, space;
    float space_text = 0;
    f.run([&](ui::tk::Ui& ui) {
        w = ui::model::key_chip(ui, {ui::model::Key::Literal, "W"});
        space = ui::model::key_chip(ui, {ui::model::Key::Message, "ui-key-space"});
        // Measured in the cap's own font and size; any other would make the width check below
        // meaningless.
        space_text = ui.layout("Space", ui::tk::TextFormat{12, ui::tk::FontFamily::proportional()}).size.x;
        EXPECT_FLOAT_EQ(ui::model::key_chip(ui, {ui::model::Key::None, "X"}).width(), 0) << "no key, no cap";
    });
    // A single narrow letter does not shrink the cap: 22 by 22 is the least size.
    EXPECT_EQ(w.size(), (ui::tk::Vec2{22, 22}));
    // 6 points on each side of the text make the 12.
    EXPECT_FLOAT_EQ(space.width(), space_text + 12);
    ASSERT_EQ(f.text_shapes("Space").size(), 1u) << "the message's text, not its id";
    const auto& p = ui::theme::light_palette();
    // Looks for an outline with exactly the rectangle that key_chip returned, so the reported size
    // is also the drawn one.
    const auto outline = std::find_if(f.ctx->shapes().begin(), f.ctx->shapes().end(),
                                      [&](const auto& s) { return s.kind == ui::tk::Shape::RectStroke && s.rect == w; });
    ASSERT_NE(outline, f.ctx->shapes().end());
    EXPECT_EQ(outline->colour, p.border);
    EXPECT_EQ(outline->radius, 6);
    EXPECT_EQ(f.text_shapes("W").at(0).colour, p.text);
}

TEST(WalkingHelp, RowGroupsFollowTheModes) {
    using ui::pieces::HelpRows;
    using Modes = ui::model::explore_help::Modes;
    ui_test::Frames f;
    f.in_english();
    const ui::tk::Rect area{{10, 10}, {610, 500}};
    // Draws one group alone in a fixed area from x 10 to 610, so the positions below can be worked
    // out from its edges.
    const auto draw = [&](HelpRows group, Modes modes) {
        f.run([&](ui::tk::Ui& root) { root.child(area, ui::tk::Direction::TopDown, [&](ui::tk::Ui& ui) { ui::pieces::help_rows(ui, group, modes); }); });
    };
    const auto shown = [&](std::string_view text) { return !f.text_shapes(text).empty(); };
    struct Case {
        const char* name;
        HelpRows group;
        Modes modes;
        std::vector<const char*> present, absent;
    };
    // The first mode value chooses Jump and Crouch when true, Rise and Descend when false. The
    // arrow key sentence shows with false and true in the first two places and not with true and
    // false. A third value of 2 removes the gravity row, while 0 and 1 keep it.
    const Case cases[] = {
        {"walking", HelpRows::Movement, {true, true, 1}, {"Forward", "Left", "Back", "Right", "Jump", "Crouch"}, {"Rise", "Descend", "Look around"}},
        {"flying", HelpRows::Movement, {false, true, 0}, {"Rise", "Descend"}, {"Jump", "Crouch"}},
        {"pointer, gravity off", HelpRows::Pointer, {false, true, 0},
         {"Look around", "The arrow keys also look around.", "Change speed", "Move faster (4×)", "Switch gravity"}, {"Forward"}},
        {"pointer, arrows walk", HelpRows::Pointer, {true, false, 1}, {"Look around", "Switch gravity"}, {"The arrow keys also look around."}},
        {"pointer, no walking here", HelpRows::Pointer, {false, true, 2}, {"Move faster (4×)"}, {"Switch gravity", "G"}},
        {"both columns", HelpRows::Columns, {true, true, 1}, {"Jump", "Look around", "Switch gravity"}, {}},
    };
    for (const Case& c : cases) {
        draw(c.group, c.modes);
        for (const char* t : c.present) EXPECT_TRUE(shown(t)) << c.name << ": " << t;
        for (const char* t : c.absent) EXPECT_FALSE(shown(t)) << c.name << ": " << t;
    }

    // The movement cluster: W in the middle of three 74-point slots, its label below it; Space
    // and C centred in the column.
    draw(HelpRows::Movement, {true, true, 1});
    const auto w = f.text_shapes("W").at(0), forward = f.text_shapes("Forward").at(0);
    // The middle slot begins 74 points in and its centre is 37 further: 10 + 74 + 37 = 121.
    EXPECT_NEAR(w.rect.center().x, area.min.x + 74 + 37, 0.5);
    EXPECT_NEAR(forward.rect.center().x, area.min.x + 74 + 37, 0.5);
    EXPECT_GT(forward.rect.min.y, w.rect.max.y);
    EXPECT_NEAR(f.text_shapes("A").at(0).rect.center().x, area.min.x + 37, 0.5);
    // The text begins 6 points inside its cap, so the cap's left edge is found by taking the
    // padding off.
    const float left = f.text_shapes("Space").at(0).rect.min.x - 6, right = f.text_shapes("Crouch").at(0).rect.max.x;
    EXPECT_NEAR(left - area.min.x, area.max.x - right, 12) << "roughly centred";
    EXPECT_GT(f.text_shapes("Space").at(0).rect.min.y, f.text_shapes("Left").at(0).rect.max.y + 23) << "24 points between the rows";

    // The pointer rows: labels 70 points from the row's start, rows at least 32 high.
    draw(HelpRows::Pointer, {false, false, 0});
    const auto look = f.text_shapes("Look around").at(0), speed = f.text_shapes("Change speed").at(0);
    EXPECT_FLOAT_EQ(look.rect.min.x, area.min.x + 70);
    EXPECT_FLOAT_EQ(speed.rect.min.x, area.min.x + 70);
    // A row of 32 and a gap of 8 put the labels at least 40 apart; the 0.01 allows for float
    // rounding.
    EXPECT_GE(speed.rect.min.y - look.rect.min.y, 32 + 8 - 0.01);

    // Two columns 48 apart: the pointer rows start in the second, the line runs between them.
    draw(HelpRows::Columns, {true, true, 1});
    // (600 - 48) / 2 = 276 for each column. The second one starts at 10 + 276 + 48 = 334, its
    // labels at 404, and the dividing line stands at 310, halfway across the gap.
    const float column = (area.width() - 48) / 2;
    EXPECT_FLOAT_EQ(f.text_shapes("Look around").at(0).rect.min.x, area.min.x + column + 48 + 70);
    EXPECT_TRUE(std::any_of(f.ctx->shapes().begin(), f.ctx->shapes().end(), [&](const auto& s) {
        return s.kind == ui::tk::Shape::Line && s.rect.min.x == area.min.x + column + 24 && s.rect.height() > 100;
    }));

    // A given width is kept however wide the area.
    f.run([&](ui::tk::Ui& root) {
        root.child(area, ui::tk::Direction::TopDown, [&](ui::tk::Ui& ui) { ui::pieces::help_rows(ui, HelpRows::Columns, {true, true, 1}, 300.0f); });
    });
    // The width of 300 replaces the area's 600: (300 - 48) / 2 = 126 for a column, which puts the
    // label at 10 + 126 + 48 + 70 = 254.
    EXPECT_FLOAT_EQ(f.text_shapes("Look around").at(0).rect.min.x, area.min.x + 126 + 48 + 70);
}

}  // namespace
}  // namespace key_legend_test
