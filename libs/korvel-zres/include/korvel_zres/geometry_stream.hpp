#pragma once
// Walking the element stream of a legacy model against its element index, one mesh at a time:
// every decoded mesh goes to the caller's sink, and nothing but counters is kept between meshes.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "korvel_zres/error.hpp"
#include "korvel_zres/geometry.hpp"
#include "korvel_zres/source.hpp"

namespace korvel_zres::geometry_stream {

namespace limits {
inline constexpr std::uint64_t offsets_bytes = 4'194'304;
inline constexpr std::uint64_t export_bytes = 1'073'741'824;
inline constexpr std::uint64_t meshes = 65'536;
}  // namespace limits

using MeshSink = std::function<Result<void>(geometry::LegacyMesh)>;

// The bytes a mesh of this header needs while it is decoded: W + 44·c + 4·b + 467, or none when
// the sum does not fit 64 bits.
std::optional<std::uint64_t> working_bytes(const geometry::LegacyMeshHeader& header);

Result<void> scan_elements(std::span<const std::uint8_t> offsets, source::Source& exported,
                           std::uint64_t mesh_allowance, const MeshSink& sink, const Cancel& cancel);

}  // namespace korvel_zres::geometry_stream
