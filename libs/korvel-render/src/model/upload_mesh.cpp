// The model upload's scene checks, mesh layouts and batching.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "korvel_content/resident.hpp"
#include "korvel_render/model/upload.hpp"

namespace korvel_render::model::upload {

namespace {

using engine::Handle;
using engine::StandardMaterial;
using korvel_app::model::scene::Scene;

std::string inconsistent(std::string what) { return std::string(texts::inconsistent) + what; }

// The text with each "{}" replaced by the next value, in order.
template <class... Values>
std::string say(std::string_view pattern, const Values&... values) {
    std::vector<std::string> parts;
    // Values convertible to a string are used as they are, and the rest go through std::to_string.
    auto text = [](const auto& v) {
        if constexpr (std::is_convertible_v<decltype(v), std::string>) return std::string(v);
        else return std::to_string(v);
    };
    (parts.push_back(text(values)), ...);
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A "{}" with no value left is copied literally, and surplus values are ignored, so a
        // mismatch shows in the text instead of reading past the list.
        if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < parts.size()) {
            out += parts[next++];
            ++i;
        } else {
            out.push_back(pattern[i]);
        }
    }
    return out;
}

// Writes 32 lower-case digits with dashes after bytes 4, 6, 8 and 10, giving the 36 characters
// reserved below in groups of 8-4-4-4-12.
std::string hex_identity(const std::array<std::uint8_t, 16>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// Returns null when the batch has no material flag, the scene has no appearance or the index is
// out of range. Callers treat null as "no material", not as an error.
const korvel_vuve::model::ModelMaterial* material_of(const Scene& scene, const SceneBatch& batch) {
    if (batch.material_flag != 1 || !scene.appearance || batch.material >= scene.appearance->materials.size()) return nullptr;
    return &scene.appearance->materials[static_cast<std::size_t>(batch.material)];
}

bool has_zones(const Scene& scene) { return scene.zones && !scene.zones->identities.empty(); }

engine::Matrix matrix_of(const std::array<float, 12>& t) {
    // Row-major 3×4 into the engine's column-major 4×4.
    return engine::Matrix{t[0], t[4], t[8], 0, t[1], t[5], t[9], 0, t[2], t[6], t[10], 0, t[3], t[7], t[11], 1};
}

// The layout of a group's merged mesh, from its members alone: the layout rules of one mesh
// applied to the concatenation (its largest index is below the group's vertex count).
std::optional<MeshLayout> merged_layout(const regions::RegionalSources& sources,
                                        std::pair<std::uint64_t, std::uint64_t> group, const Scene& scene) {
    // Only sizes and flags are gathered here, so the cost of a merged mesh is known before its
    // data is built. batch uses that to stop at the byte limit without having done the merge.
    std::uint64_t vertices = 0, indices = 0;
    bool packed = true, coordinates = false;
    for (std::uint64_t i = group.first; i < group.second && i < sources.members.size(); ++i) {
        const std::uint64_t m = sources.members[static_cast<std::size_t>(i)];
        // Members that are out of range or have no mesh add nothing to the totals and do not fail
        // the group.
        if (m >= scene.instances->size() || !(*scene.instances)[static_cast<std::size_t>(m)].mesh) continue;
        const SceneMesh& g = *(*scene.instances)[static_cast<std::size_t>(m)].mesh;
        const auto own = mesh_layout(g);
        if (!own) return std::nullopt;
        // One member with missing, incomplete or unpackable normals makes the whole merged mesh
        // use full ones, since a mesh has one vertex layout.
        packed = packed && own->packed_normals && g.normals.size() == g.positions.size();
        // One member with coordinates is enough to give every vertex of the merged mesh 8 bytes
        // for them.
        coordinates = coordinates || own->coordinates;
        vertices += g.positions.size();
        indices += g.indices.size();
    }
    MeshLayout layout;
    layout.u16_indices = vertices <= std::uint64_t{limits::largest_u16_index} + 1;
    layout.packed_normals = packed && vertices > 0;
    layout.coordinates = coordinates;
    // Positions take 12 bytes, and normals are counted as 4 or 12 even if no member has them,
    // unlike in mesh_layout. 100 packed vertices without coordinates and 300 short indices come to
    // 100 * 16 + 300 * 2 = 2200 bytes.
    const std::uint64_t per_vertex = 12 + (layout.packed_normals ? 4 : 12) + (coordinates ? 8 : 0);
    const std::uint64_t width = layout.u16_indices ? 2 : 4;
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    // The two divisions must come first: they show that neither product wraps, which the third
    // test needs for its own arithmetic.
    if (vertices > top / per_vertex || indices > top / width || vertices * per_vertex > top - indices * width)
        return std::nullopt;
    layout.bytes = vertices * per_vertex + indices * width;
    return layout;
}

// Separate bits, so a draw can be on both layers at once: 4 | 8 = 12.
constexpr std::uint32_t layer_model = 1u << 2;
constexpr std::uint32_t layer_mirror = 1u << 3;

}  // namespace

