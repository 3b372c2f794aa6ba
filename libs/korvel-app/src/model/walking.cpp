#include "korvel_app/model/walking.hpp"

namespace korvel_app::model::walking {

std::expected<std::shared_ptr<const CollisionGeometry>, failure::Failure> collision_geometry(
    const reader::ResidentModel&, const std::function<bool(const sheet::Guid&)>&, const std::function<bool()>&) {
    return std::unexpected(failure::Failure::from_content_error(
        korvel_content::ContentError(korvel_content::ContentErrorKind::Unsupported, std::string(unavailable_text))));
}

}  // namespace korvel_app::model::walking
