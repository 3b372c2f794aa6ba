// Scripted frames of the sheet items on the plan canvas: the item list and its Tab order, hover
// and its precedence, activation (one command per kind), keyboard focus with its exit and
// panning, accessible nodes and tooltips, the Escape steps and the grouping of nearby markers.
#include "ui/shell/sheet_panel.hpp"

#include <gtest/gtest.h>

#include "application_support.hpp"
#include "ui/shell/sheet_texts.hpp"
#include "ui_frames.hpp"

namespace sheet_panel_test {
namespace {

namespace commands = korvel_app::application::commands;
namespace action = korvel_app::application::sheet_action;
namespace sheet = korvel_app::sheet;
using korvel_app::application::Command;
using ui::shell::FocusExit;
using ui::shell::SheetItem;
namespace kind = ui::shell::item_kind;
using namespace ui_test;

// Drives the sheet items through whole frames on a test session and checks the state and commands
// that result. Events enter Panel::frame, where the canvas response, the items, the keys and the
// click run in turn. A command goes through the context's callback, which records it in issued and
// then executes it on the app, so later frames see its effect. Hover and focus live in the one
// SheetPanelState the frames share. Positions are written in source pixels and converted with the
// current mapping; unless a test zooms, 4 source pixels make one point.
constexpr Rect canvas{{0, 0}, {1000, 700}};

// A link with a region and no marker, listed as an area and sorted by its box's centre.
// link_marker sets the marker instead and gives a point item.
sheet::LinkEntry link_area(sheet::Box box, std::uint64_t target_sheet = 1) {
    sheet::LinkEntry l;
    l.target.kind = sheet::LinkKind::NoArea;
    l.target.sheet = target_sheet;
    l.region = box;
    return l;
}
sheet::LinkEntry link_marker(sheet::RasterPoint at) {
    sheet::LinkEntry l;
    l.target.kind = sheet::LinkKind::NoArea;
    l.target.sheet = 1;
    l.marker = at;
    return l;
}

// A sheet with one label (y 1000), one L-shaped zone (y 400..1200) and one schedule row (y 2000),
// plus whatever links a test gives it.
sheet::SheetTables tables() {
    sheet::SheetTables t;
    const sheet::Guid door{1}, wall{2};
    t.described[door] = sheet::DescribedElement{{1}, "Door D1", "", std::string("Door 90"), std::nullopt};
    t.described[wall] = sheet::DescribedElement{{1}, "Wall", "", std::nullopt, std::nullopt};
    sheet::LabelMark label;
    label.element = door;
    label.box = {1900, 950, 2100, 1050};
    t.labels.push_back(label);
    sheet::Zone zone;
    zone.box = sheet::Box{400, 400, 1200, 1200};
    // The L leaves out x 600 to 1200 by y 600 to 1200. The box's centre (800, 800) falls in that
    // notch, so the zone's sort anchor is not a place where the zone can be hovered.
    zone.outline = {{400, 400}, {1200, 400}, {1200, 600}, {600, 600}, {600, 1200}, {400, 1200}};
    zone.name = "  Kitchen ";
    zone.number = "K1";
    t.zones.push_back(zone);
    sheet::ScheduleRow row;
    row.elements = {wall, door};
    row.box = sheet::Box{300, 1950, 700, 2050};
    t.rows.push_back(row);
    return t;
}

// What a test keeps of an issued command: its tag and the payloads it looks at.
struct Issued {
    // The position of the alternative in the Command variant. Tests compare it with plain numbers,
    // such as 3 for PickSheetElement and 41 for OfferLinks, so an alternative inserted ahead of
    // those shifts them.
    std::size_t tag = 0;
    std::optional<commands::PickSheetElement> pick;
    std::optional<commands::OfferLinks> offer;
    std::optional<commands::ChangeSheetView> view;
    std::size_t index() const { return tag; }
};
Issued keep(const Command& c) {
    Issued out{c.index(), {}, {}, {}};
    if (const auto* p = std::get_if<commands::PickSheetElement>(&c)) out.pick = *p;
    if (const auto* o = std::get_if<commands::OfferLinks>(&c)) out.offer = *o;
    if (const auto* v = std::get_if<commands::ChangeSheetView>(&c)) out.view = *v;
    return out;
}

// Only commands the panel sends through its context land in issued. The setup and the tests that
// call s.run go round that callback, so issued starts empty and counts nothing but the panel's own
// commands.
struct Panel {
    Frames f;
    korvel_app::testing::Session s;
    ui::shell::SheetPanelState state;
    std::vector<Issued> issued;
    bool popup_focus = false, row_focus = false;
    FullOutput out;

