#pragma once
// Small lookups and conversions that several stages of the scene build share.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvel_skp/decode/model.hpp"
#include "korvel_skp/scene.hpp"

namespace korvel_skp::geometry {

// The index of the first layer named exactly `name`, or (false, the number of layers).
std::pair<bool, std::size_t> find_layer(const std::vector<SkpLayerEntry>& layers, std::string_view name);

// The entities a saved scene hides, shared for each of its two switches that is set.
std::pair<HiddenSet, HiddenSet> scene_hidden_sets(const decode::ScenePage& scene);

// The edges a face uses, added to `ids`.
void collect_entity_ids(const decode::DecodedFace& face, std::unordered_set<std::uint64_t>& ids);

// Appends the triangles to `out` with 32-bit indices; false when one does not fit.
bool narrow_triangle_indices(const std::vector<std::array<std::uint64_t, 3>>& triangles, std::vector<std::array<std::uint32_t, 3>>& out);

// Each normal times the 3 x 3 matrix (rows), made unit length; (0, 0, 1) where that is not
// possible.
void turn_normals(const std::vector<Vec3>& normals, const std::array<double, 9>& matrix, std::vector<Vec3>& out);

}  // namespace korvel_skp::geometry
