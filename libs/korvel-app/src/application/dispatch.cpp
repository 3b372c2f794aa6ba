// The dispatcher: every command goes through Application::execute, which empties the notice
// slot, runs the command's handler and then settles the model view, the inspect tool and
// navigation so that the state is consistent again before it returns.

#include <type_traits>
#include <utility>

#include "application/handlers.hpp"
#include "korvel_app/application/measure.hpp"
#include "korvel_app/application/model_view.hpp"
#include "korvel_app/application/tags.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_base/overloaded.hpp"

namespace korvel_app::application {

namespace {

using korvel_base::Overloaded;

// Commands that bring other content drop a view requested earlier before anything else.
bool drops_view_request(std::uint8_t tag) {
    // These numbers are compared with tag(command), so they must follow any change in the
    // numbering of the commands.
    switch (tag) {
    case 15: case 16: case 19: case 20: case 38: case 39: case 40: case 48: case 60: return true;
    default: return false;
    }
}

}  // namespace

// Both the document revision and the model object must match: a reloaded document or a replaced
// resident model makes the record stale. The test of insp.inspected for null matters, since two
// null pointers would otherwise compare equal.
bool inspected_model_current(const Application& app) {
    const auto& insp = app.inspection;
    if (!insp.inspected_model) return false;
    const auto& reading = app.reading();
    return app.model_shown && reading.document_open() && insp.inspected_model->revision == reading.document_revision &&
           insp.inspected && insp.inspected == reading.resident_model;
}

namespace {

// Steps 4 to 7 of every command, also of a re-entered one.
void settle_after_command(Application& app) {
    // The order counts: a closed model is first taken off view, then the inspect tool is judged
    // against what remains, and navigation settles last on the result. The reference is read anew
    // at each step, so it shows what the handler left behind.
    const auto& reading = app.reading();
    // The reading state closed the model that was on view.
    if (app.model_shown && reading.model_closed) {
        // Cleared before the inspect step below, which then sees no model on view and switches the
        // tool off within the same command.
        app.model_shown = false;
        inspect::clear(app);
        model_view::reset_sunlight(app);
        app.camera = camera::default_view();
        app.lighting = Lighting{};
    }
    // The inspect tool.
    const std::uint8_t old_mode = app.inspection.mode;
    // 255 stands for no inspect tool. The mode from before this line is kept in old_mode, because
    // the next branch depends on what the command left, not on this correction.
    if (!app.model_shown || !model_resident(app)) app.inspection.mode = 255;
    // Modes 0 and 1 are the ones that keep an inspection between commands; for 2 and above, 255
    // included, whatever was inspected is dropped after each command.
    if (old_mode >= 2) {
        inspect::clear(app);
    } else if (app.inspection.mode != 255 && !app.inspection.inspected_model && reading.document_open() &&
               model_resident(app)) {
        // With the tool on and nothing recorded yet, the resident model becomes the inspected one.
        // The key and the pointer are set together, as inspected_model_current checks both.
        app.inspection.inspected_model = ModelKey{reading.document_revision, reading.resident_model->identity};
        app.inspection.inspected = reading.resident_model;
    }
    // Both values are taken after the step above, so a model recorded just now counts, and before
    // the clearing below, so the later test still sees the state from before it.
    const bool recorded = app.inspection.inspected_model.has_value();
    const bool current = inspected_model_current(app);
    // The record points to a model that is no longer the one on view: the tool goes off if it was
    // in mode 0 or 1, and the results are dropped so that they are not shown for another model.
    if (recorded && !current) {
        if (app.inspection.mode <= 1) app.inspection.mode = 255;
        inspect::clear(app);
    }
    if ((!recorded || !current) && !app.model_shown) app.navigation_help.progress[0] = 2;
    navigation::settle(app);
}

void set_browser_shown(Application& app, bool shown) { app.browser_shown = shown; }

}  // namespace

// The address serves as an identity to compare, as browser::selected_entry does. A model without a
// publication is identified by its own address, so two such models never match while both exist.
const void* publication_of(const reader::ResidentModel& model) {
    return model.publication ? model.publication.get() : static_cast<const void*>(&model);
}

// The weak counterpart of publication_of: locked, it yields the same address for the same model.
// It does not keep the model alive, so a holder must expect lock() to give null once the model is
// gone.
std::weak_ptr<const void> publication_ref(const std::shared_ptr<const reader::ResidentModel>& model) {
    if (!model) return {};
    if (model->publication) return model->publication;
    return std::shared_ptr<const void>(model);
}

void post_notice(Application& app, NoticeKind kind) { app.reader->report_notice(Notice{std::move(kind)}); }

// Handlers may call this again, as browser::set_layout does. The inner command then runs in full,
// settling included, before the outer handler goes on, and the outer one settles once more at its
// end.
void Application::execute(Command command) {
    // Emptied before the handler runs, so that a notice the handler reports outlasts the command
    // until the next one starts.
    reader->notice().reset();
    // Read before the visit, since handlers move payloads out of the command.
    const std::uint8_t t = tag(command);
    // Dropped ahead of the handler, so a request that the handler itself makes is kept.
    if (drops_view_request(t)) sheet_view_request = SheetViewRequest{};

    Application& app = *this;
    // The command is visited as an lvalue, so the handlers can take their payloads by reference
    // and move from them. A command type without a matching handler here does not compile.
    std::visit(
        Overloaded{
            [&](commands::Sunlight& c) { handler_tag_0(app, c.action); },
            [&](commands::InspectAtPoint& c) { inspect::at_point(app, c.aspect, c.point); },
            [&](commands::ClearInspection&) { inspect::clear(app); },
            [&](commands::PickSheetElement& c) { element_info::pick(app, c); },
            [&](commands::CloseElementInfo&) { element_info::close(app); },
            [&](commands::QueryZone& c) { sheet_commands::query_zone(app, c.zone); },
            [&](commands::ClearWorkRequest&) { app.work_request.kind = 0; },
            [&](commands::ShowElementIn3d& c) { element_info::show_in_3d(app, c.model_given, c.model); },
            [&](commands::RecentFilesLoaded& c) { recents::loaded(app, std::move(c.paths)); },
            [&](commands::SettingsLoaded& c) { settings_loaded(app, c.settings); },
            [&](commands::ReportFailure& c) { app.reader->report_failure(std::move(c.failure)); },
            [&](commands::SetEntryFailure& c) { app.entry_failure = std::move(c.failure); },
            [&](commands::SettingsStoreResult& c) { app.settings_failure = std::move(c.failure); },
            [&](commands::RecentFilesReadResult& c) {
                recents::store_result(app, std::move(c.failure), RecentsStatus::ReadFailed);
            },
            [&](commands::RecentFilesSaveResult& c) {
                recents::store_result(app, std::move(c.failure), RecentsStatus::SaveFailed);
            },
            [&](commands::OpenDocument& c) {
                navigation::open_document(app, std::move(c.job), std::move(c.path), std::nullopt);
            },
            [&](commands::OpenDocumentAt& c) {
                navigation::open_document(app, std::move(c.job), std::move(c.path), c.first);
            },
            [&](commands::CancelLoading&) { app.reader->cancel_loading(); },
            [&](commands::ShowHome& c) { navigation::show_home(app, c.show_page); },
            [&](commands::HistoryStep& c) { navigation::history_step(app, c.direction); },
            [&](commands::GoToPlace& c) { navigation::go_to_place(app, c.place); },
            [&](commands::RankModels& c) {
                // Without work services the command does nothing but the common steps before and
                // after.
                if (app.services) app.services->rank_models(app, c.sheet, c.link);
            },
            [&](commands::OpenLinkInModel& c) { navigation::open_link_in_model(app, c); },
            [&](commands::PlaceDrawing& c) {
                if (app.model_shown) app.reader->place_drawing(c.drawing, c.placement, 4);
            },
            [&](commands::ShowRoomVolumes& c) { model_view::show_room_volumes(app, c.shown); },
            [&](commands::SetUnlit& c) { app.unlit = c.unlit; },
            [&](commands::SetLighting& c) { model_view::set_lighting(app, c.lighting); },
            [&](commands::ResetLighting&) { model_view::reset_lighting(app); },
            [&](commands::ModelLoaded& c) { navigation::model_loaded(app, std::move(c.failure)); },
            [&](commands::MoveCamera& c) {
                // The last argument tells the handler whether the operation is a reset.
                model_view::move_camera(app, c.aspect, c.operation, std::holds_alternative<camera::Reset>(c.operation));
            },
            [&](commands::NavigationHelp& c) { model_view::navigation_help(app, c.action); },
            [&](commands::ExploreHelp& c) { explore::help(app, c.action); },
            [&](commands::SetCamera& c) { app.camera = c.camera; },
            [&](commands::ApplyView& c) { handler_tag_33(app, c.view); },
            [&](commands::ShowTag& c) { tags::show_tag(app, c.tag, c.show); },
            [&](commands::ToggleModelViews& c) { app.model_views_collapsed = !c.collapsed; },
            [&](commands::WalkStep& c) {
                // Walking needs the collision world from the work services; without them the
                // camera still flies.
                if (app.services)
                    app.services->walk_step(app, c.movement);
                else
                    walking_collision(app, c.movement);
            },
            [&](commands::MeasureEdit& c) { measure::edit(app, c.edit); },
            [&](commands::FollowSheetLink& c) { navigation::follow_sheet_link(app, c.sheet, c.link, std::nullopt); },
            [&](commands::FollowSheetLinkTo& c) { navigation::follow_sheet_link(app, c.sheet, c.link, c.target); },
            [&](commands::ShowSheetView& c) { navigation::show_sheet_view(app, c.sheet, c.request); },
            [&](commands::OfferLinks& c) { sheet_commands::offer_links(app, std::move(c.links)); },
            [&](commands::CloseLinkChoice&) { app.link_choice.reset(); },
            [&](commands::ShowSheetZones& c) {
                // The change is made on a copy and handed on whole; app.settings itself is not
                // touched here.
                auto changed = app.settings;
                changed.show_sheet_zones = c.shown;
                dispatch_with_state(app, changed);
            },
            [&](commands::ShowSheetLabels& c) {
                auto changed = app.settings;
                changed.show_sheet_labels = c.shown;
                dispatch_with_state(app, changed);
            },
            [&](commands::SetGravity& c) { explore::set_gravity(app, c.gravity); },
            [&](commands::SetCompassStyle& c) {
                // A byte outside the four styles names no style and changes nothing.
                if (c.style > 3) return;
                // Safe to cast only after the range check above: 0 to 3 name a style, while 4
                // returns before the settings are copied.
                auto changed = app.settings;
                changed.compass_style = static_cast<settings::CompassStyle>(c.style);
                dispatch_with_state(app, changed);
            },
            [&](commands::SetCompassDock& c) {
                // The same rule as for the style: a byte above 3 leaves the settings alone.
                if (c.dock > 3) return;
                auto changed = app.settings;
                changed.compass_dock = static_cast<settings::CompassDock>(c.dock);
                dispatch_with_state(app, changed);
            },
            [&](commands::CloseProject&) { navigation::close_project(app); },
            [&](commands::SheetLoaded& c) { navigation::sheet_loaded(app, std::move(c.failure)); },
            [&](commands::AddRecentFile& c) { recents::add(app, std::move(c.path)); },
            [&](commands::SelectRecentFile& c) { recents::select(app, c.index); },
            [&](commands::RemoveRecentFile& c) { recents::remove(app, c.index); },
            [&](commands::ClearRecentFiles&) { recents::clear(app); },
            [&](commands::ShowBrowser& c) { set_browser_shown(app, c.shown); },
            [&](commands::SetBrowserLayout& c) { browser::set_layout(app, c); },
            [&](commands::SetInspectTool& c) { inspect::set_tool(app, c.mode); },
            [&](commands::SetSectionFill& c) { set_section_fill(app, c); },
            [&](commands::ApplySettings& c) { apply_settings(app, c.settings); },
            [&](commands::SheetViewportReady& c) { navigation::apply_sheet_view_request(app, c.viewport); },
            [&](commands::ChangeSheetView& c) { navigation::change_sheet_view(app, c.action); },
            [&](commands::SelectEntry& c) { browser::select_entry(app, c.entry); },
            [&](commands::MoveBrowserSelection& c) { browser::move_selection(app, c.direction); },
            [&](commands::ActivateEntry&) { app.reader->activate_selected(); },
            [&](commands::StepSheet& c) { app.reader->navigate(c.direction); },
            [&](commands::ExpandEntry& c) { browser::expand_entry(app, c.expanded); },
        },
        command);

    // Runs for every command, also when its handler returned early or found nothing to do.
    settle_after_command(app);
}

// The budget and the services may be missing: thumbnails are then scheduled with a null budget,
// and walking falls back to walking_collision. The reader must be there, because execute uses it
// at once.
Application Application::create(std::unique_ptr<reader::Reader> reader,
                                std::optional<korvel_content::preparation_budget::PreparationBudget> budget,
                                std::shared_ptr<Services> services) {
    Application app;
    app.reader = std::move(reader);
    app.preparation_budget = std::move(budget);
    app.services = std::move(services);
    app.work_slots = std::make_unique<work::Slots>();
    return app;
}

// Moving hands over the reader, so a moved-from application must not execute commands until it is
// assigned anew.
Application::Application(Application&&) noexcept = default;
Application& Application::operator=(Application&&) noexcept = default;
Application::~Application() = default;

// Drops the result of a load that a later one has overtaken: a result of generation 7 arriving
// when the reader is at 8 is ignored, and as no command runs, the current notice stays too. A
// result that still fits goes through execute like any command; an empty one carries no failure.
void queue_command_if_current(Application& app, std::uint64_t load_generation, std::optional<failure::Failure> result) {
    if (load_generation != app.reading().load_generation) return;
    app.execute(commands::ModelLoaded{std::move(result)});
}

}  // namespace korvel_app::application
