// The bodies of the seven work items. Each takes its job, runs its steps (taking the session
// lock where it reads the document itself), then releases what the job holds and returns its
// result. A raised cancel flag becomes `cancelled` at the checkpoints, and a
// lock left poisoned by an earlier holder is reported, never waited on or cleared.

#include <algorithm>
#include <set>

#include "korvel_app/application/work.hpp"
#include "korvel_base/result.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_app::application::work {

namespace {

using failure::Failure;
using failure::UserFailure;

Failure cancelled() { return Failure(UserFailure::Cancelled); }

// The common end of every body: the job's holdings go before the result is handed back; the
// cancel flag goes last, with the job itself.
template <class Job, class Result>
Result finish(Job& job, Result result) {
    // Each caller has its result before this runs, so a lock guard taken inside the body is
    // already gone. Dropping the session while a guard still held it could destroy a locked mutex.
    job.session.reset();
    return result;
}

// The probe captures the cancel handle by value, so it does not refer back into the job. Relaxed
// order is enough because the flag announces no other data; a raise is simply seen at one of the
// next calls.
CancelProbe probe_of(const reader::CancelFlag& cancel) {
    return [cancel] { return cancel->load(std::memory_order_relaxed); };
}

// The guard lives until the function returns, so the bytes, the links and the elements are all
// read under one hold of the lock. The three parts are wrapped only after both steps have
// succeeded, so a failure or a cancel hands back no partial sheet.
SheetReadResult read_sheet(const SheetReadJob& job) {
    auto guard = job.session->lock();
    if (!guard) return std::unexpected(Failure::with_detail(UserFailure::Internal, texts::sheet_lock_poisoned));
    const reader::Document& document = **guard;
    auto content = document.read_entry_bytes(job.entry);
    if (!content) return std::unexpected(Failure::from_content_error(content.error()));
    auto links = job.steps.links(document, job.entry, *content, *job.cancel);
    if (!links) return std::unexpected(std::move(links.error()));
    // The links step can succeed although the flag was raised while it ran. Checking here keeps
    // the elements step from starting for a result that is no longer wanted.
    if (job.cancel->load()) return std::unexpected(cancelled());
    auto elements = job.steps.elements(document, job.entry, *content, *job.cancel);
    if (!elements) return std::unexpected(std::move(elements.error()));
    if (job.cancel->load()) return std::unexpected(cancelled());
    return ReadSheet{std::make_shared<const sheet::SheetImage>(reader::sheet_image_of(*content)),
                     std::make_shared<const sheet::SheetLinks>(std::move(*links)),
                     std::make_shared<const sheet::SheetTables>(std::move(*elements))};
}

// The element comes either from a hit test at the request's point or, without a point, from its
// highlight. Both ways meet in session_run, which reads the element's record; only a hit brings
// details along.
InspectionOutcome inspect(const InspectionJob& job) {
    const CancelProbe probe = probe_of(job.cancel);
    if (!job.model) return std::unexpected(Failure(UserFailure::ViewerFailed));
    sheet::Guid element{};
    std::optional<element_links::HitDetails> details;
    if (job.request.point) {
        const element_links::InspectionHit hit = job.steps.inspect(*job.model, job.request, probe);
        if (const auto* error = std::get_if<element_links::hit::Error>(&hit)) {
            // A pick that was cut short may come back as an error, so the flag is looked at first
            // and the caller gets Cancelled instead of a viewer failure.
            if (job.cancel->load()) return std::unexpected(cancelled());
            return std::unexpected(Failure::with_detail(UserFailure::ViewerFailed, error->text));
        }
        if (std::holds_alternative<element_links::hit::Nothing>(hit)) {
            // Nothing under the point, as long as the file is still the one opened.
            if (!job.session) return std::unexpected(Failure(UserFailure::SourceUnavailable));
            auto guard = job.session->lock();
            if (!guard) return std::unexpected(Failure::with_detail(UserFailure::Internal, texts::element_lock_poisoned));
            if (auto unchanged = (*guard)->revalidate(); !unchanged)
                return std::unexpected(Failure::from_content_error(unchanged.error()));
            // An empty result is a success: the point was valid and no element lies there.
            return InspectionResult{};
        }
        const auto& found = std::get<element_links::hit::Element>(hit);
        element = found.guid;
        details = found.details;
    } else {
        if (!job.request.highlight) return std::unexpected(Failure(UserFailure::ViewerFailed));
        element = job.request.highlight->guid;
    }
    // No guard is held here. The one taken above lives only in the branch that returns, which
    // matters because element_links::session_run locks the session itself.
    auto reply = job.steps.session_run(job.session, job.model->identity, element, details, probe);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return InspectionResult{std::move(*reply), element};
}

// The lock is held for the whole ranking, since rank_models reads the document through the guard.
// Errors are plain strings here, so the poisoned lock is reported as text and not as a Failure.
RankingResult rank(const RankingJob& job) {
    auto guard = job.session->lock();
    if (!guard) return std::unexpected(std::string(korvel_content::poisoned_lock_text));
    return model::drawing::rank_models(**guard, job.steps.drawings, job.sheet, job.drawing, job.candidates,
                                       job.preferred, probe_of(job.cancel));
}

// Metadata is a refinement and the model is a requirement: trouble with the first leaves the
// excluded set empty, while a missing model fails the item.
CollisionResult collide(const CollisionJob& job) {
    std::set<sheet::Guid> excluded;
    if (job.session && job.model) {
        // Without the metadata (no session, a poisoned lock, a failed read, a model whose package
        // names no element) nothing is left out. With it, every element of the model takes its
        // flag from the metadata, off where the metadata leaves the element out.
        if (auto guard = job.session->lock()) {
            auto flags = job.steps.element_flags(**guard, job.model->identity, probe_of(job.cancel));
            if (flags && !flags->empty()) {
                // try_emplace leaves flags that were read untouched and adds false for the rest.
                // With elements A and B and metadata naming only A as true, the map ends as A
                // true, B false.
                for (const reader::ElementKey& element : job.model->elements) flags->try_emplace(element.guid, false);
                const auto keys = reader::unflagged_keys(*flags);
                excluded.insert(keys.begin(), keys.end());
            }
        }
    }
    if (!job.model) return std::unexpected(Failure(UserFailure::ViewerFailed));
    // The session guard ended with its if statement, so the collision step runs without the lock.
    // The predicate refers to the local set and is valid only during this call.
    return job.steps.collision(*job.model, [&excluded](const sheet::Guid& guid) { return excluded.contains(guid); },
                               probe_of(job.cancel));
}

}  // namespace

