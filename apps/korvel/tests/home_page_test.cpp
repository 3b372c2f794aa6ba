// The home page over scripted frames: its geometry, the recent files list's mouse and keyboard
// handling, the clear-history question, the banners and the preview that cannot be uploaded.
#include <gtest/gtest.h>

#include "application_support.hpp"
#include "ui/home/home.hpp"
#include "ui_frames.hpp"

namespace home_page_test {
namespace {

using namespace ui_test;
namespace home = ui::home;
namespace cmd = korvel_app::application::commands;

// Drives the home page without a window, first by calling page_geometry on bare rectangles and
// then through the Home fixture, which runs the page and its clear-history dialog frame by frame.
// Scripted input goes in through a frame; the results are read from the app, the page state, the
// open request and the access nodes, which are found by label. Positions for clicks come from
// nodes of an earlier frame, so a test draws the page before it points at anything. Many checks
// follow an extra empty frame, because focus and held-back input show up only later.
TEST(HomePageGeometry, MarginsColumnsAndNotices) {
    struct Case {
        float width;
        float margin, top;
    };
    // The widths 699 and 700 sit on either side of the change from 16 to 32; the last two show
    // that the margin stops growing at 48.
    for (const Case& c : {Case{699, 16, 16}, Case{700, 32, 32}, Case{1400, 40, 32}, Case{1600, 48, 32}, Case{2400, 48, 32}}) {
        const auto g = home::page_geometry(Rect{{0, 0}, {c.width, 900}}, 0);
        EXPECT_EQ(g.margin, c.margin) << c.width;
        EXPECT_EQ(g.top_inset, c.top) << c.width;
    }
    const auto wide = home::page_geometry(Rect{{0, 0}, {1800, 900}}, 0);
    // The content is capped at 1280 and divides exactly: list 540, gap 24, card 716.
    EXPECT_EQ(wide.content_width, 1280);
    EXPECT_TRUE(wide.two_columns);
    EXPECT_EQ(wide.list.width(), 540);
    EXPECT_FLOAT_EQ(wide.card.width(), 716);
    EXPECT_EQ(wide.heading.min.y, 32 + 52) << "T + 52 without notices";
    // Notices 30 high push the heading down by 54, their own height and 24 more.
    EXPECT_EQ(home::page_geometry(Rect{{0, 0}, {1800, 900}}, 30).heading.min.y, 32 + 106);

    // 559 + 32 leaves 559 of content between two margins of 16, one short of the 560 at which the
    // page changes to two columns.
    const auto narrow = home::page_geometry(Rect{{0, 0}, {559 + 32, 600}}, 0);
    EXPECT_EQ(narrow.content_width, 559);
    EXPECT_FALSE(narrow.two_columns);
    EXPECT_EQ(narrow.list.width(), 559);
    EXPECT_FLOAT_EQ(narrow.list.height(), std::clamp(0.23f * (600 - narrow.list.min.y), 64.0f, 128.0f));
    EXPECT_EQ(narrow.card.min.y, narrow.list.max.y + 16);
    const auto short_page = home::page_geometry(Rect{{0, 0}, {591, 200}}, 0);
    // Even 0.23 of the whole page height of 200 is only 46, so the lower limit of 64 applies.
    EXPECT_EQ(short_page.list.height(), 64);
    const auto at_threshold = home::page_geometry(Rect{{0, 0}, {560 + 32, 600}}, 0);
    EXPECT_TRUE(at_threshold.two_columns);
    EXPECT_FLOAT_EQ(at_threshold.list.width(), 240);
    EXPECT_FLOAT_EQ(at_threshold.card.min.x, at_threshold.left + 240 + 24);
}

// Owns everything the page works on and outlives the views made from it. Tests set up or read
// these members directly between frames.
struct Home {
    Frames f;
    korvel_app::testing::Session s;
    home::HomeState state;
    ui::shell::OpenRequest request;
    std::uint32_t max_texture_side = 8192;

