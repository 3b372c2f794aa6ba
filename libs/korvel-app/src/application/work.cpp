// The per-frame work pump and the core's work-item services: the inspection pick, element
// information, zone requests, model ranking and walking collision are collected here before the
// reader's own loading work is pumped and navigation settles.

#include "korvel_app/application/work.hpp"

#include "application/handlers.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_app::application {

namespace {

using failure::Failure;
using failure::UserFailure;

// This is 24 × 1,048,576 bytes, reserved before the size of the picture is known;
// load_initial_image later shrinks the reservation to the real pixel count.
constexpr std::uint64_t first_image_bytes = 25'165'824;

// The pointer is not checked, so work_slots must be set before any step of the pump runs.
work::Slots& slots(Application& app) { return *app.work_slots; }

// An item can fail twice over: the join itself, which becomes a bare ViewerFailed, or the job,
// whose own error travels inside R. Callers here test finished() first and reset the slot
// afterwards, since the result has been moved out.
template <class R>
R collected(work::WorkItem<R>& item) {
    auto joined = item.collect();
    if (!joined) return std::unexpected(Failure(UserFailure::ViewerFailed));
    return std::move(*joined);
}

// Step 2: a finished pick replaces the inspection's result and highlighted element.
void collect_pick(Application& app) {
    auto& pick = slots(app).pick;
    if (!pick || !pick->finished()) return;
    work::InspectionOutcome outcome = collected(*pick);
    // Emptying the slot here lets poll start a waiting pick in the same frame.
    pick.reset();
    auto& insp = app.inspection;
    // A failed pick replaces only the result; the highlighted element and the mode stay as they
    // were.
    if (!outcome) {
        insp.result = inspection_result::Failed{std::move(outcome.error())};
        return;
    }
    std::optional<reader::ElementKey> element;
    if (outcome->element) element = reader::ElementKey{*outcome->element, 0};
    insp.result = inspection_result::Reply{std::move(outcome->reply), element};
    insp.highlighted = element;
    // Only mode 1 falls back to 0 when the pick found nothing; any other mode is kept.
    if (outcome->nothing() && insp.mode == 1) insp.mode = 0;
}

// Step 3: the pick that InspectAtPoint left waits for its item.
void start_pick(Application& app) {
    auto& insp = app.inspection;
    if (!insp.pick) return;
    // The request leaves insp.pick before the start is tried, so a failed start is reported once
    // and not repeated every frame.
    PickRequest request = std::move(*insp.pick);
    insp.pick.reset();
    // Braced initialisation evaluates left to right, so request.model is read before the request
    // is moved from. Keep that order if the fields change.
    work::InspectionJob job{app.reader->session(), request.model, std::move(request), slots(app).steps, nullptr};
    auto started = work::start_job(*slots(app).spawner, work::labels::element_inspection, app.wake_hook,
                                   std::move(job), &work::element_inspection_thread);
    if (!started) {
        insp.result = inspection_result::Failed{std::move(started.error())};
        return;
    }
    slots(app).pick.emplace(std::move(*started));
}

// Step 4: element information of the sheet on view.
void collect_element_info(Application& app) {
    const auto& reading = app.reading();
    // Revision and sheet must both agree. Information for revision 4, sheet 2 stops matching when
    // sheet 3 comes on view, and also when revision 5 is opened at sheet 2.
    auto matches = [&](std::uint64_t revision, std::uint64_t sheet) {
        return app.sheet_on_view() && reading.sheet_tables && revision == reading.document_revision &&
               sheet == reading.content_index;
    };
    // An absent value is not stale, but one stale value is enough to drop both values and the
    // running item, so information and hits never outlive each other's sheet.
    const bool stale = (app.element_info && !matches(app.element_info->revision, app.element_info->sheet)) ||
                       (app.element_hits && !matches(app.element_hits->revision, app.element_hits->sheet));
    auto& item = slots(app).element_info;
    if (stale) {
        item.reset();
        app.element_info.reset();
        app.element_hits.reset();
        return;
    }
    if (!item || !item->finished()) return;
    work::ElementInfoResult result = collected(*item);
    item.reset();
    // The result only fills in an existing element_info; if that has gone, the finished result is
    // dropped.
    if (!app.element_info) return;
    if (result)
        app.element_info->state = std::move(*result);
    else
        app.element_info->state = std::move(result.error());
}

// Step 5: a zone request stays only while its zone can be shown.
void check_zone_request(Application& app) {
    if (app.work_request.kind == 0) return;
    const auto& reading = app.reading();
    const WorkRequest& request = app.work_request;
    // The order matters: the tables are tested before zones is read, and the index is compared
    // with the size before it is used. With three zones, index 3 fails the size test and
    // has_region is never called.
    const bool valid = app.sheet_on_view() && !app.measurement.active && request.revision == reading.document_revision &&
                       request.sheet == reading.content_index && app.settings.show_sheet_zones &&
                       reading.sheet_tables && request.index < reading.sheet_tables->zones.size() &&
                       reading.sheet_tables->zones[request.index].has_region();
    if (!valid) app.work_request.kind = 0;
}

// Step 6: a finished ranking is kept only while its slot still asks for it.
void collect_ranking(Application& app) {
    auto& running = slots(app).ranking_item;
    if (!running || !running->item.finished()) return;
    // The outer and inner errors are kept apart here instead of going through collected. A failed
    // join becomes a text, which model_ranking treats as open to another try, while an error from
    // the job is stored as a Failure and stays until the key changes.
    auto joined = running->item.collect();
    // The key is copied because the reset on the next line destroys the item that holds it.
    const std::array<std::uint64_t, 3> key{running->revision, running->sheet, running->link};
    running.reset();
    auto& slot = slots(app).ranking;
    // The item carries its own copy of the key. If the slot was moved on to link 7 while link 5
    // was being ranked, the result for link 5 is thrown away here.
    if (!slot || std::array<std::uint64_t, 3>{slot->key.revision, slot->key.sheet, slot->key.link} != key) return;
    if (!joined)
        slot->state = std::string(work::texts::ranking_failed);
    else if (!*joined)
        slot->state = std::move(joined->error());
    else
        slot->state = std::make_shared<const model::drawing::ModelRanking>(std::move(**joined));
}

// Step 7: the walking collision world follows the shown model.
void collect_walking(Application& app) {
    auto& slot = slots(app).walking;
    const auto& model = app.reading().resident_model;
    // Sources are compared by the identity of the publication, not by content, so an equal model
    // published anew still counts as another source.
    const bool other_source = !model || slot.source.lock().get() != publication_of(*model);
    // With no model shown the walker is cleared on every pass, even when the slot is already
    // empty. An empty slot beside a shown model is left for walking_world to fill.
    if (!app.model_shown || (!slot.empty() && other_source)) {
        if (!slot.empty()) slot = work::WalkingSlot{};
        app.walking.clear_walker();
        return;
    }
    auto* item = std::get_if<work::WorkItem<work::CollisionResult>>(&slot.state);
    if (!item || !item->finished()) return;
    auto joined = item->collect();
    if (joined && *joined) {
        slot.state = std::move(**joined);
    } else if (joined && joined->error().code == UserFailure::Cancelled) {
        // A cancelled build is started again on the next request.
        slot = work::WalkingSlot{};
    } else {
        // Unlike a cancelled build, this state stays in the slot, and failed_for records which
        // source it belongs to. A failed join has no reason to give, hence the empty optional.
        slot.state = work::WalkingSlot::Failed{joined ? std::optional<Failure>(joined->error()) : std::nullopt};
        app.walking.failed_for = slot.source;
    }
}

// Before the steps: what the slots kept for a document that was closed or replaced (its last
// sheet reads with their images, a cut-out, a search's results) goes with it at once, not when
// the next request of its kind comes, which may be never.
void drop_other_documents(Application& app) {
    // Slots already holding the current revision are untouched. The ranking slot is not dropped
    // here; sheet_part_c hides it by comparing revisions.
    const std::uint64_t revision = app.reading().document_revision;
    work::Slots& kept = slots(app);
    if (kept.sheet_read.revision && *kept.sheet_read.revision != revision) kept.sheet_read = work::SheetReadSlot{};
    if (kept.cutout && kept.cutout->key.revision != revision) kept.cutout.reset();
    if (kept.query && kept.query->revision != revision) kept.query.reset();
}

}  // namespace