// ---- Checks ------------------------------------------------------------------------------------

std::expected<void, std::string> check_scene(const Scene& scene) {
    // Returns the first inconsistency found, in the order meshes, zone outlines, textures. Absent
    // parts of a scene are skipped, so an empty scene passes.
    if (scene.instances) {
        std::map<const SceneMesh*, bool> checked;
        for (std::size_t i = 0; i < scene.instances->size(); ++i) {
            const SceneBatch& batch = (*scene.instances)[i];
            if (!batch.mesh) return std::unexpected(inconsistent(say("mesh {} has no geometry", i)));
            // Geometry shared by several batches is checked once, by address, so an error names
            // the first batch that uses it.
            if (!checked.emplace(batch.mesh.get(), true).second) continue;
            const SceneMesh& m = *batch.mesh;
            const std::size_t n = m.positions.size();
            if (!m.normals.empty() && m.normals.size() != n)
                return std::unexpected(inconsistent(say("mesh {} has {} normals for {} vertices", i, m.normals.size(), n)));
            if (!m.texture_coordinates.empty() && m.texture_coordinates.size() != n)
                return std::unexpected(
                    inconsistent(say("mesh {} has {} UVs for {} vertices", i, m.texture_coordinates.size(), n)));
            if (m.indices.size() % 3 != 0)
                return std::unexpected(inconsistent(say("mesh {} has {} indices, not whole triangles", i, m.indices.size())));
            // With no vertices any index fails, while a mesh with neither vertices nor indices
            // passes. pack_normal and build_mesh do not repeat these checks.
            for (std::uint32_t index : m.indices)
                if (index >= n)
                    return std::unexpected(inconsistent(say("mesh {} index {} is not below its {} vertices", i, index, n)));
        }
    }
    if (scene.zones)
        for (const auto& [key, points] : scene.zones->outlines)
            if (points.size() % 2 != 0)
                return std::unexpected(inconsistent(say("zone outline of {} has {} points, not segment pairs",
                                                                key.first.text(), points.size())));
    if (scene.appearance)
        for (std::size_t i = 0; i < scene.appearance->texture_images.size(); ++i) {
            // Images of other types give null here and are passed over; only resident textures
            // have levels to measure.
            const auto* texture = dynamic_cast<const korvel_content::resident::ResidentTexture*>(scene.appearance->texture_images[i].get());
            if (!texture) continue;
            namespace mt = korvel_content::model_textures;
            const auto& prepared = texture->prepared();
            for (std::size_t level = 0; level < prepared.levels.size(); ++level) {
                // The size is the level's unit count times the bytes per unit. Level 32 and beyond
                // skips that calculation and is refused by the next test whatever it holds, which
                // keeps the level number within a 32-bit shift.
                const std::uint64_t expected =
                    level >= 32 ? 0
                                : mt::level_units(prepared.encoding, mt::level_extent(prepared.extent, static_cast<std::uint32_t>(level))) *
                                      prepared.encoding.bytes_per_unit();
                if (level >= 32 || prepared.levels[level].size() != expected)
                    return std::unexpected(inconsistent(say("texture {} level {} holds {} bytes, not {}", i, level,
                                                                    prepared.levels[level].size(), expected)));
            }
        }
    return {};
}

// ---- Layout ------------------------------------------------------------------------------------

