#pragma once
// The view's two switches that act on every model batch: `instancing` lets the engine merge
// batches of one mesh and material into instanced draws, `frustum_culling` lets it skip batches
// outside the view. `model::optimization_controls::sync` keeps the engine's per-entity opt-out
// markers of the model batches (entities with a mesh and `SourceIds` or `Regional`) in line
// with them.
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/world.hpp"

namespace korvel_render::model::bridge {
struct ModelBridge;
}

namespace korvel_render::model::optimization_controls {

// Whether an entity is a model batch.
bool model_batch(const engine::World& world, engine::Entity entity);

// Queues on `world`'s commands, for every model batch whose marker differs from the switch, the
// insertion (switch off) or removal (switch on) of `NoAutomaticBatching` and `NoFrustumCulling`.
// A batch in the wanted state costs nothing. Gives the number of commands queued.
std::size_t sync(const bridge::ModelBridge& bridge, engine::World& world);

// The system: the above over the framework's bridge.
engine::Result sync_system(engine::App& app);

}  // namespace korvel_render::model::optimization_controls
