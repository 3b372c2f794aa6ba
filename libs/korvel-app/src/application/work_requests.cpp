// The request functions of the work items: sheet reads with their four-entry cache, cut-outs,
// element queries, the ranking of models for a drawing and the walking collision world. Each is
// asked again every frame until it reports ready or failed.

#include <algorithm>

#include "application/handlers.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_app::application::work {

namespace {

using failure::Failure;
using failure::UserFailure;

Slots& slots(Application& app) { return *app.work_slots; }

Failure no_document() { return Failure(UserFailure::SourceUnavailable); }

// The result of a finished item: an unexpected fault is viewer.failed without texts.
template <class R>
R collected(WorkItem<R>& item) {
    auto joined = item.collect();
    if (!joined) return std::unexpected(Failure(UserFailure::ViewerFailed));
    return std::move(*joined);
}

// Reports a cut-out or query slot, collecting its item first when it has finished.
template <class T, class R>
WorkOutcome<T> report(std::variant<WorkItem<R>, T, Failure>& state) {
    if (auto* item = std::get_if<WorkItem<R>>(&state)) {
        if (!item->finished()) return Pending{};
        // The result is taken out before state is assigned, because the assignment destroys the
        // item that the pointer refers to.
        R result = collected(*item);
        if (result)
            state = std::move(*result);
        else
            state = std::move(result.error());
    }
    if (auto* failed = std::get_if<Failure>(&state)) return *failed;
    // A running item returned above or was replaced, and a Failure has just returned, so only T
    // can be left.
    return std::get<T>(state);
}

}  // namespace

// Sources are tried from cheapest to dearest: parts already at hand, the cache, a remembered
// failure, the running read, and only then a new job. At most one read is held at a time.
WorkOutcome<ReadSheet> sheet_read(Application& app, std::uint64_t sheet) {
    const auto& reading = app.reading();
    if (!reading.document_open()) return no_document();
    if (const auto parts = sheet_parts::sheet_parts(app, sheet)) return ReadSheet{parts->image, parts->links, parts->tables};

    SheetReadSlot& slot = slots(app).sheet_read;
    // A new revision discards the cache, the failure and the running read together, since sheet
    // numbers mean nothing across documents.
    if (slot.revision != reading.document_revision) {
        slot = SheetReadSlot{};
        slot.revision = reading.document_revision;
    }
    auto cached = std::find_if(slot.cache.begin(), slot.cache.end(), [&](const auto& e) { return e.first == sheet; });
    if (cached != slot.cache.end()) {
        // Moves the hit to the front and keeps the order of the rest: with sheets 5, 2, 9, 1
        // cached, asking for 9 gives 9, 5, 2, 1. The front is therefore the most recently used.
        std::rotate(slot.cache.begin(), cached, cached + 1);
        return slot.cache.front().second;
    }
    // Without this, a sheet that cannot be read would start a new job every frame. Only one
    // failure is remembered, so it lasts until another sheet fails or the revision changes.
    if (slot.failure && slot.failure->first == sheet) return slot.failure->second;
    if (slot.running && slot.running->first == sheet) {
        if (!slot.running->second.finished()) return Pending{};
        SheetReadResult result = collected(slot.running->second);
        slot.running.reset();
        if (!result) {
            slot.failure.emplace(sheet, result.error());
            return std::move(result.error());
        }
        // The newest read goes in front and the resize cuts off the least recently used: 9 added
        // to 3, 7, 1, 4 leaves 9, 3, 7, 1. The cache takes a copy, and the original is moved to
        // the caller.
        slot.cache.emplace(slot.cache.begin(), sheet, *result);
        if (slot.cache.size() > limits::sheet_reads_kept) slot.cache.resize(limits::sheet_reads_kept);
        return std::move(*result);
    }

    // Reached only when the running read, if there is one, is for another sheet; that read is
    // given up.
    slot.running.reset();
    const reader::DocumentSession session = app.reader->session();
    if (!session) return no_document();
    SheetReadJob job{session, sheet, slots(app).steps.sheet, nullptr};
    auto started = start_job(*slots(app).spawner, labels::sheet_read, app.wake_hook,
                             std::move(job), &sheet_read_thread);
    if (!started) {
        slot.failure.emplace(sheet, started.error());
        return std::move(started.error());
    }
    slot.running.emplace(sheet, std::move(*started));
    return Pending{};
}

