// The regional grouping of a scene and the merged mesh of one group.
#include "korvel_render/model/upload_regions.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/resident.hpp"

namespace korvel_render::model::upload::regions {

namespace {

using korvel_app::model::scene::Scene;
using korvel_app::model::scene::SceneBatch;
using korvel_app::model::scene::SceneMesh;
using korvel_content::reservation::Lease;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLedger;
using korvel_content::reservation::ResourceLifetime;

// Host-side bookkeeping, and mesh data with its upload staging.
constexpr auto bookkeeping = static_cast<ResourceCategory>(1);
constexpr auto mesh_data = static_cast<ResourceCategory>(5);

// Exact comparison of the nine linear entries; 3, 7 and 11, the translation, are left open. A
// rotation, scale or NaN fails, which lets build_merged_mesh place a member by addition alone and
// copy its normals unchanged.
bool translation_only(const std::array<float, 12>& t) {
    return t[0] == 1 && t[1] == 0 && t[2] == 0 && t[4] == 0 && t[5] == 1 && t[6] == 0 && t[8] == 0 && t[9] == 0 &&
           t[10] == 1;
}

// The cell of a coordinate; −0 taken as 0, so that both halves of the same cell compare equal.
double cell_of(double v) { return std::floor(v / limits::cell) + 0.0; }

// Either alpha flag of the texture: cut-out or needs blending.
bool texture_has_alpha(const Scene& scene, std::uint64_t index) {
    // An image of another type, or none, counts as having no alpha. The appearance must exist and
    // the index must lie below texture_images.size(); mergeable checks both before it calls.
    const auto* texture =
        dynamic_cast<const korvel_content::resident::ResidentTexture*>(scene.appearance->texture_images[index].get());
    if (!texture) return false;
    const auto& alpha = texture->assignment().alpha;
    return alpha.translucent || alpha.partial;
}

// A mesh without an entry gets 0, so a scene with no batch attributes is not split by source
// index.
std::uint32_t source_index_of(const Scene& scene, std::size_t mesh) {
    if (!scene.batch_attributes || mesh >= scene.batch_attributes->element_indices.size()) return 0;
    return scene.batch_attributes->element_indices[mesh];
}

// Per mesh, whether another mesh uses its geometry: the meshes ordered by geometry, each run of
// one geometry longer than one marked.
std::vector<bool> shared_geometry(const std::vector<SceneBatch>& meshes) {
    // The index beside the pointer leads back from sorted order to mesh order. For meshes using
    // geometry A, B, A the sort puts 0 and 2 side by side, and the result is true, false, true.
    std::vector<std::pair<const SceneMesh*, std::size_t>> order;
    order.reserve(meshes.size());
    for (std::size_t i = 0; i < meshes.size(); ++i) order.emplace_back(meshes[i].mesh.get(), i);
    std::sort(order.begin(), order.end());
    std::vector<bool> shared(meshes.size(), false);
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && order[j].first == order[i].first) ++j;
        if (j - i > 1)
            for (std::size_t k = i; k < j; ++k) shared[order[k].second] = true;
        i = j;
    }
    return shared;
}

std::uint64_t pattern(double v) { return std::bit_cast<std::uint64_t>(v); }

// Bit patterns can stand for equality because cell_of does not yield −0 and mergeable lets only
// finite boxes through; with −0 left in, one cell would look like two.
bool same_cell(const GroupingEntry& a, const GroupingEntry& b) {
    return pattern(a.cell[0]) == pattern(b.cell[0]) && pattern(a.cell[1]) == pattern(b.cell[1]) &&
           pattern(a.cell[2]) == pattern(b.cell[2]);
}

}  // namespace

