// The viewer's floating panels: the adjustment panel's width, offset and height beside the
// compass, the zone card's mapping and placement, the selection reaction that ranks linked models
// once per change, and the model tool rail with its panels over the real application core.
#include <gtest/gtest.h>

#include "host/requests.hpp"
#include "korvel_app/model/scene.hpp"
#include "shell_frames.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/viewer.hpp"

namespace viewer_layout_test {
namespace {

using namespace shell_test;
namespace shell = ui::shell;

// Takes the reader through a whole model load: the open command comes first, then the entry list,
// the model and the loaded command, since each answers the one before. A failed assertion here
// ends only this helper and not the calling test.
void show_model(ShellFrames& f, bool tags, bool drawings) {
    f.app().execute(cmd::OpenDocumentAt{nullptr, "/p.vuve", {korvel_app::reader::ContentKind::Model, 0}});
    f.reader->finish_open({korvel_app::testing::model_entry("Tower")});
    auto model = std::make_shared<korvel_app::reader::ResidentModel>();
    if (tags) model->tags = {"Walls"};
    if (drawings) {
        auto scene = std::make_shared<korvel_app::model::scene::Scene>();
        // Two empty drawings are enough for the rail, which needs to know only that there are
        // some. Without the flag the model keeps no scene at all.
        scene->drawings.resize(2);
        model->scene = scene;
    }
    f.reader->finish_model(model);
    f.app().execute(cmd::ModelLoaded{});
    ASSERT_TRUE(f.app().model_on_view());
}

TEST(AdjustmentPanel, WidthOffsetAndHeightAroundTheCompass) {
    struct Case {
        const char* name;
        Rect viewer;
        std::uint8_t tool;
        std::optional<Rect> compass;
        float width;
        Vec2 position;
        float limit;
    };
    const Rect wide{{0, 0}, {1200, 700}};
    // The panel's left edge is the viewer's right edge less its width and a gap of 80, or 104 for
    // tools 3 and 4: 1200 - 344 - 80 and 1200 - 320 - 104 both give 776. The height limit is the
    // viewer's bottom less the panel's top and 160, so 700 - 24 - 160 = 516. Below a compass
    // ending at 100 the top is 116 and the limit 424. Above one starting at 400 the limit is 400 -
    // 40 - 24 = 336. In the last case every coordinate includes the viewer's origin.
    const Case cases[] = {
        {"tool 2 in a wide viewer", wide, 2, std::nullopt, 344, {776, 24}, 516},
        {"tools 3 and 4 keep 24 more from the rail", wide, 3, std::nullopt, 320, {776, 24}, 516},
        {"a narrower window narrows the panel", Rect{{0, 0}, {400, 700}}, 4, std::nullopt, 280, {16, 24}, 516},
        {"never below 160", Rect{{0, 0}, {250, 700}}, 2, std::nullopt, 160, {10, 24}, 516},
        {"an upper-right compass pushes it 16 below", wide, 2, Rect{{1100, 20}, {1180, 100}}, 344, {776, 116}, 424},
        {"a lower-right compass keeps 16 + 24 free above it", wide, 3, Rect{{1100, 400}, {1180, 480}}, 320, {776, 24}, 336},
        {"a compass on the left changes nothing", wide, 2, Rect{{20, 20}, {100, 100}}, 344, {776, 24}, 516},
        {"a short viewer: its height less the offset and 160", Rect{{0, 0}, {1200, 300}}, 2, std::nullopt, 344, {776, 24}, 116},
        {"but at least 100", Rect{{0, 0}, {1200, 200}}, 2, std::nullopt, 344, {776, 24}, 100},
        {"the viewer's own offset counts", Rect{{100, 64}, {1300, 764}}, 2, Rect{{1200, 80}, {1280, 160}}, 344, {876, 176}, 428},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = shell::adjustment_placement(c.viewer, c.tool, c.compass);
        EXPECT_FLOAT_EQ(p.width, c.width);
        EXPECT_FLOAT_EQ(p.position.x, c.position.x);
        EXPECT_FLOAT_EQ(p.position.y, c.position.y);
        EXPECT_FLOAT_EQ(p.height_limit, c.limit);
    }
}

TEST(ZoneCard, BesideTheZoneAndNeverOutsideTheViewerLess8) {
    const Rect viewer{{0, 0}, {800, 600}};
    const Vec2 card{320, 160};
    struct Case {
        const char* name;
        Rect zone;
        Vec2 at;
    };
    // The card goes 8 right of the zone if it fits, as in 200 + 8 = 208. A zone ending at 790
    // leaves no room for 320 more, so the card goes left, to 700 - 8 - 320 = 372. If neither side
    // fits, x is held at 8. Vertically it starts at the zone's top, held between 8 and 600 - 8 -
    // 160 = 432.
    const Case cases[] = {
        {"right of the zone", {{100, 100}, {200, 200}}, {208, 100}},
        {"at the right edge: left of it", {{700, 100}, {790, 200}}, {372, 100}},
        {"wider than either side: kept 8 in", {{0, 100}, {780, 200}}, {8, 100}},
        {"at the bottom: moved up", {{100, 550}, {200, 600}}, {208, 432}},
        {"above the top: 8 below it", {{100, -50}, {200, 10}}, {208, 8}},
        {"off the right and bottom corner", {{790, 590}, {900, 700}}, {462, 432}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec2 at = shell::zone_card_position(viewer, c.zone, card);
        EXPECT_EQ(at, c.at);
        // These bounds are checked for each case besides the exact position. They can all hold at
        // once only because the card is smaller than the viewer less 16 in both directions.
        EXPECT_GE(at.x, 8);
        EXPECT_GE(at.y, 8);
        EXPECT_LE(at.x + card.x, 792);
        EXPECT_LE(at.y + card.y, 592);
    }
}

TEST(ZoneCard, ZonesMapWithTheSheetView) {
    const Rect viewer{{0, 0}, {832, 632}};
    shell::SheetMapping fit;
    fit.sheet_width = 1600;
    fit.sheet_height = 1200;
    // A fitted sheet keeps a margin of 16: (832 - 32) / 1600 and (632 - 32) / 1200 are both 0.5.
    // The zone's far corner at 200 therefore lands at 16 + 100 = 116.
    EXPECT_EQ(shell::map_sheet_rect(viewer, fit, Rect{{0, 0}, {200, 200}}), (Rect{{16, 16}, {116, 116}}));
    shell::SheetMapping zoomed = fit;
    zoomed.fitted = false;
    zoomed.zoom = 2;
    zoomed.pixels_per_point = 2;  // one source pixel per point
    zoomed.center = {100, -50};
    // The scale is zoom over pixels per point, 2 / 2 = 1. Sheet point (800, 600) is the sheet's
    // middle, so it starts at the viewer's middle (416, 316), and subtracting the centre (100,
    // -50) gives (316, 366).
    EXPECT_EQ(shell::map_sheet_rect(viewer, zoomed, Rect{{800, 600}, {810, 610}}), (Rect{{316, 366}, {326, 376}}));
}

TEST(SelectionReaction, RanksOncePerChangedSingleSelection) {
    using Sel = shell::ShellState::RememberedSelection;
    struct Step {
        std::optional<Sel> current;
        bool eligible;
        bool ranks;
    };
    // The rows are one sequence, because what is remembered carries over from row to row. The pair
    // {7, 8} does not rank but replaces the memory, so going back to {7} ranks again. The
    // ineligible {9} is stored too, so becoming eligible later is no change.
    const Step steps[] = {
        {Sel{{7}, 1}, true, true},
        {Sel{{7}, 1}, true, false},   // the same selection again
        {Sel{{7}, 2}, true, true},    // a new revision is a change
        {Sel{{7, 8}, 2}, false, false},
        {Sel{{7}, 2}, true, true},
        {std::nullopt, true, false},  // no selection forgets it
        {Sel{{7}, 2}, true, true},
        {Sel{{9}, 2}, false, false},  // not eligible: remembered all the same
        {Sel{{9}, 2}, true, false},
    };
    std::optional<Sel> remembered;
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(shell::selection_changed(remembered, s.current, s.eligible), s.ranks);
        // The call updates its first argument whatever it answers. Remembering only the ranked
        // selections would break the rows after an ineligible one.
        EXPECT_EQ(remembered, s.current);
    }
}

TEST(ModelToolRail, ButtonsByModelAndStableIds) {
    struct Case {
        const char* name;
        bool tags, drawings;
        std::vector<std::uint8_t> tools;
    };
    // Tools 0 and 2 are offered for each of these models, 3 comes with drawings and 4 with tags.
    const Case cases[] = {
        {"tags and drawings", true, true, {0, 2, 3, 4}},
        {"no tags: three", false, true, {0, 2, 3}},
        {"no drawings and no tags: two", false, false, {0, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellFrames f;
        show_model(f, c.tags, c.drawings);
        std::vector<std::uint8_t> tools;
        for (const auto& b : shell::rail_buttons(f.app())) tools.push_back(b.tool);
        EXPECT_EQ(tools, c.tools);
        f.run();
        const auto sun = f.node("Light & appearance");
        ASSERT_TRUE(sun);
        // The id is made from a fixed name that differs from the label on the button. Focus is
        // handed back by this id, so a changed label must not change it.
        EXPECT_EQ(sun->id, shell::rail_button_id("Sunlight"));
        EXPECT_EQ(f.host.shell.floating_rects.empty(), false);
    }
    // With no document open there is no model on view and so no button.
    ShellFrames home;
    EXPECT_TRUE(shell::rail_buttons(home.app()).empty());
}

TEST(ModelToolRail, PressingTogglesToolsAndTheFocusComesBack) {
    ShellFrames f;
    show_model(f, true, true);
    // Mode 1 has no button of its own. It belongs to the button that otherwise stands for tool 0,
    // which must therefore show as selected.
    f.app().execute(cmd::SetInspectTool{1});
    f.run();
    auto inspect = f.node("Inspect");
    ASSERT_TRUE(inspect);
    EXPECT_EQ(inspect->toggled, std::optional<bool>(true)) << "Inspect shows selected with the element window";
    f.run(click(inspect->rect.center()));
    // 255 is the mode with no tool open, since pressing the button of an open tool closes it.
    EXPECT_EQ(f.app().inspection.mode, 255);
    EXPECT_EQ(f.host.shell.tool_rail_focus, shell::rail_button_id("Inspect"));

    const auto tags = f.node("Tags");
    ASSERT_TRUE(tags);
    f.run(click(tags->rect.center()));
    EXPECT_EQ(f.app().inspection.mode, 4);
    // The click changed the mode during the last frame. One more frame lays out the panel, so that
    // its heading and close button can be found.
    f.run();
    const auto heading = f.text_shape("Tags");
    EXPECT_TRUE(heading) << "the tags panel's heading";
    const auto close = f.node("Close");
    ASSERT_TRUE(close);
    f.run(click(close->rect.center()));
    EXPECT_EQ(f.app().inspection.mode, 255);
    // Closing only notes which button should get the focus. The focus is checked after another
    // frame, in which the rail is drawn again.
    f.run();
    EXPECT_EQ(f.ctx().focused(), shell::rail_button_id("Tags"));

    // Escape closes an open tool and the focus goes back to its rail button.
    const auto sun = f.node("Light & appearance");
    ASSERT_TRUE(sun);
    f.run(click(sun->rect.center()));
    EXPECT_EQ(f.app().inspection.mode, 2);
    // The focus is first put elsewhere, so that finding it on the rail button afterwards proves
    // that it was moved there.
    f.ctx().request_focus(Id::from("plan-canvas"));
    f.run({press(Key::Escape)});
    EXPECT_EQ(f.app().inspection.mode, 255);
    f.run();
    EXPECT_EQ(f.ctx().focused(), shell::rail_button_id("Sunlight"));

    // While exploring there is no rail.
    f.host.shell.explore.state = shell::explore::exploring;
    f.run();
    EXPECT_FALSE(f.node("Inspect"));
}

TEST(ModelToolRail, TheQualityLinkCommitsThePendingWidthAndOpensTheModelsTab) {
    ShellFrames f;
    f.run();
    f.host.shell.browser_layout_dirty = true;
    // Emptied first, so that a value found after the call can have come only from the call.
    f.app().settings_to_save.reset();
    shell::open_quality_settings(f.host);
    EXPECT_FALSE(f.host.shell.browser_layout_dirty);
    EXPECT_TRUE(f.app().settings_to_save) << "the view settings were committed";
    EXPECT_EQ(f.host.shell.open_dialog, shell::dialog::settings);
    EXPECT_EQ(f.host.settings_dialog.tab, 2);
    EXPECT_EQ(f.host.shell.focus_return, Id::from("main-menu"));
}

}  // namespace

namespace {

TEST(ElementPanel, AnswersAndTheScheduleRowFocus) {
    ShellFrames f;
    f.open_sheet();
    f.run({}, [&](Ui& root) {
        shell::element_panel_answer(f.host, root.ctx(), {shell::ElementPanelAnswer::Kind::BackToList, 3, 1});
    });
    // The answer's row 3 is kept as the remembered place, which the last part of this test uses
    // up.
    EXPECT_EQ(f.host.shell.schedule_row_choice, std::optional<std::size_t>(3));
    std::optional<Id> asked;
    f.run({}, [&](Ui& root) {
        shell::element_panel_answer(f.host, root.ctx(), {shell::ElementPanelAnswer::Kind::Close});
        // Read within the same frame, right after the answer, so it shows that closing asks for
        // the canvas focus at once.
        asked = root.ctx().focused();
    });
    EXPECT_EQ(asked, Id::from("plan-canvas"));
    f.run({}, [&](Ui& root) {
        shell::ElementPanelAnswer link{shell::ElementPanelAnswer::Kind::OpenLink};
        link.link = "https://example.org/door";
        shell::element_panel_answer(f.host, root.ctx(), link);
        // An assertion that fails here leaves only this lambda, and the test goes on after the
        // frame.
        ASSERT_TRUE(f.host.app->host_request);
        const auto* open = std::get_if<host::request::OpenLink>(&*f.host.app->host_request);
        ASSERT_TRUE(open);
        EXPECT_EQ(open->link, "https://example.org/door");
        f.host.app->host_request.reset();  // the test opens no link
    });

    // The remembered place wins once; then a focus request takes the row chosen last; then nothing.
    auto& s = f.host.shell;
    s.schedule_row_focus = true;
    // Row 3 is still remembered from the answer above and wins over the 5 passed in. Taking it
    // clears both the remembered row and the focus flag, or the next call would return 5 instead
    // of nothing.
    EXPECT_EQ(shell::take_schedule_row_focus(s, 5), std::optional<std::size_t>(3));
    EXPECT_EQ(shell::take_schedule_row_focus(s, 5), std::nullopt);
    s.schedule_row_focus = true;
    // The remembered row is used up, so the new request falls back to the row passed in.
    EXPECT_EQ(shell::take_schedule_row_focus(s, 5), std::optional<std::size_t>(5));
    EXPECT_EQ(shell::take_schedule_row_focus(s, 5), std::nullopt);
    EXPECT_NE(shell::schedule_row_id(1), shell::schedule_row_id(2));
}

}  // namespace

namespace {

// Counts the model rankings the shell asks for.
class RankingCounter final : public korvel_app::application::Services {
public:
    // The interface needs these overrides. They report success or do nothing, so that only the
    // rankings leave a trace.
    std::expected<void, korvel_app::failure::Failure> start_element_info(korvel_app::application::Application&, std::uint64_t,
                                                                         const korvel_app::sheet::Guid&) override {
        return {};
    }
    void abandon_element_info(korvel_app::application::Application&) override {}
    void cancel_pick(korvel_app::application::Application&) override {}
    bool pick_running(const korvel_app::application::Application&) const override { return false; }
    void rank_models(korvel_app::application::Application&, std::uint64_t sheet, std::uint64_t link) override {
        ranked.emplace_back(sheet, link);
    }
    void walk_step(korvel_app::application::Application&, const korvel_app::application::ExploreMovement&) override {}
    // Sheet first and link second, in the order of the calls. The list is not cleared, so a later
    // check sees the earlier rankings too.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranked;
};

TEST(SelectionReaction, TheViewerRanksTheLinkedModelsOncePerSelection) {
    ShellFrames f;
    auto counter = std::make_shared<RankingCounter>();
    // The application shares the counter with the test, which can then read the list after each
    // frame.
    f.app().services = counter;
    f.app().execute(cmd::OpenDocumentAt{nullptr, "/projects/tower.vuve", {korvel_app::reader::ContentKind::Sheet, 0}});
    f.reader->finish_open({korvel_app::testing::sheet_entry("Plan"), korvel_app::testing::model_entry("Tower")});
    f.reader->finish_sheet();
    f.app().execute(cmd::SheetLoaded{});
    ASSERT_TRUE(f.app().sheet_on_view());
    f.app().link_choice = korvel_app::application::LinkChoice{{5}, 0};
    f.run();
    // The second frame has the same selection and must not add another ranking.
    f.run();
    EXPECT_EQ(counter->ranked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 5}}));
    // The pair still replaces the remembered selection, although it is not ranked.
    f.app().link_choice = korvel_app::application::LinkChoice{{5, 6}, 0};  // two: no ranking
    f.run();
    f.app().link_choice = korvel_app::application::LinkChoice{{6}, 0};
    f.run();
    f.run();
    // Five frames with three selections give two rankings, one for each single link.
    EXPECT_EQ(counter->ranked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 5}, {0, 6}}));
}

}  // namespace
}  // namespace viewer_layout_test
