/*
 * Puts the home view delivered by a reader callback into the model, or a note saying why there is
 * none.
 */
#include "korvel_vuve/model/legacy/home_view.hpp"

#include <cmath>
#include <optional>

namespace korvel_vuve::model::legacy {

namespace {

// No value means that the problem lies in the published data, which costs the model its home view
// but not the load.
std::optional<VuveErrorKind> stopping_kind(HomeViewProblem problem) {
    switch (problem) {
    case HomeViewProblem::ResourceLimit: return VuveErrorKind::ResourceLimit;
    case HomeViewProblem::Cancelled: return VuveErrorKind::Cancelled;
    case HomeViewProblem::Io: return VuveErrorKind::Io;
    case HomeViewProblem::SourceChanged: return VuveErrorKind::SourceChanged;
    case HomeViewProblem::PublishedData: break;
    }
    return std::nullopt;
}

}  // namespace

VuveResult<void> adopt_home_view(ResidentModel& model, const HomeViewReader& read) {
    auto view = read();
    if (!view) {
        if (auto kind = stopping_kind(view.error().problem)) return fail(*kind, std::move(view.error().text));
        model.home_view_note = std::move(view.error().text);
        return {};
    }
    // A direction this close to the third axis, either way along it, leaves home_view unset.
    if (std::fabs(view->direction[2]) >= pole_limit) {
        model.home_view_note = std::string(pole_note);
        return {};
    }
    metadata::HomeCamera camera;
    // The reader delivers only an eye and a direction, so the field of view is marked as absent.
    camera.field_of_view_state = metadata::HomeCamera::FieldOfView::Absent;
    camera.position = view->eye;
    camera.direction = view->direction;
    model.home_view = camera;
    return {};
}

}  // namespace korvel_vuve::model::legacy
