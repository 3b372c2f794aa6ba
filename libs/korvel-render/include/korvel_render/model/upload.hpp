#pragma once
// The model upload: a published scene checked where the renderer takes it, laid out mesh by mesh
// (index width, normal packing), admitted a bounded batch per frame as engine meshes and draw
// entities with their materials, zone fills and outlines, and the upload state that reports
// progress to the target and the application.
#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_base/json_value.hpp"
#include "korvel_render/completion.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/appearance.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/instance_memory.hpp"
#include "korvel_render/model/target.hpp"
#include "korvel_render/model/upload_regions.hpp"
#include "korvel_render/upload_receipt.hpp"

namespace korvel_render::model::upload {

using korvel_app::model::scene::SceneBatch;
using korvel_app::model::scene::SceneMesh;

namespace limits {
inline constexpr std::uint64_t units = 1'024;       // units a batch admits
inline constexpr std::uint64_t zone_units = 512;    // the same with zones in the scene
inline constexpr std::uint64_t batch_bytes = 8'388'608;
inline constexpr std::size_t receipts = 32;         // receipts held at most
inline constexpr std::uint32_t largest_u16_index = 65'535;
}  // namespace limits

namespace texts {
inline constexpr std::string_view inconsistent = "Model scene data is inconsistent: ";
inline constexpr std::string_view missing_source = "Missing source mesh for upload";
inline constexpr std::string_view u16_overflow = "Mesh index exceeds U16 layout";
inline constexpr std::string_view receipt_range = "Invalid uploaded mesh receipt range";
inline constexpr std::string_view entity_overflow = "Fitting model entity count overflow";
inline constexpr std::string_view receipts_full = "Model upload receipt table is full; wait for GPU extraction";
inline constexpr std::string_view regional_name = "Regional opaque model batch";
inline constexpr std::string_view companion_name = "Blended texture alpha pass";
inline constexpr std::string_view outline_name = "Zone outline";
}  // namespace texts

// ---- Scene data the renderer takes -------------------------------------------------------------

// Every mesh's indices below its vertex count, normal and coordinate counts equal to it or
// absent, a batch's material inside the appearance's table when it names one, every zone outline
// an even number of points, every texture's levels holding exactly their sizes. The failure is
// "Model scene data is inconsistent: " and what was wrong.
std::expected<void, std::string> check_scene(const bridge::Scene& scene);

// ---- Mesh layout -------------------------------------------------------------------------------

struct MeshLayout {
    bool u16_indices = false;
    bool packed_normals = false;
    bool coordinates = false;
    std::uint64_t bytes = 0;  // vertex and index bytes of the engine mesh
    bool operator==(const MeshLayout&) const = default;
};

// 2-byte indices while every index is below 65,536; normals packed while every one has a finite,
// positive squared length; none when the byte count overflows.
std::optional<MeshLayout> mesh_layout(const SceneMesh& mesh);

// Four bytes: signed normalised 10-bit x, y, z, x lowest.
std::uint32_t pack_normal(const std::array<float, 3>& normal);

// The engine mesh of a scene mesh in `layout`: a triangle list.
std::expected<engine::Mesh, std::string> build_mesh(const SceneMesh& mesh, const MeshLayout& layout);

// The outline's points as a line list (consecutive pairs are segments).
engine::Mesh build_outline(const korvel_app::model::scene::OutlinePoints& points);

// "SDA " + definition + " / " + element + " / " + part + " / triangle " + n.
std::string entity_name(const SceneBatch& batch);

// ---- Components of the draws --------------------------------------------------------------------

struct SourceIds {
    std::array<std::array<std::uint8_t, 16>, 3> ids{};  // source key, element, second source key
};
struct ZoneDraw {};
struct AlphaCompanion {};
using NotShadowCaster = engine::NotShadowCaster;
struct Name {
    std::string value;
};

namespace cut {
inline constexpr std::uint8_t standard = 0;
}

// The surface description the section system works on.
struct SourceSurface {
    engine::Handle<engine::StandardMaterial> base_material;
    engine::Handle<engine::StandardMaterial> material;
    std::uint32_t source_index = 0;
    std::optional<appearance::AtlasRegion> region;
    std::uint8_t applied_cut = cut::standard;
    bool refresh = false;
    bool zone_fill = false;
    bool glazing = false;
    bool sky_visibility = false;
};

// The glass test of a scene mesh: not a zone; a material inside the table without a texture;
// its element classed; opacity above 0 and at most 0.4 (0.15 for class 2).
bool is_glass(const bridge::Scene& scene, const SceneBatch& batch);
// The reflective test of a scene mesh (its draw needs the sky's visibility).
bool is_reflective(const bridge::Scene& scene, const SceneBatch& batch);
bool is_zone(const bridge::Scene& scene, const SceneBatch& batch);

// ---- The upload state ---------------------------------------------------------------------------

struct Draw {
    engine::Entity entity;
    engine::Handle<engine::Mesh> mesh;
    std::uint64_t unit = 0;  // the scene mesh it draws
    bool outline = false;    // a zone outline rather than the mesh itself
};

struct HeldReceipt {
    std::shared_ptr<upload_receipt::UploadReceipt> receipt;
};

class Upload final : public target::UploadView {
public:
    std::optional<std::uint64_t> failed_generation;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const void>>> retiring;
    std::vector<std::shared_ptr<upload_receipt::UploadReceipt>> receipts;
    std::vector<Draw> draws;
    appearance::AppearanceState appearance;
    // Zone material pairs (fill, outline) by material reference (0 none, else index + 1).
    std::map<std::uint64_t, std::pair<engine::Handle<engine::StandardMaterial>, engine::Handle<engine::StandardMaterial>>>
        materials;
    std::pair<std::uint8_t, bool> appearance_inputs{0, true};
    std::shared_ptr<const bridge::Scene> current;
    // The scene's grouping, built on a full reset; none uploads mesh by mesh.
    std::shared_ptr<const regions::RegionalSources> regional;
    std::uint64_t admitted_draws = 0;
    std::uint64_t mesh_uploads = 0;
    std::uint64_t mesh_removals = 0;
    std::map<const SceneMesh*, engine::Handle<engine::Mesh>> shared_meshes;
    std::map<korvel_app::model::scene::ZoneOutlineKey, engine::Handle<engine::Mesh>> zone_outlines;
    std::uint64_t merged_meshes = 0;
    bool appearance_ready = false;
    std::uint64_t counter_value = 0;  // raised by every change of what is uploaded
    bool redress = false;             // kept draws wait for the new appearance's materials