std::optional<MeshLayout> mesh_layout(const SceneMesh& mesh) {
    MeshLayout layout;
    const std::uint64_t vertices = mesh.positions.size();
    // Whole passes without an early exit: the loops vectorise, and a valid mesh reads everything
    // anyway.
    std::uint32_t largest = 0;
    // Stays 0 for a mesh without indices, which therefore gets the 16-bit layout.
    for (std::uint32_t i : mesh.indices) largest = std::max(largest, i);
    layout.u16_indices = largest <= limits::largest_u16_index;
    bool unit_normals = true;
    // A zero, NaN or overflowing squared length has no usable direction, and one such normal
    // switches the whole mesh to full normals. The plain & evaluates both sides, so no branch
    // breaks up the loop.
    for (const auto& n : mesh.normals) {
        const float sq = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        unit_normals &= std::isfinite(sq) & (sq > 0.0f);
    }
    layout.packed_normals = !mesh.normals.empty() && unit_normals;
    layout.coordinates = !mesh.texture_coordinates.empty();
    // Absent normals cost nothing here. Four vertices with packed normals and coordinates take 4 *
    // (12 + 4 + 8) = 96 bytes, and six short indices add 12, for 108 in all.
    const std::uint64_t normal_bytes = mesh.normals.empty() ? 0 : layout.packed_normals ? 4 : 12;
    const std::uint64_t per_vertex = 12 + normal_bytes + (layout.coordinates ? 8 : 0);
    const std::uint64_t width = layout.u16_indices ? 2 : 4;
    constexpr auto top = std::numeric_limits<std::uint64_t>::max();
    if (vertices > top / per_vertex) return std::nullopt;
    // This product needs no test of its own: the indices already sit in memory at 4 bytes each,
    // and width is at most 4.
    const std::uint64_t index_bytes = mesh.indices.size() * width;
    if (vertices * per_vertex > top - index_bytes) return std::nullopt;
    layout.bytes = vertices * per_vertex + index_bytes;
    return layout;
}

// Each component becomes a signed 10-bit value, x in the lowest bits, then y, then z, with the top
// two bits left zero. (0, 0, 1) packs to 511 << 20, or 0x1FF00000.
std::uint32_t pack_normal(const std::array<float, 3>& n) {
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    auto part = [&](float v) {
        // Dividing by the length lets normals of any scale in; the clamp catches a quotient
        // rounded just past 1. A zero length gives 0 for each component instead of dividing by
        // zero.
        const float unit = length > 0.0f ? std::clamp(v / length, -1.0f, 1.0f) : 0.0f;
        // Rounding half away from zero, as std::lround does, without its library call: the sum
        // is exact in double for any float of this size, and the conversion truncates.
        const float scaled = unit * 511.0f;
        // Adding half with the sign of the value before truncating turns 255.5 into 256 and -255.5
        // into -256.
        const auto q = static_cast<std::int32_t>(static_cast<double>(scaled) + std::copysign(0.5, static_cast<double>(scaled)));
        // The mask keeps the low ten bits of the two's complement form, so -511 becomes 0x201 and
        // its sign bits cannot spill into the neighbouring component.
        return static_cast<std::uint32_t>(q) & 0x3FFu;
    };
    return part(n[0]) | part(n[1]) << 10 | part(n[2]) << 20;
}

namespace {

// The floats of a list of fixed-size vectors, copied as one block.
template <std::size_t N>
void flatten(std::vector<float>& out, const std::vector<std::array<float, N>>& in) {
    // The block copy is valid only if the arrays lie end to end without padding, which this checks
    // at compile time.
    static_assert(sizeof(std::array<float, N>) == N * sizeof(float));
    out.resize(in.size() * N);
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!in.empty()) std::memcpy(out.data(), in.data(), in.size() * N * sizeof(float));
}

}  // namespace

// The layout must come from this same mesh, or from merged_layout for a merged one, because its
// flags decide which buffers are filled. Its byte count is not used here.
std::expected<engine::Mesh, std::string> build_mesh(const SceneMesh& mesh, const MeshLayout& layout) {
    engine::device::MeshData data;
    data.topology = engine::device::Topology::Triangles;
    flatten(data.positions, mesh.positions);
    if (!mesh.normals.empty()) {
        if (layout.packed_normals) {
            data.packed_normals.resize(mesh.normals.size());
            for (std::size_t i = 0; i < mesh.normals.size(); ++i) data.packed_normals[i] = pack_normal(mesh.normals[i]);
        } else {
            flatten(data.normals, mesh.normals);
        }
    }
    if (layout.coordinates) flatten(data.uvs, mesh.texture_coordinates);
    if (layout.u16_indices) {
        data.indices16.resize(mesh.indices.size());
        // The largest index is tracked while narrowing and tested once after the loop; on overflow
        // the truncated copy is discarded with the error. This matters for merged meshes, whose
        // width was chosen from vertex counts before the indices existed.
        std::uint32_t largest = 0;
        for (std::size_t i = 0; i < mesh.indices.size(); ++i) {
            largest = std::max(largest, mesh.indices[i]);
            data.indices16[i] = static_cast<std::uint16_t>(mesh.indices[i]);
        }
        if (largest > limits::largest_u16_index) return std::unexpected(std::string(texts::u16_overflow));
    } else {
        data.indices = mesh.indices;
    }
    return engine::Mesh{std::move(data)};
}

