// The reader: its requests, the pump that runs and collects loading threads, and how finished
// outcomes become what is on view.

#include "korvel_app/reader/project_reader.hpp"

#include <algorithm>
#include <filesystem>
#include <set>

#include "korvel_app/reader/sketchup_publication.hpp"
#include "korvel_base/overloaded.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_vuve/helpers.hpp"

namespace korvel_app::reader {

namespace {

using application::Status;
using failure::Failure;
using failure::UserFailure;
using korvel_base::Overloaded;
namespace status = application::status;
namespace opening_status = application::opening;

// Counts only Model requests. A ChooseModel or an Overlay request answers false here although both
// concern a model, so they neither set model_load_ nor count as replacing the model on show.
bool is_model_request(const loading::LoadRequest& request) {
    return std::holds_alternative<loading::request::Model>(request);
}

// ModelReady can end a drawing placement as well as a model load. park tells the two apart by the
// target, so a placement counts as a model outcome here although its request did not count as a
// model request.
bool is_model_outcome(const loading::LoadOutcome& outcome) {
    return std::holds_alternative<loading::outcome::ModelReady>(outcome);
}

// The name a document is opened under: the file's name.
std::string file_name(const std::string& path) {
    // A path that ends in a separator has an empty file name, and then the whole path stands in.
    // "plans/house.x" gives "house.x", while "plans/" stays "plans/".
    const std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

// The site the project's location publishes: north, place and offset, and the local time its
// sunlight was published for. Whether the sun of that time is the model's lighting is not
// published there, so the published sun stays until the user studies a time.
PublishedSite published_site(const model::ProjectLocation& place) {
    PublishedSite site;
    // The sun is enabled only when the project publishes a north direction. Without one the angle
    // falls back to 0, which enabled = false tells apart from a published north of 0.
    site.sun.enabled = place.north_direction.has_value();
    site.sun.north_angle = place.north_direction.value_or(0);
    if (place.coordinates) site.sun.location = settings::SiteLocation{place.coordinates->first, place.coordinates->second};
    site.sun.utc_offset_minutes = place.utc_offset;
    if (place.calendar) {
        const auto& c = *place.calendar;
        site.local_time = LocalDateTime{c.year, c.month, c.day, c.hour, c.minute, c.second};
    }
    site.summer_time = place.summer_time.value_or(false);
    return site;
}

// The model on show as the core sees it.
std::shared_ptr<const ResidentModel> resident_of(const std::shared_ptr<const model::scene::Scene>& scene) {
    // The scene must not be null, as it is read at once; both callers test it first. Each call
    // builds a new ResidentModel, so the one park makes and the one apply_outcome makes are
    // different objects over the same scene.
    auto resident = std::make_shared<ResidentModel>();
    resident->identity = scene->entry;
    resident->publication = scene->resident;
    if (scene->overlay) resident->drawing = PlacedDrawing{scene->overlay->drawing, scene->overlay->mode};
    resident->geometry = true;
    // A model loaded as a scene has the bounds and the framing that the camera moves need.
    resident->navigation_data = true;
    resident->published_camera = scene->home_camera;
    resident->bounds = scene->bounds;
    resident->scale = scene->scale;
    resident->cut = model::scene::plane_or_default(*scene);
    resident->site = published_site(scene->place);
    // The published sun is what makes the model offer its sunlight page.
    if (const auto& sun = scene->environment.sun_angles) resident->lighting.sun = std::array<float, 2>{sun->azimuth, sun->altitude};
    // The published background, in the lighting's numbering (white, black, gray, sky, gradient).
    if (const auto& background = scene->environment.background)
        resident->lighting.background = static_cast<std::uint8_t>(*background);
    if (scene->appearance) {
        resident->material_count = scene->appearance->materials.size();
        resident->texture_count = scene->appearance->texture_images.size();
        resident->diagnostics = scene->appearance->notes;
    }
    if (scene->instances) {
        // Several batches can share one element identity, so the set lets each identity through
        // once and the list keeps the order of first appearance. Batches with identities A, B, A
        // give the keys A, B.
        std::set<model::scene::ModelGuid> seen;
        for (const auto& batch : *scene->instances)
            if (seen.insert(batch.element_identity).second)
                resident->elements.push_back(ElementKey{batch.element_identity.bytes, 0});
    }
    // Room volumes use the same key form as the elements, the identity's bytes with a second part
    // of 0, so keys from both collections can be compared directly.
    if (scene->zones)
        for (const auto& zone : scene->zones->identities) resident->room_volumes.insert(ElementKey{zone.bytes, 0});
    add_sketchup_publication(*resident, *scene);
    // The resident model holds the scene too, so the scene lives at least as long as anyone holds
    // this object, even after shown_scene_ is reset.
    resident->scene = scene;
    return resident;
}

// A published drawing view becomes a camera choice with its distance, yaw, pitch and target.
// Without a view the result is a default ViewChoice, which place_drawing avoids by asking for
// KeepView itself.
ViewChoice view_choice(const std::optional<model::drawing::DrawingView>& view) {
    if (!view) return ViewChoice{};
    camera::OrbitView camera;
    camera.distance = view->distance;
    camera.yaw = view->orbit.yaw;
    camera.pitch = view->orbit.pitch;
    camera.target = view->orbit.target;
    return ViewChoice{ViewChoiceKind::CameraDistance, camera};
}

}  // namespace

// The options are consumed. A ledger passed in is moved from, and without one the reader makes its
// own default limited ledger, from which schedule_thumbnails later draws a budget when its caller
// gives none.
ProjectReader::ProjectReader(Options options)
    : spawner_(std::move(options.spawner)), steps_(std::move(options.steps)),
      model_steps_(std::move(options.model_steps)),
      ledger_(options.ledger ? std::move(*options.ledger)
                             : korvel_content::reservation::ResourceLedger::default_limited()) {
    // The published progress is read under its lock. If the lock cannot be had, published_ keeps
    // its initial value and construction still succeeds.
    if (auto guard = progress_->lock()) published_ = (*guard)->published;
}

ProjectReader::~ProjectReader() {
    cancel_->store(true);
    // Dropping the handle lets the thread go; it owns its job and the shared state it touches.
}

std::unique_ptr<ProjectReader> project_reading(ProjectReader::Options options) {
    return std::make_unique<ProjectReader>(std::move(options));
}

// ---- Status and markers -----------------------------------------------------------------------

void ProjectReader::set_status(Status status, std::uint64_t position) {
    // Position 0 means that nothing was skipped. SheetReady passes its position, so a sheet found
    // at position 3 is reported with SkippedEntries{3}, while a position of 0 gives None.
    state_.status.skipped = position > 0 ? application::SkippedPrefix(application::prefix::SkippedEntries{position})
                                         : application::SkippedPrefix(application::prefix::None{});
    state_.status.status = std::move(status);
}

// Derives the busy fields of state_ from pending_, running_, parked_, model_load_ and target_. It
// has to run after any change to these members, since nothing else recomputes the fields and the
// view would show an old state.
void ProjectReader::sync_busy() {
    state_.queued_request = pending_.has_value();
    // A parked outcome still counts as a running job: its thread has ended, but the load is not
    // over until settle_parked_outcome takes the outcome.
    state_.running_job = running_.has_value() || parked_.has_value();
    const bool model = model_load_ || (parked_ && is_model_outcome(*parked_));
    // The phase is present only while model work is queued, running or parked. model_load_ alone
    // is not enough, because the flag says what kind of load it is and not that one is under way.
    if (model && (pending_ || running_ || parked_))
        state_.model_load_phase = 0;
    else
        state_.model_load_phase.reset();
    // An opening is shown only together with a target, so clearing target_ is enough to take it
    // off the view at the next sync.
    state_.opening = target_ ? opening_ : std::nullopt;
}

// An index past the rows, or a call without a project, gives a made-up title such as "entry 12"
// and no failure, so status texts can be built for any index.
std::string ProjectReader::row_title(std::uint64_t entry) const {
    if (project_ && entry < project_->rows.size()) return project_->rows[entry].title;
    return "entry " + std::to_string(entry);
}

// ---- Requests ---------------------------------------------------------------------------------

void ProjectReader::begin_load(loading::LoadRequest request, application::OpeningStatus opening_status,
                               LoadTarget target, Opening opening) {
    // A request for other content drops the model on show.
    const bool replaces_model = std::holds_alternative<loading::request::Sheet>(request) ||
                                std::holds_alternative<loading::request::FirstReadableSheet>(request) ||
                                is_model_request(request);
    // A Model request for the entry already on show keeps that model on view while it loads: with
    // entry 7 shown, a request for 7 keeps it and one for 8 drops it. Sheet requests always drop
    // it. Overlay and ChooseModel requests never do, as the view has to stay while they run.
    if (replaces_model && state_.resident_model) {
        const auto* model = std::get_if<loading::request::Model>(&request);
        if (!model || model->entry != state_.resident_model->identity) {
            state_.resident_model.reset();
            shown_scene_.reset();
        }
    }
    using loading::Progress;
    // The progress shown before the thread reports anything. Open and the two sheet requests have
    // their own first step, and all other requests share the last one. The Opened handler in
    // apply_outcome repeats the sheet and model values for the load it queues, so a change here
    // has to be made there too.
    std::optional<std::pair<std::uint32_t, Progress>> start;
    std::visit(Overloaded{
                   [&](const loading::request::Open&) { start = {2, Progress{1, 2, 0, loading::stage::opening}}; },
                   [&](const loading::request::Sheet&) { start = {1, Progress{1, 3, 0, loading::stage::sheet}}; },
                   [&](const loading::request::FirstReadableSheet&) {
                       start = {1, Progress{1, 3, 0, loading::stage::sheet}};
                   },
                   [&](const auto&) { start = {0, Progress{0, 0, 0, 1}}; },
               },
               request);
    // Counts each restart of the progress. An action that cancels and then begins a load raises
    // the counter by two, so only a difference in its value has meaning, not the size of the step.
    ++progress_restarts_;
    loading::restart_progress(progress_, start);
    state_.model_closed = false;
    // Has to be read before the request is moved into pending_ on the next line. There is a single
    // pending slot, so a newer request replaces one that has not started.
    model_load_ = is_model_request(request);
    pending_ = std::move(request);
    target_ = std::move(target);
    opening_ = std::move(opening);
    set_status(status::Opening{std::move(opening_status)});
    sync_busy();
}

void ProjectReader::open_document(OpenJob job, std::string path, std::optional<ContentChoice> first) {
    // The job arrives as its base type and must be an OpenerJob that still has its opener.
    // Otherwise the failure is reported before cancel_load, so a load already under way goes on.
    auto* opener = dynamic_cast<loading::OpenerJob*>(job.get());
    if (opener == nullptr || !opener->opener) {
        report_failure(Failure::with_detail(UserFailure::Internal, "the document has no opener"));
        return;
    }
    // Every load the user starts cancels first and begins second. cancel_load clears the target,
    // the opening and the last failure and raises the generation; in the other order it would wipe
    // the request just queued.
    cancel_load();
    loading::request::Open open;
    open.opener = std::move(opener->opener);
    open.name = file_name(path);
    if (first) {
        open.wanted_kind = first->kind == ContentKind::Model ? loading::WantedKind::Model : loading::WantedKind::Sheet;
        open.wanted_index = first->index;
    }
    // Copied because the request, with its own name, is moved into begin_load in the same call
    // that needs the name for the status and the target.
    const std::string name = open.name;
    begin_load(std::move(open), opening_status::ByName{name, false}, target::Text{name}, Opening{opening::Entry{0}, false});
}

// A project must be open, since the session is taken from project_ without a test. The load waits
// in pending_ until the next pump starts it.
void ProjectReader::open_sheet(std::uint64_t entry) {
    cancel_load();
    begin_load(loading::request::Sheet{entry, project_->session},
               opening_status::Occurrence{row_title(entry), entry, application::OccurrenceKind::Sheet}, target::Entry{entry},
               Opening{opening::Entry{entry}, false});
}

// A project must be open here as well. The request carries only the entry and the session; drawing
// encodings and a destination drawing are set only on the route through ChooseModel.
void ProjectReader::open_model(std::uint64_t entry) {
    cancel_load();
    loading::request::Model model;
    model.entry = entry;
    model.session = project_->session;
    begin_load(std::move(model), opening_status::Occurrence{row_title(entry), entry, application::OccurrenceKind::Model},
               target::Entry{entry}, Opening{opening::Entry{entry}, false});
}

// Does nothing while a load has a target, so repeated presses do not pile up or restart the
// search. The candidates are all rows in the wanted direction, nearest first, and the loader looks
// for the first readable sheet among them.
void ProjectReader::navigate_sheets(bool backwards) {
    if (!project_open() || target_) return;
    const std::uint64_t n = project_->rows.size();
    std::vector<std::uint64_t> candidates;
    if (const auto current = project_->current_sheet) {
        if (backwards) {
            // Testing before decrementing keeps the unsigned index from running below 0 in the
            // body. From sheet 3 this gives 2, 1, 0 and from sheet 0 nothing. Forwards from 3 with
            // six rows gives 4, 5.
            for (std::uint64_t i = *current; i-- > 0;) candidates.push_back(i);
        } else {
            for (std::uint64_t i = *current + 1; i < n; ++i) candidates.push_back(i);
        }
    } else {
        // With no current sheet, as after a model was shown, the search covers all rows from 0
        // upwards whichever direction was asked for.
        for (std::uint64_t i = 0; i < n; ++i) candidates.push_back(i);
    }
    // One sheet row is enough to start a load, though it may prove unreadable. The test also
    // guarantees that candidates is not empty, which the front() below relies on.
    const bool any_sheet = std::any_of(candidates.begin(), candidates.end(),
                                       [&](std::uint64_t i) { return i < n && project_->rows[i].sheet; });
    const auto direction = backwards ? application::SheetDirection::Previous : application::SheetDirection::Next;
    if (!any_sheet) {
        report_notice(application::Notice{application::notice::SheetNoneReadable{direction}});
        return;
    }
    cancel_load();
    // Set after cancel_load, which clears it. It tells the SheetReady handler to move the browser
    // selection to the sheet that was found, which is not known until then.
    refocus_ = true;
    // Taken before the list is moved into the request. It is the nearest row, not necessarily a
    // sheet, and serves only to describe the opening.
    const std::uint64_t first = candidates.front();
    begin_load(loading::request::FirstReadableSheet{project_->session, std::move(candidates)},
               opening_status::ReadableSheet{backwards}, target::Sheet{}, Opening{opening::Entry{first}, false});
}

// Only the value 1 goes backwards; every other value goes forwards.
void ProjectReader::navigate(std::uint8_t direction) { navigate_sheets(direction == 1); }

// Loads the current sheet anew, for example to get back to its first view. Returns false without
// touching a running load when there is no project or no current sheet, which is so while a model
// is on show.
bool ProjectReader::reload_sheet() {
    if (!project_open() || !project_->current_sheet) return false;
    const std::uint64_t sheet = *project_->current_sheet;
    select_entry(sheet);
    cancel_load();
    begin_load(loading::request::Sheet{sheet, project_->session}, opening_status::PreviousSheet{}, target::Entry{sheet},
               Opening{opening::PreviousSheet{}, false});
    return true;
}

bool ProjectReader::home_retained_sheet() {
    if (state_.content_kind != ContentKind::Sheet || !state_.sheet_content) return false;
    return reload_sheet();
}

void ProjectReader::choose_model(std::uint64_t destination_sheet, std::uint64_t destination_drawing, bool direct,
                                 std::uint64_t direct_index, bool preferred, std::uint64_t preferred_index) {
    if (!project_open()) return;
    std::vector<std::uint64_t> candidates;
    for (std::uint64_t i = 0; i < project_->rows.size(); ++i)
        if (project_->rows[i].model && !project_->rows[i].excluded) candidates.push_back(i);
    // A model asked for directly must be among the candidates, so an excluded row or one that is
    // not a model gives a notice and no load is cancelled. A preferred model is not tested here;
    // it is passed on with the candidates.
    if (direct && std::find(candidates.begin(), candidates.end(), direct_index) == candidates.end()) {
        report_notice(application::Notice{application::notice::ModelUnavailable{direct_index}});
        return;
    }
    cancel_load();
    begin_load(loading::request::ChooseModel{project_->session, direct, direct_index, preferred, preferred_index,
                                             std::move(candidates), destination_sheet, destination_drawing},
               opening_status::ChoosingModel{}, target::Model{}, Opening{opening::Drawing{}, true});
}

void ProjectReader::open_link_in_model(const sheet::LinkTarget& link, bool model_given, std::uint64_t model,
                                       bool lighting_for_model, std::optional<std::uint64_t> model_identity) {
    // A link without a drawing of its own points to drawing 0 of its sheet. The lighting model is
    // preferred only if its identity is known, so the 0 put in for a missing identity always goes
    // with a false preferred flag.
    const sheet::DrawingRef drawing = link.drawing.value_or(sheet::DrawingRef{link.sheet, 0});
    choose_model(drawing.sheet, drawing.drawing, model_given, model, lighting_for_model && model_identity,
                 model_identity.value_or(0));
}

bool ProjectReader::show_drawing(std::uint64_t drawing, std::uint8_t mode,
                                 std::optional<model::drawing::DrawingView> view, ViewChoice choice) {
    // A placement works on the scene on show, so both a project and a scene are needed. The scene
    // is shared with the request and stays on view until the result is taken.
    if (!project_open() || !shown_scene_) return false;
    state_.placement_failure.reset();
    // Mode 2 clears the placement, so no drawing is pending for it. In other modes the index is
    // kept so that the Failed handler can tell which drawing could not be placed.
    state_.pending_drawing = mode != 2 ? std::optional<std::uint64_t>(drawing) : std::nullopt;
    const auto& drawings = shown_scene_->drawings;
    std::optional<std::string> asked;
    // The index may lie past the scene's drawings. The label is then left out, but the request
    // still goes to the loader with the index as given.
    if (mode != 2 && drawing < drawings.size()) asked = drawings[drawing].label;
    std::optional<std::string> displayed;
    if (const auto& shown = shown_scene_->overlay; shown && shown->drawing < drawings.size())
        displayed = drawings[shown->drawing].label;
    cancel_load();
    loading::request::Overlay overlay;
    overlay.session = project_->session;
    overlay.model = shown_scene_;
    overlay.drawing_encodings = drawing_encodings_;
    overlay.texture_limit = texture_limit_;
    overlay.drawing = drawing;
    overlay.mode = mode;
    overlay.view = view;
    begin_load(std::move(overlay), opening_status::Preparing{std::move(asked), std::move(displayed)}, target::Drawing{},
               Opening{opening::Drawing{}, true});
    // park hands this choice to the core when the result arrives, in place of the view the loader
    // returns. It is stored apart from the request because the loader does not use it.
    overlay_view_ = std::move(choice);
    return true;
}

void ProjectReader::place_drawing(std::uint64_t drawing, std::uint8_t placement, std::uint8_t request_kind) {
    if (!shown_scene_) return;
    if (request_kind == 5) {
        // Back to the opening view: the drawing and the cut are cleared.
        show_drawing(drawing, 2, std::nullopt, ViewChoice{ViewChoiceKind::OpeningView, std::nullopt});
        return;
    }
    // A drawing with a view of its own moves the camera there; one without leaves the camera where
    // it is. The same optional view also goes into the request.
    auto view = model::drawing::view_for_drawing(*shown_scene_, drawing);
    ViewChoice choice = view ? view_choice(view) : ViewChoice{ViewChoiceKind::KeepView, std::nullopt};
    show_drawing(drawing, placement, view, std::move(choice));
}

// ---- Cancelling and releasing -------------------------------------------------------------

void ProjectReader::cancel_load() {
    // Cancelling does not wait. A running thread stays in running_ with its flag set until pump
    // finds it finished, and no new load starts before that.
    ++progress_restarts_;
    loading::restart_progress(progress_);
    cancel_->store(true);
    // Outcomes are matched by this number. A thread started at generation 4 is still joined after
    // a cancel has made it 5, but pump drops what it brings.
    ++state_.load_generation;
    // Has to be worked out before pending_, parked_ and model_load_ are cleared below. The marker
    // is meant for a model load that ends with no model to fall back on; if one is still on show,
    // nothing is lost.
    const bool model_lost =
        (model_load_ || (parked_ && is_model_outcome(*parked_))) && (pending_ || running_ || parked_) &&
        !state_.resident_model;
    pending_.reset();
    parked_.reset();
    state_.loading_model.reset();
    if (model_lost) state_.model_closed = true;
    target_.reset();
    opening_.reset();
    model_load_ = false;
    refocus_ = false;
    state_.last_failure.reset();
    application::CanceledOutcome outcome = application::CanceledOutcome::NoProject;
    // The status tells what is left after the cancel: nothing open, a project with nothing on
    // view, or a sheet or model that stays.
    if (project_open())
        outcome = state_.sheet_content || state_.resident_model ? application::CanceledOutcome::ViewRetained
                                                                : application::CanceledOutcome::ChooseContent;
    set_status(status::Canceled{outcome});
    sync_busy();
}

void ProjectReader::cancel_loading() { cancel_load(); }

// Cancels before dropping the project, so a thread still running is told to stop and its outcome
// no longer matches the generation.
void ProjectReader::release_content() {
    cancel_load();
    project_.reset();
    shown_scene_.reset();
    const std::uint64_t generation = state_.load_generation;
    const std::uint64_t revision = state_.document_revision;
    // The state starts afresh except for the two counters. If the generation fell back, it could
    // come to equal that of a thread still in running_, and an outcome of the released document
    // would be accepted.
    state_ = ReadingState{};
    state_.load_generation = generation;
    state_.document_revision = revision;
    set_status(status::Empty{});
    sync_busy();
}

// Both have to go, since the resident model holds the scene as well. The project stays open and a
// load under way goes on.
void ProjectReader::release_model() {
    state_.resident_model.reset();
    shown_scene_.reset();
}

// ---- The pump ---------------------------------------------------------------------------------

Parked ProjectReader::pump() {
    // The closed-model marker lasts until the next pump: the frame that set it has shown its
    // effect (the model view left), and a load that stays marked would never end.
    state_.model_closed = false;
    // Joining only a finished thread keeps the pump from blocking the frame. A thread that is
    // still working is looked at again at the next call.
    if (running_ && running_->thread.is_finished()) {
        Running finished = std::move(*running_);
        // Moving out of an optional leaves it engaged, so it is emptied by hand. It has to be
        // empty before the outcome is handled, or a request that ModelChosen queues could not
        // start below.
        running_.reset();
        auto joined = finished.thread.join();
        // A join that fails brings no outcome, so it is turned into an ordinary ViewerFailed and
        // takes the same route as a failure the loader reports.
        loading::LoadOutcome outcome =
            joined ? std::move(*joined) : loading::LoadOutcome(loading::outcome::Failed{Failure(UserFailure::ViewerFailed)});
        // Failed and ModelChosen put nothing on view and are applied at once. The other outcomes
        // are parked until the caller settles them, so the caller can still reject them with a
        // verdict.
        if (finished.generation == state_.load_generation) {
            if (std::holds_alternative<loading::outcome::Failed>(outcome) ||
                std::holds_alternative<loading::outcome::ModelChosen>(outcome))
                apply_outcome(std::move(outcome));
            else
                park(std::move(outcome));
        }
    }
    // Only one loading thread runs at a time. A request queued by ModelChosen just above is
    // started in this same call, under the same generation.
    if (pending_ && !running_) start_pending();
    sync_busy();
    if (!parked_) return Parked::Nothing;
    // The caller learns what kind of outcome waits, not its content. The same answer comes back at
    // each pump until the outcome is settled or cancelled.
    return is_model_outcome(*parked_) ? Parked::Model : Parked::Content;
}

std::shared_ptr<const OverviewPicture> ProjectReader::parked_overview() const {
    const auto* ready = parked_ ? std::get_if<loading::outcome::SheetReady>(&*parked_) : nullptr;
    return ready ? ready->overview : nullptr;
}

// Runs while target_ is still set, since the choice of view depends on it; settle_parked_outcome
// clears the target before it applies the outcome.
void ProjectReader::park(loading::LoadOutcome outcome) {
    if (const auto* ready = std::get_if<loading::outcome::ModelReady>(&outcome)) {
        // The camera choice the core reads when it takes the model.
        const bool overlay = std::holds_alternative<target::Drawing>(target_.value_or(target::Text{}));
        state_.load_view = overlay ? overlay_view_ : view_choice(ready->view);
        state_.loading_model = ready->model ? resident_of(ready->model) : nullptr;
    }
    parked_ = std::move(outcome);
}

// Also counts a cancelled thread until pump has collected it, so a value here does not mean that
// the present request is the one running.
std::optional<korvel_base::Duration> ProjectReader::request_elapsed() const {
    if (!running_) return std::nullopt;
    return std::chrono::duration_cast<korvel_base::Duration>(std::chrono::steady_clock::now() - running_->started);
}

std::optional<korvel_base::Duration> ProjectReader::combined_decode_prepare() const {
    // A poisoned slot reports nothing, as the task that poisoned it kept nothing.
    if (auto slot = timing_->lock()) return **slot;
    return std::nullopt;
}

void ProjectReader::start_pending() {
    // Each job gets its own flag. The old one may have been set by cancel_load, and reusing it
    // would stop the new job at once.
    cancel_ = fresh_cancel_flag();
    // Clears the time of the job before, so that combined_decode_prepare does not report it for
    // this one.
    if (auto slot = timing_->lock()) **slot = std::nullopt;
    // Without a model option of its own, the reader's is the one of the GPU's drawing format: the
    // textures a device of that compression family samples.
    const std::uint16_t model_option = model_option_ != 0
                                           ? model_option_
                                           : korvel_content::resident::model_option_for_block_format(drawing_encodings_);
    loading::LoadJob job{std::move(*pending_), cancel_,  steps_,       loading::current_handle(progress_),
                         timing_,              notify_,  model_option, drawing_encodings_,
                         model_steps_};
    job.sheet_overviews = sheet_overviews_;
    // The request was moved into the job, but the optional is still engaged. Without the reset the
    // next idle pump would start an emptied request.
    pending_.reset();
    // Read from the job before the job is moved into the thread's function on the next line.
    model_load_ = is_model_request(job.request);
    auto thread = korvel_base::spawn(*spawner_, std::string(loader_thread),
                                     [job = std::move(job)]() mutable { return loading::loading_worker(std::move(job)); });
    if (!thread) {
        // A thread that could not start ends the load like any other failure. pending_ is already
        // empty, so it is not tried again at every pump.
        apply_outcome(loading::outcome::Failed{Failure::with_detail(UserFailure::ViewerFailed, thread.error().text())});
        return;
    }
    // The generation is stored with the thread, so pump can tell later whether a cancel came in
    // between.
    running_ = Running{std::move(*thread), state_.load_generation};
}

// ---- Outcomes ---------------------------------------------------------------------------------

void ProjectReader::install(loading::OpenProject project) {
    // Replaces the project and everything derived from the one before. Whatever is selected or put
    // on view afterwards must come after this call, which clears the selection, the sheet and the
    // model.
    project_ = std::move(project);
    state_.catalog.clear();
    state_.expanded.clear();
    state_.entry_details.clear();
    for (std::uint64_t i = 0; i < project_->rows.size(); ++i) {
        const CatalogRow& row = project_->rows[i];
        CatalogEntry entry{row.parent, row.failed, row.group, row.sheet, row.model, row.title};
        entry.page = row.page;
        entry.name = row.name;
        entry.label = row.name;
        entry.identifier = row.identifier;
        entry.unreadable = row.failed;
        if (row.failed) entry.failure = recorded_failure(i);
        state_.catalog.push_back(std::move(entry));
        // Groups start out expanded, and the set holds their row indices.
        if (row.group) state_.expanded.insert(i);
        // Only sheet and model rows get details here. The SheetReady handler relies on this entry
        // to store the sheet's scale, and take_previews adds entries for other rows when it needs
        // them.
        if (row.sheet || row.model) {
            SheetMetadata metadata;
            metadata.identifier = row.identifier;
            metadata.filter = row.filter;
            state_.entry_details[i].metadata = std::move(metadata);
        }
    }
    // The session id serves as the document revision, so it changes along with the project and not
    // with each load.
    state_.document_revision = project_->session_id;
    state_.content_kind = ContentKind::Sheet;
    state_.content_index = 0;
    state_.browser_selection.reset();
    state_.sheet_content.reset();
    state_.sheet_image.reset();
    state_.sheet_links.reset();
    state_.sheet_tables.reset();
    state_.resident_model.reset();
    shown_scene_.reset();
}

// Returns true after a project was opened or a sheet was taken, and false for failures, models and
// a chosen model. False therefore does not mean that something failed.
bool ProjectReader::apply_outcome(loading::LoadOutcome outcome) {
    return std::visit(
        Overloaded{
            [&](loading::outcome::Failed& failed) {
                // A drawing that could not be placed is kept for the drawing panel until the next
                // placement request.
                if (std::holds_alternative<target::Drawing>(target_.value_or(target::Text{})) && state_.pending_drawing)
                    state_.placement_failure = ReadingState::PlacementFailure{*state_.pending_drawing, failed.failure};
                // A failed load ends the loading: nothing is being opened any more.
                target_.reset();
                // The target is cleared only after the placement test above has read it. That test
                // works because failures come straight from pump or start_pending, and not through
                // settle_parked_outcome, which clears the target first.
                opening_.reset();
                model_load_ = false;
                report_failure(std::move(failed.failure));
                sync_busy();
                return false;
            },
            [&](loading::outcome::Opened& opened) {
                // Comes first because it clears the browser selection and replaces the rows that
                // select_entry and row_title use below.
                install(std::move(opened.project));
                target_.reset();
                opening_.reset();
                // Kind 0 opens a model and kind 1 a sheet. Any larger value means there is no
                // first content: the project is open and nothing is selected.
                if (opened.initial_kind <= 1) {
                    const std::uint64_t entry = opened.initial_index;
                    select_entry(entry);
                    const bool model = opened.initial_kind == 0;
                    using loading::Progress;
                    ++progress_restarts_;
                    loading::restart_progress(progress_, model ? std::pair{0u, Progress{0, 0, 0, 1}}
                                                               : std::pair{1u, Progress{1, 3, 0, loading::stage::sheet}});
                    if (model) {
                        loading::request::Model request;
                        request.entry = entry;
                        request.session = project_->session;
                        // Queued directly and not through begin_load, so the flag, target, opening
                        // and status are set by hand below. The next pump starts the request.
                        pending_ = std::move(request);
                    } else {
                        pending_ = loading::request::Sheet{entry, project_->session};
                    }
                    model_load_ = model;
                    target_ = target::Entry{entry};
                    opening_ = Opening{opening::Entry{entry}, false};
                    set_status(status::Opening{opening_status::Occurrence{
                        row_title(entry), entry, model ? application::OccurrenceKind::Model : application::OccurrenceKind::Sheet}});
                } else {
                    state_.browser_selection.reset();
                    set_status(status::ProjectOpen{});
                }
                sync_busy();
                return true;
            },
            [&](loading::outcome::ModelReady& ready) {
                // A model that brings its project installs it first, as install would otherwise
                // clear the scene and resident model set below.
                if (ready.project) install(std::move(*ready.project));
                state_.sheet_content.reset();
                if (state_.browser_selection) select_entry(*state_.browser_selection);
                shown_scene_ = ready.model;
                state_.resident_model = shown_scene_ ? resident_of(shown_scene_) : nullptr;
                state_.loading_model.reset();
                if (shown_scene_) {
                    // With no current sheet, reload_sheet declines and the next sheet navigation
                    // searches from the first row.
                    if (project_open()) project_->current_sheet.reset();
                    state_.content_kind = ContentKind::Model;
                    state_.content_index = shown_scene_->entry;
                }
                target_.reset();
                opening_.reset();
                model_load_ = false;
                set_status(status::View3d{status::FittedCamera{}});
                sync_busy();
                return false;
            },
            [&](loading::outcome::ModelChosen& chosen) {
                // The second half of choose_model: the chosen entry is now loaded as a model with
                // the destination drawing. It skips cancel_load, so the generation stays the same
                // and this counts as one load for the user.
                if (project_open()) {
                    loading::request::Model request;
                    request.entry = chosen.model;
                    request.session = project_->session;
                    request.drawing_encodings = drawing_encodings_;
                    request.texture_limit = texture_limit_;
                    request.drawing_sheet = chosen.destination_sheet;
                    request.drawing = chosen.destination_drawing;
                    begin_load(std::move(request), opening_status::ModelAtDrawing{row_title(chosen.model)},
                               target::Entry{chosen.model}, Opening{opening::Drawing{}, true});
                }
                return false;
            },
            [&](loading::outcome::SheetReady& ready) {
                // Only navigation through the sheets moves the selection, since only there is the
                // sheet unknown when the load begins. The flag is used once and then cleared.
                if (refocus_) select_entry(ready.entry);
                refocus_ = false;
                state_.resident_model.reset();
                shown_scene_.reset();
                const sheet::SheetImage image = sheet_image_of(ready.content);
                if (project_open()) {
                    project_->current_sheet = ready.entry;
                    project_->shown_content = ready.content;
                    project_->shown_links = ready.links;
                    project_->shown_elements = ready.elements;
                    state_.content_kind = ContentKind::Sheet;
                    state_.content_index = ready.entry;
                    // The sheet's content may be missing. The image is then null and the status
                    // below is ProjectOpen in place of Plan.
                    state_.sheet_image = ready.content ? std::make_shared<const sheet::SheetImage>(image) : nullptr;
                    state_.sheet_links = ready.links;
                    state_.sheet_tables = ready.elements;
                    // The measuring scales of the sheet lead with the scale it publishes.
                    if (const auto details = state_.entry_details.find(ready.entry);
                        details != state_.entry_details.end() && details->second.metadata)
                        details->second.metadata->scale = ready.scale;
                }
                state_.sheet_content = ready.resolved;
                target_.reset();
                opening_.reset();
                if (project_open() && ready.content)
                    set_status(status::Plan{image.width, image.height}, ready.position);
                else
                    set_status(status::ProjectOpen{}, ready.position);
                sync_busy();
                return true;
            },
        },
        outcome);
}

// Ends the wait of a parked outcome. Without a verdict the outcome is applied; with one it is
// dropped and the verdict is reported as the failure. Returns false if nothing was parked.
bool ProjectReader::settle_parked_outcome(std::optional<Failure> verdict) {
    if (!parked_) return false;
    loading::LoadOutcome outcome = std::move(*parked_);
    parked_.reset();
    target_.reset();
    opening_.reset();
    if (!verdict) return apply_outcome(std::move(outcome));
    // A rejected model with none on show sets the marker, which the next pump clears. If a model
    // is on show, it stays and the marker is not needed.
    if (is_model_outcome(outcome) && !state_.resident_model) state_.model_closed = true;
    model_load_ = false;
    report_failure(std::move(*verdict));
    sync_busy();
    return false;
}

bool ProjectReader::open_helper(std::optional<Failure> verdict) { return settle_parked_outcome(std::move(verdict)); }

// ---- Failures and notices ---------------------------------------------------------------------

void ProjectReader::report_failure(Failure failure) {
    // The failure is copied into the status before it is moved into last_failure. The flag tells
    // whether a sheet or model is still on view behind the message.
    set_status(status::Failed{failure, state_.sheet_content != nullptr || state_.resident_model != nullptr});
    state_.last_failure = std::move(failure);
}

void ProjectReader::report_notice(application::Notice notice) {
    // The notice stays in state_ as well as in the status, so a later status does not remove it.
    // Neither the load nor the last failure is touched.
    set_status(status::Noticed{notice});
    state_.notice = std::move(notice);
}

bool ProjectReader::schedule_thumbnails(const std::vector<std::uint64_t>& wanted, bool start_next,
                                        const korvel_content::preparation_budget::PreparationBudget* budget) {
    if (!project_open() || !project_->thumbnails) return false;
    auto& schedule = *project_->thumbnails;
    browser::schedule::set_wanted(schedule, wanted);
    // Finished work is collected before the next entry is looked for, so one call can both take a
    // thumbnail and start the next one.
    const bool took = browser::schedule::poll(schedule);
    bool changed = took;
    if (start_next && browser::schedule::next_entry(schedule)) {
        const browser::schedule::Loader loader{
            project_->session, budget ? *budget : korvel_content::preparation_budget::PreparationBudget(ledger_), notify_,
            spawner_};
        // A worker that could not start failed its entry.
        if (!browser::schedule::start_next(schedule, loader)) changed = true;
    }
    if (changed) take_previews();
    // Tells only whether a finished thumbnail was collected. An entry that failed to start updates
    // the previews above but still gives false here.
    return took;
}

bool ProjectReader::thumbnails_in_flight() const {
    if (!project_open() || !project_->thumbnails) return false;
    const auto& schedule = *project_->thumbnails;
    // True also when nothing runs but a wanted entry still waits, so a caller that polls on this
    // does not stop between two thumbnails.
    return schedule.running_entry() || browser::schedule::next_entry(schedule);
}

void ProjectReader::take_previews() {
    // Needs a project with a thumbnail schedule, which the caller has tested. Slots that are
    // neither ready nor failed count as pending.
    for (const auto& [entry, slot] : project_->thumbnails->slots()) {
        reader::PreviewState preview = preview::Pending{};
        if (const auto* ready = std::get_if<browser::schedule::slot::Ready>(&slot))
            preview = preview::Ready{ready->image};
        else if (const auto* failed = std::get_if<browser::schedule::slot::Failed>(&slot))
            preview = preview::Failed{failed->failure};
        const auto found = state_.entry_details.find(entry);
        if (found == state_.entry_details.end()) {
            // A pending preview creates no details for a row that has none, so the map grows only
            // once there is a picture or a failure to show. Existing details take over every
            // state, including a return to pending.
            if (!std::holds_alternative<preview::Pending>(preview)) state_.entry_details[entry].preview = std::move(preview);
        } else {
            found->second.preview = std::move(preview);
        }
    }
}

std::optional<std::string> ProjectReader::loading_label() const {
    // The label follows the target, not the thread. It goes as soon as a load is cancelled, even
    // while the thread is still winding down.
    if (!target_) return std::nullopt;
    return std::visit(Overloaded{
                          [&](const target::Entry& e) { return row_title(e.index); },
                          [](const target::Model&) { return std::string("model"); },
                          [](const target::Sheet&) { return std::string("sheet"); },
                          [](const target::Drawing&) { return std::string("drawing"); },
                          [](const target::Text& t) { return t.text; },
                      },
                      *target_);
}

std::optional<std::string> ProjectReader::project_name() const {
    if (!project_) return std::nullopt;
    return project_->name;
}

}  // namespace korvel_app::reader
