#pragma once
// A mesh's geometry, fetched through the pool windows and decoded with every float and index
// checked. The bytes, V vertices, T triangles, E edges:
//
//   V × stride   position (3 f32, finite), 8 attribute bytes kept as stored, stride − 20 skipped
//   T × 3 × w    vertex indices, u16 (w = 2) or u32 (w = 4)
//   E × 2 × w    the same for edges

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "korvel_sda/binary.hpp"
#include "korvel_sda/catalog.hpp"
#include "korvel_sda/lib.hpp"
#include "korvel_sda/pools/window.hpp"

namespace korvel_sda {

struct MeshGeometry {
    std::vector<catalog::MaterialRange> material_ranges;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<std::uint8_t, 8>> attributes;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<std::array<std::uint32_t, 2>> edges;  // empty unless the edges are kept
    Identity vertex_format;
    Identity pool;
    std::uint64_t pool_offset = 0;
    bool operator==(const MeshGeometry&) const = default;
};

using CancelCheck = std::function<Result<void>()>;

// Reads the mesh's geometry window (within `allowance`) and decodes it; the mesh is taken over.
Result<MeshGeometry> read_mesh_geometry(pools::window::PoolWindows& windows, catalog::Mesh mesh,
                                        std::uint64_t allowance, bool keep_edges);

// Decodes geometry bytes of the mesh, counting its vertices and 20 V + 12 T + 8 E bytes off the
// two budgets; `check_canceled` runs before every 4,096 vertices, triangles and edges.
Result<MeshGeometry> decode_mesh_geometry(catalog::Mesh& mesh, std::span<const std::uint8_t> bytes,
                                          std::uint64_t& vertex_budget, std::uint64_t& byte_budget, bool keep_edges,
                                          const CancelCheck& check_canceled);

Result<std::vector<std::array<std::uint32_t, 3>>> read_triangles(binary::Reader& reader, std::uint64_t count,
                                                                 std::uint64_t vertex_count, std::uint32_t index_width,
                                                                 const CancelCheck& check_canceled);
Result<std::vector<std::array<std::uint32_t, 2>>> read_edges(binary::Reader& reader, std::uint64_t count,
                                                             std::uint64_t vertex_count, std::uint32_t index_width,
                                                             bool keep, const CancelCheck& check_canceled);

}  // namespace korvel_sda