    // Plays a load in its order: the open request, the catalogue, then the sheet's tables and
    // links, with the view set last. A link's index in the vector is the number that item targets
    // use.
    explicit Panel(std::vector<sheet::LinkEntry> links = {}, sheet::SheetTables t = tables()) {
        f.screen = {{0, 0}, {1000, 700}};
        f.in_english();
        s.run(commands::OpenDocumentAt{nullptr, "/projects/tower.vuve", {korvel_app::reader::ContentKind::Sheet, 0}});
        auto catalog = korvel_app::testing::sheets(3);
        for (auto& e : catalog) e.name = e.title;
        s.reader->finish_open(std::move(catalog));
        auto l = std::make_shared<sheet::SheetLinks>();
        l->entries = std::move(links);
        s.finish_sheet(std::make_shared<sheet::SheetTables>(std::move(t)), std::move(l));
        // A quarter of a point per source pixel, the sheet's centre at the canvas's.
        s.run(commands::ChangeSheetView{action::Set{0.25f, {0, 0}, false}});
    }
    // The context refers into this Panel, so it must not outlive it, and a context made earlier
    // still sees and changes the current state. The callback keeps its copy before the command is
    // moved into execute, since a moved-from command no longer has dependable contents.
    ui::shell::SheetPanelContext context() {
        return {state, s.app, [&](Command c) {
                    issued.push_back(keep(c));
                    s.app.execute(std::move(c));
                }, {}, &popup_focus, &row_focus};
    }
    // One frame as the shell runs it: the canvas, its items, then the keys (while focused) and
    // the click.
    void frame(std::vector<InputEvent> events = {}) {
        out = f.run(std::move(events), [&](Ui& ui) {
            const Response r = ui.interact(canvas, ui::shell::canvas_id(), Sense::click_and_drag());
            auto panel = context();
            ui::shell::sheet_panel(panel, ui, canvas, r);
            // Keys reach the items only while the canvas holds the keyboard focus, which is why
            // the key tests call focus_canvas first.
            if (ui.ctx().focused() == r.id) ui::shell::sheet_item_keys(panel, ui, canvas, r);
            ui::shell::sheet_item_click(panel, r, false);
        });
    }
    // Dereferenced without a check, so a sheet must be loaded, as the constructor sees to. It is
    // worked out anew on each call and therefore follows any pan or zoom.
    ui::sheet_hit::Mapping mapping() { return *ui::shell::canvas_mapping(s.app, canvas, 1); }
    Vec2 screen(sheet::RasterPoint p) { return mapping().to_screen({p.x, p.y}); }
    std::vector<SheetItem> items() { return ui::shell::sheet_items(state, s.app, mapping()); }
    void focus_canvas() {
        // A frame without input follows the request, so that the next frame's key finds the canvas
        // already focused.
        f.ctx->request_focus(ui::shell::canvas_id());
        frame();
    }
    // The focused item's kind and key, as the record names it.
    std::pair<std::int64_t, std::uint64_t> focused() const { return {state.focus.kind, state.focus.key}; }
};


// A link item can have several targets, and the first stands for it here, so the list must not be
// empty. Other kinds have a single target.
std::vector<std::pair<std::int64_t, std::uint64_t>> kinds(const std::vector<SheetItem>& items) {
    std::vector<std::pair<std::int64_t, std::uint64_t>> out;
    for (const auto& i : items) out.emplace_back(i.kind, i.kind == kind::links ? i.targets.front() : i.target);
    return out;
}

TEST(SheetItems, TabVisitsTopToBottomThenLeavesAndShiftTabStartsAtTheEnd) {
    Panel p;
    using K = std::vector<std::pair<std::int64_t, std::uint64_t>>;
    // Zone (anchor y 800), label (y 1000), row (y 2000).
    ASSERT_EQ(kinds(p.items()), (K{{kind::zone, 0}, {kind::label, 0}, {kind::row, 0}}));
    p.focus_canvas();
    std::vector<std::pair<std::int64_t, std::uint64_t>> visited;
    for (int i = 0; i < 3; ++i) {
        p.frame({press(Key::Tab)});
        visited.push_back(p.focused());
    }
    EXPECT_EQ(visited, (K{{kind::zone, 0}, {kind::label, 0}, {kind::row, 0}}));
    EXPECT_EQ(p.state.exit, FocusExit::None);
    // A Tab past the last item does not wrap round: the record goes back to kind -1 and the exit
    // is set to Next.
    p.frame({press(Key::Tab)});
    EXPECT_EQ(p.state.focus.kind, -1);
    EXPECT_EQ(p.state.exit, FocusExit::Next);

    Panel back;
    back.focus_canvas();
    Modifiers shift;
    shift.shift = true;
    back.frame({press(Key::Tab, shift)});
    EXPECT_EQ(back.focused(), (std::pair<std::int64_t, std::uint64_t>{kind::row, 0}));
}

TEST(SheetItems, EqualAnchorsKeepTheirOrderAndLinksComeFirst) {
    // A link area with the label's own centre sorts before it; both before the row.
    Panel p({link_area({1950, 975, 2050, 1025})});
    using K = std::vector<std::pair<std::int64_t, std::uint64_t>>;
    // The area's centre is ((1950 + 2050) / 2, (975 + 1025) / 2) = (2000, 1000), the same as the
    // label's, so position cannot decide between the two and the link goes first.
    EXPECT_EQ(kinds(p.items()), (K{{kind::zone, 0}, {kind::links, 0}, {kind::label, 0}, {kind::row, 0}}));
}

TEST(SheetItems, TabbingToAnItemOutOfSightPansItToTheCentre) {
    Panel p;
    p.s.run(commands::ChangeSheetView{action::Set{1, {0, 0}, false}});  // the row lies below the canvas
    p.focus_canvas();
    Modifiers shift;
    shift.shift = true;
    p.frame({press(Key::Tab, shift)});
    ASSERT_EQ(p.focused(), (std::pair<std::int64_t, std::uint64_t>{kind::row, 0}));
    // The pan is the only command: focusing an item out of sight does not also activate it.
    ASSERT_EQ(p.issued.size(), 1u);
    ASSERT_TRUE(p.issued[0].view);
    const auto* pan = std::get_if<action::Pan>(&p.issued[0].view->action);
    ASSERT_NE(pan, nullptr);
    // The pan was carried out: the row's centre is now the canvas's.
    const Vec2 now = p.screen({500, 2000});
    EXPECT_NEAR(now.x, canvas.center().x, 1);
    EXPECT_NEAR(now.y, canvas.center().y, 1);
}

TEST(SheetItems, HiddenLabelsAreNeitherListedNorHovered) {
    Panel p;
    p.s.run(commands::ShowSheetLabels{false});
    for (const auto& item : p.items()) EXPECT_NE(item.kind, kind::label);
    // Nothing else lies at (2000, 1000): the zone ends at x 1200 and the row begins at y 1950, so
    // a hover here could only come from the hidden label.
    p.frame({move_to(p.screen({2000, 1000}))});
    EXPECT_FALSE(p.state.hovered);
}

TEST(SheetItems, HoverPrecedence) {
    struct Case {
        const char* name;
        std::vector<sheet::LinkEntry> links;
        sheet::RasterPoint at;
        std::int64_t kind;
    };
    // The contested points lie in two items at once: (520, 500) is also in the zone's arm, and
    // (2000, 1000) is in both the label and the link area. (1820, 920) is outside the label's box,
    // so only the area is left.
    const Case cases[] = {
        // 20 source pixels are 5 points at this zoom: well within the marker's reach.
        {"a marker over a zone", {link_marker({500, 500})}, {520, 500}, kind::links},
        {"the zone's arm away from its centre", {}, {1100, 500}, kind::zone},
        {"a label inside a link area", {link_area({1800, 900, 2200, 1100})}, {2000, 1000}, kind::label},
        {"the link area around the label", {link_area({1800, 900, 2200, 1100})}, {1820, 920}, kind::links},
    };
    for (const auto& c : cases) {
        Panel p(c.links);
        p.frame({move_to(p.screen(c.at))});
        ASSERT_TRUE(p.state.hovered) << c.name;
        EXPECT_EQ(p.state.hovered->kind, c.kind) << c.name;
        EXPECT_EQ(p.out.cursor_icon, CursorIcon::PointingHand) << c.name;
    }
    // The zone's notch is nothing.
    Panel notch;
    // (1000, 1000) is inside the zone's bounding box but outside its outline, so a hit test on the
    // box alone would fail here.
    notch.frame({move_to(notch.screen({1000, 1000}))});
    EXPECT_FALSE(notch.state.hovered);
}

TEST(SheetItems, EachKindIssuesExactlyOneCommand) {
    struct Case {
        const char* name;
        sheet::RasterPoint at;
        std::size_t tag;
    };
    // Label and row share tag 3; the payload checks below tell them apart by the pick's kind, 2
    // for the label and 0 for the row. The link group's markers are 10 source pixels apart, 2.5
    // points on screen, and so form one item.
    const Case cases[] = {
        {"label", {2000, 1000}, 3},
        {"zone", {500, 500}, 5},
        {"row", {500, 2000}, 3},
        {"link group", {3000, 300}, 41},
    };
    for (const auto& c : cases) {
        Panel p({link_marker({3000, 300}), link_marker({3010, 300})});
        p.frame({move_to(p.screen(c.at))});
        p.frame(click(p.screen(c.at)));
        // Counted over both frames, so the hover must issue nothing and the click just one
        // command.
        ASSERT_EQ(p.issued.size(), 1u) << c.name;
        EXPECT_EQ(p.issued[0].index(), c.tag) << c.name;
        EXPECT_GE(p.state.focus.kind, 0) << c.name;
    }
    Panel label;
    label.frame(click(label.screen({2000, 1000})));
    ASSERT_TRUE(label.issued.at(0).pick);
    EXPECT_EQ(label.issued[0].pick->kind, 2);
    Panel row;
    row.frame(click(row.screen({500, 2000})));
    ASSERT_TRUE(row.issued.at(0).pick);
    EXPECT_EQ(row.issued[0].pick->kind, 0);
    EXPECT_EQ(row.issued[0].pick->second, 0u);
    Panel group({link_marker({3000, 300}), link_marker({3010, 300})});
    group.frame(click(group.screen({3000, 300})));
    ASSERT_TRUE(group.issued.at(0).offer);
    EXPECT_EQ(group.issued[0].offer->links, (std::vector<std::uint64_t>{0, 1}));
}

TEST(SheetItems, EnterActivatesTheFocusedItemAndAsksThePopUpForFocus) {
    Panel p({link_area({100, 100, 300, 200})});
    p.focus_canvas();
    // The area's centre is at y 150, above the zone's 800, so the first Tab lands on the link.
    p.frame({press(Key::Tab)});
    ASSERT_EQ(p.state.focus.kind, 0);
    p.issued.clear();
    p.frame({press(Key::Enter)});
    ASSERT_EQ(p.issued.size(), 1u);
    EXPECT_EQ(p.issued[0].tag, 41u);
    EXPECT_TRUE(p.popup_focus);
    EXPECT_FALSE(p.row_focus);
}

TEST(SheetItems, NearbyMarkersGroupAndSplitWhenZoomedIn) {
    // 100 source pixels apart: 25 points at a quarter point per pixel, 100 points at one.
    Panel p({link_marker({3000, 300}), link_marker({3100, 300})});
    auto points = [&] {
        std::vector<std::vector<std::uint64_t>> out;
        for (const auto& i : p.items())
            if (i.is_point) out.push_back(i.targets);
        return out;
    };
    // The tolerance is 60 divided by the zoom, in source pixels, which is 60 points on screen. At
    // 0.25 it is 240 and joins markers 100 pixels apart; at 1 it is 60 and they split.
    EXPECT_EQ(points(), (std::vector<std::vector<std::uint64_t>>{{0, 1}}));
    p.s.run(commands::ChangeSheetView{action::Set{1, {0, 0}, false}});
    EXPECT_EQ(points(), (std::vector<std::vector<std::uint64_t>>{{0}, {1}}));
    EXPECT_FLOAT_EQ(ui::shell::grouping_tolerance(1), 60);
    EXPECT_FLOAT_EQ(ui::shell::grouping_tolerance(0.25f), 240);
    EXPECT_TRUE(std::isinf(ui::shell::grouping_tolerance(0)));
}

TEST(SheetItems, AccessibleNodesTooltipsAndScreenReaderRequests) {
    Panel p({link_area({100, 100, 300, 200})});
    p.frame({move_to(p.screen({500, 500}))});
    const auto items = p.items();
    const auto zone = std::ranges::find_if(items, [](const SheetItem& i) { return i.kind == kind::zone; });
    ASSERT_NE(zone, items.end());
    const auto node = p.f.node("Kitchen \u00B7 K1");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->id, ui::shell::item_id(*zone));
    EXPECT_EQ(node->role, Role::Link);
    // U+2068 and U+2069 isolate the inserted title from the text direction of the sentence around
    // it. They are part of the node's name, so the lookup has to include them.
    ASSERT_TRUE(p.f.node("Link to \u2068Sheet 1\u2069"));
    EXPECT_TRUE(p.f.node("Door D1 \u00B7 Door 90"));
    EXPECT_TRUE(p.f.node("\u20682\u2069 elements"));