engine::Mesh build_outline(const korvel_app::model::scene::OutlinePoints& points) {
    engine::device::MeshData data;
    // Each two consecutive points make one separate segment, so the list must have an even length,
    // as check_scene requires.
    data.topology = engine::device::Topology::Lines;
    data.positions.reserve(points.size() * 3);
    for (const auto& p : points) data.positions.insert(data.positions.end(), p.begin(), p.end());
    return engine::Mesh{std::move(data)};
}

std::string entity_name(const SceneBatch& batch) {
    return "SDA " + hex_identity(batch.definition_identity.bytes) + " / " + hex_identity(batch.element_identity.bytes) + " / " +
           hex_identity(batch.part_identity) + " / triangle " + std::to_string(batch.first_source_triangle);
}

// ---- Tests of a mesh ---------------------------------------------------------------------------

bool is_zone(const Scene& scene, const SceneBatch& batch) {
    return scene.zones && scene.zones->identities.contains(batch.element_identity);
}

// Glass needs a material without a texture, a known element class and a low but non-zero opacity.
// The limit is 0.15 for class 2 and 0.4 for the rest, so an opacity of 0.3 counts as glass in
// class 1 but not in class 2. Zones are ruled out first.
bool is_glass(const Scene& scene, const SceneBatch& batch) {
    if (is_zone(scene, batch)) return false;
    const auto* m = material_of(scene, batch);
    if (!m || !scene.element_classes) return false;
    const auto cls = scene.element_classes->find(batch.element_identity);
    if (cls == scene.element_classes->end() || m->texture_binding) return false;
    return m->opacity > 0.0f && m->opacity <= (cls->second == 2 ? 0.15f : 0.4f);
}

// Any opacity below 1 is enough. Opaque materials must earn it through their specular part: by
// high shininess alone, or by a bright, nearly grey colour with moderate shininess.
bool is_reflective(const Scene& scene, const SceneBatch& batch) {
    if (is_zone(scene, batch)) return false;
    const auto* m = material_of(scene, batch);
    if (!m) return false;
    if (m->opacity < 1.0f) return true;
    float x = 0.0f;
    // The strongest specular channel; it stays 0 without a specular part, and the test of x > 0
    // also protects the division by x further down.
    if (m->specular) x = std::max({m->specular->color[0], m->specular->color[1], m->specular->color[2], 0.0f});
    const bool counts = m->specular && x > 0.0f && m->opacity >= 1.0f;
    if (counts) {
        // The root falls below 0.5 once shininess passes 30: at exactly 30, 2 / 32 = 0.0625 and
        // its fourth root is 0.5, which does not qualify.
        const float r = std::pow(2.0f / (m->specular->shininess + 2.0f), 0.25f);
        if (r < 0.5f) return true;
        if (!m->texture_binding) {
            const auto& s = m->specular->color;
            const float least = std::min({s[0], s[1], s[2]});
            // The channels may differ by at most a quarter of the strongest. (0.9, 0.8, 0.7) gives
            // 0.22 and passes; (0.9, 0.6, 0.6) gives 0.33 and fails.
            if ((x - least) / x <= 0.25f) {
                // Two ramps multiplied: shininess rises from 10 to 18, brightness from 0.82 to
                // about 0.92. Shininess 16 with brightness 0.9 gives 0.75 * 0.8 = 0.6 and counts;
                // shininess 14 gives 0.5 * 0.8 = 0.4 and does not.
                const float d = std::clamp((m->specular->shininess - 10.0f) * 0.125f, 0.0f, 1.0f) *
                                std::clamp((x - 0.82f) / 0.100000024f, 0.0f, 1.0f);
                return d >= 0.5f;
            }
        }
    }
    return false;
}

