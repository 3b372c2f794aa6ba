// The loading task's model requests: a model (and the drawing it should show), the choice of the
// model for a drawing, and another drawing in the loaded model. The overlay always lies on a
// copy of the loaded scene, which keeps the scene it was made from as its base.

#include "korvel_app/reader/loading.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_app::reader::loading {

namespace {

using failure::Failure;
using failure::UserFailure;
using model::drawing::ExtentState;

// Compared with drawing_encodings in model_task: a request carrying this value gets the plain
// scene, and its drawing fields are not looked at.
constexpr std::uint8_t no_drawing_wanted = 0xFE;

LoadOutcome failed(Failure failure) { return outcome::Failed{std::move(failure)}; }
LoadOutcome failed(UserFailure code) { return outcome::Failed{Failure(code)}; }
LoadOutcome failed(UserFailure code, std::string_view detail) {
    return outcome::Failed{Failure::with_detail(code, detail)};
}
LoadOutcome poisoned() { return failed(UserFailure::Internal, korvel_content::poisoned_lock_text); }

ModelOptions options_of(const LoadJob& job) { return ModelOptions{job.model_option, job.drawing_encodings}; }

// A failure text of the overlay preparation: cancelled when the flag is up, else the viewer
// failed with it.
LoadOutcome overlay_failed(const std::atomic<bool>& cancel, const std::string& text) {
    // The flag wins over the text, so a preparation that fails after a cancel counts as cancelled,
    // whatever reason it gave.
    if (cancel.load()) return failed(UserFailure::Cancelled);
    return failed(UserFailure::ViewerFailed, text);
}

// The loaded scene with the request's drawing laid into a copy of it.
LoadOutcome with_drawing(const request::Model& request, SharedScene scene, const LoadJob& job) {
    // The guard lives until the function returns because document refers through it. model_task
    // calls load_model before this, while no guard is held here.
    auto guard = request.session->lock();
    if (!guard) return poisoned();
    const Document& document = **guard;
    std::optional<std::uint64_t> index;
    // Both the sheet and the drawing must match, and the first match wins. The result is a
    // position in scene->drawings, which the overlay and view calls below take.
    for (std::uint64_t i = 0; i < scene->drawings.size(); ++i) {
        const auto& drawing = scene->drawings[i];
        if (drawing.sheet == request.drawing_sheet && drawing.drawing == request.drawing) {
            index = i;
            break;
        }
    }
    if (!index) return failed(UserFailure::ShowIn3dUnavailable);
    // The copy must come before the move: afterwards scene is empty and the loaded scene is
    // reached through copy.base.
    model::scene::Scene copy = *scene;
    copy.base = std::move(scene);
    // No text means success, and only then is copy.overlay read below. The mode passed is 1, the
    // one for which overlay_task also checks the section plane.
    if (auto text = prepare_overlay(copy, document, *index, 1, request.drawing_encodings, request.texture_limit,
                                    probe(*job.cancel), job.model_steps))
        return overlay_failed(*job.cancel, *text);
    if (auto text = model::drawing::check_section_plane(copy.overlay->plane))
        return failed(UserFailure::ShowIn3dUnavailable, *text);
    auto view = model::drawing::view_for_drawing(copy, *index);
    if (!view) return failed(UserFailure::ShowIn3dUnavailable);
    // Checked after the reading, so a source that changed during the preparation gives a failure
    // and not a scene mixed from two states. The cancel flag comes last, to catch a cancel raised
    // during any step above.
    if (auto unchanged = document.revalidate(); !unchanged) return failed(Failure::from_content_error(unchanged.error()));
    if (job.cancel->load()) return failed(UserFailure::Cancelled);
    return outcome::ModelReady{std::nullopt, view, std::make_shared<const model::scene::Scene>(std::move(copy))};
}

}  // namespace

LoadOutcome model_task(const request::Model& request, const LoadJob& job) {
    auto scene = load_model(request.session, request.entry, *job.cancel, job.progress, options_of(job), job.model_steps);
    if (!scene) return failed(std::move(scene.error()));
    if (request.drawing_encodings == no_drawing_wanted)
        return outcome::ModelReady{std::nullopt, std::nullopt, std::move(*scene)};
    return with_drawing(request, std::move(*scene), job);
}

