/*
 * Drives the application core with commands and checks the state they leave: elements picked from
 * rows and labels, zone and link queries, browser selection, previews and accessors. The element
 * tests load the tables from schedule() through open_schedule(), whose catalog order fixes the
 * model numbers used in later expectations. RecordingServices notes each requested reading and
 * delivers no result, so a test sees the request alone. A test that needs content finishes the
 * catalog before the sheet or model, and only then runs the commands it is about.
 */
#include <gtest/gtest.h>

#include "application_support.hpp"

namespace application_sheet_test {
using namespace korvel_app;
using namespace korvel_app::testing;
namespace browser = korvel_app::application::browser;

namespace {

const sheet::Guid door_a{1}, door_b{2}, window{3}, label_only{4};

// The first member of a description lists the models that hold the element, by catalog index: the
// doors are in 1, the window in 1 and 2. label_only gets no description, so its label can be
// picked but has nothing to open.
std::shared_ptr<sheet::SheetTables> schedule() {
    auto tables = std::make_shared<sheet::SheetTables>();
    tables->described[door_a] = {{1}, "Door", "", std::nullopt, std::nullopt};
    tables->described[door_b] = {{1}, "Door", "", std::nullopt, std::nullopt};
    tables->described[window] = {{1, 2}, "Window", "", std::nullopt, std::nullopt};
    // One row with several elements and one with a single element, because a pick on the first
    // offers a choice and a pick on the second opens directly.
    tables->rows = {sheet::ScheduleRow{{door_a, door_b, window}}, sheet::ScheduleRow{{window}}};
    tables->labels = {sheet::LabelMark{window, {0, 0, 5, 5}}, sheet::LabelMark{label_only, {0, 0, 5, 5}}};
    tables->elements = {sheet::SheetElement{window, sheet::Box{0, 0, 9, 9}}};
    // Zone 0 has no region and zone 1 has one; the tests need both, as a zone without a region
    // can't be queried.
    tables->zones = {sheet::Zone{}, sheet::Zone{sheet::Box{0, 0, 100, 100}, std::nullopt}};
    return tables;
}

// Records what the core hands to the element work.
struct RecordingServices final : Services {
    std::vector<std::pair<std::uint64_t, sheet::Guid>> started;
    std::size_t abandoned = 0;
    std::expected<void, failure::Failure> start_element_info(Application&, std::uint64_t model,
                                                             const sheet::Guid& guid) override {
        // Kept in call order, so a test can check both how many readings were started and for
        // which model and element. Returning success without a result leaves the reading
        // unfinished.
        started.emplace_back(model, guid);
        return {};
    }
    void abandon_element_info(Application&) override { ++abandoned; }
    void cancel_pick(Application&) override {}
    bool pick_running(const Application&) const override { return false; }
    void rank_models(Application&, std::uint64_t, std::uint64_t) override {}
    void walk_step(Application&, const ExploreMovement&) override {}
};

// The catalog becomes sheet 0, Tower 1, Annex 2. These positions must agree with the model lists
// in schedule(), so adding a second sheet in front would shift them.
void open_schedule(Session& s) {
    auto catalog = sheets(1);
    catalog.push_back(model_entry("Tower"));
    catalog.push_back(model_entry("Annex"));
    s.run(cmd::OpenDocumentAt{nullptr, "/p.vuve", {reader::ContentKind::Sheet, 0}});
    s.reader->finish_open(catalog);
    s.finish_sheet(schedule());
}

}  // namespace

TEST(ElementInfo, RowsOpenOrOfferTheirElements) {
    auto services = std::make_shared<RecordingServices>();
    Session s(services);
    open_schedule(s);
    // Set by hand so that the pick below has an open link choice to close.
    s.app.link_choice = LinkChoice{{0}, 0};
    s.run(cmd::PickSheetElement{0, 0, 0});  // three elements: offered for choice
    EXPECT_FALSE(s.app.element_info);
    EXPECT_FALSE(s.app.link_choice);
    ASSERT_TRUE(s.app.sheet_part_b());
    EXPECT_EQ(s.app.sheet_part_b()->elements.size(), 3u);
    // Kind 1 picks from the list just offered. It has three elements, so positions 0 to 2 are
    // valid and 3 is the first one outside.
    s.run(cmd::PickSheetElement{1, 3, 0});  // position equal to the length
    EXPECT_FALSE(s.app.element_info);
    // Position 1 of door_a, door_b, window is door_b. The offered list stays after the choice, and
    // the reading starts in model 1, the one model listed for that door.
    s.run(cmd::PickSheetElement{1, 1, 0});
    ASSERT_TRUE(s.app.sheet_part_a());
    EXPECT_EQ(s.app.sheet_part_a()->guid, door_b);
    EXPECT_TRUE(s.app.element_hits);
    ASSERT_EQ(services->started.size(), 1u);
    EXPECT_EQ(services->started[0], (std::pair<std::uint64_t, sheet::Guid>{1, door_b}));

    s.run(cmd::PickSheetElement{0, 0, 1});  // one element: opened at once
    EXPECT_EQ(s.app.sheet_part_a()->guid, window);
    EXPECT_FALSE(s.app.element_hits);

    s.run(cmd::PickSheetElement{2, 1, 0});  // a label whose element is not described
    // The failed pick leaves the element opened before it in place instead of closing it.
    EXPECT_EQ(s.app.sheet_part_a()->guid, window);
    s.run(cmd::CloseElementInfo{});
    EXPECT_FALSE(s.app.element_info);
}

TEST(ElementInfo, NothingWhileMeasuringOrWithLabelsHidden) {
    auto services = std::make_shared<RecordingServices>();
    Session s(services);
    open_schedule(s);
    s.run(cmd::MeasureEdit{sheet::measure::MeasureEdit::SetActive{true}});
    ASSERT_TRUE(s.app.measurement.active);
    // The same pick opens the window in the test above, so measuring is what stops it here.
    s.run(cmd::PickSheetElement{0, 0, 1});
    EXPECT_FALSE(s.app.element_info);
    EXPECT_FALSE(status::has_rows(s.app));
    // Measuring ends first, so that the hidden labels alone can account for the next refusal.
    // Label 0 names the window, which is described and would otherwise open.
    s.run(cmd::MeasureEdit{sheet::measure::MeasureEdit::SetActive{false}});
    s.run(cmd::ShowSheetLabels{false});
    s.run(cmd::PickSheetElement{2, 0, 0});
    EXPECT_FALSE(s.app.element_info);
    EXPECT_TRUE(status::has_rows(s.app));
    EXPECT_FALSE(status::has_labels(s.app));
}

TEST(ElementInfo, WithoutElementWorkTheReadingFails) {
    // No services are given. The element info still opens, but its state holds a failure instead
    // of waiting for a reading that nothing would carry out.
    Session s;
    open_schedule(s);
    s.run(cmd::PickSheetElement{0, 0, 1});
    ASSERT_TRUE(s.app.element_info);
    const auto* failed = std::get_if<failure::Failure>(&s.app.element_info->state);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, failure::UserFailure::ViewerFailed);
}

