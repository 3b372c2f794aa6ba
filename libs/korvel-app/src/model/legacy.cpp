/*
 * Stores a model's published home view when it can be read and used; otherwise a note is left, and
 * only certain read problems become errors.
 */
#include "korvel_app/model/legacy.hpp"

#include <cmath>

namespace korvel_app::model::legacy {

namespace {

std::optional<korvel_vuve::VuveErrorKind> stopping_kind(HomeViewProblem problem) {
    using korvel_vuve::VuveErrorKind;
    switch (problem) {
    case HomeViewProblem::ResourceLimit: return VuveErrorKind::ResourceLimit;
    case HomeViewProblem::Cancelled: return VuveErrorKind::Cancelled;
    case HomeViewProblem::Io: return VuveErrorKind::Io;
    case HomeViewProblem::SourceChanged: return VuveErrorKind::SourceChanged;
    // Bad published data doesn't stop the caller, which records the text as a note and succeeds.
    case HomeViewProblem::PublishedData: break;
    }
    return std::nullopt;
}

}  // namespace

korvel_vuve::VuveResult<void> adopt_home_view(LegacyModel& model, const HomeViewReader& read) {
    auto view = read();
    if (!view) {
        if (auto kind = stopping_kind(view.error().problem))
            return korvel_vuve::fail(*kind, std::move(view.error().text));
        model.note = std::move(view.error().text);
        return {};
    }
    // Tests both signs of the third component; home_view keeps its earlier value.
    if (std::fabs(view->direction[2]) >= pole_limit) {
        model.note = std::string(pole_note);
        return {};
    }
    model.home_view = *view;
    return {};
}

}  // namespace korvel_app::model::legacy