std::pair<StandardMaterial, StandardMaterial> zone_materials(const Scene& scene, const SceneBatch& batch) {
    // This grey stands in when the batch has no material. The fill and the outline share one
    // colour and differ in opacity, 0.25 against 1.
    std::array<float, 3> colour{0.7f, 0.7f, 0.7f};
    if (const auto* m = material_of(scene, batch)) colour = m->color;
    const std::array<float, 3> linear{appearance::linear_from_srgb(colour[0]), appearance::linear_from_srgb(colour[1]),
                                      appearance::linear_from_srgb(colour[2])};
    StandardMaterial fill;
    fill.base_colour = {linear[0], linear[1], linear[2], 0.25f};
    fill.transparent = true;
    fill.double_sided = true;
    StandardMaterial outline;
    outline.base_colour = {linear[0], linear[1], linear[2], 1.0f};
    return {fill, outline};
}

// ---- Batching ----------------------------------------------------------------------------------

std::expected<void, std::string> batch(Upload& upload, const Scene& scene, BatchContext& context) {
    // Turns the next units of the scene into draws and returns; admitted_draws in the upload
    // records how far it got, so repeated calls carry on from there.
    if (!scene.instances) return {};
    const auto& instances = *scene.instances;
    const std::uint64_t target = upload.target_units(scene);
    const std::uint64_t size = has_zones(scene) ? limits::zone_units : limits::units;
    const std::uint64_t end = std::min(target, upload.admitted_draws + size);
    std::uint64_t bytes = 0;
    engine::World& world = context.world;

    // A unit is counted after its draw has been spawned, so a break further up leaves it to be
    // taken again by the next call. The count runs over units, not entities: a draw with an
    // outline and a companion still adds one.
    while (upload.admitted_draws < end) {
        // 1. The unit's scene mesh: with a grouping, the unit is a group and its first member
        // stands for it.
        std::uint64_t index = upload.admitted_draws;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> group;
        if (upload.regional) {
            const auto& sources = *upload.regional;
            if (index >= sources.groups.size()) return std::unexpected(std::string(texts::missing_source));
            group = sources.groups[static_cast<std::size_t>(index)];
            // Refuses empty and out-of-range groups, which makes reading the first member below
            // valid.
            if (group->first >= group->second || group->second > sources.members.size())
                return std::unexpected(std::string(texts::missing_source));
            // From here on index is the position of a scene mesh, no longer the unit's number; the
            // source index and the draw records depend on that.
            index = sources.members[static_cast<std::size_t>(group->first)];
        }
        if (index >= instances.size() || !instances[static_cast<std::size_t>(index)].mesh)
            return std::unexpected(std::string(texts::missing_source));
        const SceneBatch& unit = instances[static_cast<std::size_t>(index)];
        const SceneMesh& geometry = *unit.mesh;
        // 3. A group of two or more is one merged draw.
        const bool merged = group && group->second - group->first >= 2;

        // 2. Zones and outlines.
        const bool zone = is_zone(scene, unit);
        const korvel_app::model::scene::OutlinePoints* outline = nullptr;
        const korvel_app::model::scene::ZoneOutlineKey key{unit.definition_identity, unit.part_identity};
        if (scene.zones) outline = korvel_app::model::scene::zone_outline(*scene.zones, unit.definition_identity, unit.part_identity);
        // An outline without points is treated as none, so it gets no material, entity or mesh.
        if (outline && outline->empty()) outline = nullptr;
        const bool new_outline = outline && !upload.zone_outlines.contains(key);

        // 3–4. Sharing and the receipt's room.
        const auto shared = merged ? upload.shared_meshes.end() : upload.shared_meshes.find(&geometry);
        // A merged mesh belongs to its group alone and is not looked up by geometry, so it needs
        // building each time.
        const bool needs_mesh = merged || shared == upload.shared_meshes.end();
        // Units that reuse a shared mesh add nothing to the receipt and go on even when it is
        // full. With a capacity of 8 and 8 meshes held, the next new mesh ends the batch.
        if (context.receipt && needs_mesh && context.receipt->meshes.size() + 1 > context.receipt_capacity) break;

        // 5. Materials.
        Handle<StandardMaterial> material;
        std::optional<Handle<StandardMaterial>> companion;
        std::optional<Handle<StandardMaterial>> outline_material;
        std::optional<appearance::AtlasRegion> region;
        if (zone || outline) {
            // Shifting by one keeps 0 free for "no material": material 0 is stored under 1, so the
            // two cannot share a pair.
            const std::uint64_t reference = unit.material_flag == 1 ? unit.material + 1 : 0;
            auto pair = upload.materials.find(reference);
            if (pair == upload.materials.end()) {
                auto [fill, line] = zone_materials(scene, unit);
                pair = upload.materials.emplace(reference, std::pair{context.materials.add(fill), context.materials.add(line)}).first;
            }
            outline_material = pair->second.second;
            if (zone) material = pair->second.first;
        }
        // Zones keep the fill chosen above; the others take the appearance's choice. An outlined
        // mesh that is not a zone therefore has its usual material and borrows only the line
        // material from the pair.
        if (!zone) {
            auto choice = appearance::material_for(upload.appearance, unit);
            if (!choice) break;  // no default material yet: the batch ends
            material = choice->material;
            if (!merged) companion = choice->companion;
            region = choice->region;
        }

        // 6–7. Layout and the byte limit.
        std::optional<MeshLayout> layout;
        std::uint64_t unit_bytes = 0;
        if (needs_mesh) {
            layout = merged ? merged_layout(*upload.regional, *group, scene) : mesh_layout(geometry);
            if (!layout) return std::unexpected(std::string("Missing upload mesh layout"));
            unit_bytes = layout->bytes;
        }
        if (new_outline) unit_bytes += outline->size() * 12;
        // The first unit with a cost is let through even if it exceeds the limit by itself;
        // otherwise an oversized mesh would end each batch before it and the upload could not
        // advance.
        if (bytes > 0 && bytes + unit_bytes > limits::batch_bytes) break;

        // 8. Instance memory for the draw, its outline and its companion.
        std::optional<instance_memory::InstanceReservation> reservation;
        std::uint64_t instance_count = 0;
        if (context.instances) {
            // One for the draw, plus one each for an outline and a companion: with a companion but
            // no outline, 3 - 1 - 0 = 2.
            const std::uint64_t added = 3 - (outline ? 0 : 1) - (companion ? 0 : 1);
            if (context.instances->count > std::numeric_limits<std::uint64_t>::max() - added)
                return std::unexpected(std::string(texts::entity_overflow));
            // Kept in a local until the capacity step has succeeded, so a failure on the way
            // leaves the shared count unchanged.
            instance_count = context.instances->count + added;
            auto reserved = instance_memory::reserve(context.instances->memory, instance_count, context.instances->ledger,
                                                     context.instances->clock);
            if (!reserved) return std::unexpected(std::move(reserved).error());
            reservation = std::move(*reserved);
        }

        // 9. The engine mesh.
        Handle<engine::Mesh> mesh;
        if (merged) {
            // The merged data is accounted in the ledger that holds the grouping.
            const auto ledger = upload.regional->lease.ledger();
            if (!ledger) return std::unexpected(std::string("Regional grouping holds no memory ledger"));
            auto combined = regions::build_merged_mesh(*upload.regional, *group, scene, *ledger);
            if (!combined) return std::unexpected(std::move(combined).error());
            auto made = build_mesh(combined->mesh, *layout);
            if (!made) return std::unexpected(std::move(made).error());
            mesh = context.meshes.add(std::move(*made));
            ++upload.mesh_uploads;
            ++upload.merged_meshes;
            if (context.receipt) context.receipt->meshes.push_back(mesh.identity());
        } else if (needs_mesh) {
            auto made = build_mesh(geometry, *layout);
            if (!made) return std::unexpected(std::move(made).error());
            mesh = context.meshes.add(std::move(*made));
            // Later units with the same geometry object find this handle and skip both the build
            // and the layout cost.
            upload.shared_meshes.emplace(&geometry, mesh);
            ++upload.mesh_uploads;
            if (context.receipt) context.receipt->meshes.push_back(mesh.identity());
        } else {
            mesh = shared->second;
        }
        // The reservation is used up before any entity is spawned, so a failed step returns
        // without a draw that the count does not know of.
        if (reservation) {
            auto stepped = instance_memory::capacity_step(context.instances->memory, std::move(*reservation),
                                                          context.instances->clock);
            if (!stepped) return std::unexpected(std::move(stepped).error());
            context.instances->count = instance_count;
        }

        // 10. The draw.
        const bool glazing = is_glass(scene, unit);
        const bool reflective = is_reflective(scene, unit);
        // Zones and glass are left off the mirror layer; the rest are put on both.
        const std::uint32_t layers = zone || glazing ? layer_model : layer_model | layer_mirror;
        // Falls back to 0 when the scene has no attributes or too few of them.
        const std::uint32_t source_index =
            scene.batch_attributes && index < scene.batch_attributes->element_indices.size()
                ? scene.batch_attributes->element_indices[static_cast<std::size_t>(index)]
                : 0;
        SourceIds ids{{unit.definition_identity.bytes, unit.element_identity.bytes, unit.part_identity}};
        const engine::Entity draw = world.spawn();
        world.insert(draw, engine::Mesh3d{mesh});
        world.insert(draw, engine::MeshMaterial{material});
        SourceSurface surface;
        surface.base_material = material;
        surface.material = material;
        surface.source_index = source_index;
        surface.region = zone ? std::nullopt : region;
        surface.glazing = glazing;
        surface.sky_visibility = reflective;
        surface.zone_fill = zone;
        surface.refresh = surface.region.has_value() || glazing || reflective || zone;
        world.insert(draw, surface);
        // A merged draw stands for several elements, so it carries its member range instead of the
        // identities of one mesh, and its transform is the identity.
        if (merged) {
            // The positions are already in place.
            world.insert(draw, engine::Transform{});
            world.insert(draw, engine::RenderLayers{layers});
            world.insert(draw, regions::Regional{upload.regional, group->first, group->second});
            world.insert(draw, Name{std::string(texts::regional_name)});
        } else {
            world.insert(draw, engine::Transform{matrix_of(unit.transform)});
            world.insert(draw, engine::RenderLayers{layers});
            world.insert(draw, ids);
            world.insert(draw, Name{entity_name(unit)});
        }
        if (zone) {
            world.insert(draw, ZoneDraw{});
            world.insert(draw, NotShadowCaster{});
        }
        // 11. The alpha companion.
        if (companion) {
            // The companion reuses the draw's mesh under a second material. Its transform is the
            // identity because it is parented to the draw below and takes its placement from
            // there.
            const engine::Entity child = world.spawn();
            world.insert(child, engine::Mesh3d{mesh});
            world.insert(child, engine::MeshMaterial{*companion});
            SourceSurface c;
            c.base_material = *companion;
            c.material = *companion;
            c.source_index = source_index;
            c.glazing = glazing;
            c.refresh = glazing;
            world.insert(child, c);
            world.insert(child, engine::Transform{});
            world.insert(child, engine::RenderLayers{layers});
            world.insert(child, ids);
            world.insert(child, AlphaCompanion{});
            world.insert(child, NotShadowCaster{});
            world.insert(child, Name{std::string(texts::companion_name)});
            world.set_parent(child, draw);
        }
        // 12.
        upload.draws.push_back({draw, mesh, index, false});
        ++upload.admitted_draws;

        // 13. The zone outline: built once per key pair, drawn at every mesh's own transform. Its
        // mesh is not waited for by the receipt, so a device that cannot draw lines still shows
        // the model.
        if (outline) {
            // The lookup is repeated here because the draw, not the outline, is what each unit
            // pays for; a key seen before reuses its mesh and adds no upload.
            auto known = upload.zone_outlines.find(key);
            if (known == upload.zone_outlines.end()) {
                known = upload.zone_outlines.emplace(key, context.meshes.add(build_outline(*outline))).first;
                ++upload.mesh_uploads;
            }
            const engine::Entity line = world.spawn();
            world.insert(line, engine::Mesh3d{known->second});
            world.insert(line, engine::MeshMaterial{*outline_material});
            SourceSurface o;
            o.base_material = *outline_material;
            o.material = *outline_material;
            world.insert(line, o);
            // The line is not parented to the draw, so it needs the full transform itself.
            world.insert(line, engine::Transform{matrix_of(unit.transform)});
            world.insert(line, engine::RenderLayers{layer_model});
            world.insert(line, NotShadowCaster{});
            world.insert(line, ZoneDraw{});
            world.insert(line, Name{std::string(texts::outline_name)});
            upload.draws.push_back({line, known->second, index, true});
        }

        // 14.
        bytes += unit_bytes;
        // Stops as soon as the limit is reached, so not even units without a cost follow in this
        // call.
        if (bytes >= limits::batch_bytes) break;
    }
    // Counts completed calls, including those that a break ended early; the error returns and a
    // scene without instances do not get here.
    ++upload.counter_value;
    return {};
}

}  // namespace korvel_render::model::upload
