/*
 * Turns a model definition's triangles into batches of indexed vertices for the renderer. Material
 * ranges and the gaps between them are walked in order, each span is cut into meshes of limited
 * size, and equal corners within a mesh are welded into one vertex. Corners use stored normals if
 * the definition has them and face normals otherwise. Errors travel up as text, and the byte total
 * kept in the preparation limits all the spans together.
 */
#include "korvel_app/model/normals.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <unordered_map>

#include "korvel_app/model/scene.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/vecmath.hpp"

namespace korvel_app::model::normals {

namespace {

// Grows a full buffer by doubling, so that the allocator's refusal is seen here rather than as an
// exception out of push_back.
template <class T>
std::expected<void, std::string> make_room(std::vector<T>& buffer) {
    if (buffer.size() < buffer.capacity()) return {};
    try {
        // Capacity starts at 4 and then doubles with the size, so repeated pushes stay cheap.
        buffer.reserve(std::max<std::size_t>(4, buffer.size() * 2));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

}  // namespace

// The new vertex's index equals the current count, so the count must still fit the 32-bit index
// type.
std::expected<std::uint32_t, std::string> next_vertex_index(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(std::string(index_conversion_text));
    return static_cast<std::uint32_t>(count);
}

std::expected<std::uint32_t, std::string> push_vertex(MeshBuffers& mesh, const std::array<float, 3>& position,
                                                      const std::array<float, 3>& normal,
                                                      const std::optional<std::array<float, 2>>& texture_coordinate) {
    const auto index = TRY(next_vertex_index(mesh.positions.size()));
    // Room is made in all the buffers before the first push, so a refused allocation leaves
    // positions and normals the same length and the mesh unchanged.
    TRY(make_room(mesh.positions));
    TRY(make_room(mesh.normals));
    if (texture_coordinate) TRY(make_room(mesh.texture_coordinates));
    mesh.positions.push_back(position);
    mesh.normals.push_back(normal);
    // Texture coordinates line up with positions only if a mesh gets them for every vertex or for
    // none.
    if (texture_coordinate) mesh.texture_coordinates.push_back(*texture_coordinate);
    return index;
}

// Calls prepare for each range and for each gap around it, gaps without a material. With a total
// of 10 and ranges 2 to 5 and 5 to 6, the spans are 0-2, 2-5, 5-5, 5-6 and 6-10, so the callback
// must accept empty spans.
std::expected<void, std::string> prepare_by_material(MeshBuffers& mesh, std::span<const MaterialRange> ranges,
                                                     std::uint64_t total, const PrepareSpan& prepare) {
    if (ranges.empty()) return prepare(mesh, 0, total, std::nullopt);
    std::uint64_t end = 0;
    for (const MaterialRange& range : ranges) {
        std::uint64_t range_end = 0;
        // Ranges must be sorted and must not overlap. The sum is checked for overflow before it is
        // compared with the total. A bad range is found only after the spans before it have been
        // prepared.
        if (range.first < end || __builtin_add_overflow(range.first, range.count, &range_end) || range_end > total)
            return std::unexpected(std::string(invalid_range_text));
        TRY(prepare(mesh, end, range.first, std::nullopt));
        TRY(prepare(mesh, range.first, range_end, range.material));
        end = range_end;
    }
    return prepare(mesh, end, total, std::nullopt);
}

namespace {

using korvel_vuve::model::ModelDefinition;

constexpr double renderer_limit = 1e12;
constexpr std::uint64_t cancel_interval = 4096;

std::unexpected<std::string> failed(std::string_view text) { return std::unexpected(std::string(text)); }

std::expected<float, std::string> checked(double value) {
    if (!std::isfinite(value) || std::fabs(value) > renderer_limit) return failed(scene::renderer_range_text);
    return static_cast<float>(value);
}

// The exact bits of a corner: position, normal and texture coordinates (stored normals), or the
// source vertex and the face normal (generated normals).
using WeldKey = std::array<std::uint32_t, 8>;

// Mixes the key word by word in the style of FNV-1a, with an extra shift that feeds high bits back
// into the low ones. Collisions cost only time, because the map compares whole keys.
struct WeldHash {
    std::size_t operator()(const WeldKey& key) const {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (const std::uint32_t word : key) {
            h ^= word;
            h *= 0x100000001b3ull;
            h ^= h >> 29;
        }
        return static_cast<std::size_t>(h);
    }
};

// Comparing bits keeps 0 and -0 apart, so corners weld only when they are exactly the same.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Normals are looked up by the same index as positions, and get the same axis turn without the
// centre.
std::expected<std::array<float, 3>, std::string> stored_normal(const ModelDefinition& definition, std::uint64_t index) {
    if (index >= definition.normals.size()) return failed(invalid_normal_index_text);
    const auto& n = definition.normals[index];
    return std::array<float, 3>{TRY(checked(n[0])), TRY(checked(n[2])), TRY(checked(-n[1]))};
}

// Follows the winding p0, p1, p2: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives (0, 0, 1). The differences
// and the cross product are taken in double to keep precision for thin triangles.
std::array<float, 3> face_normal(const std::array<float, 3>& p0, const std::array<float, 3>& p1,
                                 const std::array<float, 3>& p2) {
    const std::array<double, 3> a{double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
    const std::array<double, 3> b{double(p2[0]) - p0[0], double(p2[1]) - p0[1], double(p2[2]) - p0[2]};
    const std::array<double, 3> n = korvel_base::vecmath::cross(a, b);
    const double length = std::hypot(std::hypot(n[0], n[1]), n[2]);
    // A triangle without area has no direction of its own; a fixed upward normal avoids dividing
    // by zero.
    if (length == 0) return {0.0f, 1.0f, 0.0f};
    return {static_cast<float>(n[0] / length), static_cast<float>(n[1] / length), static_cast<float>(n[2] / length)};
}

using WeldMap = std::unordered_map<WeldKey, std::uint32_t, WeldHash>;

std::expected<std::uint32_t, std::string> welded(scene::SceneMesh& mesh, WeldMap& weld, const WeldKey& key,
                                                 const std::array<float, 3>& position, const std::array<float, 3>& normal,
                                                 const std::optional<std::array<float, 2>>& uv) {
    // A repeated key returns the vertex already in this mesh. The map must therefore belong to the
    // same mesh, since its values are indices into it.
    if (const auto found = weld.find(key); found != weld.end()) return found->second;
    const std::uint32_t index = TRY(push_vertex(mesh, position, normal, uv));
    weld.emplace(key, index);
    return index;
}

std::expected<void, std::string> stored_triangle(const Preparation& p, const std::array<std::uint32_t, 3>& triangle,
                                                 scene::SceneMesh& mesh, WeldMap& weld) {
    for (const std::uint32_t v : triangle) {
        const auto position_value = TRY(position(p.definition, p.centre, v));
        const auto normal = TRY(stored_normal(p.definition, v));
        const auto uv = TRY(texture_coordinate(p.definition, v));
        // Zeros stand in for missing coordinates in the key only; the vertex still gets none. They
        // can't mix with real zeros, as a definition has coordinates for all its corners or for
        // none.
        const std::array<float, 2> key_uv = uv.value_or(std::array<float, 2>{0.0f, 0.0f});
        const WeldKey key{bits(position_value[0]), bits(position_value[1]), bits(position_value[2]), bits(normal[0]),
                          bits(normal[1]),         bits(normal[2]),         bits(key_uv[0]),         bits(key_uv[1])};
        mesh.indices.push_back(TRY(welded(mesh, weld, key, position_value, normal, uv)));
    }
    return {};
}

std::expected<void, std::string> faceted_triangle(const Preparation& p, const std::array<std::uint32_t, 3>& triangle,
                                                  scene::SceneMesh& mesh, WeldMap& weld) {
    std::array<std::array<float, 3>, 3> corners{};
    for (std::size_t i = 0; i < 3; ++i) corners[i] = TRY(position(p.definition, p.centre, triangle[i]));
    const auto normal = face_normal(corners[0], corners[1], corners[2]);
    for (std::size_t i = 0; i < 3; ++i) {
        // Neighbouring triangles share a vertex only if their face normals match bit for bit;
        // across a crease the same source vertex is stored again, which keeps the edge sharp.
        const WeldKey key{triangle[i], bits(normal[0]), bits(normal[1]), bits(normal[2]), 0, 0, 0, 0};
        if (const auto found = weld.find(key); found != weld.end()) {
            mesh.indices.push_back(found->second);
            continue;
        }
        // Needed only for a new vertex: a hit above means this source index has already passed the
        // check.
        const auto uv = TRY(texture_coordinate(p.definition, triangle[i]));
        const std::uint32_t index = TRY(push_vertex(mesh, corners[i], normal, uv));
        weld.emplace(key, index);
        mesh.indices.push_back(index);
    }
    return {};
}

}  // namespace

std::string geometry_budget_text(std::uint64_t budget) {
    return "Model exceeds the renderer geometry budget of " + std::to_string(budget) + " bytes";
}

std::expected<std::array<float, 3>, std::string> position(const ModelDefinition& definition,
                                                          const std::array<double, 3>& centre, std::uint64_t index) {
    if (index >= definition.positions.size()) return failed(invalid_triangle_index_text);
    const auto& p = definition.positions[index];
    // The centre is subtracted in double before narrowing. Near 1,000,000 floats are 0.0625 apart,
    // so an offset of 0.01 would be lost if the coordinate were narrowed first. The last component
    // is the negated y difference.
    return std::array<float, 3>{TRY(checked(p[0] - centre[0])), TRY(checked(p[2] - centre[2])),
                                TRY(checked(centre[1] - p[1]))};
}

std::expected<std::optional<std::array<float, 2>>, std::string> texture_coordinate(const ModelDefinition& definition,
                                                                                   std::uint64_t index) {
    // No coordinates at all is a success with an empty value, unlike an index outside a list that
    // exists.
    if (definition.uvs.empty()) return std::optional<std::array<float, 2>>{};
    if (index >= definition.uvs.size()) return failed(invalid_uv_index_text);
    const auto& uv = definition.uvs[index];
    if (!std::isfinite(uv[0]) || !std::isfinite(uv[1])) return failed(nonfinite_uv_text);
    return std::optional<std::array<float, 2>>{uv};
}

// Appends batches for the triangles from first up to but not including end. An empty span adds
// none. On failure, batches already appended stay in the vector, so the caller must discard them.
std::expected<void, std::string> prepare(const Preparation& p, std::uint64_t first, std::uint64_t end,
                                         std::uint64_t material_flag, std::uint64_t material,
                                         std::vector<scene::SceneBatch>& batches) {
    const auto& triangles = p.definition.triangles;
    if (end < first || end > triangles.size()) return failed(invalid_triangle_range_text);
    const bool stored = !p.definition.normals.empty();
    for (std::uint64_t start = first; start < end;) {
        const std::uint64_t count = std::min(end - start, scene::limits::mesh_triangles);
        if (p.is_cancelled()) return failed(canceled_text);
        // Checked before the mesh is built, so that no work goes into a batch there is no place
        // for.
        if (batches.size() > scene::limits::batches - 1) return failed(batch_budget_text);
        auto mesh = std::make_shared<scene::SceneMesh>();
        // A new map for each mesh, because indices start again at 0; corners are not shared across
        // batches.
        WeldMap weld;
        try {
            mesh->indices.reserve(3 * count);
            // The first guess is capped at 4096 entries; the map grows if more distinct corners
            // turn up.
            weld.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(3 * count, 4096)));
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
        for (std::uint64_t j = 0; j < count; ++j) {
            if (j % cancel_interval == 0 && p.is_cancelled()) return failed(canceled_text);
            const auto& triangle = triangles[start + j];
            if (stored)
                TRY(stored_triangle(p, triangle, *mesh, weld));
            else
                TRY(faceted_triangle(p, triangle, *mesh, weld));
        }
        const std::uint64_t bytes = scene::mesh_bytes(*mesh);
        std::uint64_t total = 0;
        // The total builds up over all spans prepared with the same p, and is stored only once the
        // mesh fits the budget.
        if (__builtin_add_overflow(p.geometry_total, bytes, &total) || total > p.budget)
            return std::unexpected(geometry_budget_text(p.budget));
        p.geometry_total = total;
        scene::SceneBatch batch;
        batch.material_flag = material_flag;
        batch.material = material;
        batch.mesh = std::move(mesh);
        batch.definition_identity = p.definition.identity;
        batch.element_identity = p.definition.element_identity;
        batch.part_identity = p.definition.part_identity;
        // Lets a triangle in this batch be traced back: triangle j of the mesh is source triangle
        // start + j.
        batch.first_source_triangle = start;
        try {
            batches.push_back(std::move(batch));
        } catch (const std::exception& e) {
            return std::unexpected(std::string(e.what()));
        }
        start += count;
    }
    return {};
}

std::expected<void, std::string> prepare_definition(const Preparation& p, std::vector<scene::SceneBatch>& batches) {
    std::vector<MaterialRange> ranges;
    ranges.reserve(p.definition.material_ranges.size());
    for (const auto& range : p.definition.material_ranges)
        ranges.push_back({range.first_triangle, range.triangle_count, range.material});
    // Only fills the callback's mesh parameter; the geometry goes into batches.
    MeshBuffers unused;
    return prepare_by_material(
        unused, ranges, p.definition.triangles.size(),
        [&](MeshBuffers&, std::uint64_t first, std::uint64_t end, std::optional<std::uint64_t> material)
            -> std::expected<void, std::string> {
            // The flag tells a real material 0 from no material, which is also passed as 0.
            return prepare(p, first, end, material ? 1 : 0, material.value_or(0), batches);
        });
}

}  // namespace korvel_app::model::normals
