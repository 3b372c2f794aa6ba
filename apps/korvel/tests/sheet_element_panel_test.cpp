// The sheet's element window through the whole shell: a schedule row's list card, an entry's card
// in list mode with its position, "Back to the list" with the focus on the entry it came from,
// and Close; the list card's heights and reveal; the element facts' texts and the Face heading;
// the Light & appearance header; the pinch factor of the window's touch gestures.
#include <gtest/gtest.h>

#include "host/sdl_input.hpp"
#include "shell_frames.hpp"
#include "ui/element_info/panel.hpp"
#include "ui/element_info/row_list.hpp"
#include "ui/model/resolution.hpp"
#include "ui/shell/viewer.hpp"
#include "ui/sheet/element_panel.hpp"
#include "ui_frames.hpp"

namespace sheet_element_panel_test {
namespace {

using namespace shell_test;
namespace info = ui::element_info;
namespace sheet = korvel_app::sheet;
namespace links = korvel_app::element_links;

// The text without the isolation marks the message formatter puts around placeables.
std::string plain(std::string text) {
    // U+2068 opens an isolate and U+2069 closes it. Both are erased wherever they occur, so a
    // formatted "2 of 3" with marks around its numbers compares equal to the plain text.
    for (std::string_view mark : {"\u2068", "\u2069"})
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, mark.size());
    return text;
}

// A sheet whose one schedule row lists three doors, the second one a Door 80.
sheet::SheetTables doors(const char* second_part = "Door 80") {
    // The parameter decides whether the row has a shared title: with the default the second door
    // differs, and with "Door 90" the three titles are equal while their numbers D-1 to D-3 still
    // differ.
    sheet::SheetTables t;
    const sheet::Guid a{1}, b{2}, c{3};
    t.described[a] = sheet::DescribedElement{{0}, "D-1", "", std::string("Door 90"), std::string("Door")};
    t.described[b] = sheet::DescribedElement{{0}, "D-2", "", std::string(second_part), std::string("Door")};
    t.described[c] = sheet::DescribedElement{{0}, "D-3", "", std::string("Door 90"), std::string("Door")};
    sheet::ScheduleRow row;
    row.elements = {a, b, c};
    row.box = sheet::Box{300, 1950, 700, 2050};
    t.rows.push_back(row);
    return t;
}

// A shell with one loaded sheet whose tables come from the caller. The constructor brings it
// there, so a test can start with a pick.
struct SheetShell : ShellFrames {
    explicit SheetShell(sheet::SheetTables tables = doors()) {
        // The scripted reader answers when told to, so these steps follow the order of a real
        // load: the open request, the list of three sheets, the tables with their links, and last
        // the command that reports the sheet as loaded.
        app().execute(cmd::OpenDocumentAt{nullptr, "/projects/tower.vuve", {korvel_app::reader::ContentKind::Sheet, 0}});
        reader->finish_open(korvel_app::testing::sheets(3));
        reader->finish_sheet(std::make_shared<sheet::SheetTables>(std::move(tables)), std::make_shared<sheet::SheetLinks>());
        app().execute(cmd::SheetLoaded{});
    }
    // Activates the widget named `label` as the keyboard would: focus it, then press Enter.
    void activate(std::string_view label) {
        const auto n = node(label);
        // A failed ASSERT leaves this helper and not the calling test, which then goes on with its
        // own checks.
        ASSERT_TRUE(n) << label;
        ctx().request_focus(n->id);
        // A frame runs between the focus request and the key, so Enter arrives when the widget
        // already holds the focus.
        run();
        run({press(Key::Enter)});
    }
    bool shows(std::string_view text) const {
        // Compares whole texts: "Door" does not match a line that reads "Door 90".
        for (const auto& s : texts())
            if (plain(s.text) == text) return true;
        return false;
    }
    bool window_shown() const {
        // Looks for shapes drawn in the panel's area, so the answer describes the last frame and
        // not the application state. Run a frame after a command before asking.
        for (const auto& s : host.ui->shapes())
            if (s.area == Id::from("element-info-panel")) return true;
        return false;
    }
};

TEST(SheetElementWindow, TheRowsListOpensAnEntryInListModeAndBackReturnsToThatEntry) {
    SheetShell f;
    // This pick lands on the row with three doors and leaves a list in element_hits; the picks
    // that begin with 1 in the later tests open a card in element_info at once.
    f.app().execute(cmd::PickSheetElement{0, 0, 0});
    ASSERT_TRUE(f.app().element_hits);
    f.run();
    f.run();
    ASSERT_TRUE(f.window_shown());
    EXPECT_TRUE(f.shows("3 elements"));
    EXPECT_TRUE(f.text_shape("Schedule row")) << "the doors share no title";
    const auto second = f.node("Door 80 \u00B7 Door \u00B7 D-2");
    ASSERT_TRUE(second) << "each entry is a line named by its title and subtitle";
    const auto entry_rect = second->rect;
    const Rect viewer = f.host.shell.viewer_rect;
    // The line must lie between 368 and 8 units left of the viewer's right edge, a span of 360.
    EXPECT_LE(entry_rect.max.x, viewer.max.x - 8);
    EXPECT_GE(entry_rect.min.x, viewer.max.x - 368) << "the window's corner is at R − 368";

    // The pointer opens the second entry: its card, "2 of 3" before its subtitle, Back to list.
    f.run(click(entry_rect.center()));
    ASSERT_TRUE(f.app().element_info);
    // The pick counts from zero, so 1 is the entry that the card calls "2 of 3".
    EXPECT_EQ(f.app().element_info->pick.first, 1u);
    EXPECT_FALSE(f.host.shell.schedule_row_focus) << "opened with the pointer";
    f.run();
    EXPECT_TRUE(f.shows("2 of 3 \u00B7 Door \u00B7 D-2"));
    EXPECT_TRUE(f.text_shape("Door 80"));
    EXPECT_FALSE(f.node("Clear inspection")) << "a sheet element's card has no footer";
    ASSERT_TRUE(f.node("Back to list"));

    // Back to the list: the list again, the focus on the line of the entry that was open.
    f.activate("Back to list");
    // Going back drops the card and keeps the hits, which is what lets the list be drawn again.
    EXPECT_FALSE(f.app().element_info);
    ASSERT_TRUE(f.app().element_hits);
    f.run();
    f.run();
    // The row list and the shell each work out the id of a line. Both must give the same id for
    // entry 1, or the focus set by one would miss the line drawn by the other.
    EXPECT_EQ(f.ctx().focused(), info::row_list::entry_id(Id::from("element-info-panel"), 1));
    EXPECT_EQ(f.ctx().focused(), ui::shell::schedule_row_id(1));

    // Enter on the focused line opens it and says that it held the focus.
    f.run({press(Key::Enter)});
    ASSERT_TRUE(f.app().element_info);
    EXPECT_EQ(f.app().element_info->pick.first, 1u);
    // The flag records how the entry was opened: Enter on the focused line sets it, while the
    // click further up left it false.
    EXPECT_TRUE(f.host.shell.schedule_row_focus);
}

TEST(SheetElementWindow, CloseEndsTheListAndTheCardAndGivesThePlanCanvasTheFocus) {
    SheetShell f;
    // Opens the third door's card directly, without going through the list.
    f.app().execute(cmd::PickSheetElement{1, 2, 0});
    ASSERT_TRUE(f.app().element_info);
    f.run();
    f.run();
    EXPECT_TRUE(f.window_shown());
    f.activate("Close");
    // Close clears the card and the hits together, unlike the way back to the list, which clears
    // the card alone.
    EXPECT_FALSE(f.app().element_info);
    EXPECT_FALSE(f.app().element_hits);
    EXPECT_EQ(f.ctx().focused(), Id::from("plan-canvas"));
    // The keyboard focus goes to the canvas, while the sheet panel's own focus is still on a row.
    EXPECT_EQ(f.host.shell.sheet_panel.focus.kind, ui::shell::item_kind::row);
    // The state is already cleared; this frame is the first one asked to draw without the window.
    f.run();
    EXPECT_FALSE(f.window_shown());
}

TEST(SheetElementWindow, TheCardFollowsTheReadingAndSharedTitlesIgnoreNumbers) {
    // The three titles are now equal, so a shared title exists although the doors' numbers differ.
    SheetShell f(doors("Door 90"));
    f.app().execute(cmd::PickSheetElement{0, 0, 0});
    // The functions under test need a Ui for their texts. This separate set of frames supplies
    // one, while the application state comes from the shells f and mixed.
    ui_test::Frames probe;
    probe.in_english();
    probe.run({}, [&](Ui& ui) {
        EXPECT_EQ(info::row_list::shared_title(f.app(), ui, 0), std::optional<std::string>("Door 90"));
        EXPECT_EQ(info::row_list::shared_title(f.app(), ui, 7), std::nullopt) << "no such row";
    });
    SheetShell mixed;
    probe.run({}, [&](Ui& ui) { EXPECT_EQ(info::row_list::shared_title(mixed.app(), ui, 0), std::nullopt) << "one Door 80"; });

    f.app().execute(cmd::PickSheetElement{1, 0, 0});
    ASSERT_TRUE(f.app().element_info);
    // The state is set by hand here and twice below, which walks the card through its three
    // outcomes: Loading reads as Inspecting, a Found reply as Ready and a Failure as Failed.
    f.app().element_info->state = korvel_app::application::ElementInfo::Loading{};
    probe.run({}, [&](Ui& ui) {
        auto card = ui::shell::sheet_element_card(f.app(), ui);
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->content.list_mode);
        EXPECT_TRUE(card->content.without_footer);
        // The picked door has the id a{1}; its first byte is 1 and the rest are zero, hence "01"
        // in front and zeros after it.
        EXPECT_EQ(card->content.identity, std::optional<std::string>("01000000-0000-0000-0000-000000000000"));
        EXPECT_EQ(card->content.state.state, info::InspectionView::State::Inspecting) << "while the reading runs";
    });
    auto record = std::make_shared<links::ElementRecord>();
    record->name = "D-1";
    f.app().element_info->state = links::ElementReply{links::reply::Found{record}};
    probe.run({}, [&](Ui& ui) { EXPECT_EQ(ui::shell::sheet_element_card(f.app(), ui)->content.state.state, info::InspectionView::State::Ready); });
    f.app().element_info->state = korvel_app::failure::Failure::with_detail(korvel_app::failure::UserFailure::Internal, "broken");
    probe.run({}, [&](Ui& ui) { EXPECT_EQ(ui::shell::sheet_element_card(f.app(), ui)->content.state.state, info::InspectionView::State::Failed); });
}