namespace work {

// Returns true only when the reader parked content, whether or not the host takes activations. The
// order counts: old documents are dropped before results are collected, and navigation settles
// last, after anything the reader parked has been handled.
bool poll(Application& app) {
    drop_other_documents(app);
    // Runs before collect_pick, so a pick result is not stored first and then wiped by the clear.
    // Modes 0 and 1 become 255; higher modes keep their value.
    if (app.inspection.inspected_model && !inspected_model_current(app)) {
        if (app.inspection.mode <= 1) app.inspection.mode = 255;
        inspect::clear(app);
    }
    collect_pick(app);
    if (!slots(app).pick) start_pick(app);
    collect_element_info(app);
    check_zone_request(app);
    collect_ranking(app);
    collect_walking(app);

    bool taken = false;
    switch (app.reader->pump()) {
    case reader::Parked::Content:
        // Content prepared without an overview image: taken at once, unless the host takes it.
        if (!app.host_takes_activations) app.execute(commands::SheetLoaded{std::nullopt});
        taken = true;
        break;
    case reader::Parked::Model:
        if (!app.host_takes_activations) queue_command_if_current(app, app.reading().load_generation, std::nullopt);
        break;
    case reader::Parked::Nothing: break;
    }
    navigation::settle(app);
    return taken;
}

// The old item goes first, so an earlier request cannot deliver its result into the new one, even
// if this start fails. The outcome arrives later through collect_element_info, which needs
// app.element_info to be present; a failure to start is returned to the caller instead.
std::expected<void, Failure> WorkServices::start_element_info(Application& app, std::uint64_t model,
                                                             const sheet::Guid& guid) {
    auto& item = slots(app).element_info;
    item.reset();
    const reader::DocumentSession session = app.reader->session();
    if (!session) return std::unexpected(Failure(UserFailure::SourceUnavailable));
    ElementInfoJob job{session, model, guid, slots(app).steps, nullptr};
    auto started = start_job(*slots(app).spawner, labels::element_info, app.wake_hook,
                             std::move(job), &element_info_thread);
    if (!started) return std::unexpected(std::move(started.error()));
    item.emplace(std::move(*started));
    return {};
}

void WorkServices::abandon_element_info(Application& app) { slots(app).element_info.reset(); }

void WorkServices::cancel_pick(Application& app) { slots(app).pick.reset(); }

// Also true for a pick that has finished but has not yet been collected by poll.
bool WorkServices::pick_running(const Application& app) const { return app.work_slots->pick.has_value(); }

// Nothing is returned here: the state of the ranking is read through sheet_part_c.
void WorkServices::rank_models(Application& app, std::uint64_t sheet, std::uint64_t link) {
    model_ranking(app, sheet, link);
}

// When others_ is set it handles the step alone, and the collision code here is not reached.
void WorkServices::walk_step(Application& app, const ExploreMovement& movement) {
    if (others_) {
        others_->walk_step(app, movement);
        return;
    }
    walking_collision(app, movement);
}

}  // namespace work