// Admission of one mesh to merging; a refusal is no error. Geometry used by several meshes is
// refused, since merging would write out a copy of its vertices for each use.
bool mergeable(const Scene& scene, std::size_t index, bool shared) {
    if (shared || !scene.instances || index >= scene.instances->size()) return false;
    const SceneBatch& batch = (*scene.instances)[index];
    if (!batch.mesh || !translation_only(batch.transform)) return false;
    if (scene.zones && scene.zones->identities.contains(batch.element_identity)) return false;
    const SceneMesh& g = *batch.mesh;
    // Normals must match the positions one to one, and a mesh over the group limits by itself
    // could not join any group.
    if (g.positions.size() > limits::vertices || g.indices.empty() || g.indices.size() > limits::indices ||
        g.normals.size() != g.positions.size())
        return false;
    // Without flag 1, or with a material outside the table, the opacity and alpha tests do not
    // apply and the mesh can still be merged.
    if (batch.material_flag == 1 && scene.appearance && batch.material < scene.appearance->materials.size()) {
        const auto& material = scene.appearance->materials[static_cast<std::size_t>(batch.material)];
        // Negated so that a NaN opacity is refused along with every value below 1.
        if (!(material.opacity >= 1.0f)) return false;
        if (material.texture_binding && *material.texture_binding < scene.appearance->texture_images.size() &&
            !g.texture_coordinates.empty() && texture_has_alpha(scene, *material.texture_binding))
            return false;
    }
    if (!scene.instance_bounds || index >= scene.instance_bounds->size()) return false;
    const auto& box = (*scene.instance_bounds)[index];
    // The lowest and highest corner must fall in the same cell on each axis. With cell size c, a
    // box from 0.2c to 0.9c has cell 0 twice and passes; one from 0.9c to 1.1c has cells 0 and 1
    // and is refused.
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(box[axis]) || !std::isfinite(box[3 + axis])) return false;
        if (cell_of(box[axis]) != cell_of(box[3 + axis])) return false;
    }
    return true;
}

// One entry per mesh, in mesh order. A mesh that fails mergeable keeps the default values of
// GroupingEntry apart from its index.
std::vector<GroupingEntry> grouping_entries(const Scene& scene) {
    std::vector<GroupingEntry> entries;
    if (!scene.instances) return entries;
    const auto& meshes = *scene.instances;
    const auto shared = shared_geometry(meshes);
    entries.reserve(meshes.size());
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const SceneBatch& batch = meshes[i];
        GroupingEntry e;
        e.mesh = i;
        if (mergeable(scene, i, shared[i])) {
            const auto& box = (*scene.instance_bounds)[i];
            e.kind = batch.material_flag == 1 ? 1 : 0;
            e.material = e.kind == 1 ? batch.material : 0;
            // The lowest corner is enough, because mergeable has shown that the highest one lies
            // in the same cell.
            e.cell = {cell_of(box[0]), cell_of(box[1]), cell_of(box[2])};
            e.source_index = source_index_of(scene, i);
            e.coordinates = !batch.mesh->texture_coordinates.empty();
            // The narrowing relies on mergeable having held both sizes to limits::vertices and
            // limits::indices.
            e.vertices = static_cast<std::uint16_t>(batch.mesh->positions.size());
            e.indices = static_cast<std::uint16_t>(batch.mesh->indices.size());
        }
        entries.push_back(e);
    }
    return entries;
}

// Entries of kind 2 come first, in mesh order. The rest are ordered by every key the walk
// compares, so that possible partners stand side by side. The mesh index decides last, which makes
// the order total and the result of the unstable std::sort repeatable.
bool sorts_before(const GroupingEntry& a, const GroupingEntry& b) {
    const bool fixed_a = a.kind == 2, fixed_b = b.kind == 2;
    if (fixed_a != fixed_b) return fixed_a;
    if (fixed_a) return a.mesh < b.mesh;
    // This is not the numeric order of cells: a negative double has its top bit set, so cell −1
    // sorts after cell 5. Grouping needs only equal cells to be adjacent.
    for (std::size_t axis = 0; axis < 3; ++axis)
        if (pattern(a.cell[axis]) != pattern(b.cell[axis])) return pattern(a.cell[axis]) < pattern(b.cell[axis]);
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.material != b.material) return a.material < b.material;
    if (a.coordinates != b.coordinates) return !a.coordinates;
    if (a.source_index != b.source_index) return a.source_index < b.source_index;
    return a.mesh < b.mesh;
}

