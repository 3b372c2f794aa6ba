#pragma once
// The records of a legacy element stream: the 407-byte element header and the mesh record.
//
// Element header:
//   20   f32 ×18, finite
//   220  profiles 1 and 2: the element GUID, 36 ASCII characters 8-4-4-4-12; 256 u32 padding 0
//   352  u8 element kind
//   400  "MSH", 403 u32 mesh count
//
// Mesh record: a 60-byte header, c vertices of 32 bytes (u, v, normal, position: eight finite
// f32), b u16 indices (b a multiple of 3, each below c), then 2·d bytes and, with flag A = 0,
// 8·e bytes that are skipped.
//   4 u16 c, 6 u16 b, 8 u16 d, 10 u32 material selector, 14 u32 flag A, 18 u32 flag B (0 or 1),
//   22 f32 ×9 finite, 58 u16 e

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "korvel_zres/error.hpp"
#include "korvel_zres/offsets.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_zres::geometry {

namespace limits {
inline constexpr std::size_t element_header_bytes = 407;
inline constexpr std::size_t mesh_header_bytes = 60;
inline constexpr std::size_t vertex_bytes = 32;
inline constexpr std::size_t vertices_per_cancel_poll = 1'024;
inline constexpr std::size_t triangles_per_cancel_poll = 4'096;
}  // namespace limits

// Profile 0: the element's ordinal in the stream; profiles 1 and 2: its GUID text.
using LegacyElementKey = std::variant<std::uint64_t, std::string>;

struct LegacyElementHeader {
    LegacyElementKey key;
    std::uint8_t kind = 0;
    std::uint32_t mesh_count = 0;
    bool operator==(const LegacyElementHeader&) const = default;
};

struct LegacyMeshHeader {
    std::uint16_t vertex_count = 0;  // c
    std::uint16_t index_count = 0;   // b
    std::uint64_t record_size = 0;   // W
    bool operator==(const LegacyMeshHeader&) const = default;
};

struct LegacyMesh {
    bool has_triangles = false;
    // Over the vertices that triangles use; +∞ and −∞ without triangles.
    std::array<double, 3> min{};
    std::array<double, 3> max{};
    std::vector<std::array<double, 3>> positions;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> uvs;
    LegacyElementKey element_key;
    std::uint64_t mesh_ordinal = 0;
    std::uint32_t material_selector = 0;
    std::uint8_t element_kind = 0;
};

Result<LegacyElementHeader> read_element_header(std::span<const std::uint8_t> bytes, offsets::Profile profile,
                                                std::uint64_t ordinal);
Result<LegacyMeshHeader> read_mesh_header(std::span<const std::uint8_t> bytes);
Result<LegacyMesh> decode_record(std::span<const std::uint8_t> record, const LegacyElementKey& key,
                                 std::uint8_t element_kind, std::uint64_t mesh_ordinal, const LegacyMeshHeader& header,
                                 const Cancel& cancel);

}  // namespace korvel_zres::geometry
