#pragma once
// The model's own environment as image-based light: one probe that filters the environment cube
// into a diffuse and a specular map, which the model target keeps for the effects to light the
// camera with at the authored intensity.
#include <cstdint>
#include <optional>

#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/world.hpp"

namespace korvel_render::model::authored_light {

// What the system made: whether a light was wanted, from which environment, and its probe.
struct State {
    bool made = false;
    std::uint64_t identity = 0;
    std::optional<engine::Entity> light;
};

// `model::authored_light::sync`, every frame.
engine::Result sync(engine::App& app);

}  // namespace korvel_render::model::authored_light