TEST(ElementInfo, ShowIn3dOpensTheModelAndFocusesTheElement) {
    auto services = std::make_shared<RecordingServices>();
    Session s(services);
    open_schedule(s);
    s.run(cmd::PickSheetElement{0, 0, 1});
    // Model 2 is Annex, the second model listed for the window. The sheet's element info closes at
    // once, and the focus is already recorded before the model has finished loading.
    s.run(cmd::ShowElementIn3d{true, 2});
    EXPECT_FALSE(s.app.element_info);
    ASSERT_TRUE(s.app.pending_focus);
    EXPECT_EQ(s.app.pending_focus->element, window);
    EXPECT_EQ(s.app.pending_focus->model, 2u);
    s.finish_model();
    EXPECT_TRUE(s.app.model_shown);
    EXPECT_EQ(s.app.inspection.mode, 1);
}

TEST(SheetItems, QueriesOfTheSheetOnView) {
    Session s;
    open_schedule(s);
    EXPECT_TRUE(status::has_rows(s.app));
    EXPECT_TRUE(status::has_zones(s.app));
    EXPECT_TRUE(status::has_labels(s.app));
    EXPECT_FALSE(status::has_links(s.app));
    EXPECT_TRUE(sheet_view::has_label_targets(s.app));
    EXPECT_FALSE(s.app.zone_at(0));
    EXPECT_TRUE(s.app.zone_at(1));
    ASSERT_TRUE(sheet_parts::sheet_parts(s.app, 0));
    EXPECT_FALSE(sheet_parts::sheet_parts(s.app, 1));

    s.run(cmd::QueryZone{0});  // no region: nothing
    // Kind 0 means that no request was made: a refused query leaves the work request untouched.
    EXPECT_EQ(s.app.work_request.kind, 0);
    s.run(cmd::QueryZone{1});
    // The request carries the document revision at the time of the query, which ties it to the
    // document as it was then.
    EXPECT_EQ(s.app.work_request, (WorkRequest{1, 0, 1, s.app.reading().document_revision}));
    ASSERT_TRUE(status::hint(s.app));
    EXPECT_EQ(status::hint(s.app)->zone, s.app.zone_at(1));
    // Hiding the zones also takes away the hint left by the query, although the sheet's tables are
    // still loaded.
    s.run(cmd::ShowSheetZones{false});
    EXPECT_FALSE(status::has_zones(s.app));
    EXPECT_FALSE(status::hint(s.app));
    EXPECT_FALSE(s.app.zones());

    s.run(cmd::CloseProject{});
    EXPECT_FALSE(status::has_rows(s.app));
    EXPECT_TRUE(s.app.sheet_row_query(0).empty());
}

