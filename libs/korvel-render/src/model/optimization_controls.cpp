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

// Makes the marker's presence on every model batch equal to `wanted`. Without it wanted, only the
// entities that carry it are visited, so the common state (both switches on) walks nothing.
template <class Marker>
std::size_t converge(engine::World& world, bool wanted) {
    auto& commands = world.commands();
    std::size_t queued = 0;
    if (!wanted) {
        for (engine::Entity e : world.with<Marker>())
            if (model_batch(world, e)) {
                commands.remove<Marker>(e);
                ++queued;
            }
        return queued;
    }
    for (engine::Entity e : world.with<engine::Mesh3d>())
        if (!world.has<Marker>(e) && model_batch(world, e)) {
            commands.insert(e, Marker{});
            ++queued;
        }
    return queued;
}

}  // namespace

std::size_t sync(const bridge::ModelBridge& bridge, engine::World& world) {
    // The engine's queue step rebuilds every draw from the markers each frame, so a batch whose
    // batching marker changes needs no further mark to be prepared again.
    return converge<engine::NoAutomaticBatching>(world, !bridge.instancing) +
           converge<engine::NoFrustumCulling>(world, !bridge.frustum_culling);
}

engine::Result sync_system(engine::App& app) {
    sync(app.get<bridge::ModelBridge>(), app.world());
    return {};
}

}  // namespace korvel_render::model::optimization_controls
