// The rows the model and agents panels build on two-sided rows, over scripted frames with the
// English catalog: the agents' activity row and header with its status dot, the explore help's
// card and the walk-help section header.
#include <gtest/gtest.h>

#include "ui/agents/agents.hpp"
#include "ui/model/explore_help.hpp"
#include "ui/model/walk_help.hpp"
#include "ui_frames.hpp"

namespace panel_rows_test {
namespace {

using namespace ui_test;

TEST(TwoSidedRows, TheSixRowsOfThePanels) {
    Panels p;
    TwoSidedResponse row;
    // A cut activity text, its whole text as tooltip once the pointer rests on it.
    const std::string long_text = "Opened the drawing A-101 Ground floor plan and measured the corridor";
    auto activity = [&](std::vector<InputEvent> events) {
        p.frame(std::move(events), 260, [&](Ui& ui) { row = ui::agents::activity_row(ui, long_text, "3 min", ui::theme::palette(ui).text_secondary); });
    };
    activity({});
    auto texts = p.all(Shape::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "3 min") << "the right side first, in full";
    EXPECT_TRUE(texts[1].text.ends_with("\xE2\x80\xA6"));
    EXPECT_LE(texts[1].rect.max.x, texts[0].rect.min.x);
    activity({move_to(texts[1].rect.center())});
    for (int i = 0; i < 11; ++i) activity({});
    bool tip = false;
    for (const auto& s : p.f.ctx->shapes()) tip = tip || (s.kind == Shape::Text && s.text == long_text);
    EXPECT_TRUE(tip);

    // The card: close and Dismiss both dismiss; the check box records 0 or 1; keyboard focus
    // alone makes the card report focus.
    using namespace ui::model::explore_help;
    CardAction card;
    bool show = true;
    ui::model::explore_help::CardFooter footer;
    TwoSidedResponse header;
    auto card_frame = [&](std::vector<InputEvent> events) {
        card = CardAction{card.focused, no_action};
        p.frame(std::move(events), 400, [&](Ui& ui) {
            header = card_header(ui, "ui-getting-around-in-3d", card);
            footer = card_footer(ui, show);
            note_card_footer(ui, card, footer, show);
        });
    };
    card_frame({});
    EXPECT_EQ(card.action, no_action);
    EXPECT_FALSE(card.focused);
    const auto close = p.f.node("Close");
    ASSERT_TRUE(close);
    card_frame(click(close->rect.center()));
    EXPECT_EQ(card.action, dismiss);
    card_frame(click(footer.dismiss.rect.center()));
    EXPECT_EQ(card.action, dismiss);
    card_frame(click(footer.checkbox.rect.center()));
    EXPECT_EQ(card.action, hide_when_opening);
    EXPECT_FALSE(show);
    card_frame(click(footer.checkbox.rect.center()));
    EXPECT_EQ(card.action, show_when_opening);
    card.focused = false;
    card_frame({});
    EXPECT_TRUE(card.focused) << "the check box kept the focus a click gave it";
    card.focused = false;
    p.f.ctx->surrender_focus(*p.f.ctx->focused());
    card_frame({});
    EXPECT_FALSE(card.focused);
    card_frame({press(Key::Tab)});
    card_frame({});
    EXPECT_TRUE(card.focused);
    EXPECT_EQ(card.action, no_action) << "focus alone does nothing to the card";

    // The walk-help section and the agents header show nothing on the right unless done/waiting.
    p.frame({}, 400, [&](Ui& ui) { row = ui::model::walk_help::section_header(ui, "ui-time-options", 0, ui::theme::palette(ui).accent); });
    EXPECT_TRUE(p.all(Shape::Path).empty());
    p.frame({}, 400, [&](Ui& ui) { row = ui::model::walk_help::section_header(ui, "ui-time-options", 1, ui::theme::palette(ui).accent); });
    ASSERT_EQ(p.all(Shape::Path).size(), 1u);
    EXPECT_FLOAT_EQ(p.all(Shape::Path)[0].width, 16.0f / 12);
    EXPECT_EQ(row.right.rect.size(), (Vec2{16, 16}));
    p.frame({}, 400, [&](Ui& ui) { row = ui::agents::header_row(ui, 1, ui::theme::palette(ui)); });
    const auto dot = p.all(Shape::Circle);
    ASSERT_EQ(dot.size(), 1u);
    EXPECT_EQ(dot[0].colour, *Colour::from_hex("#F2B705"));
    EXPECT_EQ(dot[0].radius, 3.5f);
    EXPECT_EQ(p.all(Shape::CircleStroke)[0].colour, *Colour::from_hex("#B58300"));
    texts = p.all(Shape::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "Waiting for an agent");
    EXPECT_EQ(texts[1].text, "AI agents");
    EXPECT_LT(dot[0].rect.max.x, texts[0].rect.min.x) << "the dot left of the text at the right edge";
    EXPECT_EQ(texts[0].rect.max.x, 420.0f);
    p.frame({}, 400, [&](Ui& ui) { row = ui::agents::header_row(ui, 0, ui::theme::palette(ui)); });
    EXPECT_TRUE(p.all(Shape::Circle).empty());
}

}  // namespace
}  // namespace panel_rows_test
