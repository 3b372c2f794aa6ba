#pragma once
// Building a model mesh vertex by vertex, and preparing its normals span by span along its
// material ranges. How one span is prepared is the scene builder's business; it is handed in.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvel_vuve/model/resident.hpp"

namespace korvel_app::model::scene {
struct SceneBatch;
}

namespace korvel_app::model::normals {

// The vertex buffers of a mesh under construction; texture coordinates only for vertices that have
// one.
struct MeshBuffers {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> texture_coordinates;
};

// The material of a mesh's triangles [first, first + count).
struct MaterialRange {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::uint64_t material = 0;  // the scene's material reference
};

inline constexpr std::string_view index_conversion_text = "out of range integral type conversion attempted";
inline constexpr std::string_view invalid_range_text = "Invalid material triangle range";

// The 32-bit index of the vertex that follows `count` existing vertices, or the conversion
// failure once 2^32 vertices exist.
std::expected<std::uint32_t, std::string> next_vertex_index(std::size_t count);

// Appends one vertex and gives its index. A full buffer grows to twice its length (at least 4
// elements); when the allocator refuses, its description is the failure and nothing is appended.
std::expected<std::uint32_t, std::string> push_vertex(MeshBuffers& mesh, const std::array<float, 3>& position,
                                                      const std::array<float, 3>& normal,
                                                      const std::optional<std::array<float, 2>>& texture_coordinate);

// Prepares the triangles [first, end) of the mesh, with the material when one applies.
using PrepareSpan = std::function<std::expected<void, std::string>(
    MeshBuffers& mesh, std::uint64_t first, std::uint64_t end, std::optional<std::uint64_t> material)>;

// Prepares [0, total) in the order of the ranges: each gap before a range without a material, the
// range with its own, and the rest after the last one. A range that starts before the end of the
// previous one, overflows or reaches past `total` ends the work with the invalid-range text; a
// failure of `prepare` ends it with that failure. Spans already prepared stay prepared.
std::expected<void, std::string> prepare_by_material(MeshBuffers& mesh, std::span<const MaterialRange> ranges,
                                                     std::uint64_t total, const PrepareSpan& prepare);

inline constexpr std::string_view invalid_triangle_range_text = "Invalid model triangle range";
inline constexpr std::string_view canceled_text = "Model loading canceled";
inline constexpr std::string_view batch_budget_text = "Model exceeds render batch budget";
inline constexpr std::string_view invalid_triangle_index_text = "Invalid model triangle index";
inline constexpr std::string_view invalid_normal_index_text = "Invalid normal index";
inline constexpr std::string_view invalid_uv_index_text = "Invalid UV index";
inline constexpr std::string_view nonfinite_uv_text = "Nonfinite source UV";

// "Model exceeds the renderer geometry budget of N bytes".
std::string geometry_budget_text(std::uint64_t budget);

// A definition with the centre its meshes are relative to, and what the preparation is held to.
struct Preparation {
    const korvel_vuve::model::ModelDefinition& definition;
    std::array<double, 3> centre{};
    const std::function<bool()>& is_cancelled;
    std::uint64_t budget = 0;         // bytes all meshes together may hold
    std::uint64_t& geometry_total;    // bytes of the meshes made so far
};

// Cuts the triangles [first, end) of the definition into welded meshes of at most 43,690
// triangles and appends one batch per mesh (identity transform). Equal corners share a vertex:
// with stored normals when position, normal and texture coordinate have the same bits, without
// them when the source vertex and the flat face normal do. On failure the batches of earlier
// meshes stay appended.
std::expected<void, std::string> prepare(const Preparation& preparation, std::uint64_t first, std::uint64_t end,
                                         std::uint64_t material_flag, std::uint64_t material,
                                         std::vector<scene::SceneBatch>& batches);

// The definition's vertex in renderer axes relative to the centre.
std::expected<std::array<float, 3>, std::string> position(const korvel_vuve::model::ModelDefinition& definition,
                                                          const std::array<double, 3>& centre, std::uint64_t index);
// The vertex's texture coordinates; none when the definition has none.
std::expected<std::optional<std::array<float, 2>>, std::string> texture_coordinate(
    const korvel_vuve::model::ModelDefinition& definition, std::uint64_t index);

// Prepares every gap and material range of the definition in triangle order.
std::expected<void, std::string> prepare_definition(const Preparation& preparation,
                                                    std::vector<scene::SceneBatch>& batches);

}  // namespace korvel_app::model::normals