std::shared_ptr<const RegionalSources> build_regional_sources(const Scene& scene, const ResourceLedger& ledger) {
    // 1. Preconditions.
    if (!scene.instances || !scene.instance_bounds) return nullptr;
    const std::uint64_t count = scene.instances->size();
    // Bounds are read by mesh index, so both lists must have the same length. A null result, here
    // and at the later exits, leaves target_units counting one unit per instance.
    if (scene.instance_bounds->size() != count || count < limits::least_meshes || count > limits::most_meshes)
        return nullptr;
    // 2. Admission, before anything is made.
    auto lease = korvel_content::preparation_budget::PreparationBudget(ledger).reserve(
        bookkeeping, count * limits::entry_bytes + limits::base_bytes, 0);
    if (!lease) return nullptr;

    // 3–5. Entries and their order.
    std::vector<GroupingEntry> entries = grouping_entries(scene);
    std::sort(entries.begin(), entries.end(), sorts_before);

    // 6. The walk.
    std::vector<std::uint64_t> members;
    // Each group is a half-open range of positions in members. Sorted entries F, A, A, B with F of
    // kind 2 give the ranges 0–1, 1–3 and 3–4.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> groups;
    // Room for the worst case of one group per mesh. The lease is later settled by capacity, not
    // size, because the reserved room stays held even when few groups result.
    members.reserve(count);
    groups.reserve(count);
    // Running sums of the last group only; they restart with every new group.
    std::uint64_t vertices = 0, indices = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const GroupingEntry& e = entries[i];
        const std::uint64_t v = e.vertices, n = e.indices;
        bool joins = false;
        // Only the entry just before is compared, which the sort makes sufficient. A full group
        // ends the run: the next entry with the same keys opens a second group.
        if (i > 0 && e.kind != 2) {
            const GroupingEntry& p = entries[i - 1];
            joins = p.kind != 2 && same_cell(e, p) && e.source_index == p.source_index && e.coordinates == p.coordinates &&
                    e.kind == p.kind && e.material == p.material &&
                    groups.back().second - groups.back().first < limits::members && vertices + v <= limits::vertices &&
                    indices + n <= limits::indices;
        }
        if (joins) {
            ++groups.back().second;
            vertices += v;
            indices += n;
        } else {
            groups.emplace_back(members.size(), members.size() + 1);
            vertices = v;
            indices = n;
        }
        members.push_back(e.mesh);
    }
    entries = {};
    // 7. Nothing merged: no grouping.
    if (groups.size() == count) return nullptr;
    // 8. Upload order: by first member.
    std::sort(groups.begin(), groups.end(),
              [&](const auto& a, const auto& b) { return members[a.first] < members[b.first]; });
    // 9. The lease settled to what the lists hold.
    if (!lease->reduce(members.capacity() * 8 + groups.capacity() * 16 + limits::base_bytes, 0)) return nullptr;
    if (!lease->advance(ResourceLifetime::Retained)) return nullptr;
    return std::make_shared<const RegionalSources>(
        RegionalSources{std::move(members), std::move(groups), std::move(*lease)});
}

