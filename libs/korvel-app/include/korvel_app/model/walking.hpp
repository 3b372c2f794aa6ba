#pragma once
// The walking collision geometry of a loaded model: the triangles that stop and carry a walker,
// built once per model on a work item. It comes with the collision world of the scene builders;
// until then this build answers that it is unavailable.

#include <expected>
#include <functional>
#include <memory>

#include "korvel_app/failure.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_app/sheet/tables.hpp"

namespace korvel_app::model::walking {

inline constexpr std::string_view unavailable_text = "walking collision geometry is not built in this build";

// The collision world, shared and immutable once built; its records come with the scene builders.
struct CollisionGeometry;

// Builds the collision geometry of the model, leaving out the elements `excluded` answers yes
// for.
std::expected<std::shared_ptr<const CollisionGeometry>, failure::Failure> collision_geometry(
    const reader::ResidentModel& model, const std::function<bool(const sheet::Guid&)>& excluded,
    const std::function<bool()>& is_cancelled);

}  // namespace korvel_app::model::walking
