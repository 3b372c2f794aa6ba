#pragma once
// The walking collision geometry of a loaded model: the triangles that stop and carry a walker,
// built once per model on a work item from the model's renderer scene.

#include <expected>
#include <functional>
#include <memory>

#include "korvel_app/failure.hpp"
#include "korvel_app/model/collision.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_app/sheet/tables.hpp"

namespace korvel_app::model::walking {

// Shared and immutable once built.
using CollisionGeometry = collision::CollisionGeometry;

// Builds the collision geometry of the model's scene, leaving out the elements `excluded`
// answers yes for. A failed build carries the collision failure's rendering ("Empty",
// "TooLarge", …) as its detail; a cancelled one has the code `cancelled`, so that the next
// request builds again. A model without a scene has nothing to collide with: "Empty".
std::expected<std::shared_ptr<const CollisionGeometry>, failure::Failure> collision_geometry(
    const reader::ResidentModel& model, const std::function<bool(const sheet::Guid&)>& excluded,
    const std::function<bool()>& is_cancelled);

}  // namespace korvel_app::model::walking