// Joins the members of one range into a single mesh. Two passes use the same member lookup, so an
// entry without a mesh is left out of the sums and of the output alike.
std::expected<MergedMesh, std::string> build_merged_mesh(const RegionalSources& sources,
                                                         std::pair<std::uint64_t, std::uint64_t> range, const Scene& scene,
                                                         const ResourceLedger& ledger) {
    const auto [start, end] = range;
    const std::uint64_t stop = std::min<std::uint64_t>(end, sources.members.size());
    // A named empty list gives meshes something to refer to when the scene has no instances; each
    // lookup then finds no member.
    const std::vector<SceneBatch> none;
    const auto& meshes = scene.instances ? *scene.instances : none;
    auto member = [&](std::uint64_t i) -> const SceneBatch* {
        const std::uint64_t m = sources.members[static_cast<std::size_t>(i)];
        if (m >= meshes.size() || !meshes[static_cast<std::size_t>(m)].mesh) return nullptr;
        return &meshes[static_cast<std::size_t>(m)];
    };
    // 1. The sums, checked before anything is admitted or made.
    std::uint64_t vertices = 0, indices = 0;
    bool coordinates = false;
    for (std::uint64_t i = start; i < stop; ++i) {
        const SceneBatch* b = member(i);
        if (!b) continue;
        vertices += b->mesh->positions.size();
        indices += b->mesh->indices.size();
        coordinates = coordinates || !b->mesh->texture_coordinates.empty();
    }
    // 4. Every index must stay a 32-bit offset into the concatenated vertices.
    if (vertices >= (std::uint64_t{1} << 32)) return std::unexpected(std::string(texts::vertex_overflow));
    // 2. Admission.
    auto lease = korvel_content::preparation_budget::PreparationBudget(ledger).reserve(mesh_data,
                                                                                       vertices * 32 + indices * 4, 0);
    if (!lease) return std::unexpected(std::move(lease.error().message));

    // 3. Concatenation.
    SceneMesh out;
    // The same sums that were admitted: 32 bytes per vertex are 12 for the position, 12 for the
    // normal and 8 for the texture coordinates. 100 vertices and 300 indices make 3200 + 1200 =
    // 4400 bytes.
    out.positions.reserve(static_cast<std::size_t>(vertices));
    out.normals.reserve(static_cast<std::size_t>(vertices));
    if (coordinates) out.texture_coordinates.reserve(static_cast<std::size_t>(vertices));
    out.indices.reserve(static_cast<std::size_t>(indices));
    for (std::uint64_t i = start; i < stop; ++i) {
        const SceneBatch* b = member(i);
        if (!b) continue;
        const SceneMesh& g = *b->mesh;
        // Taken before this member's positions are appended. After a first member of 4 vertices
        // the second has offset 4, and its index 2 becomes 6. The cast cannot overflow because the
        // vertex sum was checked above.
        const auto offset = static_cast<std::uint32_t>(out.positions.size());
        const float tx = b->transform[3], ty = b->transform[7], tz = b->transform[11];
        for (const auto& p : g.positions) out.positions.push_back({p[0] + tx, p[1] + ty, p[2] + tz});
        // Normals and texture coordinates run to the count of positions and are filled with zeros
        // where short, so that each attribute stays aligned with the vertices of later members.
        for (std::size_t k = 0; k < g.positions.size(); ++k)
            out.normals.push_back(k < g.normals.size() ? g.normals[k] : std::array<float, 3>{0, 0, 0});
        if (coordinates)
            for (std::size_t k = 0; k < g.positions.size(); ++k)
                out.texture_coordinates.push_back(k < g.texture_coordinates.size() ? g.texture_coordinates[k]
                                                                                   : std::array<float, 2>{0, 0});
        for (std::uint32_t index : g.indices) {
            // An index outside its own member would reach into the next one.
            if (index >= g.positions.size())
                return std::unexpected("Model scene data is inconsistent: mesh " + std::to_string(sources.members[i]) +
                                       " index " + std::to_string(index) + " is not below its " +
                                       std::to_string(g.positions.size()) + " vertices");
            out.indices.push_back(offset + index);
        }
    }
    return MergedMesh{std::move(out), std::move(*lease)};
}

}  // namespace korvel_render::model::upload::regions
