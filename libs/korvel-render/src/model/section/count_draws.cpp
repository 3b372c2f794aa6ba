// The count draws of a batch and the packed meshes of cut members.
#include "korvel_render/model/section/count_draws.hpp"

#include <algorithm>

#include "korvel_base/trace.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/model/upload.hpp"

namespace korvel_render::model::section::count::draws {

namespace {

using korvel_content::reservation::ResourceCategory;

// One draw to spawn. Whole-mesh and member lists are both reduced to these, so the spawning step
// is shared.
struct Item {
    engine::Handle<engine::Mesh> mesh;
    engine::Matrix model = engine::identity;
};

}  // namespace

// The one place here where cached meshes and their leases are given up; both go together, so the
// ledger does not keep charging for a removed mesh.
void PackedMeshes::clear(engine::Assets<engine::Mesh>& meshes) {
    for (auto& [member, entry] : entries) {
        meshes.remove(entry.mesh);
        entry.lease.release();
    }
    entries.clear();
}

// Copies only positions and indices, flattened to three floats per vertex; the count needs no
// normals or texture coordinates. packed_bytes must match this layout.
engine::Mesh packed_mesh(const korvel_app::model::scene::SceneMesh& mesh) {
    engine::Mesh out;
    out.data.positions.reserve(mesh.positions.size() * 3);
    for (const auto& p : mesh.positions) out.data.positions.insert(out.data.positions.end(), p.begin(), p.end());
    out.data.indices = mesh.indices;
    return out;
}

// Charges 12 bytes per vertex for three floats and 4 per index: 100 vertices and 300 indices take
// 1200 + 1200 = 2400 bytes. An overflow gives nothing, which the caller treats like a refused
// reservation.
std::optional<std::uint64_t> packed_bytes(const korvel_app::model::scene::SceneMesh& mesh) {
    std::uint64_t vertices = 0, indices = 0, total = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(mesh.positions.size()), std::uint64_t{12}, &vertices) ||
        __builtin_mul_overflow(static_cast<std::uint64_t>(mesh.indices.size()), std::uint64_t{4}, &indices) ||
        __builtin_add_overflow(vertices, indices, &total))
        return std::nullopt;
    return total;
}

// The input is three rows of four with the translation at indexes 3, 7 and 11. The output lists
// the matrix column by column, so the translation lands in elements 12 to 14.
engine::Matrix instance_matrix(const std::array<float, 12>& t) {
    // Translation · rotation · scale of the decomposition (column lengths as scale, the x scale
    // signed by the determinant, the columns divided by them as rotation) is the matrix itself.
    return engine::Matrix{t[0], t[4], t[8], 0, t[1], t[5], t[9], 0, t[2], t[6], t[10], 0, t[3], t[7], t[11], 1};
}

