#pragma once
// The count draws of one model batch: child entities on the count camera's layer (4 only) that
// wear the count material, drawing either the batch's own mesh or the cut members of its merged
// group. A member needs a mesh of its own, packed once from its geometry (positions and 32-bit
// indices only) and held in a cache with its memory lease until the section upload clears the
// cache. The section upload calls `sync_count_draws` for a batch it re-dresses.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_content/reservation.hpp"
#include "korvel_render/engine/app.hpp"
#include "korvel_render/engine/assets.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/engine/world.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/section/count.hpp"
#include "korvel_render/model/section/upload_count.hpp"
#include "korvel_render/model/upload_regions.hpp"

namespace korvel_render::model::section::count::draws {

namespace texts {
inline constexpr std::string_view trace_target = "korvel_render::model::section::count::draws";
inline constexpr std::string_view refused = "Cut fill count skips a packed source mesh the memory budget refused";
}  // namespace texts

// What a batch's count draws draw: its whole mesh, or member meshes of its merged group named by
// their index in the scene's mesh list, in order.
struct WholeMesh {
    bool operator==(const WholeMesh&) const = default;
};
using Members = std::vector<std::uint64_t>;
using Counted = std::variant<WholeMesh, Members>;
// None, the whole mesh or a member list; equal when both are none, both whole, or the same
// members in the same order.
using CountList = std::optional<Counted>;

// On the batch entity: the count draws spawned for it and what they draw.
struct CountDraw {
    std::vector<engine::Entity> entities;
    Counted counted;
};

// The packed meshes of members, by scene mesh index, each with the lease of its bytes.
struct PackedMesh {
    engine::Handle<engine::Mesh> mesh;
    korvel_content::reservation::Lease lease;
};
struct PackedMeshes {
    std::map<std::uint64_t, PackedMesh> entries;
    // Every packed mesh leaves the mesh store and its lease is released.
    void clear(engine::Assets<engine::Mesh>& meshes);
};

// A member's packed mesh: its positions (all of them) and indices. Its bytes: vertices × 12 +
// indices × 4, none on overflow.
engine::Mesh packed_mesh(const korvel_app::model::scene::SceneMesh& mesh);
std::optional<std::uint64_t> packed_bytes(const korvel_app::model::scene::SceneMesh& mesh);
// The member's instance transform (row-major 3 × 4) as a column-major matrix: the translation,
// rotation and scale it decomposes into, composed again.
engine::Matrix instance_matrix(const std::array<float, 12>& transform);

// What the count draws of this run use, given while `CutCount` holds a count material.
struct CountContext {
    engine::Handle<CountMaterial> material;
    PackedMeshes& packed;
    engine::Assets<engine::Mesh>& meshes;
    const korvel_content::reservation::ResourceLedger& ledger;
    const bridge::Scene* scene = nullptr;  // the members' scene; none draws no member
};

// Brings the batch's count draws in line with `wanted` through `commands`: an equal list leaves
// them; any other list despawns them all and removes `CountDraw`; a list that is not none
// spawns one draw per mesh drawn (a member the budget refuses is left out with a warning, so the
// stored list differs and the next call asks again) and inserts `CountDraw`.
void sync_count_draws(CountContext& context, engine::Commands& commands, engine::Entity batch, const CountDraw* current,
                      const CountList& wanted, const std::optional<engine::Handle<engine::Mesh>>& mesh,
                      const model::upload::regions::Regional* regional);

// The count side of the section upload over the installed renderer: `CutCount`'s material, the
// bridge's scene and budget, the mesh store, and the packed-mesh cache it keeps.
class CutCountDraws final : public section::CountDraws {
public:
    explicit CutCountDraws(engine::App& app) : app_(&app) {}
    bool has_material() const override;
    std::optional<section::CountList> counted(const engine::World& world, engine::Entity batch) const override;
    void sync(engine::World& world, const CountBatch& batch, const section::CountList& list) override;
    void clear_caches(engine::Assets<engine::Mesh>& meshes) override { packed_.clear(meshes); }
    const PackedMeshes& packed() const { return packed_; }

private:
    engine::App* app_;
    PackedMeshes packed_;
};

// The upload's list in this module's terms, and back.
CountList from_upload(const section::CountList& list);
section::CountList to_upload(const Counted& counted);

}  // namespace korvel_render::model::section::count::draws