TEST(ScheduleRowList, HeightsRevealAndTheActionOfALine) {
    // The two values fit a deduction of 80 with a floor of 44: 300 leaves 220, while 100 would
    // leave 20 and is raised to 44.
    EXPECT_FLOAT_EQ(info::row_list::list_max_height(300), 220);
    EXPECT_FLOAT_EQ(info::row_list::list_max_height(100), 44);
    struct Case {
        std::size_t index;
        float offset, shown, expected;
    };
    // The numbers fit lines that are 44 high and start 50 apart. Entry 40 spans 2000 to 2044, so
    // its bottom meets the bottom of a 220 high area at offset 1824. Entry 2 starts at 100, above
    // offset 500, so the list moves up to 100. Entry 5 spans 250 to 294, inside 200 to 420, and
    // nothing moves.
    const Case cases[] = {
        {0, 0, 220, 0},         // visible already
        {40, 0, 220, 2000 - 220 + 44},  // below: its bottom at the area's bottom
        {2, 500, 220, 100},     // above: its top at the area's top
        {5, 200, 220, 200},     // inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_FLOAT_EQ(info::row_list::reveal_offset(c.index, c.offset, c.shown), c.expected);
    }

    // Fifty entries in a short card: revealing entry 40 scrolls it into the list's area.
    ui_test::Frames f;
    f.in_english();
    info::row_list::ListContent list;
    list.heading_title = "50 elements";
    // The subtitles are empty, so a line is named by its title alone and can be found as "Door
    // 40".
    for (int i = 0; i < 50; ++i) list.entries.push_back({"Door " + std::to_string(i), ""});
    const Id base = Id::from("list-card");
    auto frame = [&](std::vector<InputEvent> events = {}) {
        // Declared inside the helper, so the action returned belongs to this frame and cannot be
        // left over from an earlier one.
        info::row_list::ListAction action;
        f.run(std::move(events), [&](Ui& ui) {
            ui.child(Rect::from_min_size({20, 20}, {344, 600}), Direction::TopDown,
                     [&](Ui& card) { action = info::row_list::rows(card, base, list, 300); });
        });
        return action;
    };
    frame();
    // The reveal is raised for a single frame and then lowered. The line's place is read after one
    // more frame, once the list has been laid out at its new offset.
    list.reveal = true;
    list.reveal_index = 40;
    frame();
    list.reveal = false;
    frame();
    const auto line = f.node("Door 40");
    ASSERT_TRUE(line);
    // The card begins at y 20 and the list was given 300, so the whole line has to lie between 20
    // and 320.
    EXPECT_GT(line->rect.min.y, 20);
    EXPECT_LT(line->rect.max.y, 20 + 300);
    // The focus is put on the neighbouring line first. The action's last field tells whether the
    // opened line itself held the focus, and here it must be false although some line was focused.
    f.ctx->request_focus(info::row_list::entry_id(base, 39));
    frame();
    const auto action = frame(click(line->rect.center()));
    EXPECT_EQ(action, (info::row_list::ListAction{info::row_list::ListAction::Kind::Open, 40, false}))
        << "opened with the pointer while another line held the focus";
    f.ctx->request_focus(info::row_list::entry_id(base, 40));
    frame();
    EXPECT_EQ(frame({press(Key::Enter)}), (info::row_list::ListAction{info::row_list::ListAction::Kind::Open, 40, true}));
    EXPECT_EQ(frame(click(f.node("Close")->rect.center())).kind, info::row_list::ListAction::Kind::Close);
}