    bool in_flight() const override;
    std::uint64_t counter() const override { return counter_value; }
    bool complete_and_current(const bridge::Scene& scene, std::uint64_t token) const override;
    std::vector<gpu::AssetId> image_identities() const override;
    std::vector<gpu::AssetId> material_identities() const override;
    korvel_base::json::Value whole_model(const bridge::Scene& scene) const override;

    // The units to batch: the groups of `regional` when there is one, else the scene's meshes.
    std::uint64_t target_units(const bridge::Scene& scene) const;
    korvel_base::json::Value statistics(const bridge::Scene* scene) const;
    // Despawns every draw, removes its mesh, empties the sharing tables and drops `regional`.
    void reset(engine::World& world, engine::Assets<engine::Mesh>& meshes);
    // Releases the appearance and the zone materials.
    void release_materials(engine::Assets<engine::Image>& images, engine::Assets<engine::StandardMaterial>& materials);
    void record_failure(std::uint64_t generation, std::string text, bridge::ModelReport& report);
};

// What one batch reaches: the stores and the receipt to fill.
struct BatchContext {
    engine::World& world;
    engine::Assets<engine::Mesh>& meshes;
    engine::Assets<engine::StandardMaterial>& materials;
    upload_receipt::UploadReceipt* receipt = nullptr;  // the batch's meshes are added to it
    std::size_t receipt_capacity = upload_receipt::limits::dependencies;
    // The model's per-instance memory and the entities it covers (the world's meshes); without
    // it the batch spawns without accounting instances (the batching's own checks).
    struct Instances {
        instance_memory::InstanceMemory& memory;
        const completion::GpuCompletion& clock;
        const korvel_content::reservation::ResourceLedger& ledger;
        std::uint64_t count = 0;
    };
    std::optional<Instances> instances;
};

// Admits the next units of the current scene: at most 1,024 (512 with zones), 8 MiB of new mesh
// data (a larger unit alone), ending early without failure when the receipt is full or the
// appearance has no material for a unit. Units admitted before a failure stay admitted.
std::expected<void, std::string> batch(Upload& upload, const bridge::Scene& scene, BatchContext& context);

// The zone materials of a scene material reference: a translucent fill and an opaque outline.
std::pair<engine::StandardMaterial, engine::StandardMaterial> zone_materials(const bridge::Scene& scene,
                                                                             const SceneBatch& batch);

// The model camera's pose for the bridge: look-to from the eye with up nearest +Y (−Z forward
// when target − eye has no direction), and the aspect ratio with a height below 2 taken as 1.
struct CameraPose {
    engine::Transform transform;
    engine::Projection projection;
    float aspect = 1;
};
CameraPose camera_pose(const bridge::ModelBridge& bridge, const bridge::Scene& scene);

// Gives every kept draw (and its companion) the material of the current appearance.
void redress(Upload& upload, const bridge::Scene& scene, engine::World& world);

// The system over the main world: release, gate, transition, appearance, camera, batch and
// acknowledgement.
engine::Result sync(engine::App& app);

}  // namespace korvel_render::model::upload

namespace korvel_render::completion {
// The render world's trace of a transition's first encoded frame; `last` is the system's own.
void trace_render(const GpuCompletion& clock, std::uint64_t& last);
}  // namespace korvel_render::completion
