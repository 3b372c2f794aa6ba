#pragma once
// The catalog of an SDA table, after the pool directory: objects with their meshes and instances,
// then textures, then materials, then a closing u64 0 that ends the table. It holds descriptions
// only; geometry and texture bytes stay in the pools and are read through the windows.
//
//   object:   identity, 6 f32 bounds (min xyz, max xyz), u32 flags 0, u64 mesh count, meshes,
//             u64 instance count, 60-byte instances, u64 extension length 0
//   mesh:     u64 range count, ranges (material identity, u32 first triangle, u32 count),
//             vertex format identity, u8 index bits (16/32), u32 vertices, triangles, edges,
//             pool identity, u64 pool offset
//   instance: identity, 11 f32 (scale xyz, three angles, translation xyz, two reserved)
//   texture:  identity, u32 descriptor (low byte 0 direct, 1 alias), then
//             direct: u32 width, height, parameter 1, 2, variant count (≤ 32), parameter 3,
//                     per variant u16 encoding, pool identity, u64 pool offset
//             alias:  source identity, u32 x, y, width, height, parameter 1, 2
//   material: identity, 14 f32, u32, u16, texture identity

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "korvel_sda/binary.hpp"
#include "korvel_sda/lib.hpp"

namespace korvel_sda::catalog {

namespace limits {
// Whole-catalog budgets: what the resident build may read before any geometry is touched.
inline constexpr std::uint64_t vertices = 4'000'000;
inline constexpr std::uint64_t geometry_bytes = 167'772'160;  // 0xA000000
inline constexpr std::uint64_t instances = 100'000;
// Per mesh.
inline constexpr std::uint64_t mesh_items = 4'000'000;
inline constexpr std::uint64_t short_index_vertices = 65'536;
inline constexpr std::uint32_t texture_variants = 32;
// Smallest records, for counts against the bytes left.
inline constexpr std::uint64_t object_bytes = 68;
inline constexpr std::uint64_t mesh_bytes = 61;
inline constexpr std::uint64_t material_range_bytes = 24;
inline constexpr std::uint64_t instance_bytes = 60;
inline constexpr std::uint64_t material_bytes = 94;
}  // namespace limits

// The two vertex layouts (as 128-bit numbers a8434377-04e7-a8e9-a558-06c72d814180 and
// 6ad0c3d0-17eb-49ba-b1a5-cf012d0abd96).
extern const Identity vertex_format_22;
extern const Identity vertex_format_20;

struct Bounds {
    std::array<float, 3> min{};
    std::array<float, 3> max{};
    bool operator==(const Bounds&) const = default;
};

struct MaterialRange {
    Identity material;
    std::uint32_t first_triangle = 0;
    std::uint32_t triangle_count = 0;
    bool operator==(const MaterialRange&) const = default;
};

struct Mesh {
    std::vector<MaterialRange> material_ranges;
    Identity vertex_format;
    Identity pool;
    std::uint64_t pool_offset = 0;
    std::uint64_t vertex_count = 0;
    std::uint64_t triangle_count = 0;
    std::uint64_t edge_count = 0;
    std::uint32_t vertex_stride = 0;  // 20 or 22
    std::uint32_t index_width = 0;    // bytes: 2 or 4
    bool operator==(const Mesh&) const = default;
};

struct Instance {
    Identity identity;
    std::array<float, 11> values{};
    bool operator==(const Instance&) const = default;
};

struct Object {
    std::vector<Mesh> meshes;
    std::vector<Instance> instances;
    Identity identity;
    Bounds bounds;
    bool operator==(const Object&) const = default;
};

struct TextureVariant {
    Identity pool;
    std::uint64_t pool_offset = 0;
    std::uint16_t encoding = 0;
    bool operator==(const TextureVariant&) const = default;
};

enum class TextureKind : std::uint8_t { Direct = 0, Alias = 1 };

struct Texture {
    Identity identity;
    std::uint32_t descriptor = 0;
    TextureKind kind = TextureKind::Direct;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t parameter1 = 0;
    std::uint32_t parameter2 = 0;
    std::uint32_t variant_count = 0;  // 0 for an alias
    std::uint32_t parameter3 = 0;     // 0 for an alias
    std::uint32_t alias_x = 0;        // 0 for a direct texture
    std::uint32_t alias_y = 0;
    Identity alias_source;  // meaningful for an alias only
    std::vector<TextureVariant> variants;
    bool operator==(const Texture&) const = default;
};

struct Material {
    Identity identity;
    Identity texture;
    std::array<float, 14> values{};
    std::uint32_t word = 0;
    std::uint16_t half_word = 0;
    bool operator==(const Material&) const = default;
};

struct Catalog {
    std::vector<Object> objects;
    std::vector<Texture> textures;
    std::vector<Material> materials;
    std::uint64_t table_offset = 0;
    bool operator==(const Catalog&) const = default;
};

// A pool's identity and decoded size; the list the catalog checks against is sorted by identity.
struct PoolExtent {
    Identity identity;
    std::uint64_t decoded_size = 0;
    bool operator==(const PoolExtent&) const = default;
};

// Reads the rest of the table after the pool directory.
Result<Catalog> read_catalog(binary::Reader& reader, std::span<const PoolExtent> pools, std::uint64_t table_offset);

Result<Mesh> read_mesh(binary::Reader& reader);
Result<std::uint32_t> vertex_stride(const Identity& format);
// The pool check is run on every variant as it is read (offset, length 1).
Result<std::vector<Texture>> read_textures(binary::Reader& reader, std::span<const PoolExtent> pools);
// The pool exists and [offset, offset + length) lies in its decoded content.
Result<void> check_pool_range(std::span<const PoolExtent> pools, const Identity& pool, std::uint64_t offset,
                              std::uint64_t length);

// Every range ends within 32 bits and within the mesh's triangles.
Result<void> check_material_ranges(std::span<const MaterialRange> ranges, std::uint64_t triangle_count);

// No identity occurs twice among `ids`.
Result<void> check_unique(std::span<const Identity> ids);

}  // namespace korvel_sda::catalog

namespace korvel_sda {

// The byte size of a mesh's geometry: index width × (3 T + 2 E) + stride × V.
Result<std::uint64_t> mesh_descriptor_size(const catalog::Mesh& mesh);

}  // namespace korvel_sda
