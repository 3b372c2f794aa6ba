// Sheet-link rows over scripted frames with the English catalog: the chooser's rows and actions,
// the sheet-link menu and the titled header row.
#include "ui/sheet/sheet_links.hpp"

#include <gtest/gtest.h>

#include "ui_frames.hpp"

namespace sheet_links_test {
namespace {

using namespace ui_test;

TEST(SheetLinks, ChooserRowsMenuAndHeader) {
    Panels p;
    // The two flags enable Open in 2D and Show in 3D, in that order. The rows cover both actions,
    // 3D alone without a subtitle, both again, and neither, which is the row drawn faded.
    const ui::sheet_links::Destination destinations[] = {
        {"A-101 Ground floor", "Plan", true, true}, {"Section A", std::nullopt, false, true}, {"Level 2", "Plan", true, true}, {"Nowhere", "Gone", false, false}};
    std::optional<ui::sheet_links::Chosen> chosen;
    // Each call overwrites chosen, so a frame without a choice resets it to nothing.
    auto frame = [&](std::vector<InputEvent> events, float width = 400) {
        p.frame(std::move(events), width, [&](Ui& ui) { chosen = ui::sheet_links::chooser_body(ui, Id::from("links"), destinations); });
    };
    // A frame without events comes first, because the clicks below need the positions and ids that
    // it lays out.
    frame({});
    const auto lines = p.all(Shape::Line);
    ASSERT_EQ(lines.size(), 3u) << "n - 1 separators";
    for (const auto& l : lines) {
        EXPECT_EQ(l.colour, *Colour::from_hex("#CED5DF"));
        EXPECT_EQ(l.width, 1.0f);
    }
    const auto texts = p.all(Shape::Text);
    // Gives the first shape with this text, which matters for "Plan" as two rows show it. The text
    // must be present, since the result is dereferenced unchecked.
    auto text = [&](std::string_view t) { return *std::find_if(texts.begin(), texts.end(), [&](const Shape& s) { return s.text == t; }); };
    EXPECT_EQ(text("Nowhere").colour, Colour::premultiplied(47, 52, 58, 140)) << "faded";
    EXPECT_EQ(text("Gone").colour, Colour::premultiplied(47, 52, 58, 140));
    EXPECT_EQ(text("Section A").colour, *Colour::from_hex("#212B35"));
    EXPECT_EQ(text("Plan").format.size, 12.0f);
    // Copies in row order, so opens[2] and shows[2] belong to the third destination and stay
    // usable while later frames build new records.
    std::vector<AccessNode> opens, shows;
    for (const auto& n : p.f.ctx->access_records()) {
        if (n.label == "Open in 2D") opens.push_back(n);
        if (n.label == "Show in 3D") shows.push_back(n);
    }
    // A disabled action still has a record, so there are four for four rows.
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_FALSE(opens[1].enabled) << "no sheet target";
    EXPECT_GE(opens[0].rect.min.y - 20, 0.0f);
    frame(click(opens[2].rect.center()));
    EXPECT_EQ(chosen, (ui::sheet_links::Chosen{ui::sheet_links::RowAction::Open2d, 2}));
    // Both actions of the third row arrive in one frame, with Show in 3D first. The result
    // therefore comes from the order of the actions and not from that of the events.
    frame({AccessEvent{shows[2].id, AccessAction::Activate}, AccessEvent{opens[2].id, AccessAction::Activate}});
    EXPECT_EQ(chosen, (ui::sheet_links::Chosen{ui::sheet_links::RowAction::Open2d, 2})) << "Open in 2D wins in a row";
    frame(click(opens[1].rect.center()));
    // The frame before left a choice in chosen, so an empty value here also proves that it was
    // replaced.
    EXPECT_EQ(chosen, std::nullopt) << "a disabled action picks nothing";
    frame(click(shows[1].rect.center()));
    EXPECT_EQ(chosen, (ui::sheet_links::Chosen{ui::sheet_links::RowAction::Show3d, 1}));
    // Rows are at least 50 high; narrower than 120 the text column keeps 40 points.
    frame({}, 100);
    const auto narrow = std::find_if(p.f.ctx->access_records().begin(), p.f.ctx->access_records().end(), [](const AccessNode& n) { return n.label == "Show in 3D"; });
    EXPECT_GE(narrow->rect.min.x, 20 + 40.0f);

    // The menu: the chooser runs for Open in 2D, then Show in 3D; the first choice wins.
    std::vector<std::string> asked;
    // Answers both questions with different numbers, 7 for Open in 2D and 9 for Show in 3D, so the
    // result tells whose answer was kept.
    ui::sheet_links::Chooser<int> chooser = [&](const ui::sheet_links::ActionDescription& d, Ui&) -> std::optional<int> {
        asked.emplace_back(d.chooser_message);
        return d.id == Id::from("open-2d") ? 7 : 9;
    };
    std::optional<ui::sheet_links::MenuChoice<int>> picked;
    p.frame({}, 400, [&](Ui& ui) { picked = ui::sheet_links::menu(ui, chooser); });
    // Both choosers run even though the first has already answered, because the menu draws both
    // entries in the frame.
    EXPECT_EQ(asked, (std::vector<std::string>{"ui-sheet-link-choose-sheet", "ui-sheet-link-choose-model"}));
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->tag, 1);
    // The 7 came from Open in 2D; the 9 given later did not replace it.
    EXPECT_EQ(picked->target, 7);

