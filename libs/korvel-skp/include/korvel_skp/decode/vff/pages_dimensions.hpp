#pragma once
// Linear dimensions of a packaged model. Dimension records (type 23500) are found by scanning
// the bytes of "model.dat", and their two ends are resolved to points through the positions of
// vertices and the placements of instances, both keyed by the hexadecimal text of identifier
// bytes.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/decode/vff/records.hpp"
#include "korvel_skp/error.hpp"

namespace korvel_skp::decode::vff::pages_dimensions {

namespace limits {
// The scan asks the cancel check once per this many positions.
inline constexpr std::uint64_t cancel_stride = 4096;
}  // namespace limits

// Thirteen values: a 3 x 3 matrix row by row, a translation, a uniform factor w. Empty is the
// identity.
using Transform = std::vector<double>;
// Looked up once per end of a dimension, and filled with every vertex of the model: hashed.
using VertexPositions = std::unordered_map<std::string, Point3>;
using InstanceTransforms = std::map<std::string, Transform>;

// Uppercase hexadecimal, two digits per byte.
std::string key_text(Bytes bytes);

void vertex_positions(const VffNode& record, VertexPositions& positions);
void instance_transforms(const VffNode& record, const Transform& parent, InstanceTransforms& transforms);
// The types a tree's check notes when the ends of dimensions are wanted: vertices and instances
// beside the tables' types (`table_types`).
extern const records::TypeSet end_types;
// What `vertex_positions` and `instance_transforms` (from no placement) give for `tree`, read
// from the tree's own record and `marks`, the records below it of `end_types` as its check
// noted them.
void gather_ends(const VffNode& tree, std::span<const std::uint8_t* const> marks, VertexPositions& positions,
                 InstanceTransforms& transforms);
Transform compose(const Transform& parent, const Transform& child);
std::vector<std::uint64_t> read_words_lenient(Bytes payload, std::size_t first, std::size_t end);

// One end of a dimension: a fixed point, or an entity's position moved by its instance path.
std::optional<Point3> resolve_end_point(std::optional<Bytes> payload, const VertexPositions& positions,
                                        const InstanceTransforms& transforms);

// Whether the bytes hold anything the dimension scan could take for a record with two ends: a
// model without one needs no vertex positions or instance placements gathered for it.
bool has_dimension_candidates(Bytes data);

// Every dimension record of the bytes, in scan order. The scan looks at every position, so it
// asks `cancel` every 4,096 positions; a stop is "VFF record decoding cancelled".
std::expected<std::vector<DimensionRecord>, SkpErrorPtr> read_dimensions(Bytes data, const VertexPositions& positions,
                                                                         const InstanceTransforms& transforms,
                                                                         const std::function<bool()>& cancel);

}  // namespace korvel_skp::decode::vff::pages_dimensions