element_links::PickVisibility pick_visibility(const reader::ResidentModel& model, const PickRequest& request) {
    element_links::PickVisibility visibility;
    // A value of 1 shows them, 2 leaves the choice to the model's own default, and any other value
    // keeps them out.
    visibility.excluded_shown =
        request.room_volumes == 1 || (request.room_volumes == 2 && model.room_volumes_shown_by_default);
    const auto& hidden = request.visible_elements;
    if (std::find(hidden.begin(), hidden.end(), std::uint8_t{1}) == hidden.end()) return visibility;
    for (std::size_t i = 0; i < model.elements.size(); ++i) {
        // An element beyond the end of element_groups counts as group 0, and a group beyond the
        // end of the request's list adds nothing. With element_groups {2} and two elements, the
        // first looks up index 2 and the second index 0.
        const std::uint64_t group = i < model.element_groups.size() ? model.element_groups[i] : 0;
        if (group < hidden.size() && hidden[group] != 0) visibility.hidden.insert(model.elements[i].guid);
    }
    return visibility;
}

element_links::InspectionHit pick_in_scene(const reader::ResidentModel& model, const PickRequest& request,
                                           const std::function<bool()>& is_cancelled) {
    if (!request.point) return element_links::hit::Error{std::string(element_links::texts::invalid_coordinates)};
    // A model without a scene gives Nothing rather than an error, so inspect goes on to revalidate
    // the document and answers with an empty result.
    if (!model.scene) return element_links::hit::Nothing{};
    return element_links::inspect_worker_step(*model.scene, request.camera, *request.point, request.aspect,
                                              pick_visibility(model, request), is_cancelled);
}

// Sets the steps that need adapting: the pick through the resident scene, and the element flags,
// whose keys are rebuilt as sheet::Guid from the raw bytes.
WorkSteps::WorkSteps() {
    inspect = pick_in_scene;
    element_flags = [](const reader::Document& document, std::uint64_t model, const CancelProbe& cancel)
        -> korvel_content::ContentResult<std::map<sheet::Guid, bool>> {
        std::map<sheet::Guid, bool> flags;
        for (const auto& [guid, flag] : TRY(korvel_content::lib::element_flags(document, model, cancel)))
            flags.emplace_hint(flags.end(), guid.bytes, flag);
        return flags;
    };
}

SheetReadResult sheet_read_thread(SheetReadJob job) { return finish(job, read_sheet(job)); }

// Passes no hit details, so session_run has no face to ask about and returns the record without
// viewer facts.
ElementInfoResult element_info_thread(ElementInfoJob job) {
    auto reply = job.steps.session_run(job.session, job.model, job.guid, std::nullopt, probe_of(job.cancel));
    return finish(job, std::move(reply));
}

InspectionOutcome element_inspection_thread(InspectionJob job) {
    auto result = inspect(job);
    // The model is needed up to the end of inspect, for the hit test and for its identity, so it
    // is let go only now, ahead of the session.
    job.model.reset();
    return finish(job, std::move(result));
}

QueryResult element_query_thread(QueryJob job) {
    auto result = job.steps.search(job.session, job.request, probe_of(job.cancel));
    return finish(job, std::move(result));
}

RankingResult model_ranking_thread(RankingJob job) {
    auto result = rank(job);
    // The candidates are emptied once the ranking has its result, so the job does not keep them
    // while it hands that result back.
    job.candidates = {};
    return finish(job, std::move(result));
}

CollisionResult walking_collision_thread(CollisionJob job) {
    auto result = collide(job);
    job.model.reset();
    return finish(job, std::move(result));
}

CutoutResult sheet_cutout_thread(CutoutJob job) {
    auto result = job.steps.cutout(job.session, job.entry, job.image, job.geometry, job.overlay, probe_of(job.cancel));
    // The cutout step takes the overlay from the job, so it can be released only after the step
    // returns.
    job.overlay.reset();
    return finish(job, std::move(result));
}

}  // namespace korvel_app::application::work
