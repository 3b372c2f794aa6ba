// The sheet-link pop-up: its placement beside the item, its headings, the commands of each
// answer; the action row's widths; the chooser button's parts and menu.
#include "ui/shell/sheet_popup.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "application_support.hpp"
#include "ui_frames.hpp"

namespace sheet_popup_test {
namespace {

namespace commands = korvel_app::application::commands;
namespace sheet = korvel_app::sheet;
namespace links = ui::sheet_links;
using korvel_app::application::Command;
using ui::shell::ChooserAnswer;
using namespace ui_test;

// The expected values spell out the rule: a gap of 8 beside the item, and 8 kept free at the
// viewer's edge. The second case would need 980 + 8 + 320 = 1308 on the right, past 1000, so it
// flips to 900 - 8 - 320 = 572.
TEST(SheetLinkPopup, PlacedBesideTheItemInsideTheViewer) {
    const Rect viewer{{0, 0}, {1000, 700}};
    const Vec2 size{320, 260};
    struct Case {
        const char* name;
        Rect item;
        Vec2 expected;
    };
    const Case cases[] = {
        {"right of the item", {{100, 100}, {200, 150}}, {208, 100}},
        {"at the right edge it opens on the left", {{900, 100}, {980, 150}}, {900 - 8 - 320, 100}},
        {"wider than the viewer: clamped inside less 8", {{-50, 100}, {1200, 150}}, {1000 - 8 - 320, 100}},
        {"near the bottom it moves up", {{100, 600}, {200, 650}}, {208, 700 - 8 - 260}},
        {"above the top it comes down", {{100, -80}, {200, -20}}, {208, 8}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::shell::popup_position(viewer, c.item, size), c.expected) << c.name;
}

// A sheet with links: 0 to sheet 1 (an area on it), 1 unresolved, 2 to sheet 2 with sheet 1 as
// an alternative; a catalogue of three sheets and one model.
struct Popup {
    Frames f;
    korvel_app::testing::Session s;
    ui::shell::SheetPanelState state;
    std::vector<std::pair<std::size_t, std::string>> issued;  // tag and payload

    Popup() {
        f.in_english();
        auto catalog = korvel_app::testing::sheets(3);
        catalog.push_back(korvel_app::testing::model_entry("Model"));
        for (auto& e : catalog) e.name = e.title;
        // The order matters: the command opens the document at entry 0, `finish_open` then
        // supplies the catalogue, and `finish_sheet` at the end delivers the links of that sheet.
        // Entries 0 to 2 are the sheets and entry 3 is the model, which is why a chosen model
        // appears as 3 in the payloads below.
        s.run(commands::OpenDocumentAt{nullptr, "/projects/tower.vuve", {korvel_app::reader::ContentKind::Sheet, 0}});
        s.reader->finish_open(std::move(catalog));
        auto l = std::make_shared<sheet::SheetLinks>();
        sheet::LinkEntry area;
        area.target.kind = sheet::LinkKind::Area;
        area.target.sheet = 1;
        // Left, bottom, right and top, measured from the bottom of the page in the same units as
        // `page_size`.
        area.target.area = {0.25, 0.1, 0.5, 0.4};
        area.target.page_size = std::array<double, 2>{1, 0.5};
        area.region = sheet::Box{100, 100, 200, 200};
        sheet::LinkEntry unresolved;
        unresolved.region = sheet::Box{300, 100, 400, 200};
        sheet::LinkEntry two = area;
        two.target.sheet = 2;
        // The alternative is copied from `area`, not from `two`, so it still leads to sheet 1 and
        // keeps its page size when the next line clears that of the main target.
        two.alternatives = {area.target};
        two.target.page_size.reset();
        l->entries = {area, unresolved, two};
        s.finish_sheet(std::make_shared<sheet::SheetTables>(), std::move(l));
    }
    // The callback captures `this` and appends to `issued`, so the context must not outlive the
    // fixture. Commands are only recorded, not run, which leaves the session unchanged while an
    // answer is carried out.
    ui::shell::SheetPanelContext context() {
        return {state, s.app, [&](Command c) { issued.emplace_back(c.index(), payload(c)); }, {}, nullptr, nullptr};
    }
    // Commands without a branch here give an empty payload, so in the expectations they are told
    // apart by their tag alone.
    static std::string payload(const Command& c) {
        if (const auto* f = std::get_if<commands::FollowSheetLink>(&c)) return std::to_string(f->sheet) + "/" + std::to_string(f->link);
        if (const auto* f = std::get_if<commands::FollowSheetLinkTo>(&c))
            return std::to_string(f->sheet) + "/" + std::to_string(f->link) + ">" + std::to_string(f->target);
        // The model is written only when the command names one: "0" is link 0 with no model given,
        // "0 in 3" the same link in catalogue entry 3.
        if (const auto* o = std::get_if<commands::OpenLinkInModel>(&c))
            return std::to_string(o->link) + (o->model_given ? " in " + std::to_string(o->model) : "");
        return {};
    }
    ui::shell::PopupDescription describe(std::vector<std::uint64_t> targets) {
        ui::shell::SheetItem item;
        item.targets = std::move(targets);
        return ui::shell::describe_popup(*f.ctx, s.app, item);
    }
};

// The tags are positions in the `Command` variant, so inserting or reordering alternatives before
// them shifts the numbers. Here 38 follows a link, 39 follows it to a chosen sheet, 22 opens it in
// a model, and 42, which carries no payload, comes last whenever anything is issued.
TEST(SheetLinkPopup, EachAnswerGivesItsCommandsThenClearsTheSelection) {
    using K = ChooserAnswer::Kind;
    using Issued = std::vector<std::pair<std::size_t, std::string>>;
    struct Case {
        const char* name;
        std::vector<std::uint64_t> links;
        ChooserAnswer answer;
        bool pressed_outside;
        Issued expected;
    };
    const Case cases[] = {
        {"nothing", {0}, {}, false, {}},
        {"a press outside", {0}, {}, true, {{42, ""}}},
        {"dismiss", {0}, {K::Dismiss, false, 0}, false, {{42, ""}}},
        {"open in 2D", {0}, {K::Open2d, false, 0}, false, {{38, "0/0"}, {42, ""}}},
        {"open in 2D on a chosen sheet", {2}, {K::Open2d, true, 1}, false, {{39, "0/2>1"}, {42, ""}}},
        {"show in 3D", {0}, {K::Show3d, false, 0}, false, {{22, "0"}, {42, ""}}},
        {"show in 3D in a chosen model", {0}, {K::Show3d, true, 0}, false, {{22, "0 in 3"}, {42, ""}}},
        {"open the second linked element", {0, 2}, {K::Open2dFor, false, 1}, false, {{38, "0/2"}, {42, ""}}},
        {"show the first linked element", {0, 2}, {K::Show3dFor, false, 0}, false, {{22, "0"}, {42, ""}}},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps `issued` free of the commands of the case before.
        Popup p;
        auto panel = p.context();
        ui::shell::carry_out(panel, *p.f.ctx, p.describe(c.links), c.answer, c.pressed_outside);
        EXPECT_EQ(p.issued, c.expected) << c.name;
    }
    // Dismissing hands the focus back to the link on the canvas.
    Popup p;
    auto panel = p.context();
    ui::shell::carry_out(panel, *p.f.ctx, p.describe({2}), {K::Dismiss, false, 0}, false);
    EXPECT_EQ(p.state.focus.kind, 0);
    EXPECT_EQ(p.state.focus.key, 2u);
}

TEST(SheetLinkPopup, HeadingsAndDestinations) {
    Popup p;
    const auto several = p.describe({0, 2});
    EXPECT_EQ(several.heading, "\u20682\u2069 links here");
    EXPECT_EQ(several.rows.size(), 2u);
    const auto unresolved = p.describe({1});
    EXPECT_EQ(unresolved.heading, "Sheet link");
    EXPECT_EQ(unresolved.subheading, "Link on \u2068Sheet 0\u2069");
    const auto one = p.describe({0});
    EXPECT_EQ(one.heading, "Sheet 1");
    EXPECT_EQ(one.preview_entry, 1u);
    EXPECT_TRUE(one.targets.sheets.empty());  // one destination: no list
    const auto alternatives = p.describe({2});
    ASSERT_EQ(alternatives.targets.sheets.size(), 2u);
    EXPECT_TRUE(alternatives.targets.sheets[0].current);
    // The link's own target comes first and the alternatives follow; positions in chooser answers
    // depend on this order.
    EXPECT_EQ(alternatives.sheet_destinations, (std::vector<std::uint64_t>{2, 1}));
}

// The link carries its target's page size: the area is placed on the preview before the
// destination sheet has been read. A link without one waits for the destination's metadata.
TEST(SheetLinkPopup, TheTargetRegionIsKnownFromTheLinkItself) {
    Popup p;
    // Guards the premise: if sheet 1 already had a page size, the region could come from there and
    // the test would prove nothing about the link.
    ASSERT_FALSE(p.s.app.sheet_entry_c(1) && p.s.app.sheet_entry_c(1)->page_size) << "sheet 1 was never read";
    const auto one = p.describe({0});
    ASSERT_TRUE(one.region);
    // Left 0.25 and right 0.5 of a page 1 wide; top 0.4 and bottom 0.1 of a page 0.5 high, from the top.
    const std::array<double, 4> expected{0.25, 0.2, 0.5, 0.8};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*one.region)[i], expected[i], 1e-12) << i;
    EXPECT_FALSE(p.describe({2}).region);
}

TEST(SheetLinkPopup, TheTargetRegionIsOutlinedOnlyWhenAtLeastAPoint) {
    const Rect drawn{{10, 20}, {210, 120}};
    // The fractions scale the drawn 200 by 100 preview and are offset by its corner: x is 10 +
    // 0.25 * 200 = 60, y is 20 + 0.5 * 100 = 70. Being under a point in either direction is enough
    // to drop the outline.
    EXPECT_EQ(ui::shell::region_rect(drawn, {0.25, 0.5, 0.75, 1}), (Rect{{60, 70}, {160, 120}}));
    EXPECT_FALSE(ui::shell::region_rect(drawn, {0.5, 0.5, 0.504, 0.9}));  // 0.8 points wide
    EXPECT_FALSE(ui::shell::region_rect(drawn, {0.5, 0.5, 0.6, 0.505}));  // half a point high
}

TEST(SheetLinkActionRow, Widths) {
    struct Case {
        const char* name;
        float available, first, second;
        std::pair<float, float> expected;
    };
    // A gap of 8 comes off first. With 308 available, 300 remain for natural widths of 240, and
    // the surplus of 60 adds 30 to each button. With 4 available, -4 is halved without clamping.
    const Case cases[] = {
        {"narrow: proportional", 108, 100, 100, {50, 50}},
        {"wide: the surplus shared evenly", 308, 100, 140, {130, 170}},
        {"nothing natural: half each, even negative", 4, 0, 0, {-2, -2}},
    };
    for (const auto& c : cases) EXPECT_EQ(links::action_widths(c.available, c.first, c.second), c.expected) << c.name;
    // Checked apart from the table because NaN never compares equal, not even to itself.
    const auto nan = links::action_widths(std::nanf(""), 100, 100);
    EXPECT_TRUE(std::isnan(nan.first) && std::isnan(nan.second));
    // A second choice adds 32, the width the chooser test below expects of the menu part.
    EXPECT_EQ(links::natural_width(60, 2) - links::natural_width(60, 1), 32);
    EXPECT_EQ(links::natural_width(60, 0), 112);
}

TEST(ChooserButton, OneChoiceHasNoMenuPartAndTheWidthIsAtLeast64) {
    Frames f;
    f.in_english();
    Rect main;
    f.run([&](Ui& ui) {
        // The requested width of 63 is just below the minimum, so the 64 expected below can only
        // come from the clamp.
        links::chooser_button({"ui-open-in-2d", "ui-sheet-link-choose-sheet", {{"Sheet 1", true}}, Id::from("b"), 63, ui::Icon::File, 0, true}, ui);
    });
    int buttons = 0;
    for (const auto& n : f.ctx->access_records())
        if (n.role == Role::Button) {
            ++buttons;
            main = n.rect;
        }
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(main.width(), 64);
}

TEST(ChooserButton, PickingTheCurrentChoiceReportsItsIndex) {
    Frames f;
    f.in_english();
    const links::ChooserButtonSpec spec{"ui-open-in-2d", "ui-sheet-link-choose-sheet", {{"Sheet 1", false}, {"Sheet 2", true}},
                                        Id::from("b"), 200, ui::Icon::File, 1, true};
    links::ChooserResult result;
    // `result` is overwritten on every frame, so each expectation sees only the answer of the
    // latest one.
    auto frame = [&](std::vector<InputEvent> events) { f.run(std::move(events), [&](Ui& ui) { result = links::chooser_button(spec, ui); }); };
    // A frame without input has to come first, since the click positions are read from the access
    // records of a frame already laid out.
    frame({});
    const auto menu = std::ranges::find_if(f.ctx->access_records(), [](const AccessNode& n) { return n.label == "Choose a sheet"; });
    ASSERT_NE(menu, f.ctx->access_records().end());
    EXPECT_EQ(menu->rect.width(), 32);
    frame(click(menu->rect.center()));
    EXPECT_EQ(result.kind, links::ChooserResult::Kind::Nothing);
    // The rows of the opened menu are looked up after one more frame, so that they are laid out
    // and recorded.
    frame({});
    const auto row = std::ranges::find_if(f.ctx->access_records(), [](const AccessNode& n) { return n.label == "Sheet 2"; });
    ASSERT_NE(row, f.ctx->access_records().end());
    frame(click(row->rect.center()));
    // Choice 1 was already the current one; picking it again is still reported rather than
    // swallowed.
    EXPECT_EQ(result, (links::ChooserResult{links::ChooserResult::Kind::Picked, 1}));

    // The main part reports a direct activation; a disabled button reports nothing.
    frame({});
    frame(click({20, 16}));
    EXPECT_EQ(result.kind, links::ChooserResult::Kind::Main);
    auto disabled = spec;
    disabled.enabled = false;
    // Runs directly because `frame` is bound to the enabled `spec`. The click is the one that has
    // just given `Main`, so only the `enabled` flag accounts for the different result.
    f.run(click({20, 16}), [&](Ui& ui) { result = links::chooser_button(disabled, ui); });
    EXPECT_EQ(result.kind, links::ChooserResult::Kind::Nothing);
}

}  // namespace
}  // namespace sheet_popup_test