    explicit Home(std::vector<std::string> recents = {"/p/alpha.vuve", "/p/beta.vuve", "/p/gamma.vuve"}) {
        f.in_english();
        f.screen = Rect{{0, 0}, {1280, 800}};
        s.app.recents = std::move(recents);
    }
    // Built afresh for each use, so a changed max_texture_side takes effect in the next frame. The
    // view refers to the fixture's request and state, which is how tests see what the page did to
    // them.
    home::HomeView view() {
        home::HomeView v{state.ui, s.app, state.previews, state.metadata, request, state.illustration};
        v.max_texture_side = max_texture_side;
        return v;
    }
    // The dialog is drawn after the page, from the same view, so its nodes follow the page's in
    // the access records.
    FullOutput frame(std::vector<InputEvent> events = {}) {
        return f.run(std::move(events), [&](Ui& ui) {
            home::HomeView v = view();
            home::page_layout(v, ui, f.screen);
            home::clear_history_dialog(v, ui.ctx());
        });
    }
    // Runs frames until the last one lists `label`, at most five: a widget that has just taken the
    // focus reports that instead of its record, which comes back in a later frame.
    std::optional<AccessNode> shown(std::string_view label) {
        for (int i = 0; i < 5 && !f.node(label); ++i) frame();
        return f.node(label);
    }
    std::optional<AccessNode> row(std::string_view path) const { return f.node(path); }
    // The row must be listed in the last frame, as the node is dereferenced unchecked.
    Vec2 centre(std::string_view path) const { return row(path)->rect.center(); }
    std::optional<std::string> selected() const { return s.app.selected_recent; }
    // A row that isn't listed counts as not focused.
    bool focused(std::string_view path) const { return row(path) && f.ctx->focused() == row(path)->id; }
};

TEST(HomeRecentList, ClicksSelectAndFocusDoubleClicksOpen) {
    Home h;
    h.frame();
    ASSERT_TRUE(h.row("/p/beta.vuve"));
    EXPECT_EQ(h.row("/p/beta.vuve")->rect.height(), 56);
    h.frame(click(h.centre("/p/beta.vuve")));
    h.frame();
    EXPECT_EQ(h.selected(), "/p/beta.vuve");
    EXPECT_TRUE(h.focused("/p/beta.vuve"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(h.request));

    // Time moves on so that the earlier click isn't counted together with the presses that follow.
    h.f.time += 1;
    const Vec2 gamma = h.centre("/p/gamma.vuve");
    h.frame({move_to(gamma), button_down(gamma), button_up(gamma), button_down(gamma), button_up(gamma)});
    EXPECT_EQ(h.selected(), "/p/gamma.vuve");
    EXPECT_EQ(h.request, ui::shell::OpenRequest(ui::shell::OpenRecent{"/p/gamma.vuve"}));
}

TEST(HomeRecentList, KeysSelectWithoutOpeningAndArrowsClamp) {
    Home h;
    h.frame();
    EXPECT_FALSE(h.selected()) << "the first row only shows as selected";
    // Tab reaches the first row and selects it.
    for (int tab = 0; tab < 4 && !h.focused("/p/alpha.vuve"); ++tab) {
        h.frame({press(Key::Tab)});
        h.frame();
    }
    ASSERT_TRUE(h.focused("/p/alpha.vuve"));
    EXPECT_EQ(h.selected(), "/p/alpha.vuve");
    h.frame({press(Key::ArrowUp)});
    h.frame();
    EXPECT_EQ(h.selected(), "/p/alpha.vuve") << "ArrowUp on the first row keeps it";
    h.frame({press(Key::ArrowDown)});
    h.frame();
    EXPECT_EQ(h.selected(), "/p/beta.vuve");
    EXPECT_TRUE(h.focused("/p/beta.vuve"));
    // From beta, the first ArrowDown reaches gamma and the second has nowhere further to go.
    h.frame({press(Key::ArrowDown)});
    h.frame();
    h.frame({press(Key::ArrowDown)});
    h.frame();
    EXPECT_EQ(h.selected(), "/p/gamma.vuve") << "ArrowDown on the last row keeps it";
    h.frame({press(Key::Enter)});
    h.frame();
    EXPECT_EQ(h.selected(), "/p/gamma.vuve");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(h.request)) << "Enter selects, never opens";
}

TEST(HomeRecentList, RemovingMovesSelectionAndFocusAndCancelsAnOpen) {
    Home h;
    // Index 1 is beta, the row about to be removed.
    h.s.run(cmd::SelectRecentFile{1});
    h.frame();
    // Points 32 in from the row's right edge, at mid-height. The row is looked up on each call, so
    // the point follows the layout after a removal.
    const auto remove_of = [&](std::string_view path) {
        const Rect r = h.row(path)->rect;
        return Vec2{r.max.x - 32, r.center().y};
    };
    h.frame({move_to(remove_of("/p/beta.vuve"))});
    h.frame(click(remove_of("/p/beta.vuve")));
    h.frame();
    EXPECT_EQ(h.s.app.recents, (std::vector<std::string>{"/p/alpha.vuve", "/p/gamma.vuve"}));
    // Gamma moves up into the removed row's place and takes over both selection and focus.
    EXPECT_EQ(h.selected(), "/p/gamma.vuve");
    EXPECT_TRUE(h.focused("/p/gamma.vuve"));

    // Removing one row and double-clicking another in the same frame opens nothing (the press
    // and release of the removal carry their own place, with no pointer move before them).
    h.f.time += 1;
    const Vec2 alpha = h.centre("/p/alpha.vuve");
    const Vec2 gone = remove_of("/p/gamma.vuve");
    // The first click has a frame to itself, so the next batch holds both the click that completes
    // the double click and the removal.
    h.frame({move_to(alpha), button_down(alpha), button_up(alpha)});
    h.frame({move_to(alpha), button_down(alpha), button_up(alpha), button_down(gone), button_up(gone)});
    EXPECT_EQ(h.s.app.recents, (std::vector<std::string>{"/p/alpha.vuve"}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(h.request));
}

// A double click on one row, then a pointer move to another row's remove button and a click there,
// all in one batch of input (a slow frame): the move waits for the next frame, so the double click
// opens its row and the removal follows in that next frame.
TEST(HomeRecentList, ADoubleClickThenARemovalInOneBatchAreTakenInTurn) {
    Home h;
    h.frame();
    h.frame();
    const Rect gamma_row = h.row("/p/gamma.vuve")->rect;
    const Vec2 gone{gamma_row.max.x - 32, gamma_row.center().y};
    const Vec2 alpha = h.centre("/p/alpha.vuve");
    h.frame({move_to(alpha), button_down(alpha), button_up(alpha)});
    h.frame({move_to(alpha), button_down(alpha), button_up(alpha), move_to(gone), button_down(gone), button_up(gone)});
    EXPECT_EQ(h.request, ui::shell::OpenRequest(ui::shell::OpenRecent{"/p/alpha.vuve"}));
    EXPECT_EQ(h.s.app.recents.size(), 3u) << "the removal waits for the next frame";
    // No new input is given; this frame takes the move and click held back from the batch before.
    h.frame();
    EXPECT_EQ(h.s.app.recents, (std::vector<std::string>{"/p/alpha.vuve", "/p/beta.vuve"}));
}

TEST(HomeClearHistory, FocusesCancelOnceConfirmsOnceClosesForAnOpening) {
    Home h;
    h.frame();
    ASSERT_TRUE(h.f.node("Clear history"));
    h.frame(click(h.f.node("Clear history")->rect.center()));
    // Cancel takes the focus when the dialog appears and may be missing from the records of that
    // frame, so one more is run before it is looked up.
    h.frame();
    h.frame();
    ASSERT_TRUE(h.state.ui.clear.open);
    const auto cancel = h.f.node("Cancel");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(h.f.ctx->focused(), cancel->id);
    // A request left standing would pull the focus back to Cancel in every frame.
    EXPECT_FALSE(h.state.ui.clear.focus_cancel) << "asked for once";

    // Escape closes it and gives the focus back to "Clear history"; nothing is cleared.
    h.frame({press(Key::Escape)});
    h.frame();
    EXPECT_FALSE(h.state.ui.clear.open);
    EXPECT_EQ(h.s.app.recents.size(), 3u);

    // The button has just got the focus back, so its record may take some frames to return.
    const auto clear = h.shown("Clear history");
    ASSERT_TRUE(clear);
    h.frame(click(clear->rect.center()));
    h.frame();
    // With the dialog open, two nodes have this label: the page's button and the dialog's
    // confirmation. A lookup by label can't tell them apart, but the dialog is drawn last, so the
    // last match is the confirmation.
    std::vector<Rect> clear_buttons;
    for (const auto& n : h.f.ctx->access_records())
        if (n.label == "Clear history") clear_buttons.push_back(n.rect);
    ASSERT_EQ(clear_buttons.size(), 2u);
    h.frame(click(clear_buttons.back().center()));
    EXPECT_TRUE(h.s.app.recents.empty());
    EXPECT_FALSE(h.state.ui.clear.open);
    // Compared with its own size a frame later, so that a confirmation acted on again would show
    // as another entry.
    const auto cleared = h.s.app.recents_outbox.size();
    h.frame();
    EXPECT_EQ(h.s.app.recents_outbox.size(), cleared) << "confirmed once";
    EXPECT_TRUE(h.f.node("Open file")) << "the welcome form";

    // A fresh fixture is needed, as the first one's list is now empty. The opening is started by a
    // command rather than through the page, and the next frame must close the dialog by itself.
    Home opening;
    opening.frame();
    ASSERT_TRUE(opening.f.node("Clear history"));
    opening.frame(click(opening.f.node("Clear history")->rect.center()));
    ASSERT_TRUE(opening.state.ui.clear.open);
    opening.s.run(cmd::OpenDocument{nullptr, "/projects/tower.vuve"});
    opening.frame();
    EXPECT_FALSE(opening.state.ui.clear.open);
}

TEST(HomeBanners, ReadSaveAndOpenFailures) {
    Home h;
    h.s.app.recents_failure = korvel_app::failure::Failure(korvel_app::failure::UserFailure::StateUnreadable);
    h.s.app.recents_status = korvel_app::application::RecentsStatus::ReadFailed;
    h.frame();
    EXPECT_TRUE(h.f.node("Recent files couldn\u2019t be read"));
    EXPECT_TRUE(h.f.node("Open a project to continue. Your source files are unchanged."));
    const float with_banner = h.f.node("Recent files")->rect.min.y;
    // The failure stays the same and only the status changes, so the wording must follow the
    // status.
    h.s.app.recents_status = korvel_app::application::RecentsStatus::SaveFailed;
    h.frame();
    EXPECT_TRUE(h.f.node("Recent files couldn\u2019t be saved"));
    // Clearing the failure is enough to remove the banner, although the status still says
    // SaveFailed.
    h.s.app.recents_failure.reset();
    h.frame();
    EXPECT_LT(h.f.node("Recent files")->rect.min.y, with_banner) << "the heading moves up without notices";
    EXPECT_FALSE(h.f.node("Couldn\u2019t open project"));
}

TEST(HomeDetails, ARefusedUploadShowsPreviewUnavailable) {
    Home h;
    // Far below the 64 by 48 picture used here, so the upload is refused on both sides.
    h.max_texture_side = 16;
    korvel_content::preparation_budget::PreparationBudget budget(korvel_content::reservation::ResourceLedger::unbounded());
    auto lease = budget.reserve(korvel_content::reservation::ResourceCategory::Sheets, 100, 0);
    ASSERT_TRUE(lease);
    auto preview = std::make_shared<const ui::home::rm::HomePreview>(ui::home::rm::HomePreview{
        "Project preview", "Alpha tower", ui::home::rm::PreviewImage{std::vector<std::uint8_t>(64 * 48 * 3, 7), 64, 48}, "1-2-3-4-5",
        std::move(*lease)});
    h.state.previews.previews.emplace("/p/alpha.vuve", preview);
    h.state.previews.hooks.spawner = std::make_shared<korvel_base::RefusingSpawner>();
    h.state.previews.selected = "/p/alpha.vuve";  // seen before: no check of it starts
    // Only the preparation runs here, without the layout, so its effect on the state can be
    // checked before anything is drawn.
    h.f.run([&](Ui& ui) {
        home::HomeView v = h.view();
        home::prepare(v, ui.ctx(), std::nullopt);
    });
    // The failure takes the place of the ready preview under the same path. Its title "Alpha
    // tower" goes with it, which is why the page later shows "alpha".
    const auto* failed = std::get_if<korvel_app::failure::Failure>(&h.state.previews.previews.at("/p/alpha.vuve"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, korvel_app::failure::UserFailure::ViewerFailed);
    EXPECT_EQ(failed->detail, "Overview exceeds the graphics device texture limit");
    EXPECT_TRUE(h.state.ui.textures.empty());
    h.frame();
    EXPECT_TRUE(h.f.node("Preview unavailable"));
    EXPECT_TRUE(h.f.node("No preview available")) << "the preview area's placeholder";
    EXPECT_TRUE(h.f.node("alpha")) << "the title falls back to the file stem";
}

TEST(HomeDetails, AMissingFileShowsItsHintInsteadOfTheFailedPreview) {
    Home h;
    // Nothing is selected, so the details show the first row, alpha. It has both a missing source
    // and a failed preview, and the missing source must win.
    h.state.metadata.status.emplace("/p/alpha.vuve", ui::home::rm::SourceStatus{ui::home::rm::SourceStatus::Kind::Missing, ""});
    h.state.previews.previews.emplace("/p/alpha.vuve", korvel_app::failure::Failure(korvel_app::failure::UserFailure::SourceUnavailable));
    h.frame();
    EXPECT_TRUE(h.f.node("File missing"));
    EXPECT_TRUE(h.f.node("Reconnect the drive or remove this shortcut from recent files. Opening rechecks the source."));
    // Counted rather than looked up, since a lookup would also succeed if the status line repeated
    // the text.
    std::size_t unavailable = 0;
    for (const auto& n : h.f.ctx->access_records()) unavailable += n.label == "Preview unavailable";
    EXPECT_EQ(unavailable, 1u) << "the preview area's placeholder alone, no status line";
    EXPECT_TRUE(h.f.node("Open project")) << "opening checks the source again";
}

}  // namespace
}  // namespace home_page_test
