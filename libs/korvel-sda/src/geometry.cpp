/*
 * Turns the packed geometry of one mesh into lists of positions, attributes, triangles and edges.
 * read_mesh_geometry fetches the mesh's bytes through the pool windows and passes them to
 * decode_mesh_geometry, which charges the budgets first and then reads vertices, triangles and
 * edges, in that order, from a single reader. Both index lists go through one template that checks
 * each index against the vertex count.
 */
#include "korvel_sda/geometry.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"
#include "reserve.hpp"

namespace korvel_sda {

using korvel_base::fail;
using detail::reserve;

namespace {

// Loops ask for cancellation at items 0, 4,096, 8,192 and so on, so an empty list does not ask at
// all.
constexpr std::uint64_t cancel_step = 4096;

Result<std::uint32_t> read_index(binary::Reader& reader, std::uint32_t width, std::uint64_t vertex_count) {
    // Any width other than 2 is read as four bytes.
    const std::uint32_t index = width == 2 ? TRY(reader.read_u16()) : TRY(reader.read_u32());
    // With 4 vertices, index 3 passes and 4 fails; with no vertices, no index can pass.
    if (index >= vertex_count) return fail(Error{ErrorKind::Malformed, "SDA vertex index outside mesh"});
    return index;
}

// Items of N indices each, checked one index at a time; kept only when asked.
template <std::size_t N>
Result<std::vector<std::array<std::uint32_t, N>>> read_items(binary::Reader& reader, std::uint64_t count,
                                                             std::uint64_t vertex_count, std::uint32_t width, bool keep,
                                                             const CancelCheck& check_canceled) {
    std::vector<std::array<std::uint32_t, N>> items;
    // With keep false the list stays empty, but the items are still read and checked, so the
    // reader moves past them and a bad index still fails.
    if (keep) TRY(reserve(items, count));
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i % cancel_step == 0) TRY(check_canceled());
        std::array<std::uint32_t, N> item{};
        for (auto& index : item) index = TRY(read_index(reader, width, vertex_count));
        if (keep) items.push_back(item);
    }
    return items;
}

}  // namespace

Result<std::vector<std::array<std::uint32_t, 3>>> read_triangles(binary::Reader& reader, std::uint64_t count,
                                                                 std::uint64_t vertex_count, std::uint32_t index_width,
                                                                 const CancelCheck& check_canceled) {
    return read_items<3>(reader, count, vertex_count, index_width, true, check_canceled);
}

Result<std::vector<std::array<std::uint32_t, 2>>> read_edges(binary::Reader& reader, std::uint64_t count,
                                                             std::uint64_t vertex_count, std::uint32_t index_width,
                                                             bool keep, const CancelCheck& check_canceled) {
    return read_items<2>(reader, count, vertex_count, index_width, keep, check_canceled);
}

Result<MeshGeometry> decode_mesh_geometry(catalog::Mesh& mesh, std::span<const std::uint8_t> bytes,
                                          std::uint64_t& vertex_budget, std::uint64_t& byte_budget, bool keep_edges,
                                          const CancelCheck& check_canceled) {
    const std::uint64_t v = mesh.vertex_count, t = mesh.triangle_count, e = mesh.edge_count;
    if (v > vertex_budget) return fail(Error{ErrorKind::ResourceLimit, "SDA geometry resource limit exceeded"});
    // The budgets belong to the caller and are lowered in place, so one pair can be spent across
    // several meshes. A failure further down does not give back what was taken.
    vertex_budget -= v;
    // A mesh handed in directly need not have passed the catalog's limits, so the sum is checked.
    std::uint64_t vertex_weight = 0, triangle_weight = 0, edge_weight = 0, weighed = 0;
    // The weights are decoded sizes, whatever the stride and index width: 12 position and 8
    // attribute bytes per vertex, three or two 32-bit indices per triangle or edge. For example, 4
    // vertices, 2 triangles and 5 edges weigh 80 + 24 + 40 = 144. Edges are charged even if they
    // are not kept.
    if (__builtin_mul_overflow(v, 20, &vertex_weight) || __builtin_mul_overflow(t, 12, &triangle_weight) ||
        __builtin_mul_overflow(e, 8, &edge_weight) || __builtin_add_overflow(vertex_weight, triangle_weight, &weighed) ||
        __builtin_add_overflow(weighed, edge_weight, &weighed) || weighed > byte_budget)
        return fail(Error{ErrorKind::ResourceLimit, "SDA aggregate geometry resource limit exceeded"});
    byte_budget -= weighed;

    MeshGeometry geometry;
    TRY(reserve(geometry.positions, v));
    TRY(reserve(geometry.attributes, v));
    binary::Reader reader(bytes);
    // Position and attributes take 20 bytes, so a stride of 32 leaves 12 to step over after each
    // vertex. Comparing first keeps a stride below 20 from wrapping the subtraction.
    const std::uint64_t skipped = mesh.vertex_stride > 20 ? mesh.vertex_stride - 20 : 0;
    for (std::uint64_t i = 0; i < v; ++i) {
        if (i % cancel_step == 0) TRY(check_canceled());
        geometry.positions.push_back(TRY(reader.read_finite_f32s<3>()));
        const auto attributes = TRY(reader.take(8));
        // The attribute bytes are copied into an array of their own, so the result does not point
        // into the input bytes.
        std::array<std::uint8_t, 8> kept{};
        std::copy(attributes.begin(), attributes.end(), kept.begin());
        geometry.attributes.push_back(kept);
        TRY(reader.take(skipped));
    }
    geometry.triangles = TRY(read_triangles(reader, t, v, mesh.index_width, check_canceled));
    geometry.edges = TRY(read_edges(reader, e, v, mesh.index_width, keep_edges, check_canceled));
    // The ranges are checked against the triangle count while the mesh still holds them; the next
    // line moves them out, so after a success the caller's mesh no longer has them.
    TRY(catalog::check_material_ranges(mesh.material_ranges, t));
    geometry.material_ranges = std::move(mesh.material_ranges);
    geometry.vertex_format = mesh.vertex_format;
    geometry.pool = mesh.pool;
    geometry.pool_offset = mesh.pool_offset;
    return geometry;
}

Result<MeshGeometry> read_mesh_geometry(pools::window::PoolWindows& windows, catalog::Mesh mesh,
                                        std::uint64_t allowance, bool keep_edges) {
    const std::uint64_t size = TRY(mesh_descriptor_size(mesh));
    // Keeps the end offset below from wrapping: with 10 left up to UINT64_MAX, size 10 passes and
    // 11 fails.
    if (size > UINT64_MAX - mesh.pool_offset)
        return fail(Error{ErrorKind::ResourceLimit, "SDA mesh range overflow"});
    const Bytes bytes = TRY(pools::window::read_window(windows, mesh.pool, mesh.pool_offset, mesh.pool_offset + size,
                                                       allowance));
    // Both budgets start afresh, so each call is measured on its own. The mesh came in by value,
    // so it is this local copy that loses its material ranges.
    std::uint64_t vertex_budget = catalog::limits::vertices;
    std::uint64_t byte_budget = catalog::limits::geometry_bytes;
    Source& source = *windows.payload.source;
    return decode_mesh_geometry(mesh, bytes, vertex_budget, byte_budget, keep_edges,
                                [&source] { return source.check_canceled(); });
}

}  // namespace korvel_sda