    // The titled header row: icon, semibold title, subtitle, close.
    bool closed = false;
    p.frame({}, 400, [&](Ui& ui) { closed = ui::sheet_links::target_row(ui, ui::Icon::Layers, "Choose a destination", "3 destinations"); });
    const auto title = std::find_if(p.f.ctx->shapes().begin(), p.f.ctx->shapes().end(), [](const Shape& s) { return s.kind == Shape::Text && s.text == "Choose a destination"; });
    ASSERT_NE(title, p.f.ctx->shapes().end());
    EXPECT_EQ(title->format, ui::form_controls::semibold("", 14).format);
    // The panel's content begins at 20, and the other 28 points hold the icon and the gap before
    // the title.
    EXPECT_EQ(title->rect.min.x, 20 + 20 + 8.0f);
    const auto close = p.f.node("Close");
    ASSERT_TRUE(close);
    // Clicks where the earlier frame put the button, now without a subtitle, so the button must
    // still cover that point.
    p.frame(click(close->rect.center()), 400, [&](Ui& ui) { closed = ui::sheet_links::target_row(ui, ui::Icon::Layers, "Choose a destination", std::nullopt); });
    EXPECT_TRUE(closed);
}

TEST(SheetLinks, GroupRowsDrawTheHeaderAndTheMembers) {
    Panels p;
    // The group is captured by reference below, so a later change to its members shows in the next
    // frame.
    ui::sheet_links::LinkGroup group{ui::Icon::Layers, "Level 1", "2 destinations",
                                     {{"A-101 Ground floor", "Plan", true, true}, {"Section A", std::nullopt, false, true}}};
    bool clicked = false;
    auto frame = [&](std::vector<InputEvent> events = {}) {
        // The panel offers 500 points, more than the rows use, which is what makes the check on
        // their fixed width meaningful.
        p.frame(std::move(events), 500, [&](Ui& ui) { clicked = ui::sheet_links::group_rows(ui, group); });
    };
    frame();
    EXPECT_FALSE(clicked);
    const auto close = p.f.node("Close");
    ASSERT_TRUE(close);
    // The area is 296 points wide, whatever the panel offers: the header's close button ends it.
    EXPECT_FLOAT_EQ(close->rect.max.x, 20 + 296.0f);
    std::vector<AccessNode> opens;
    for (const auto& n : p.f.ctx->access_records())
        if (n.label == "Open in 2D") opens.push_back(n);
    ASSERT_EQ(opens.size(), 2u);
    // The first member's action starts below the header's close button, so the two cannot catch
    // the same click.
    EXPECT_GT(opens[0].rect.min.y, close->rect.max.y);
    const auto texts = p.all(Shape::Text);
    // A missing text gives a default colour, so the comparison decides the outcome and the end
    // iterator is never dereferenced.
    auto colour_of = [&](std::string_view t) {
        const auto found = std::find_if(texts.begin(), texts.end(), [&](const Shape& s) { return s.text == t; });
        return found == texts.end() ? Colour{} : found->colour;
    };
    // Members take the light set.
    EXPECT_EQ(colour_of("A-101 Ground floor"), ui::theme::light_palette().text);
    EXPECT_EQ(colour_of("Plan"), ui::theme::light_palette().text_secondary);

    frame(click(close->rect.center()));
    EXPECT_TRUE(clicked) << "the header row's click is the result";
    // The positions from the first frame still hold, as neither the group nor the width has
    // changed.
    frame(click(opens[0].rect.center()));
    EXPECT_FALSE(clicked) << "a member's action is not the header's";
    // A caller that asks is told which member's action was chosen: the link pop-up's rows.
    std::vector<AccessNode> shows;
    // Collected from the latest frame. There is one record for each member, so the index is also
    // the member's index in Chosen.
    for (const auto& n : p.f.ctx->access_records())
        if (n.label == "Show in 3D") shows.push_back(n);
    ASSERT_EQ(shows.size(), 2u);
    struct Press {
        const char* name;
        Vec2 at;
        // Empty where the press must not pick a member: on a disabled action and on the header.
        std::optional<ui::sheet_links::Chosen> chosen;
    };
    const Press presses[] = {
        {"the first member opens in 2D", opens[0].rect.center(), ui::sheet_links::Chosen{ui::sheet_links::RowAction::Open2d, 0}},
        {"the second member shows in 3D", shows[1].rect.center(), ui::sheet_links::Chosen{ui::sheet_links::RowAction::Show3d, 1}},
        {"the second member cannot open in 2D", opens[1].rect.center(), std::nullopt},
        {"the header", close->rect.center(), std::nullopt},
    };
    for (const Press& press : presses) {
        // Declared anew for each press, so a choice left from the one before cannot satisfy the
        // check.
        std::optional<ui::sheet_links::Chosen> chosen;
        // The return value is ignored here: it reports the header's click, while the pointer
        // receives the member's action.
        p.frame(click(press.at), 500, [&](Ui& ui) { ui::sheet_links::group_rows(ui, group, &chosen); });
        EXPECT_EQ(chosen, press.chosen) << press.name;
    }

    // Dark mode takes the dark set.
    p.f.ctx->set_theme(Theme::Dark);
    // The theme takes effect when the rows are drawn again, so the colours are read from a new
    // frame and not from the earlier copy of the texts.
    frame();
    const auto dark_texts = p.all(Shape::Text);
    const auto member = std::find_if(dark_texts.begin(), dark_texts.end(), [](const Shape& s) { return s.text == "Section A"; });
    ASSERT_NE(member, dark_texts.end());
    EXPECT_EQ(member->colour, ui::theme::dark_palette().text);

    // Without members only the header is drawn.
    group.members.clear();
    p.f.ctx->set_theme(Theme::Light);
    frame();
    EXPECT_TRUE(p.f.node("Close"));
    for (const auto& n : p.f.ctx->access_records()) {
        EXPECT_NE(n.label, "Open in 2D");
        EXPECT_NE(n.label, "Show in 3D");
    }
    EXPECT_TRUE(p.f.shows("Level 1"));
    EXPECT_FALSE(p.f.shows("Section A"));
}

}  // namespace
}  // namespace sheet_links_test
