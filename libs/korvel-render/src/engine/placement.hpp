#pragma once
// Where the main world's entities stand, as the render world reads them: the propagated world
// matrices, the direction a directional light shines from and the planet of the atmosphere.
#include <array>
#include <optional>

#include "korvel_render/engine/render.hpp"

namespace korvel_render::engine::placement {

// The world transform of every entity with a `Transform`: its own under its parent's.
struct GlobalTransform {
    Matrix matrix = identity;
};

// The world matrix of an entity: its propagated one, else its own transform, else none.
const Matrix* world_matrix(const World& world, Entity e);

// The unit direction towards the sun of a directional light, which shines along its forward
// axis (−z): its world z axis, +z without a transform; none when that axis has no length.
std::optional<std::array<float, 3>> towards_sun(const World& world, Entity light);

// The planet of the first entity with an atmosphere: its radii, its ground's albedo and its
// centre (its world matrix's translation; the origin without one), one world unit a metre.
std::optional<device::Atmosphere> planet(const World& world);

}  // namespace korvel_render::engine::placement
