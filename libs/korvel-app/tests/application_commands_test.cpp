/*
 * Runs commands against an application and checks the state they leave: notices, sheet view
 * requests, settings, recent files, history and the changes queued for saving. Most tests drive a
 * Session, where a load stays open until the test calls finish_open and then finish_sheet, so a
 * command can be sent in the middle of a load. Two helpers build the documents that many cases
 * share, and the cases depend on the catalogue and link indices set there. The static assertions
 * at the end pin the position of the commands in the Command variant at compile time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "application_support.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/thread.hpp"
#include "korvel_content/lib.hpp"

namespace application_commands_test {
using namespace korvel_app;
using namespace korvel_app::testing;

namespace {

// A document with two sheets and a model; sheet 0 is on view with one link of each kind.
void sheet_with_links(Session& s) {
    // Catalogue indices that the tests use: 0 and 1 are the sheets, 2 is the model. Adding an
    // entry before the model would shift the 2 in GoToPlace, show_model and OpenLinkInModel.
    auto catalog = sheets(2);
    catalog.push_back(model_entry("Tower"));
    s.run(cmd::OpenDocumentAt{nullptr, "/p.vuve", {reader::ContentKind::Sheet, 0}});
    // The opening has to finish before finish_sheet can deliver sheet 0 with its tables and links.
    s.reader->finish_open(catalog);
    auto links = std::make_shared<sheet::SheetLinks>();
    sheet::LinkEntry area;
    area.target.kind = sheet::LinkKind::Area;
    area.target.sheet = 1;
    // Copied after the target sheet is set, so this link also leads to sheet 1 and differs from
    // the first in its kind alone.
    sheet::LinkEntry whole = area;
    whole.target.kind = sheet::LinkKind::NoArea;
    sheet::LinkEntry unresolved;
    unresolved.target.reason = "target sheet not published";
    // The order gives the link indices: 0 has an area, 1 has none, 2 is unresolved. Index 3 is the
    // first one past the end, which the "link.unknown" cases use.
    links->entries = {area, whole, unresolved};
    auto tables = std::make_shared<sheet::SheetTables>();
    // Left at its defaults, so zone 0 exists but has no box; the "frame.region_missing" case needs
    // exactly that.
    tables->zones.push_back(sheet::Zone{});
    s.finish_sheet(tables, links);
}

// Element information of a described element is open on sheet 0.
void element_info_open(Session& s) {
    // Catalogue indices: 0 is the sheet, 1 the readable model, 2 the failed model that the
    // "model.unavailable" case asks for.
    auto catalog = sheets(1);
    catalog.push_back(model_entry("Tower"));
    catalog.push_back(model_entry("Broken"));
    catalog[2].failed = true;
    s.run(cmd::OpenDocumentAt{nullptr, "/p.vuve", {reader::ContentKind::Sheet, 0}});
    s.reader->finish_open(catalog);
    auto tables = std::make_shared<sheet::SheetTables>();
    // The same Guid stands in the schedule row and as the key in described; that is how the picked
    // row finds its description.
    sheet::Guid door{1};
    tables->rows.push_back(sheet::ScheduleRow{{door}});
    tables->described[door] = sheet::DescribedElement{{1, 2}, "Door", "", std::nullopt, std::nullopt};
    s.finish_sheet(tables);
    s.run(cmd::PickSheetElement{0, 0, 0});
    // A fatal assertion returns from this helper only, so the calling test still runs on after a
    // failure here.
    ASSERT_TRUE(s.app.element_info);
}

// One row of the notice table. The command is kept as a function so that the row can stay const
// while each run gets a fresh Command to move from. The key is a view and needs text that outlives
// the row, such as a literal.
struct NoticeCase {
    std::string_view key;
    std::function<void(Session&)> setup;
    std::function<Command()> command;
};

}  // namespace

// Gives each row a Session of its own, runs the setup, then the command, and compares the key of
// the notice that results. A fresh Session matters because a load or history left by one row would
// change the answer of the next.
TEST(Dispatcher, EveryNoticeComesFromItsCommand) {
    const auto nothing = [](Session&) {};
    // Activates sheet 1 without calling finish_sheet, so the load is still pending when the
    // command under test arrives.
    const auto opening = [](Session& s) {
        sheet_with_links(s);
        s.run(cmd::SelectEntry{1});
        s.run(cmd::ActivateEntry{});
    };
    // A key appears once for each command that can raise it. Some rows depend on the exact target:
    // link 0 leads to sheet 1, so FollowSheetLinkTo with sheet 0 gives "link.sheet_missing", and
    // StepSheet{1} from sheet 0 finds no sheet to go to although sheet 1 is readable.
    const NoticeCase cases[] = {
        {"busy.loading", opening, [] { return Command{cmd::ShowSheetView{0, {}}}; }},
        {"busy.loading", opening, [] { return Command{cmd::FollowSheetLink{0, 0}}; }},
        {"busy.loading", opening, [] { return Command{cmd::FollowSheetLinkTo{0, 0, 1}}; }},
        {"busy.loading", [](Session& s) { s.open(sheets(1)); s.run(cmd::ShowHome{}); },
         [] { return Command{cmd::OpenLinkInModel{0, 0, false, 0}}; }},
        {"busy.loading", [](Session& s) { element_info_open(s); s.reader->edit().queued_request = true; },
         [] { return Command{cmd::ShowElementIn3d{false, 0}}; }},
        {"frame.home", nothing, [] { return Command{cmd::ShowSheetView{0, {}}}; }},
        {"frame.region_missing",
         [](Session& s) {
             // ShowSheetView only stores the request at this point. The notice comes from the
             // later SheetViewportReady, when the region is looked up and turns out to have no
             // box.
             sheet_with_links(s);
             SheetViewRequest request;
             request.mode = SheetViewRequest::Mode::Region;
             request.region = {sheet::Region::Kind::Zone, {}, 0};  // the zone has no box
             s.run(cmd::ShowSheetView{0, request});
         },
         [] { return Command{cmd::SheetViewportReady{{4200, 2970, 1200, 800, 1}}}; }},
        {"link.not_displayed", sheet_with_links, [] { return Command{cmd::FollowSheetLink{1, 0}}; }},
        {"link.not_displayed", sheet_with_links, [] { return Command{cmd::OpenLinkInModel{1, 0, false, 0}}; }},
        {"link.unknown", sheet_with_links, [] { return Command{cmd::FollowSheetLink{0, 3}}; }},
        {"link.unknown", sheet_with_links, [] { return Command{cmd::OpenLinkInModel{0, 3, false, 0}}; }},
        {"link.sheet_missing", sheet_with_links, [] { return Command{cmd::FollowSheetLinkTo{0, 0, 0}}; }},
        {"link.no_drawing", sheet_with_links, [] { return Command{cmd::OpenLinkInModel{0, 1, false, 0}}; }},
        {"link.unresolved", sheet_with_links, [] { return Command{cmd::FollowSheetLink{0, 2}}; }},
        {"link.unresolved", sheet_with_links, [] { return Command{cmd::OpenLinkInModel{0, 2, false, 0}}; }},
        {"element_info.closed", sheet_with_links, [] { return Command{cmd::ShowElementIn3d{false, 0}}; }},
        {"model.lacks_element", element_info_open, [] { return Command{cmd::ShowElementIn3d{true, 0}}; }},
        {"model.unavailable", element_info_open, [] { return Command{cmd::ShowElementIn3d{true, 2}}; }},
        {"history.place_unavailable", sheet_with_links,
         [] { return Command{cmd::GoToPlace{history::SheetPlace{2, {}}}}; }},
        {"history.none",
         [](Session& s) {
             // History holds sheet 0 and then sheet 1. Sheet 0 is marked as failed only after the
             // visit, so the step back has a recorded place but none that can be shown.
             sheet_with_links(s);
             s.show_sheet(1);
             s.reader->edit().catalog[0].failed = true;
         },
         [] { return Command{cmd::HistoryStep{1}}; }},
        {"sheet.none_readable", sheet_with_links, [] { return Command{cmd::StepSheet{1}}; }},
        {"entry.unavailable",
         [](Session& s) {
             // The entry is marked before it is selected. Selecting is only preparation here; the
             // notice checked is the one from ActivateEntry.
             sheet_with_links(s);
             s.reader->edit().catalog[1].failed = true;
             s.run(cmd::SelectEntry{1});
         },
         [] { return Command{cmd::ActivateEntry{}}; }},
        {"environment.invalid", nothing,
         [] {
             Lighting lighting;
             lighting.background = 5;  // environment without an environment image
             return Command{cmd::SetLighting{lighting}};
         }},
    };
    for (const auto& c : cases) {
        Session s;
        c.setup(s);
        Command command = c.command();
        // Several rows share a key, "busy.loading" five times, so the tag is needed to tell which
        // command failed.
        SCOPED_TRACE(std::string(c.key) + " from tag " + std::to_string(tag(command)));
        s.run(std::move(command));
        EXPECT_EQ(s.notice_key(), c.key);
        // The next command, even one that does nothing, empties the notice slot.
        s.run(cmd::ClearWorkRequest{});
        EXPECT_FALSE(s.app.notice());
    }
}

// Link 0 leads to sheet 1 only, so asking it for sheet 0 is refused. The values are copied before
// the command, since comparing with the live state afterwards would prove nothing.
TEST(Dispatcher, RefusalsLeaveTheStateUnchanged) {
    Session s;
    sheet_with_links(s);
    const auto history = s.app.history.entries.size();
    const auto view = s.app.sheet_view;
    s.run(cmd::FollowSheetLinkTo{0, 0, 0});
    EXPECT_EQ(s.app.reading().content_index, 0u);
    EXPECT_EQ(s.app.history.entries.size(), history);
    EXPECT_EQ(s.app.sheet_view, view);
    // A request left behind by the refused command could still move the view later, so its mode
    // must be None as well.
    EXPECT_EQ(s.app.sheet_view_request.mode, SheetViewRequest::Mode::None);
}

TEST(Dispatcher, FollowSheetLinkToTakesTheAlternativeForTheChosenSheet) {
    Session s;
    s.run(cmd::OpenDocumentAt{nullptr, "/p.vuve", {reader::ContentKind::Sheet, 0}});
    s.reader->finish_open(sheets(3));
    auto links = std::make_shared<sheet::SheetLinks>();
    sheet::LinkEntry entry;
    entry.target.kind = sheet::LinkKind::NoArea;
    entry.target.sheet = 1;
    sheet::LinkTarget first = entry.target, second = entry.target;
    first.sheet = 1;
    second.kind = sheet::LinkKind::Area;
    second.sheet = 2;
    // The entry's own target and the first alternative are both sheet 1 without an area; only the
    // second alternative has sheet 2 and an area. Choosing sheet 2 must therefore give LinkArea,
    // which shows that the kind came from the alternative and not from the entry.
    entry.alternatives = {first, second};
    links->entries.push_back(entry);
    s.finish_sheet(std::make_shared<sheet::SheetTables>(), links);
    s.run(cmd::FollowSheetLinkTo{0, 0, 2});
    EXPECT_FALSE(s.app.notice());
    EXPECT_EQ(s.app.sheet_view_request.mode, SheetViewRequest::Mode::LinkArea);
    EXPECT_EQ(s.app.sheet_view_request.sheet, 2u);
    // The request is set at once, but the content index moves to 2 only when the sheet has
    // finished loading.
    s.finish_sheet();
    EXPECT_EQ(s.app.reading().content_index, 2u);
}

// Uses link 0 because it has an area; link 1 would be refused with "link.no_drawing". The last two
// fields of the command, true and 2, must reach the reader as model_given and model.
TEST(Dispatcher, OpenLinkInModelHandsTheLinkToTheReader) {
    Session s;
    sheet_with_links(s);
    s.run(cmd::OpenLinkInModel{0, 0, true, 2});
    ASSERT_EQ(s.reader->link_requests.size(), 1u);
    EXPECT_EQ(s.reader->link_requests[0].model, 2u);
    EXPECT_TRUE(s.reader->link_requests[0].model_given);
    EXPECT_FALSE(s.reader->link_requests[0].lighting_for_model);
}

TEST(Dispatcher, PlaceDrawingOnlyWhileAModelIsShown) {
    Session s;
    sheet_with_links(s);
    // With a sheet on view the command is dropped silently: no request reaches the reader and no
    // notice is raised. The same command is sent again below, so the model on view is the only
    // difference.
    s.run(cmd::PlaceDrawing{3, 1});
    EXPECT_TRUE(s.reader->drawing_requests.empty());
    EXPECT_FALSE(s.app.notice());
    s.show_model(2);
    s.run(cmd::PlaceDrawing{3, 1});
    ASSERT_EQ(s.reader->drawing_requests.size(), 1u);
    EXPECT_EQ(s.reader->drawing_requests[0].kind, 4);
}

// ---- Settings ----

TEST(Settings, ApplySettingsNormalisesAndQueuesTheRecord) {
    Session s;
    // Puts a failure in place first, so that the check below shows ApplySettings clearing it.
    s.run(cmd::SettingsStoreResult{failure::Failure(failure::UserFailure::StateWrite)});
    auto record = s.app.settings;
    record.browser_width = 9000;
    s.run(cmd::ApplySettings{record});
    EXPECT_EQ(s.app.settings.browser_width, 600);
    ASSERT_TRUE(s.app.settings_to_save);
    // The queued record is the normalised one: the width of 9000 is cut to 600 before it is stored
    // and queued.
    EXPECT_EQ(*s.app.settings_to_save, s.app.settings);
    EXPECT_FALSE(s.app.settings_failure);

    // Loading applies the same limit but queues nothing, so a record that has just been read is
    // not sent straight back to be written.
    Session loaded;
    loaded.run(cmd::SettingsLoaded{record});
    EXPECT_EQ(loaded.app.settings.browser_width, 600);
    EXPECT_FALSE(loaded.app.settings_to_save);
}

// A queued save is the sign of a real change. The rows depend on the defaults of a fresh Session:
// zones and labels on, compass dock 0, navigation help 1. Changing one of those defaults turns the
// matching rows around. An unknown value, such as compass style 9, has to be ignored like a
// repeated one.
TEST(Settings, FieldCommandsApplyOnlyRealChanges) {
    struct Case {
        std::string_view name;
        Command command;
        bool changes;
    };
    Case cases[] = {
        {"zones as they are", cmd::ShowSheetZones{true}, false},
        {"zones off", cmd::ShowSheetZones{false}, true},
        {"labels as they are", cmd::ShowSheetLabels{true}, false},
        {"labels off", cmd::ShowSheetLabels{false}, true},
        {"compass style", cmd::SetCompassStyle{2}, true},
        {"compass style unknown", cmd::SetCompassStyle{9}, false},
        {"compass dock as it is", cmd::SetCompassDock{0}, false},
        {"compass dock", cmd::SetCompassDock{3}, true},
        {"gravity", cmd::SetGravity{true}, true},
        {"navigation help as it is", cmd::NavigationHelp{1}, false},
        {"navigation help off", cmd::NavigationHelp{0}, true},
        {"browser layout kept", cmd::SetBrowserLayout{360, 0, true}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        const auto before = s.app.settings;
        s.run(std::move(c.command));
        EXPECT_EQ(s.app.settings_to_save.has_value(), c.changes);
        // Without a change the whole record must equal the copy, so a field altered without a
        // queued save is caught too.
        if (!c.changes) {
            EXPECT_EQ(s.app.settings, before);
        }
    }
}

TEST(Settings, ReenteredApplySettingsSettlesWithoutSideEffects) {
    Session s;
    s.open(sheets(2));
    // Gives sheet 0 a view that can be recognised; the last check expects the step back to restore
    // it.
    s.run(cmd::ChangeSheetView{sheet_action::Set{2, {3, 4}, false}});
    s.show_sheet(1);
    // Starts the move back to sheet 0 and leaves its load open, so the settings command below
    // arrives in the middle of a history transition.
    s.run(cmd::HistoryStep{1});
    const auto entries = s.app.history.entries;
    const auto current = s.app.history.current;
    // An unchanged generation afterwards shows that the settings command neither restarted nor
    // replaced the running load.
    const auto generation = s.app.reading().load_generation;
    const auto status = s.app.status();
    ASSERT_FALSE(s.app.history.transition.idle());

    s.run(cmd::ShowSheetZones{false});  // settles inside ApplySettings, then again itself

    EXPECT_FALSE(s.app.settings.show_sheet_zones);
    ASSERT_TRUE(s.app.settings_to_save);
    EXPECT_FALSE(s.app.settings_to_save->show_sheet_zones);
    EXPECT_EQ(s.app.history.entries, entries);
    EXPECT_EQ(s.app.history.current, current);
    EXPECT_FALSE(s.app.history.transition.idle());
    EXPECT_EQ(s.app.reading().load_generation, generation);
    EXPECT_EQ(s.app.status(), status);
    EXPECT_FALSE(s.app.notice());
    // The history move still finishes as usual afterwards.
    s.finish_sheet();
    EXPECT_EQ(s.app.sheet_view, (sheet::view::SheetView{2, {3, 4}, false}));
}

TEST(Settings, SectionFillAppliesAtOnceAndSavesOnRequest) {
    Session s;
    // 250 is cut to 100. The first of the four numbers becomes the on/off flag, here 1 for true,
    // and the other three are kept. The last field is false, so the change applies without being
    // queued; the second command passes true and is queued.
    s.run(cmd::SetSectionFill{250, {1, 10, 20, 30}, false});
    EXPECT_EQ(s.app.settings.drawing_transparency, 100);
    EXPECT_EQ(s.app.settings.section_fill, (settings::SectionFill{true, {10, 20, 30}}));
    EXPECT_FALSE(s.app.settings_to_save);
    s.run(cmd::SetSectionFill{50, {0, 1, 2, 3}, true});
    ASSERT_TRUE(s.app.settings_to_save);
    EXPECT_EQ(s.app.settings_to_save->drawing_transparency, 50);
}

TEST(Settings, BrowserLayoutClampsTheWidth) {
    // Widths are held between 240 and 600: 100 rises to 240, 700 falls to 600, and 420 passes
    // unchanged. The false in the command keeps the change out of the save queue.
    for (auto [given, stored] : {std::pair<std::uint16_t, std::uint16_t>{100, 240}, {700, 600}, {420, 420}}) {
        Session s;
        s.run(cmd::SetBrowserLayout{given, 1, false});
        EXPECT_EQ(s.app.settings.browser_width, stored);
        EXPECT_EQ(s.app.settings.browser_mode, settings::BrowserMode::Thumbnails);
        EXPECT_FALSE(s.app.settings_to_save);
    }
}

// ---- Recent files ----

TEST(Recents, CommandsKeepTheListAndQueueTheirChanges) {
    Session s;
    s.run(cmd::RecentFilesLoaded{{"/b.vuve", "/c.vuve"}});
    s.run(cmd::AddRecentFile{"/a.vuve"});
    // A reference already in the list moves to the front instead of appearing twice: /a, /b, /c
    // becomes /c, /a, /b.
    s.run(cmd::AddRecentFile{"/c.vuve"});
    EXPECT_EQ(s.app.recents, (history::RecentList{"/c.vuve", "/a.vuve", "/b.vuve"}));
    // The overlong reference does not enter the list, which stays at three entries, yet it is
    // among the queued changes checked below.
    s.run(cmd::AddRecentFile{std::string(5000, 'x')});
    EXPECT_EQ(s.app.recents.size(), 3u);

    s.run(cmd::SelectRecentFile{2});
    s.run(cmd::RemoveRecentFile{2});  // the selected last entry: the new last is selected
    EXPECT_EQ(s.app.selected_recent, "/a.vuve");
    // Only two entries are left, so index 7 matches nothing and the selection stays where it was.
    s.run(cmd::SelectRecentFile{7});
    EXPECT_EQ(s.app.selected_recent, "/a.vuve");
    s.run(cmd::ClearRecentFiles{});
    EXPECT_TRUE(s.app.recents.empty());
    EXPECT_FALSE(s.app.selected_recent);

    PersistencePort port(s.app);
    auto saves = port.take_pending_saves();
    // The changes come out in the order they were made, since replaying them in another order
    // would give a different list. Loading and selecting are not changes and leave no entry.
    // Taking them empties the outbox, so a second call finds nothing to save.
    const std::vector<history::RecentOp> expected = {history::Remember{"/a.vuve"}, history::Remember{"/c.vuve"},
                                                     history::Remember{std::string(5000, 'x')},
                                                     history::Forget{"/b.vuve"}, history::Clear{}};
    EXPECT_EQ(saves.recent_ops, expected);
    EXPECT_FALSE(saves.settings);
    EXPECT_TRUE(s.app.recents_outbox.empty());
    EXPECT_TRUE(port.take_pending_saves().recent_ops.empty());
}

// Without a selection the first entry counts as the selected one, so removing it selects /b, while
// removing another entry selects nothing. A removed selection passes to the entry that takes its
// index: removing /b at 1 selects /c. After the last entry it passes to the new last one.
TEST(Recents, RemovingMovesTheEffectiveSelection) {
    struct Case {
        std::string_view name;
        std::optional<std::uint64_t> selected;
        std::uint64_t removed;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"no selection, first removed", std::nullopt, 0, "/b"},
        {"no selection, other removed", std::nullopt, 1, std::nullopt},
        {"selected middle removed", 1, 1, "/c"},
        {"selected last removed", 2, 2, "/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        s.run(cmd::RecentFilesLoaded{{"/a", "/b", "/c"}});
        if (c.selected) s.run(cmd::SelectRecentFile{*c.selected});
        s.run(cmd::RemoveRecentFile{c.removed});
        if (c.selected || c.after) EXPECT_EQ(s.app.selected_recent, c.after);
        else EXPECT_FALSE(s.app.selected_recent);
    }
    // Removing the only entry leaves nothing that could take over the selection.
    Session only;
    only.run(cmd::RecentFilesLoaded{{"/a"}});
    only.run(cmd::RemoveRecentFile{0});
    EXPECT_FALSE(only.app.selected_recent);
}

TEST(Recents, StoreResultsSetTheStatus) {
    Session s;
    s.run(cmd::RecentFilesSaveResult{failure::Failure(failure::UserFailure::StateWrite)});
    EXPECT_EQ(s.app.recents_status, RecentsStatus::SaveFailed);
    // A result without a failure resets both the status and the stored failure, so an old error
    // does not outlast a successful save.
    s.run(cmd::RecentFilesSaveResult{std::nullopt});
    EXPECT_EQ(s.app.recents_status, RecentsStatus::Ok);
    EXPECT_FALSE(s.app.recents_failure);
    s.run(cmd::RecentFilesReadResult{failure::Failure(failure::UserFailure::StateNewer)});
    EXPECT_EQ(s.app.recents_status, RecentsStatus::ReadFailed);
    // Even an empty list is a successful load and ends the ReadFailed state.
    s.run(cmd::RecentFilesLoaded{{}});
    EXPECT_EQ(s.app.recents_status, RecentsStatus::Ok);
}

TEST(Recents, AnOpenedSourceEntersTheListWhenItsLoadIsCurrent) {
    Session s;
    {
        auto [sender, receiver] = korvel_base::Channel<history::RecentReference>::bounded(1);
        s.run(cmd::OpenDocumentAt{nullptr, "/p.vuve", {reader::ContentKind::Sheet, 0}});
        // Called after OpenDocumentAt, because the receiver belongs to the load that is current
        // when it is recorded. The reference sent through the channel joins the list once that
        // load finishes.
        history_record::record(s.app, std::move(receiver));
        s.reader->finish_open(sheets(2));
        ASSERT_TRUE(sender.try_send("/p.vuve"));
        s.finish_sheet();
        EXPECT_EQ(s.app.recents, history::RecentList{"/p.vuve"});
        EXPECT_FALSE(s.app.pending_recent);
    }
    {
        // A newer load started after the opening: its completion is not taken.
        auto [sender, receiver] = korvel_base::Channel<history::RecentReference>::bounded(1);
        history_record::record(s.app, std::move(receiver));
        ASSERT_TRUE(sender.try_send("/q.vuve"));
        // Activating sheet 1 replaces the load that /q.vuve was recorded for. The pending receiver
        // has to be dropped then, not kept, or the reference could enter the list with some later
        // load.
        s.run(cmd::SelectEntry{1});
        s.run(cmd::ActivateEntry{});
        s.finish_sheet();
        EXPECT_EQ(s.app.recents, history::RecentList{"/p.vuve"});
        EXPECT_FALSE(s.app.pending_recent);
    }
}

TEST(Recents, ChangesReachTheSavingService) {
    Session s;
    PersistencePort port(s.app);
    // The spawner refuses each writer the service tries to start. The write hooks stand in for the
    // file writers, so the test does not depend on the disk.
    auto refusing = std::make_shared<korvel_base::RefusingSpawner>();
    persistence::ServiceHooks hooks;
    hooks.spawner = refusing;
    hooks.write_settings = [](const persistence::SettingsSaveJob&) { return persistence::SaveOutcome{}; };
    hooks.write_history = [](const persistence::HistoryJob&) { return persistence::SaveOutcome{}; };
    persistence::PersistenceService service(std::filesystem::path("/nowhere/recents.json"),
                                            std::filesystem::path("/nowhere/settings.json"), nullptr, hooks);

    s.run(cmd::AddRecentFile{"/a.vuve"});
    s.run(cmd::ShowSheetLabels{false});
    // One step takes the queued changes out of the application, tries to start both writers and
    // brings the results back as commands.
    persistence::service::step(service, port);

    // Neither writer could start: the changes wait in the service and the failures come back as
    // the commands 12 and 14.
    const std::vector<history::RecentOp> expected = {history::Remember{"/a.vuve"}};
    EXPECT_EQ(service.unsaved_history, expected);
    ASSERT_TRUE(service.unsaved_settings);
    EXPECT_FALSE(service.unsaved_settings->show_sheet_labels);
    EXPECT_EQ(s.app.recents_status, RecentsStatus::SaveFailed);
    EXPECT_TRUE(s.app.settings_failure);
    // The application's own queues are empty now; the service alone holds the unsaved changes, so
    // they are neither lost nor queued twice.
    EXPECT_FALSE(s.app.settings_to_save);
    EXPECT_TRUE(s.app.recents_outbox.empty());
    // One refusal for the history writer and one for the settings writer.
    EXPECT_EQ(refusing->refused().size(), 2u);
}

TEST(Dispatcher, AFailedOpeningLeavesNoDocument) {
    // Uses the real project reading instead of the Session's reader, so the failure travels
    // through the actual loading job.
    auto app = Application::create(reader::project_reading());
    app.execute(cmd::OpenDocument{reader::loading::make_open_job([](const std::atomic<bool>&) {
                                      return std::expected<reader::Document, failure::Failure>(std::unexpect,
                                          failure::Failure(failure::UserFailure::SourceUnavailable));
                                  }),
                                  "/p.vuve"});
    // The result arrives only through polling. The limit of 2000 turns, with at least a
    // millisecond each, ends the wait if the load never completes; the status check then fails
    // instead of the test hanging.
    for (int turn = 0; turn < 2000 && app.reading().load_pending(); ++turn) {
        application::work::poll(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(status::text_of(app.status()), "source.unavailable");
    EXPECT_FALSE(app.reading().document_open());
    EXPECT_TRUE(app.home_shown);
    // With no document open these commands must do no harm and record no history. CloseProject
    // then replaces the failure text with the NoProject status.
    app.execute(cmd::HistoryStep{1});
    app.execute(cmd::StepSheet{0});
    app.execute(cmd::CloseProject{});
    EXPECT_EQ(app.status().status, Status{status::NoProject{}});
    EXPECT_TRUE(app.history.entries.empty());
}

namespace {
// Finds the position of T in the Command variant by trying one alternative after another. For
// ClearInspection it passes 0 and 1 and stops at 2. A type that is not in Command runs past the
// last alternative and does not compile.
template <class T, std::size_t I = 0>
constexpr std::size_t tag_of() {
    // The branch must be constexpr: a plain if would instantiate the next step even after a match
    // and so run past the end of the variant.
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Command>, T>) return I;
    else return tag_of<T, I + 1>();
}
}  // namespace

// The tags are fixed: senders and the agent executor name commands by them.
static_assert(tag_of<cmd::Sunlight>() == 0 && tag_of<cmd::InspectAtPoint>() == 1 && tag_of<cmd::ClearInspection>() == 2);
// A command inserted or moved inside the variant shifts the tags after it and breaks the build
// here. New commands therefore belong at the end.
static_assert(tag_of<cmd::PickSheetElement>() == 3 && tag_of<cmd::CloseElementInfo>() == 4 && tag_of<cmd::QueryZone>() == 5);
static_assert(tag_of<cmd::ClearWorkRequest>() == 6 && tag_of<cmd::ShowElementIn3d>() == 7);
static_assert(tag_of<cmd::RecentFilesLoaded>() == 8 && tag_of<cmd::SettingsLoaded>() == 9 && tag_of<cmd::ReportFailure>() == 10);
static_assert(tag_of<cmd::SetEntryFailure>() == 11 && tag_of<cmd::SettingsStoreResult>() == 12);
// Tag 14, together with tag 12 above, carries the save failures back in the saving service test.
static_assert(tag_of<cmd::RecentFilesReadResult>() == 13 && tag_of<cmd::RecentFilesSaveResult>() == 14);
static_assert(tag_of<cmd::OpenDocument>() == 15 && tag_of<cmd::OpenDocumentAt>() == 16 && tag_of<cmd::CancelLoading>() == 17);
static_assert(tag_of<cmd::ShowHome>() == 18 && tag_of<cmd::HistoryStep>() == 19 && tag_of<cmd::GoToPlace>() == 20);
static_assert(tag_of<cmd::RankModels>() == 21 && tag_of<cmd::OpenLinkInModel>() == 22 && tag_of<cmd::PlaceDrawing>() == 23);
static_assert(tag_of<cmd::ShowRoomVolumes>() == 24 && tag_of<cmd::SetUnlit>() == 25 && tag_of<cmd::SetLighting>() == 26);
static_assert(tag_of<cmd::ResetLighting>() == 27 && tag_of<cmd::ModelLoaded>() == 28 && tag_of<cmd::MoveCamera>() == 29);
static_assert(tag_of<cmd::NavigationHelp>() == 30 && tag_of<cmd::ExploreHelp>() == 31 && tag_of<cmd::SetCamera>() == 32);
static_assert(tag_of<cmd::ApplyView>() == 33 && tag_of<cmd::ShowTag>() == 34 && tag_of<cmd::ToggleModelViews>() == 35);
static_assert(tag_of<cmd::WalkStep>() == 36 && tag_of<cmd::MeasureEdit>() == 37 && tag_of<cmd::FollowSheetLink>() == 38);
static_assert(tag_of<cmd::FollowSheetLinkTo>() == 39 && tag_of<cmd::ShowSheetView>() == 40 && tag_of<cmd::OfferLinks>() == 41);
static_assert(tag_of<cmd::CloseLinkChoice>() == 42 && tag_of<cmd::ShowSheetZones>() == 43 && tag_of<cmd::ShowSheetLabels>() == 44);
static_assert(tag_of<cmd::SetGravity>() == 45 && tag_of<cmd::SetCompassStyle>() == 46 && tag_of<cmd::SetCompassDock>() == 47);
static_assert(tag_of<cmd::CloseProject>() == 48 && tag_of<cmd::SheetLoaded>() == 49 && tag_of<cmd::AddRecentFile>() == 50);
static_assert(tag_of<cmd::SelectRecentFile>() == 51 && tag_of<cmd::RemoveRecentFile>() == 52 && tag_of<cmd::ClearRecentFiles>() == 53);
static_assert(tag_of<cmd::ShowBrowser>() == 54 && tag_of<cmd::SetBrowserLayout>() == 55 && tag_of<cmd::SetInspectTool>() == 56);
static_assert(tag_of<cmd::SetSectionFill>() == 57 && tag_of<cmd::ApplySettings>() == 58 && tag_of<cmd::SheetViewportReady>() == 59);
static_assert(tag_of<cmd::ChangeSheetView>() == 60 && tag_of<cmd::SelectEntry>() == 61 && tag_of<cmd::MoveBrowserSelection>() == 62);
// The size of the variant is not checked, so a command added after tag 65 is pinned only once it
// gets an assertion of its own.
static_assert(tag_of<cmd::ActivateEntry>() == 63 && tag_of<cmd::StepSheet>() == 64 && tag_of<cmd::ExpandEntry>() == 65);
}  // namespace application_commands_test