// Settles which model entry a drawing is shown in. A direct request brings its entry along,
// otherwise the candidates are ranked; either way the entry must pass check_destination before it
// is returned.
LoadOutcome choose_model_task(const request::ChooseModel& request, const LoadJob& job) {
    auto guard = request.session->lock();
    if (!guard) return poisoned();
    const Document& document = **guard;
    const CancelProbe is_cancelled = probe(*job.cancel);
    const auto& reads = job.model_steps.drawings;
    std::uint64_t chosen = request.direct_index;
    if (!request.direct) {
        const auto preferred = request.preferred ? std::optional(request.preferred_index) : std::nullopt;
        const auto ranking = model::drawing::rank_models(document, reads, request.destination_sheet,
                                                         request.destination_drawing, request.candidates, preferred,
                                                         is_cancelled);
        switch (ranking.state) {
        case ExtentState::Failed:
            // A raised flag may be the very reason why the ranking stopped, so it is looked at
            // before the ranking's own text is used.
            if (job.cancel->load()) return failed(UserFailure::Cancelled);
            return failed(UserFailure::ShowIn3dUnavailable, ranking.text);
        case ExtentState::Unknown: return failed(UserFailure::ShowIn3dUnavailable, ranking.text);
        case ExtentState::Known: break;
        }
        // The ranking names a position among its candidates, not an entry. With two candidates,
        // position 1 is translated to candidates[1].entry and position 2 is refused.
        if (!ranking.chosen || *ranking.chosen >= ranking.candidates.size())
            return failed(UserFailure::ShowIn3dUnavailable);
        chosen = ranking.candidates[*ranking.chosen].entry;
    }
    if (auto text = model::drawing::check_destination(document, reads, request.destination_sheet,
                                                      request.destination_drawing, chosen, is_cancelled))
        return failed(UserFailure::ShowIn3dUnavailable, *text);
    if (job.cancel->load()) return failed(UserFailure::Cancelled);
    return outcome::ModelChosen{request.destination_sheet, request.destination_drawing, chosen};
}

// Changes the drawing or its mode on a model that is already loaded, without loading the model
// again. The view of the request is handed back as it came.
LoadOutcome overlay_task(const request::Overlay& request, const LoadJob& job) {
    if (!request.model) return failed(UserFailure::ShowIn3dUnavailable);
    auto guard = request.session->lock();
    if (!guard) return poisoned();
    const Document& document = **guard;
    if (auto unchanged = document.revalidate(); !unchanged) return failed(Failure::from_content_error(unchanged.error()));
    // A scene that has a base is itself an overlaid copy. Going back to that base keeps overlays
    // from piling up: switching from drawing A to B copies the loaded scene, not the one showing
    // A.
    const SharedScene base = request.model->base ? request.model->base : request.model;
    SharedScene result = base;
    // Mode 2 makes no copy and returns the base scene itself.
    if (request.mode != 2) {
        model::scene::Scene copy = *base;
        copy.base = base;
        const auto& shown = request.model->overlay;
        if (shown && shown->drawing == request.drawing) {
            // The drawing on show again: its prepared picture is reused without new reading.
            copy.overlay = *shown;
            // Only the mode is replaced. The encodings and texture limit of the request have no
            // effect on a reused picture.
            copy.overlay->mode = request.mode;
        } else if (auto text = prepare_overlay(copy, document, request.drawing, request.mode, request.drawing_encodings,
                                               request.texture_limit, probe(*job.cancel), job.model_steps)) {
            return overlay_failed(*job.cancel, *text);
        }
        if (request.mode == 1) {
            if (auto text = model::drawing::check_section_plane(copy.overlay->plane))
                return failed(UserFailure::ShowIn3dUnavailable, *text);
        }
        result = std::make_shared<const model::scene::Scene>(std::move(copy));
    }
    // Checked a second time because the preparation may have read from the source since the check
    // at the start.
    if (auto unchanged = document.revalidate(); !unchanged) return failed(Failure::from_content_error(unchanged.error()));
    if (job.cancel->load()) return failed(UserFailure::Cancelled);
    return outcome::ModelReady{std::nullopt, request.view, std::move(result)};
}

}  // namespace korvel_app::reader::loading
