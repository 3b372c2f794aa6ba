// The opt-out markers of the model batches, converged to the view's switches.
#include "korvel_render/model/optimization_controls.hpp"

#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/upload.hpp"
#include "korvel_render/model/upload_regions.hpp"

namespace korvel_render::model::optimization_controls {

bool model_batch(const engine::World& world, engine::Entity entity) {
    return world.has<engine::Mesh3d>(entity) && (world.has<upload::SourceIds>(entity) || world.has<upload::regions::Regional>(entity));
}

namespace {

// Queues the change that makes `present` (the marker's presence) equal to `wanted`.
template <class Marker>
std::size_t converge(engine::Commands& commands, engine::Entity entity, bool present, bool wanted) {
    if (present == wanted) return 0;
    if (wanted)
        commands.insert(entity, Marker{});
    else
        commands.remove<Marker>(entity);
    return 1;
}

}  // namespace

std::size_t sync(const bridge::ModelBridge& bridge, engine::World& world) {
    auto& commands = world.commands();
    std::size_t queued = 0;
    // The engine's queue step rebuilds every draw from the markers each frame, so a batch whose
    // batching marker changes needs no further mark to be prepared again.
    for (engine::Entity e : world.with<engine::Mesh3d>()) {
        if (!model_batch(world, e)) continue;
        queued += converge<engine::NoAutomaticBatching>(commands, e, world.has<engine::NoAutomaticBatching>(e), !bridge.instancing);
        queued += converge<engine::NoFrustumCulling>(commands, e, world.has<engine::NoFrustumCulling>(e), !bridge.frustum_culling);
    }
    return queued;
}

engine::Result sync_system(engine::App& app) {
    sync(app.get<bridge::ModelBridge>(), app.world());
    return {};
}

}  // namespace korvel_render::model::optimization_controls