// Builds on sheet_read, so the first frames may be spent waiting for the sheet itself, and a
// failure to read it is passed on as the failure of the cut-out.
WorkOutcome<std::shared_ptr<const sheet::cutout::Cutout>> sheet_cutout(Application& app,
                                                                       const sheet::cutout::Request& request) {
    auto read = sheet_read(app, request.sheet);
    if (std::holds_alternative<Pending>(read)) return Pending{};
    if (auto* failed = std::get_if<Failure>(&read)) return std::move(*failed);
    const ReadSheet& parts = std::get<ReadSheet>(read);
    const auto& reading = app.reading();
    if (!reading.document_open()) return no_document();
    // Checked before the slot is touched, so a refused rectangle does not discard a cut-out
    // already made.
    if (auto refusal = sheet::cutout::validate_rect(*parts.image, request.geometry))
        return Failure::with_detail(UserFailure::SourceUnavailable, *refusal);

    CutoutKey key{reading.document_revision, request.sheet, request.geometry, std::nullopt};
    // The overlay enters the key by its identity only. The same rectangle with and without an
    // overlay gives two different keys, and changing between them starts a new job.
    if (request.overlay) key.overlay = request.overlay->identity;
    auto& slot = slots(app).cutout;
    if (slot && slot->key == key) return report<std::shared_ptr<const sheet::cutout::Cutout>>(slot->state);

    slot.reset();
    CutoutJob job{app.reader->session(), request.sheet, *parts.image, request.geometry, request.overlay,
                  slots(app).steps, nullptr};
    auto started = start_job(*slots(app).spawner, labels::sheet_cutout, app.wake_hook,
                             std::move(job), &sheet_cutout_thread);
    if (!started) {
        // The failure is stored under its key, so the next frame reports it again instead of
        // starting another job.
        slot = CutoutSlot{key, started.error()};
        return std::move(started.error());
    }
    slot = CutoutSlot{key, std::move(*started)};
    return Pending{};
}

WorkOutcome<element_search::SearchResult> element_query(Application& app, const element_search::ElementSearch& request) {
    const auto& reading = app.reading();
    if (!reading.document_open()) return no_document();
    auto& slot = slots(app).query;
    // The whole request is compared, so any changed field makes it a new query and drops the
    // running one below.
    if (slot && slot->revision == reading.document_revision && slot->request == request)
        return report<element_search::SearchResult>(slot->state);

    slot.reset();
    QueryJob job{app.reader->session(), request, slots(app).steps, nullptr};
    auto started = start_job(*slots(app).spawner, labels::element_query, app.wake_hook,
                             std::move(job), &element_query_thread);
    if (!started) {
        slot = QuerySlot{request, reading.document_revision, started.error()};
        return std::move(started.error());
    }
    slot = QuerySlot{request, reading.document_revision, std::move(*started)};
    return Pending{};
}