    // A screen reader's focus moves the record and the canvas's focus; its click activates.
    p.frame({AccessEvent{ui::shell::item_id(*zone), AccessAction::Focus}});
    EXPECT_EQ(p.focused(), (std::pair<std::int64_t, std::uint64_t>{kind::zone, 0}));
    EXPECT_TRUE(p.issued.empty());
    p.frame();
    EXPECT_EQ(p.f.ctx->focused(), ui::shell::canvas_id());
    EXPECT_TRUE(p.f.node("Kitchen \u00B7 K1")->focused);
    p.frame({AccessEvent{ui::shell::item_id(*zone), AccessAction::Activate}});
    ASSERT_EQ(p.issued.size(), 1u);
    EXPECT_EQ(p.issued[0].tag, 5u);
}

TEST(SheetItems, EscapeStepsHandTheFocusBackToTheItem) {
    Panel p;
    auto panel = p.context();
    EXPECT_FALSE(ui::shell::leave_zone(panel, *p.f.ctx));
    p.frame(click(p.screen({500, 500})));
    ASSERT_EQ(p.s.app.work_request.kind, 1);
    p.issued.clear();
    // The click had already focused the zone. Clearing the record first shows that leave_zone
    // itself puts the focus back.
    p.state.focus = {};
    EXPECT_TRUE(ui::shell::leave_zone(panel, *p.f.ctx));
    ASSERT_EQ(p.issued.size(), 1u);
    EXPECT_EQ(p.issued[0].index(), 6u);
    EXPECT_EQ(p.focused(), (std::pair<std::int64_t, std::uint64_t>{kind::zone, 0}));
    EXPECT_EQ(ui::shell::has_sheet_items(p.state, p.s.app), (std::pair<bool, bool>{true, true}));
    // Then the item focus itself is given up.
    EXPECT_TRUE(ui::shell::take_item_focus(panel));
    EXPECT_EQ(p.state.focus.kind, -1);
    // The call returns whether there was a focus to give up: the first one cleared it, so this one
    // finds none and changes nothing.
    EXPECT_FALSE(ui::shell::take_item_focus(panel));
}

}  // namespace
}  // namespace sheet_panel_test