std::expected<korvel_app::browser::schedule::InitialImage, Failure> load_initial_image(
    const reader::DocumentSession& session, const korvel_content::preparation_budget::PreparationBudget& budget,
    std::uint64_t entry, const std::atomic<bool>& cancel) {
    // Room is reserved before the session is locked, so a refused budget costs neither the lock
    // nor the making of the image.
    auto lease = budget.reserve(korvel_content::reservation::ResourceCategory::Sheets, first_image_bytes, 0);
    if (!lease) return std::unexpected(Failure::from_content_error(lease.error()));
    std::optional<korvel_content::lib::FirstImage> made;
    {
        // The inner scope holds the session lock only while the image is made; the lease and the
        // picture are dealt with after it is released.
        auto guard = session->lock();
        if (!guard) return std::unexpected(Failure::with_detail(UserFailure::Internal, korvel_content::poisoned_lock_text));
        auto first = (*guard)->first_image(entry, cancel);
        if (!first) return std::unexpected(Failure::from_content_error(first.error()));
        made.emplace(std::move(*first));
    }
    // The picture keeps only what it holds; the admission of its making goes with `made`.
    korvel_content::reservation::Lease held = std::move(*lease);
    // The size must be read before the pixels are moved out below. A buffer of 360,000 bytes gives
    // back 24,805,824 of the 25,165,824 reserved.
    const std::uint64_t bytes = made->image.pixels.size();
    if (auto reduced = held.reduce(bytes, 0); !reduced) return std::unexpected(Failure::from_content_error(reduced.error()));
    if (auto advanced = held.advance(korvel_content::reservation::ResourceLifetime::Retained); !advanced)
        return std::unexpected(Failure::from_content_error(advanced.error()));
    auto picture = std::make_shared<reader::PreviewImage>();
    picture->width = made->image.width;
    picture->height = made->image.height;
    picture->rgb = std::move(made->image.pixels);
    picture->serial = reader::next_preview_serial();
    // The lease moves into the picture, so the bytes stay accounted for as long as the picture
    // lives.
    picture->lease.emplace(std::move(held));
    return korvel_app::browser::schedule::InitialImage{std::move(picture)};
}

}  // namespace korvel_app::application
