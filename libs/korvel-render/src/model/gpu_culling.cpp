// GPU frustum culling of the model meshes and occlusion culling of the model camera: the
// decisions, converged into the engine's markers each frame.
#include "korvel_render/model/gpu_culling.hpp"

#include <string>

#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/optimization_controls.hpp"
#include "korvel_render/model/plugin.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"
#include "korvel_render/model/upload.hpp"

namespace korvel_render::model::gpu_culling {

namespace json = korvel_base::json;

namespace {

// Queues the change that makes the marker's presence equal to `wanted`.
template <class Marker>
std::size_t converge(engine::Commands& commands, engine::Entity entity, bool present, bool wanted) {
    if (present == wanted) return 0;
    if (wanted)
        commands.insert(entity, Marker{});
    else
        commands.remove<Marker>(entity);
    return 1;
}

// Step 1 of the mesh pass: the GPU may cull while the host and the device allow it and a model
// camera sees the model layer.
bool enabled(const GpuCulling& culling, const engine::World& world) {
    if (!culling.host_enabled || !culling.supported) return false;
    const std::uint32_t model = engine::RenderLayers::layer(limits::model_layer).mask;
    for (engine::Entity camera : world.with<target::ModelCamera>()) {
        const auto* layers = world.get<engine::RenderLayers>(camera);
        if ((layers ? layers->mask : engine::RenderLayers{}.mask) & model) return true;
    }
    return false;
}

}  // namespace

bool wanted(bool enabled, bool opts_out_of_batching, const std::optional<engine::Handle<engine::StandardMaterial>>& material,
            const engine::Assets<engine::StandardMaterial>& materials) {
    if (!enabled || opts_out_of_batching) return false;
    // A material the store does not hold counts as not blended.
    if (material)
        if (const auto* m = materials.get(*material)) return !m->transparent;
    return true;
}

std::size_t sync(const GpuCulling& culling, const engine::Assets<engine::StandardMaterial>& materials, engine::World& world) {
    const bool on = enabled(culling, world);
    auto& commands = world.commands();
    std::size_t queued = 0;
    // While the GPU does not cull, no mesh is wanted there: only the marked ones need a visit.
    if (!on) {
        for (engine::Entity e : world.with<engine::NoCpuCulling>())
            queued += optimization_controls::model_batch(world, e) ? converge<engine::NoCpuCulling>(commands, e, true, false) : 0;
        return queued;
    }
    for (engine::Entity e : world.with<engine::Mesh3d>()) {
        if (!optimization_controls::model_batch(world, e)) continue;
        std::optional<engine::Handle<engine::StandardMaterial>> material;
        if (const auto* surface = world.get<upload::SourceSurface>(e)) material = surface->base_material;
        const bool want = wanted(on, world.has<engine::NoAutomaticBatching>(e), material, materials);
        queued += converge<engine::NoCpuCulling>(commands, e, world.has<engine::NoCpuCulling>(e), want);
    }
    return queued;
}

Occlusion decide(const GpuCulling& culling, const target::fixed_memory::FixedMemory& memory, const bridge::ModelBridge& bridge,
                 const bridge::ModelReport& report) {
    Occlusion d;
    d.requested = bridge.occlusion_culling;
    d.supported = culling.supported;
    const bool device = culling.host_enabled && culling.supported;
    const bool viewport = bridge.viewport.width >= limits::viewport_side && bridge.viewport.height >= limits::viewport_side;
    const bool view = bridge.scene && (bridge.view_active || bridge.transition_trace) && !report.pause;
    const bool admitted = memory.target && memory.target->config.depth_pyramid;
    // A reservation kept from a larger viewport still holds the culling buffers, so the size is
    // asked of the bridge as well: the record never says effective with a reason.
    d.effective = d.requested && device && bridge.instancing && viewport && view && admitted;
    if (!d.requested)
        d.reason = texts::disabled;
    else if (!device)
        d.reason = texts::unavailable;
    else if (!bridge.instancing)
        d.reason = texts::instancing;
    else if (!viewport)
        d.reason = texts::small_viewport;
    else if (!d.effective)
        d.reason = texts::admission;
    return d;
}

json::Value record(const Occlusion& d) {
    json::Object r;
    r.insert_or_assign("requested", d.requested);
    r.insert_or_assign("supported", d.supported);
    r.insert_or_assign("effective", d.effective);
    r.insert_or_assign("reason", d.reason ? json::Value(std::string(*d.reason)) : json::Value(nullptr));
    return r;
}

std::size_t sync_camera(const GpuCulling& culling, const target::fixed_memory::FixedMemory& memory,
                        const bridge::ModelBridge& bridge, bridge::ModelReport& report, engine::World& world) {
    const Occlusion d = decide(culling, memory, bridge, report);
    auto& commands = world.commands();
    std::size_t queued = 0;
    for (engine::Entity camera : world.with<target::ModelCamera>())
        queued += converge<engine::OcclusionCulling>(commands, camera, world.has<engine::OcclusionCulling>(camera), d.effective);
    if (auto* status = report.diagnostics.if_object()) {
        status->insert_or_assign("occlusion_culling", record(d));
        if (auto* optimizations = status->find("optimizations"))
            if (auto* object = optimizations->if_object()) object->insert_or_assign("occlusion_culling", d.effective);
    }
    return queued;
}

engine::Result sync_system(engine::App& app) {
    const auto* culling = app.find<GpuCulling>();
    const auto* materials = app.find<engine::Assets<engine::StandardMaterial>>();
    if (!culling || !materials) return std::unexpected(std::string(culling ? "missing resource Assets<StandardMaterial>"
                                                                           : "missing resource GpuCulling"));
    sync(*culling, *materials, app.world());
    return {};
}

engine::Result sync_camera_system(engine::App& app) {
    const auto* culling = app.find<GpuCulling>();
    const auto* memory = app.find<target::fixed_memory::FixedMemory>();
    const auto* bridge = app.find<bridge::ModelBridge>();
    auto* report = app.find<bridge::ModelReport>();
    if (!culling) return std::unexpected(std::string("missing resource GpuCulling"));
    if (!memory) return std::unexpected(std::string("missing resource FixedMemory"));
    if (!bridge) return std::unexpected(std::string("missing resource ModelBridge"));
    if (!report) return std::unexpected(std::string("missing resource ModelReport"));
    sync_camera(*culling, *memory, *bridge, *report, app.world());
    app.mark_changed<bridge::ModelReport>();
    return {};
}

}  // namespace korvel_render::model::gpu_culling
