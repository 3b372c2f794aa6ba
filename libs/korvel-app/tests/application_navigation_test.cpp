/*
 * Checks how moves between sheets, models and the home page affect the history, the saved views
 * and the requests waiting for a load or viewport. Most moves have two halves: a command starts a
 * load, and finishing it on the session puts the new content on view. A view request can need a
 * third step, a viewport whose sheet size matches. The first test runs a table of command
 * sequences, each on a new session, and the others cover single rules such as the history's length
 * or what closing a document forgets.
 */
#include <gtest/gtest.h>

#include <functional>

#include "application_support.hpp"

namespace application_navigation_test {
using namespace korvel_app;
using namespace korvel_app::testing;
namespace view = korvel_app::sheet::view;

namespace {

// The first two numbers are the sheet's raster size and the next two the window's. A waiting view
// request is applied only when the raster size belongs to the sheet on view.
const view::Viewport viewport{4200, 2970, 1200, 800, 1};

// Builds a single link, so FollowSheetLink{0, 0} finds it at entry 0. The region is where the link
// lies on its own sheet, and the area is what to frame on the target sheet.
std::shared_ptr<sheet::SheetLinks> links_to(std::uint64_t target_sheet, sheet::LinkKind kind = sheet::LinkKind::Area) {
    auto links = std::make_shared<sheet::SheetLinks>();
    sheet::LinkEntry entry;
    entry.target.kind = kind;
    entry.target.sheet = target_sheet;
    entry.target.area = {100, 100, 200, 150};
    entry.region = sheet::Box{10, 10, 50, 50};
    links->entries.push_back(entry);
    return links;
}

// The text is a view that is not copied, so give it a string literal. It names the step in the
// trace of a failure.
struct Step {
    std::string_view what;
    std::function<void(Session&)> run;
};

// The steps run in order on one session. The check then gets that session as const, so it can look
// but not run further commands.
struct Sequence {
    std::string_view name;
    std::vector<Step> steps;
    std::function<void(const Session&)> check;
};

}  // namespace

TEST(Navigation, CommandSequences) {
    // Holds the same numbers as the zoom step below, so a restored view can be compared as a
    // whole.
    const view::SheetView zoomed{2, {10, 20}, false};
    const auto zoom = Step{"zoom", [=](Session& s) { s.run(cmd::ChangeSheetView{sheet_action::Set{2, {10, 20}, false}}); }};
    // HistoryStep takes 1 for back and 0 for forward.
    const auto back = Step{"back", [](Session& s) { s.run(cmd::HistoryStep{1}); }};
    const auto forward = Step{"forward", [](Session& s) { s.run(cmd::HistoryStep{0}); }};
    // A history step to another sheet only starts its load. The sequences therefore follow back or
    // forward with this step, except where they test an interrupted or refused move.
    const auto load = Step{"sheet loads", [](Session& s) { s.finish_sheet(); }};
    const auto open3 = Step{"open", [](Session& s) { s.open(sheets(3)); }};

    const Sequence sequences[] = {
        {"back restores the view of the sheet left",
         {open3, zoom, {"another sheet", [](Session& s) { s.show_sheet(1); }}, back, load},
         [&](const Session& s) {
             EXPECT_EQ(s.app.reading().content_index, 0u);
             EXPECT_EQ(s.app.sheet_view, zoomed);
             // Going back moves the current position and keeps the later entry, which is what
             // makes forward possible.
             EXPECT_EQ(s.app.history.entries.size(), 2u);
             EXPECT_EQ(s.app.history.current, 0u);
         }},
        {"forward returns to the fitted second sheet",
         {open3, zoom, {"another sheet", [](Session& s) { s.show_sheet(1); }}, back, load, forward, load},
         [&](const Session& s) {
             EXPECT_EQ(s.app.reading().content_index, 1u);
             // The second sheet was never zoomed, so it must come back fitted and not with the
             // zoom of the first.
             EXPECT_TRUE(s.app.sheet_view.fitted);
             EXPECT_EQ(s.app.history.current, 1u);
         }},
        {"zooming the same sheet only updates the current entry",
         {open3, zoom, {"zoom again", [](Session& s) { s.run(cmd::ChangeSheetView{sheet_action::OneToOne{}}); }}},
         [&](const Session& s) {
             ASSERT_EQ(s.app.history.entries.size(), 1u);
             const auto& place = std::get<history::SheetPlace>(s.app.history.entries[0]);
             // One to one sets the zoom to 1 and keeps the position {10, 20}. The entry is
             // overwritten in place because the sheet has not changed.
             EXPECT_EQ(place.view, (view::SheetView{1, {10, 20}, false}));
         }},
        {"a new place after going back two drops the forward entries",
         {open3, {"sheet 1", [](Session& s) { s.show_sheet(1); }}, {"sheet 2", [](Session& s) { s.show_sheet(2); }},
          back, load, back, load, {"sheet 2 from the browser", [](Session& s) { s.show_sheet(2); }}},
         [&](const Session& s) {
             // The places were 0, 1, 2 and the position went back to 0. Showing sheet 2 from there
             // drops 1 and the old 2 and adds a new 2, which leaves 0, 2.
             ASSERT_EQ(s.app.history.entries.size(), 2u);
             EXPECT_EQ(history::content_index(s.app.history.entries[0]), 0u);
             EXPECT_EQ(history::content_index(s.app.history.entries[1]), 2u);
             EXPECT_EQ(s.app.history.current, 1u);
         }},
        {"a cancelled history move is abandoned and the view on screen is recorded",
         {open3, {"sheet 1", [](Session& s) { s.show_sheet(1); }}, back,
          {"cancel", [](Session& s) { s.run(cmd::CancelLoading{}); }}},
         [&](const Session& s) {
             // The move back was still loading when it was cancelled, so the position must not
             // have reached entry 0 already. An idle transition shows that no half-finished move
             // is left to affect the next one.
             EXPECT_TRUE(s.app.history.transition.idle());
             EXPECT_EQ(s.app.history.current, 1u);
             EXPECT_EQ(s.app.reading().content_index, 1u);
         }},
        {"back over failed entries reports them and stays",
         {open3, {"sheet 1", [](Session& s) { s.show_sheet(1); }}, {"sheet 2", [](Session& s) { s.show_sheet(2); }},
          {"entries fail", [](Session& s) {
               // Marks the entries as failed after both were visited, so the history still holds
               // them but cannot return to them.
               s.reader->edit().catalog[0].failed = true;
               s.reader->edit().catalog[1].failed = true;
           }},
          back},
         [&](const Session& s) {
             ASSERT_TRUE(s.app.notice());
             // The 2 is the number of entries passed over: sheets 1 and 0, both failed.
             EXPECT_EQ(s.app.notice()->kind, (NoticeKind{notice::HistoryNone{HistoryDirection::Earlier, 2}}));
             EXPECT_EQ(s.app.history.current, 2u);
         }},
        {"following a link to another sheet frames its target area once the viewport fits",
         {{"open with a link", [](Session& s) {
               // Opens step by step and not through the usual helper, because the first sheet has
               // to be finished with links of its own. The catalog must arrive before the sheet
               // can load.
               s.run(cmd::OpenDocumentAt{nullptr, "/p.vuve", {reader::ContentKind::Sheet, 0}});
               s.reader->finish_open(sheets(3));
               s.finish_sheet(std::make_shared<sheet::SheetTables>(), links_to(2));
           }},
          {"follow", [](Session& s) { s.run(cmd::FollowSheetLink{0, 0}); }}, load,
          {"viewport", [](Session& s) { s.run(cmd::SheetViewportReady{viewport}); }}},
         [&](const Session& s) {
             EXPECT_EQ(s.app.reading().content_index, 2u);
             EXPECT_FALSE(s.app.sheet_view.fitted);
             // The request is used up once it has been applied, so a later viewport does not frame
             // the area again.
             EXPECT_EQ(s.app.sheet_view_request.mode, SheetViewRequest::Mode::None);
             EXPECT_EQ(s.app.history.entries.size(), 2u);
         }},
        {"following a link to the sheet on view loads nothing and frames at the next viewport",
         {{"open with a link to itself", [](Session& s) {
               s.run(cmd::OpenDocumentAt{nullptr, "/p.vuve", {reader::ContentKind::Sheet, 0}});
               s.reader->finish_open(sheets(3));
               s.finish_sheet(std::make_shared<sheet::SheetTables>(), links_to(0));
           }},
          {"follow", [](Session& s) {
               // Remembered before following the link. An unchanged generation proves that no new
               // load was started for the sheet already on view.
               const auto generation = s.app.reading().load_generation;
               s.run(cmd::FollowSheetLink{0, 0});
               EXPECT_EQ(s.app.reading().load_generation, generation);
               EXPECT_EQ(s.app.sheet_view_request.mode, SheetViewRequest::Mode::LinkArea);
           }},
          {"viewport", [](Session& s) { s.run(cmd::SheetViewportReady{viewport}); }}},
         [&](const Session& s) {
             EXPECT_FALSE(s.app.sheet_view.fitted);
             EXPECT_EQ(s.app.sheet_view_request.mode, SheetViewRequest::Mode::None);
         }},
        {"a viewport of another sheet size leaves the request waiting",
         {{"open with a link to itself", [](Session& s) {
               s.run(cmd::OpenDocumentAt{nullptr, "/p.vuve", {reader::ContentKind::Sheet, 0}});
               s.reader->finish_open(sheets(1));
               s.finish_sheet(std::make_shared<sheet::SheetTables>(), links_to(0));
           }},
          {"follow", [](Session& s) { s.run(cmd::FollowSheetLink{0, 0}); }},
          {"other viewport", [](Session& s) { s.run(cmd::SheetViewportReady{{100, 100, 1200, 800, 1}}); }}},
         [&](const Session& s) {
             // The viewport describes a sheet of 100 by 100, which is not the one on view. Framing
             // with it would give a wrong zoom, so the view stays fitted and the request is kept.
             EXPECT_TRUE(s.app.sheet_view.fitted);
             EXPECT_EQ(s.app.sheet_view_request.mode, SheetViewRequest::Mode::LinkArea);
         }},
        {"a model place gets its camera back",
         {{"open a sheet and a model", [](Session& s) {
               std::vector<reader::CatalogEntry> catalog = sheets(1);
               catalog.push_back(model_entry("Tower"));
               s.open(catalog);
               auto model = std::make_shared<reader::ResidentModel>();
               model->navigation_data = true;
               s.show_model(1, model);
               // Turns the camera before leaving, so the place in the history differs from the
               // view a fresh load would give.
               s.run(cmd::MoveCamera{1, camera::Orbit{0.5f, 0}});
           }},
          {"sheet", [](Session& s) { s.show_sheet(0); }}, back,
          {"model loads", [](Session& s) { s.finish_model(); }}},
         [&](const Session& s) {
             EXPECT_TRUE(s.app.model_shown);
             // This model publishes no camera, so the expected view is the default one with the
             // same orbit applied.
             auto expected = camera::default_view();
             camera::navigate(expected, camera::Orbit{0.5f, 0}, 1);
             EXPECT_EQ(s.app.camera, expected);
         }},
    };
    for (const auto& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // A new session for each sequence keeps history and saved views from leaking into the
        // next.
        Session session;
        for (const auto& step : sequence.steps) {
            SCOPED_TRACE(step.what);
            step.run(session);
        }
        sequence.check(session);
    }
}

TEST(Navigation, HistoryKeepsFiftyPlaces) {
    Session s;
    s.open(sheets(60));
    // Opening already recorded sheet 0, so this adds places 2 to 51. The oldest is dropped, sheet
    // 1 becomes the front, and the current index is 49, the last of fifty.
    for (std::uint64_t i = 1; i <= 50; ++i) s.show_sheet(i);  // 51 distinct places
    ASSERT_EQ(s.app.history.entries.size(), 50u);
    EXPECT_EQ(history::content_index(s.app.history.entries.front()), 1u);
    EXPECT_EQ(history::content_index(s.app.history.entries.back()), 50u);
    EXPECT_EQ(s.app.history.current, 49u);
}

TEST(Navigation, OpeningAnotherDocumentEmptiesTheHistoryAndClosingUnbindsIt) {
    Session s;
    s.open(sheets(3));
    s.show_sheet(1);
    ASSERT_EQ(s.app.history.entries.size(), 2u);
    s.open(sheets(2));
    // The one entry is the first sheet of the new document; nothing from the old one remains.
    EXPECT_EQ(s.app.history.entries.size(), 1u);
    EXPECT_EQ(s.app.history.document, s.app.reading().document_revision);
    s.run(cmd::CloseProject{});
    EXPECT_TRUE(s.app.history.entries.empty());
    // Closing also removes the tie to a document revision, so the empty history belongs to no
    // document.
    EXPECT_FALSE(s.app.history.document);
    EXPECT_EQ(s.app.status().status, Status{status::NoProject{}});
}

TEST(Navigation, SheetViewsAreKeptPerSheetAndForgottenWithTheDocument) {
    Session s;
    s.open(sheets(3));
    s.run(cmd::ChangeSheetView{sheet_action::Set{3, {1, 2}, false}});
    s.show_sheet(1);
    EXPECT_TRUE(s.app.sheet_view.fitted);
    // Returns by activating the sheet and not through the history, so the view must come from
    // those saved per sheet.
    s.show_sheet(0);
    EXPECT_EQ(s.app.sheet_view, (view::SheetView{3, {1, 2}, false}));
    s.open(sheets(3));
    EXPECT_TRUE(s.app.saved_sheet_views.empty());
    // The new document also starts at sheet 0, so a view kept by index alone would wrongly show up
    // here.
    EXPECT_TRUE(s.app.sheet_view.fitted);
}

TEST(Navigation, ChangeSheetViewRefusesViewsOutOfRange) {
    Session s;
    s.open(sheets(1));
    // Covers a zoom of zero, one that is too large, a position far out of range and a zoom that is
    // not a number. Each asks for a view that is not fitted, so a view still fitted afterwards
    // shows the whole change was refused.
    for (const auto& bad : {sheet_action::Set{0, {0, 0}, false}, sheet_action::Set{9, {0, 0}, false},
                            sheet_action::Set{1, {2e9f, 0}, false}, sheet_action::Set{NAN, {0, 0}, false}}) {
        s.run(cmd::ChangeSheetView{bad});
        EXPECT_TRUE(s.app.sheet_view.fitted);
    }
    // Sets a position while staying fitted. One to one then keeps {5, 5} and ends the fit.
    s.run(cmd::ChangeSheetView{sheet_action::Set{2, {5, 5}, true}});
    s.run(cmd::ChangeSheetView{sheet_action::OneToOne{}});
    EXPECT_EQ(s.app.sheet_view, (view::SheetView{1, {5, 5}, false}));
}

TEST(Navigation, HistoryStepDropsAPendingViewRequest) {
    Session s;
    s.open(sheets(2));
    s.show_sheet(1);
    SheetViewRequest request;
    request.mode = SheetViewRequest::Mode::Region;
    request.region = {sheet::Region::Kind::Rect, {0, 0, 100, 100}, 0};
    request.margin = 0.1f;
    // The sheet is already on view and no viewport is sent, so the request stays waiting until the
    // history step.
    s.run(cmd::ShowSheetView{1, request});
    ASSERT_EQ(s.app.sheet_view_request.mode, SheetViewRequest::Mode::Region);
    s.run(cmd::HistoryStep{1});
    // A request kept past this step would frame its region on the sheet being returned to.
    EXPECT_EQ(s.app.sheet_view_request.mode, SheetViewRequest::Mode::None);
}

TEST(Navigation, ShowSheetViewFramesARegionOfAnotherSheet) {
    Session s;
    s.open(sheets(2));
    SheetViewRequest request;
    request.mode = SheetViewRequest::Mode::Region;
    request.region = {sheet::Region::Kind::Rect, {1000, 1000, 1400, 1200}, 0};
    request.margin = 0.1f;
    s.run(cmd::ShowSheetView{1, request});
    // Set before the sheet has loaded. It has to survive the load and wait for the viewport.
    EXPECT_EQ(s.app.sheet_view_request.mode, SheetViewRequest::Mode::Region);
    s.finish_sheet();
    s.run(cmd::SheetViewportReady{viewport});
    EXPECT_EQ(s.app.reading().content_index, 1u);
    EXPECT_FALSE(s.app.sheet_view.fitted);
    // The box grows by 10 % of its longer side (400) on every side: 480 by 280 pixels framed.
    EXPECT_FLOAT_EQ(s.app.sheet_view.zoom, std::min(1200.0f / 480.0f, 800.0f / 280.0f));
}

TEST(Navigation, ShowHomeRetainsTheSheetOrLeavesTheModel) {
    Session s;
    std::vector<reader::CatalogEntry> catalog = sheets(1);
    catalog.push_back(model_entry("Tower"));
    s.open(catalog);
    s.run(cmd::ShowHome{});
    EXPECT_EQ(s.app.status().status, Status{status::Opening{opening::PreviousSheet{}}});
    // The hold lasts while the previous sheet is loading and is released once it has arrived.
    EXPECT_TRUE(s.app.preview_hold);
    s.finish_sheet();
    EXPECT_FALSE(s.app.home_shown);
    EXPECT_FALSE(s.app.preview_hold);

    // Leaves the reader with model content and no sheet to go back to, so the same command now has
    // to show the home page.
    s.reader->edit().sheet_content.reset();
    s.reader->edit().content_kind = reader::ContentKind::Model;
    s.run(cmd::ShowHome{});
    EXPECT_EQ(s.app.status().status, Status{status::HomeNoSheet{}});
    EXPECT_TRUE(s.app.home_shown);
    EXPECT_FALSE(s.app.model_shown);
}

TEST(Navigation, AModelClosedByCancellationLeavesThe3dView) {
    Session s;
    std::vector<reader::CatalogEntry> catalog = sheets(1);
    catalog.push_back(model_entry("Tower"));
    catalog.push_back(model_entry("Annex"));
    s.open(catalog);
    s.show_model(1);
    // Camera and lighting are moved first, so the return to defaults after the cancel can be seen.
    s.run(cmd::MoveCamera{1, camera::Zoom{2}});
    s.run(cmd::SetLighting{Lighting{false, 0, 100, 20, 5000, 300, true, true, 1, 2}});
    // Another model starts loading; the resident one goes away with the cancel.
    s.run(cmd::SelectEntry{2});
    s.run(cmd::ActivateEntry{});
    // Removed before the cancel runs, so the cancel finds no model to fall back on and has to
    // leave the 3D view.
    s.reader->edit().resident_model.reset();
    s.run(cmd::CancelLoading{});
    EXPECT_FALSE(s.app.model_shown);
    EXPECT_EQ(s.app.camera, camera::default_view());
    EXPECT_EQ(s.app.lighting, Lighting{});
    EXPECT_EQ(s.app.inspection.mode, 255);
}

TEST(Navigation, PendingFocusIsAppliedOrDroppedWithItsLoad) {
    Session s;
    std::vector<reader::CatalogEntry> catalog = sheets(1);
    catalog.push_back(model_entry("Tower"));
    s.open(catalog);
    s.run(cmd::SelectEntry{1});
    s.run(cmd::ActivateEntry{});
    // Built after ActivateEntry, because it records the generation of the load that command
    // started. The revision and entry tie it to the same model.
    s.app.pending_focus = PendingFocus{{1, 2, 3}, s.app.reading().load_generation, s.app.reading().document_revision, 1};
    s.finish_model();
    EXPECT_FALSE(s.app.pending_focus);
    EXPECT_EQ(s.app.inspection.mode, 1);
    ASSERT_TRUE(s.app.inspection.highlighted);
    // The highlighted element is the one from the request, recognised by the third value of its
    // key.
    EXPECT_EQ(s.app.inspection.highlighted->guid[2], 3);

    s.show_sheet(0);
    s.run(cmd::SelectEntry{1});
    s.run(cmd::ActivateEntry{});
    s.app.pending_focus = PendingFocus{{9}, s.app.reading().load_generation, s.app.reading().document_revision, 1};
    s.show_sheet(0);  // another load replaces the model's
    EXPECT_FALSE(s.app.pending_focus);
}

TEST(Navigation, ReloadingTheSameSheetKeepsItsView) {
    Session s;
    s.open(sheets(2));
    s.run(cmd::ChangeSheetView{sheet_action::Set{4, {7, 8}, false}});
    s.show_sheet(0);
    EXPECT_EQ(s.app.sheet_view, (view::SheetView{4, {7, 8}, false}));
    // Showing the sheet already on view is not a new place, so the history stays at one entry.
    EXPECT_EQ(s.app.history.entries.size(), 1u);
}
}  // namespace application_navigation_test
