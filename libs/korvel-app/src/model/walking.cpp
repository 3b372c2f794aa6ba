/*
 * Builds the collision geometry for a model's scene and turns a collision failure into one the
 * user can be shown.
 */
#include "korvel_app/model/walking.hpp"

namespace korvel_app::model::walking {

namespace {

using failure::Failure;
using failure::UserFailure;

// Cancellation and size keep a kind of their own, while Empty and Source both end as ViewerFailed.
// The rendered text goes along as detail, so those two can still be told apart there.
Failure failure_of(const collision::CollisionFailure& failed) {
    const std::string text = collision::render(failed);
    switch (failed.kind) {
    case collision::CollisionFailure::Kind::Canceled: return Failure::with_detail(UserFailure::Cancelled, text);
    case collision::CollisionFailure::Kind::TooLarge: return Failure::with_detail(UserFailure::LimitTooLarge, text);
    case collision::CollisionFailure::Kind::Empty:
    case collision::CollisionFailure::Kind::Source: break;
    }
    return Failure::with_detail(UserFailure::ViewerFailed, text);
}

}  // namespace

std::expected<std::shared_ptr<const CollisionGeometry>, failure::Failure> collision_geometry(
    const reader::ResidentModel& model, const std::function<bool(const sheet::Guid&)>& excluded,
    const std::function<bool()>& is_cancelled) {
    if (!model.scene) return std::unexpected(failure_of({collision::CollisionFailure::Kind::Empty, {}}));
    // An empty `excluded` has to stay an empty function: wrapped in the lambda it would look
    // callable and throw std::bad_function_call when called. The lambda refers to the caller's
    // `excluded`, so `skip` must not outlive it.
    const std::function<bool(const collision::ElementIdentity&)> skip =
        excluded ? std::function<bool(const collision::ElementIdentity&)>(
                       [&excluded](const collision::ElementIdentity& id) { return excluded(id.bytes); })
                 : nullptr;
    auto built = collision::build_geometry(*model.scene, {}, skip, is_cancelled);
    if (!built) return std::unexpected(failure_of(built.error()));
    return std::make_shared<const CollisionGeometry>(std::move(*built));
}

}  // namespace korvel_app::model::walking