// Starts a ranking or posts why the link has none. Nothing is returned: poll collects the result
// into the slot, and sheet_part_c hands it out.
void model_ranking(Application& app, std::uint64_t sheet, std::uint64_t link) {
    const auto& reading = app.reading();
    if (!reading.document_open()) return;
    auto& slot = slots(app).ranking;
    const std::uint64_t revision = reading.document_revision;
    // A running, finished or refused ranking for the same key is left alone. A text marks one that
    // did not start or could not be joined, and asking again then tries anew.
    if (slot && slot->key.revision == revision && slot->key.sheet == sheet && slot->key.link == link &&
        !std::holds_alternative<std::string>(slot->state))
        return;
    const sheet::LinkEntry* found = navigation::link_on_view(app, sheet, link);
    if (!found) return;
    const sheet::LinkEntry& entry = *found;
    // An unresolved link leads nowhere, so it is told apart before the drawing test.
    if (!entry.target.resolved()) {
        post_notice(app, notice::LinkUnresolved{entry.target.reason});
        return;
    }
    // A ranking needs one definite drawing, so a target that still has alternatives is turned away
    // like one without a drawing.
    if (!entry.target.drawing || !entry.alternatives.empty()) {
        post_notice(app, notice::LinkNoDrawing{});
        return;
    }
    // Done only after every refusal above, so a link that cannot be ranked does not stop a ranking
    // already running.
    slots(app).ranking_item.reset();
    std::vector<std::uint64_t> candidates;
    // Candidates are catalog positions, not models: if entries 0 and 2 of three are models, the
    // list is 0, 2.
    for (std::uint64_t i = 0; i < reading.catalog.size(); ++i)
        if (reading.catalog[i].model) candidates.push_back(i);
    std::optional<std::uint64_t> preferred;
    // The preference counts only if it was set for this revision; an identity from an earlier
    // document could point at another model.
    if (app.lighting_for_model && app.lighting_for_model->revision == revision)
        preferred = app.lighting_for_model->identity;
    const sheet::DrawingRef drawing = *entry.target.drawing;
    RankingJob job{app.reader->session(), drawing.sheet, drawing.drawing, std::move(candidates), preferred,
                   slots(app).steps, nullptr};
    const RankingKey key{revision, sheet, link, drawing};
    if (!job.session) {
        slot = RankingSlot{key, std::string(texts::ranking_not_started) + "no document session"};
        return;
    }
    auto started = start_job(*slots(app).spawner, labels::model_ranking, app.wake_hook,
                             std::move(job), &model_ranking_thread);
    if (!started) {
        slot = RankingSlot{key, std::string(texts::ranking_not_started) + started.error().detail.value_or("")};
        return;
    }
    // Slot and item get the same revision, sheet and link, which collect_ranking compares before
    // it accepts the result.
    slot = RankingSlot{key, RankingRunning{}};
    slots(app).ranking_item = RankingItem{revision, sheet, link, std::move(*started)};
}

}  // namespace korvel_app::application::work

namespace korvel_app::application {

// Gives null unless the slot belongs to exactly this document, sheet and link, and also when there
// are no slots yet. The pointer leads into the slot itself, so it must not be kept across a later
// model_ranking call.
const work::RankingSlot* Application::sheet_part_c(std::uint64_t sheet, std::uint64_t link) const {
    const auto& reading = this->reading();
    if (!reading.document_open() || !work_slots) return nullptr;
    const auto& slot = work_slots->ranking;
    if (!slot || slot->key.revision != reading.document_revision || slot->key.sheet != sheet || slot->key.link != link)
        return nullptr;
    return &*slot;
}

}  // namespace korvel_app::application

namespace korvel_app::application::work {

// Starts the build on the first request and returns null until it is ready. It never collects the
// item; collect_walking does that in poll, so the world appears on a request after that.
std::shared_ptr<const model::walking::CollisionGeometry> walking_world(Application& app) {
    const auto& reading = app.reading();
    const auto& model = reading.resident_model;
    if (!app.model_shown || reading.opening || !model) return nullptr;
    WalkingSlot& slot = slots(app).walking;
    const bool same_source = !slot.empty() && slot.source.lock().get() == publication_of(*model);
    // Repeats the source check of collect_walking, because the model may have changed since the
    // last poll and an old world must not be handed out for it.
    if (!slot.empty() && !same_source) {
        slot = WalkingSlot{};
        app.walking.clear_walker();
    }
    if (slot.empty()) {
        app.walking.clear_walker();
        // The source is noted before the start is tried, so that a failure can be recorded against
        // it in failed_for.
        slot.source = publication_ref(model);
        CollisionJob job{model, app.reader->session(), slots(app).steps, nullptr};
        auto started = start_job(*slots(app).spawner, labels::walking_collision, app.wake_hook,
                                 std::move(job), &walking_collision_thread);
        if (!started) {
            slot.state = WalkingSlot::Failed{};
            app.walking.failed_for = slot.source;
            return nullptr;
        }
        slot.state = std::move(*started);
        return nullptr;
    }
    if (auto* world = std::get_if<std::shared_ptr<const model::walking::CollisionGeometry>>(&slot.state)) return *world;
    // Building and failed both end here as null; failed_for is what tells a caller that the build
    // failed.
    return nullptr;
}

}  // namespace korvel_app::application::work
