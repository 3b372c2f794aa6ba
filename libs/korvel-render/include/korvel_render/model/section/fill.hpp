#pragma once
// The section fill: where the winding count says that the plane lies inside a solid, the model
// camera draws a flat cap in the plane from one triangle covering the view ("Section fill"),
// with the user's fill colour or a rainbow along the model's longest side; with
// KORVEL_DEBUG_CUT_COUNT set (to anything, also empty) it shows the raw count instead.
//
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>
#include <optional>
#include <string_view>

#include "korvel_app/model/scene.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/extended_material.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/section/count.hpp"

namespace korvel_render::model::section::fill {

namespace texts {
inline constexpr std::string_view entity_name = "Section fill";
inline constexpr std::string_view shader_path = "embedded://korvel/render/model/section_fill.wesl";
inline constexpr std::string_view bind_group = "FillMaterial";
inline constexpr std::string_view debug_variable = "KORVEL_DEBUG_CUT_COUNT";
}  // namespace texts

inline constexpr std::uint32_t model_layer = 2;
// The smallest longest side the rainbow ramp divides by.
inline constexpr float least_extent = 0.000001f;

// The fill's uniform (binding 0, 64 bytes): four vec4<f32>.
struct Fill {
    std::array<float, 4> plane{0, 0, 0, 1};  // world space; p is kept when plane · (p, 1) ≥ 0
    std::array<float, 4> color{0, 0, 0, 0};  // linear RGB; w > 0.5: the rainbow instead
    std::array<float, 4> ramp{0, 0, 0, 0.5f};  // t = ramp.xyz · p + ramp.w
    std::array<float, 4> mode{0, 0, 0, 0};   // x > 0.5: the winding count is shown
    bool operator==(const Fill&) const = default;
};
static_assert(sizeof(Fill) == 64);
// The uniform's bytes, little-endian, members in order.
std::array<std::uint8_t, 64> uniform_bytes(const Fill& fill);

// Opaque, with the fill program's own stages and no specialisation.
struct FillPipeline {
    bool opaque = true;
};
struct FillMaterial {
    Fill fill;                                              // binding 0
    std::optional<engine::Handle<engine::Image>> count_texture;  // binding 1; none: the fallback
    static constexpr FillPipeline pipeline{};
};
struct FillMaterialOf {
    engine::Handle<FillMaterial> material;
};

struct FillDraw {
    std::optional<engine::Entity> entity;
    std::optional<engine::Handle<FillMaterial>> material;
    bool debug = false;
};

// One triangle in clip space covering the view: (−1, −1, 0), (3, −1, 0), (−1, 3, 0).
engine::Mesh fill_mesh();

// The fill's values for a plane: the fill style's sRGB colour made linear (w = 1 with the
// rainbow switch, bit 0 of the first byte), the ramp along the bounds' longest side and the mode.
Fill fill_values(const korvel_app::model::RendererPlane& plane, const std::array<std::uint8_t, 4>& style,
                 const korvel_app::model::Bounds& bounds, bool debug);

// Whether the debug view is asked for: the variable exists in the process environment.
bool debug_requested();

struct SyncContext {
    engine::World& world;
    const bridge::ModelBridge& bridge;
    const count::CutCount& count;
    FillDraw& draw;
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<FillMaterial>& materials;
};
// Once per presentation after the section upload: makes the fill entity, mesh and material the
// first time a plane exists, then keeps the material's values and count image and the entity's
// visibility (hidden without a plane or count image), writing only what differs.
void sync(SyncContext context);
engine::Result sync_system(engine::App& app);

// The installation: the material's store, `FillDraw` with the debug switch read now, and the
// render world's bind groups.
void install(engine::App& app);

// ---- The render world ----
namespace render {
// A fill material's bind group: the uniform's bytes and the count image it reads (none: the
// engine's fallback texture).
struct BindGroup {
    std::array<std::uint8_t, 64> fill{};
    std::optional<gpu::AssetId> count_texture;
    bool operator==(const BindGroup&) const = default;
};
struct Extracted {
    std::vector<std::pair<engine::Handle<FillMaterial>, std::optional<FillMaterial>>> materials;
};
struct Prepared {
    std::map<engine::Handle<FillMaterial>, BindGroup> bind_groups;
    // Materials whose count image the render world has not prepared yet; tried every frame.
    std::map<engine::Handle<FillMaterial>, FillMaterial> waiting;
};
// The fill's device material: its values and count image, drawn by the fill's programs
// (opaque, in the depth prepass too, at the plane's own depth).
inline constexpr std::uint32_t material_tag = 0x46494c4c;
engine::Handle<engine::StandardMaterial> device_handle(const engine::Handle<FillMaterial>& material);
engine::StandardMaterial device_record(const FillMaterial& material);
// Main world to render world: the fill material store's changes, to the bind groups and to the
// engine's materials, and the visible fill entity as an item.
void extract(engine::App& main, engine::App& render);
// Bring the bind groups in line with the changes; a material whose image is not prepared waits.
void prepare(Extracted& extracted, Prepared& prepared, const gpu::PreparedImages& images);
engine::Result prepare_system(engine::App& render);
}  // namespace render

}  // namespace korvel_render::model::section::fill