// Replaces a batch's count draws as a whole when the wanted list differs from the recorded one;
// there is no partial update. The batch's CountDraw record holds the entities to despawn and the
// list that was really drawn.
void sync_count_draws(CountContext& context, engine::Commands& commands, engine::Entity batch, const CountDraw* current,
                      const CountList& wanted, const std::optional<engine::Handle<engine::Mesh>>& mesh,
                      const upload::regions::Regional* regional) {
    // 1.
    if (current) {
        // The comparison is with what was drawn, so an unchanged batch costs nothing per frame.
        if (wanted && *wanted == current->counted) return;
        for (engine::Entity e : current->entities) commands.despawn(e);
        commands.remove<CountDraw>(batch);
    }
    // 2.
    if (!wanted) return;

    std::vector<Item> items;
    Counted counted = WholeMesh{};
    if (std::holds_alternative<WholeMesh>(*wanted)) {
        // 3.
        if (mesh) items.push_back({*mesh, engine::identity});
    } else {
        // 4.
        const Members& wanted_members = std::get<Members>(*wanted);
        // Holds only the members that got a draw. When one is refused, the record differs from the
        // wanted list, so the next call rebuilds the batch and asks for it again.
        Members drawn;
        // A lasting empty pointer, so that the reference below has something to bind to when there
        // is no scene.
        static const std::shared_ptr<const std::vector<korvel_app::model::scene::SceneBatch>> no_meshes;
        const auto& scene_meshes = context.scene ? context.scene->instances : no_meshes;
        // The region is a half-open range into the source members. Both ends are checked before
        // the loop, so the indexing inside cannot run past the list; an inconsistent region simply
        // draws nothing.
        if (regional && regional->sources && scene_meshes && regional->start <= regional->end &&
            regional->end <= regional->sources->members.size()) {
            for (std::uint64_t i = regional->start; i < regional->end; ++i) {
                const std::uint64_t member = regional->sources->members[i];
                if (member >= scene_meshes->size()) continue;
                // A member needs to be both in the batch's region and in the wanted list.
                if (std::find(wanted_members.begin(), wanted_members.end(), member) == wanted_members.end()) continue;
                const auto& source = (*scene_meshes)[member];
                if (!source.mesh) continue;
                engine::Handle<engine::Mesh> packed;
                // The cache is keyed by member, so a mesh is packed and charged once and used
                // again when draws are rebuilt.
                if (auto cached = context.packed.entries.find(member); cached != context.packed.entries.end()) {
                    // 4.1
                    packed = cached->second.mesh;
                } else {
                    // 4.2
                    const auto bytes = packed_bytes(*source.mesh);
                    std::optional<korvel_content::reservation::Lease> lease;
                    if (bytes)
                        if (auto granted = korvel_content::preparation_budget::PreparationBudget(context.ledger)
                                               .reserve(ResourceCategory::RenderTargets, 0, *bytes))
                            lease = std::move(*granted);
                    // Empty for both an overflowing size and a refused reservation. The member is
                    // skipped with a warning and the others are still drawn.
                    if (!lease) {
                        korvel_base::trace::warn(texts::trace_target, texts::refused, {{"member", member}});
                        continue;
                    }
                    // 4.3
                    packed = context.meshes.add(packed_mesh(*source.mesh));
                    context.packed.entries.insert_or_assign(member, PackedMesh{packed, std::move(*lease)});
                }
                // 4.4
                items.push_back({packed, instance_matrix(source.transform)});
                drawn.push_back(member);
            }
        }
        counted = std::move(drawn);
    }
    // 5.
    CountDraw record{{}, std::move(counted)};
    for (const Item& item : items) {
        const engine::Entity draw = commands.spawn();
        // The draw becomes a child of the batch, so the item's matrix is relative to the batch's
        // own transform.
        commands.set_parent(draw, batch);
        commands.insert(draw, engine::Visibility{true});
        commands.insert(draw, engine::Mesh3d{item.mesh});
        commands.insert(draw, CountMaterialOf{context.material});
        commands.insert(draw, engine::Transform{item.model});
        // This must be the layer that setup gave the count camera.
        commands.insert(draw, engine::RenderLayers::layer(limits::layer));
        commands.insert(draw, upload::NotShadowCaster{});
        record.entities.push_back(draw);
    }
    // 6.
    commands.insert(batch, std::move(record));
}

// An absent list means no count at all, which removes existing draws; an empty member list stays a
// list and leaves a record without draws.
CountList from_upload(const section::CountList& list) {
    switch (list.kind) {
        case section::CountList::Kind::None: return std::nullopt;
        case section::CountList::Kind::WholeMesh: return Counted{WholeMesh{}};
        case section::CountList::Kind::Members: return Counted{Members(list.members.begin(), list.members.end())};
    }
    return std::nullopt;
}

// The reverse of from_upload for lists that exist. It has no case for an absent list, which
// counted expresses by returning nothing.
section::CountList to_upload(const Counted& counted) {
    if (const auto* members = std::get_if<Members>(&counted)) return section::CountList::of(*members);
    return section::CountList::whole_mesh();
}

bool CutCountDraws::has_material() const {
    const auto* cut = app_->find<CutCount>();
    return cut && cut->material;
}

std::optional<section::CountList> CutCountDraws::counted(const engine::World& world, engine::Entity batch) const {
    const auto* record = world.get<CountDraw>(batch);
    if (!record) return std::nullopt;
    return to_upload(record->counted);
}

// Gathers the app's state for sync_count_draws. The scene pointer may be null, in which case
// member lists draw nothing.
void CutCountDraws::sync(engine::World& world, const CountBatch& batch, const section::CountList& list) {
    const auto* cut = app_->find<CutCount>();
    // Without a material nothing is touched, not even draws that already exist.
    if (!cut || !cut->material) return;
    const auto& bridge = app_->get<bridge::ModelBridge>();
    CountContext context{*cut->material, packed_, app_->get<engine::Assets<engine::Mesh>>(), bridge.ledger, bridge.scene.get()};
    sync_count_draws(context, world.commands(), batch.entity, world.get<CountDraw>(batch.entity), from_upload(list), batch.mesh,
                     batch.regional);
}

}  // namespace korvel_render::model::section::count::draws
