#pragma once
// Visibility culling handed to the GPU. `model::gpu_culling::sync` moves model meshes out of the
// engine's CPU frustum culling (`NoCpuCulling`) while the GPU can cull them; blended meshes and
// meshes that opt out of automatic batching stay on the CPU. `model::gpu_culling::sync_camera`
// decides whether the model camera asks for occlusion culling (`OcclusionCulling`) and writes
// why or why not into the report's diagnostics ("occlusion_culling"). Both only add or remove
// markers, and only where the marker differs from the decision.
#include <cstdint>
#include <optional>
#include <string_view>

#include "korvel_base/json_value.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"

namespace korvel_render::model::bridge {
struct ModelBridge;
struct ModelReport;
}  // namespace korvel_render::model::bridge
namespace korvel_render::model::target::fixed_memory {
struct FixedMemory;
}

namespace korvel_render::model::gpu_culling {

struct GpuCulling;

namespace limits {
// The smallest viewport side, in physical pixels, that occlusion culling serves.
inline constexpr std::uint32_t viewport_side = 64;
// The model view's render layer.
inline constexpr std::uint32_t model_layer = 2;
}  // namespace limits

namespace texts {
inline constexpr std::string_view disabled = "disabled";
inline constexpr std::string_view unavailable = "GPU culling unavailable or disabled by host";
inline constexpr std::string_view instancing = "instancing disabled";
inline constexpr std::string_view small_viewport = "viewport smaller than 64 pixels";
inline constexpr std::string_view admission = "viewport memory admission or inactive view";
}  // namespace texts

// Whether a model mesh is wanted on the GPU this frame.
bool wanted(bool enabled, bool opts_out_of_batching, const std::optional<engine::Handle<engine::StandardMaterial>>& material,
            const engine::Assets<engine::StandardMaterial>& materials);

// The per-mesh pass over `world`: queues on its commands the marker changes; gives their count.
std::size_t sync(const GpuCulling& culling, const engine::Assets<engine::StandardMaterial>& materials, engine::World& world);

// The model camera's occlusion-culling decision.
struct Occlusion {
    bool requested = false;
    bool supported = false;
    bool effective = false;
    std::optional<std::string_view> reason;  // none exactly when effective
    bool operator==(const Occlusion&) const = default;
};
Occlusion decide(const GpuCulling& culling, const target::fixed_memory::FixedMemory& memory, const bridge::ModelBridge& bridge,
                 const bridge::ModelReport& report);
// The "occlusion_culling" record of the diagnostics.
korvel_base::json::Value record(const Occlusion& decision);

// The camera pass: converges every model camera's marker, writes the record (and
// "optimizations"."occlusion_culling") into a diagnostics object; gives the commands queued.
std::size_t sync_camera(const GpuCulling& culling, const target::fixed_memory::FixedMemory& memory,
                        const bridge::ModelBridge& bridge, bridge::ModelReport& report, engine::World& world);

// The systems over the framework's resources; `sync_camera_system` marks the report changed.
engine::Result sync_system(engine::App& app);
engine::Result sync_camera_system(engine::App& app);

}  // namespace korvel_render::model::gpu_culling