TEST(SheetItems, LinkChoices) {
    Session s;
    s.run(cmd::OpenDocumentAt{nullptr, "/p.vuve", {reader::ContentKind::Sheet, 0}});
    s.reader->finish_open(sheets(1));
    auto links = std::make_shared<sheet::SheetLinks>();
    links->entries.resize(2);
    s.finish_sheet(std::make_shared<sheet::SheetTables>(), links);
    // Two links exist, so 0 is valid and 2 is not. One bad index refuses the whole offer.
    s.run(cmd::OfferLinks{{0, 2}});
    EXPECT_FALSE(s.app.link_choice);
    s.run(cmd::OfferLinks{{1, 0}});
    ASSERT_EQ(s.app.link_choice_entries().size(), 2u);
    // The order of the offer is kept, so link 1 comes first. The entries are pointers into the
    // reader's links, not copies.
    EXPECT_EQ(s.app.link_choice_entries()[0], &s.reader->state().sheet_links->entries[1]);
    // An index that goes bad after the offer empties the whole result; the two valid links are not
    // returned without it.
    s.app.link_choice->links.push_back(5);
    EXPECT_TRUE(s.app.link_choice_entries().empty());
    s.run(cmd::CloseLinkChoice{});
    EXPECT_FALSE(s.app.link_choice);
}

TEST(Browser, SelectionExpansionAndPreviews) {
    Session s;
    std::vector<reader::CatalogEntry> catalog(4);
    // The tree is group 0, inside it group 1, inside that sheet 2; model 3 stands at the top
    // level.
    catalog[0].group = true;
    catalog[1].group = true;
    catalog[1].parent = 0;
    catalog[2] = sheet_entry("A-101");
    catalog[2].parent = 1;
    catalog[3] = model_entry("Tower");
    s.open(catalog, std::nullopt);
    auto image = std::make_shared<reader::PreviewImage>();
    s.reader->edit().entry_details[2].preview = reader::preview::Ready{image};
    s.reader->edit().entry_details[3].preview =
        reader::preview::Failed{failure::Failure(failure::UserFailure::ContentUnsupported)};

    s.run(cmd::SelectEntry{2});
    EXPECT_EQ(s.app.selected_preview, image);
    EXPECT_EQ(s.app.sheet_entry_a(2), image);
    s.run(cmd::SetBrowserLayout{360, 0, false});  // list mode: the parents open
    EXPECT_EQ(s.reader->state().expanded, (std::set<std::uint64_t>{0, 1}));
    // The selection moves on from sheet 2 to model 3, whose preview failed: the picture is dropped
    // and the failure takes its place.
    s.run(cmd::MoveBrowserSelection{0});
    EXPECT_FALSE(s.app.selected_preview);
    ASSERT_TRUE(s.app.entry_failure);
    EXPECT_EQ(s.app.entry_failure->code, failure::UserFailure::ContentUnsupported);
    s.run(cmd::ExpandEntry{false});  // a model, not a group
    EXPECT_EQ(s.reader->state().expanded.size(), 2u);
    s.run(cmd::SelectEntry{1});
    s.run(cmd::ExpandEntry{false});
    EXPECT_EQ(s.reader->state().expanded, (std::set<std::uint64_t>{0}));
    s.run(cmd::SetBrowserLayout{360, 1, false});  // thumbnails: the first entry inside the group
    EXPECT_EQ(s.reader->state().browser_selection, 2u);

    // The selection first, then the first three shown, each once; a failed picture is not asked
    // for again, a made one still is (so that it is kept).
    EXPECT_FALSE(browser::schedule_thumbnails(s.app, {3, 2, 0, 1}, 3, false));
    // Forgetting the details also forgets the failure of entry 3, so the second call may ask for
    // it again.
    s.reader->edit().entry_details.clear();
    s.reader->edit().queued_request = true;  // a load pending: no new picture is started
    EXPECT_FALSE(browser::schedule_thumbnails(s.app, {3, 2, 0, 1}, 3, false));
    ASSERT_EQ(s.reader->thumbnail_requests.size(), 2u);
    // The selection 2 leads. The first three shown are 3, 2 and 0: 3 has failed and 2 is already
    // listed, which leaves 0. Entry 1 lies past the limit of three.
    EXPECT_EQ(s.reader->thumbnail_requests[0], (std::vector<std::uint64_t>{2, 0}));
    EXPECT_EQ(s.reader->thumbnail_requests[1], (std::vector<std::uint64_t>{2, 3, 0}));
    EXPECT_EQ(s.reader->thumbnail_starts, (std::vector<bool>{true, false}));
}