TEST(ElementFacts, TextsOfEveryFact) {
    using namespace links::fact;
    using Origin = FaceMaterial::Origin;
    struct Case {
        links::ElementFact fact;
        const char* label;
        const char* value;
    };
    // Five billion does not fit in 32 bits: the shown count stops at 4,294,967,295, where wrapping
    // round would show 705,032,704. A missing tag and a default material have words of their own,
    // so neither shows up as an empty value.
    const Case cases[] = {
        {Tag{"Walls"}, "Tag", "Walls"},
        {Tag{std::nullopt}, "Tag", "Untagged"},
        {Definition{"Chair"}, "Definition", "Chair"},
        {Placements{12'345}, "Placements", "12,345"},
        {Placements{5'000'000'000}, "Placements", "4,294,967,295"},
        {Material{"Oak"}, "Material", "Oak"},
        {Side{false}, "Side", "Front"},
        {Side{true}, "Side", "Back"},
        {FaceMaterial{Origin::Named, "Brick"}, "Material", "Brick"},
        {FaceMaterial{Origin::FromPlacement, "Brick"}, "Material", "Brick (from placement)"},
        {FaceMaterial{Origin::Default, ""}, "Material", "Default"},
    };
    ui_test::Frames f;
    f.in_english();
    f.run({}, [&](Ui& ui) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.value);
            const auto [label, value] = info::properties::fact_text(ui, c.fact);
            EXPECT_EQ(label, c.label);
            // Only the value goes through plain, because a name placed inside a message carries
            // isolation marks; the label is compared as it is.
            EXPECT_EQ(plain(value), c.value);
        }
    });
}

TEST(ElementFacts, TheFaceHeadingFollowsTheFactsAndBlankGroupsLeaveNoHeading) {
    ui_test::Frames f;
    f.in_english();
    // Draws the facts into an area whose top is at y 100 and gives the top of the heading, or
    // nothing if it was not drawn. The drawn frame stays behind for the f.shows checks that follow
    // each call.
    auto heading_top = [&](const links::ElementRecord& record, std::string_view heading) -> std::optional<float> {
        f.run({}, [&](Ui& ui) {
            ui.child(Rect::from_min_size({0, 100}, {320, 600}), Direction::TopDown, [&](Ui& list) { info::properties::facts(list, record); });
        });
        const auto shapes = f.text_shapes(heading);
        if (shapes.empty()) return std::nullopt;
        return shapes.front().rect.min.y;
    };
    links::ElementRecord face_only;
    face_only.face_facts = {links::fact::Side{true}};
    // The value is three spaces, so a group that has an entry must still count as blank.
    face_only.groups = {{"Blank", {{"Note", "   ", ""}}}};
    EXPECT_FLOAT_EQ(*heading_top(face_only, "Face"), 100) << "no space before the first heading";
    EXPECT_FALSE(f.shows("Blank")) << "a group of blank values has no heading";
    EXPECT_TRUE(f.shows("Back"));

    links::ElementRecord both = face_only;
    both.facts = {links::fact::Placements{3}};
    // One fact now stands ahead of the face facts, so the heading has to start more than 16 below
    // the top of the area, where it stood before.
    EXPECT_GT(*heading_top(both, "Face"), 100 + 12 + 4);
    EXPECT_TRUE(f.shows("Placements"));

    links::ElementRecord nothing;
    nothing.groups = face_only.groups;
    // Called for the frame it draws; the position is not needed. A record holding nothing but a
    // blank group must read as one without properties.
    heading_top(nothing, "Face");
    EXPECT_TRUE(f.shows("No published properties for this element."));
}

TEST(ElementCard, ListModeHeadingBackWinsAndTheBusyLineHasItsSpinner) {
    ui_test::Frames f;
    f.in_english();
    info::PanelContent content;
    content.title = "Door 90";
    content.subtitle = "1 of 3";
    content.list_mode = true;
    content.without_footer = true;
    content.state.state = info::InspectionView::State::Inspecting;
    const Id base = Id::from("card");
    auto frame = [&](std::vector<InputEvent> events = {}) {
        info::PanelAction action;
        f.run(std::move(events), [&](Ui& ui) { action = info::body(ui, base, content, 600); });
        return action;
    };
    frame();
    EXPECT_TRUE(f.shows("Inspecting element…"));
    // The spinner is recognised by its shape: among the shapes of the busy card there has to be a
    // Path.
    bool spinner = false;
    for (const auto& s : f.ctx->shapes()) spinner = spinner || s.kind == Shape::Path;
    EXPECT_TRUE(spinner) << "the busy line's spinner";
    const auto back = f.node("Back to list");
    const auto close = f.node("Close");
    ASSERT_TRUE(back && close);
    // Both buttons are in the heading, with the way back to the left of Close; the two clicks
    // below must give different actions.
    EXPECT_LT(back->rect.min.x, close->rect.min.x);
    EXPECT_EQ(frame(click(back->rect.center())).kind, info::PanelAction::Kind::BackToList);
    EXPECT_EQ(frame(click(close->rect.center())).kind, info::PanelAction::Kind::Close);
    EXPECT_FALSE(f.node("Clear inspection"));
}

TEST(LightAndAppearanceHeader, AModelWithoutSunlightShowsTheHeadingAndCloseAnswersTrue) {
    korvel_app::testing::Session s;
    ui::model::ExploreState explore;
    std::optional<Id> focus;
    std::uint8_t tab = 1;
    // The page byte goes in by address, so the test can read afterwards what the section did to
    // it.
    ui::model::ShellContext context{s.app, explore, false, {1, 1}, false, focus, nullptr, &tab};
    ui_test::Frames f;
    f.in_english();
    bool closed = false;
    auto frame = [&](std::vector<InputEvent> events = {}) {
        // Assigned in each frame, so closed holds the answer of the latest frame: false after the
        // first and true after the click.
        f.run(std::move(events), [&](Ui& ui) { closed = ui::model::tool_rail_section(context, ui); });
    };
    frame();
    EXPECT_TRUE(f.shows("Appearance"));
    EXPECT_FALSE(f.shows("Sunlight")) << "no choice without sunlight";
    EXPECT_FALSE(closed);
    const auto close = f.node("Close");
    ASSERT_TRUE(close);
    frame(click(close->rect.center()));
    EXPECT_TRUE(closed);
    EXPECT_EQ(tab, 1) << "the page byte stays as it was";
}

TEST(PinchFactor, ApartZoomsInTogetherOutAndBackReturnsToOne) {
    EXPECT_EQ(host::sdl::pinch_factor(0), 1.0f);
    EXPECT_GT(host::sdl::pinch_factor(0.1f), 1.0f);
    EXPECT_LT(host::sdl::pinch_factor(-0.1f), 1.0f);
    // Opposite pinches must cancel out, which an exponential does and 1 + x does not: 1.1 times
    // 0.9 is 0.99. At -50 the linear form would even give -49, while the factor has to stay above
    // zero.
    EXPECT_NEAR(host::sdl::pinch_factor(0.1f) * host::sdl::pinch_factor(-0.1f), 1.0f, 1e-6f);
    EXPECT_GT(host::sdl::pinch_factor(-50), 0.0f) << "never zero or negative";
}

}  // namespace
}  // namespace sheet_element_panel_test