TEST(Browser, SwitchingToThumbnailsOnAnEmptyGroupClearsTheSelection) {
    Session s;
    std::vector<reader::CatalogEntry> catalog(2);
    catalog[0].group = true;
    // The sheet has no parent, so group 0 is empty and there is no entry inside it to select.
    catalog[1] = sheet_entry("A-101");
    s.open(catalog, std::nullopt);
    s.run(cmd::SelectEntry{0});
    s.run(cmd::SetBrowserLayout{360, 1, false});
    EXPECT_FALSE(s.reader->state().browser_selection);
    EXPECT_FALSE(s.app.selected_preview);
}

TEST(Browser, SelectedViewEntryFollowsTheCamera) {
    Session s;
    auto catalog = sheets(1);
    catalog.push_back(model_entry("Tower"));
    s.open(catalog);
    auto model = std::make_shared<reader::ResidentModel>();
    model->publication = std::make_shared<int>(1);
    s.show_model(1, model);
    s.app.view_entry = ViewEntry{s.app.camera, model->publication, 42};
    EXPECT_EQ(browser::selected_entry(s.app), 42u);
    // The smallest possible change of yaw is enough: the stored camera is compared exactly,
    // without a tolerance.
    s.app.camera.yaw = std::nextafter(s.app.camera.yaw, 10.0f);
    EXPECT_FALSE(browser::selected_entry(s.app));
}

TEST(Accessors, NothingBeforeADocumentIsOpen) {
    Session s;
    EXPECT_TRUE(s.app.home_shown);
    EXPECT_EQ(s.app.status().status, Status{status::NoProject{}});
    EXPECT_FALSE(s.app.sheet_on_view());
    EXPECT_FALSE(s.app.model_on_view());
    EXPECT_TRUE(s.app.link_choice_entries().empty());
    EXPECT_FALSE(s.app.sheet_part_a());
    EXPECT_FALSE(s.app.sheet_part_b());
    EXPECT_TRUE(s.app.model_part_a().empty());
    EXPECT_TRUE(s.app.model_part_b().empty());
    EXPECT_FALSE(s.app.sheet_elements());
    EXPECT_FALSE(s.app.zones());
    EXPECT_FALSE(s.app.label_marks());
    EXPECT_FALSE(s.app.sheet_entry_a(0));
    EXPECT_FALSE(s.app.sheet_entry_b(0));
    EXPECT_FALSE(s.app.sheet_entry_c(0));
    EXPECT_FALSE(browser::selected_entry(s.app));
    EXPECT_EQ(s.app.model_summary().shadow_quality, 2);
}

TEST(Accessors, SheetAccessorsAreEmptyWhileAModelIsShown) {
    Session s;
    open_schedule(s);
    s.show_model(1);
    // Shows that the tables are still loaded, so the empty results below come from the model being
    // on view and not from missing data.
    ASSERT_TRUE(s.reader->state().sheet_tables);
    EXPECT_FALSE(s.app.sheet_elements());
    EXPECT_FALSE(s.app.zones());
    EXPECT_TRUE(s.app.sheet_row_query(1).empty());
    EXPECT_FALSE(sheet_view::has_zones(s.app));
}
}  // namespace application_sheet_test
