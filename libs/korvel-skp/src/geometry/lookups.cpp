/*
 * Small lookups and conversions for building geometry. The functions that fill a caller's
 * container add to what it already holds, so one container can gather several calls. Those that
 * can miss or overflow say so in their result, which has to be tested before the rest is used.
 */
#include "korvel_skp/geometry/lookups.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "korvel_skp/prepare/mapped.hpp"

namespace korvel_skp::geometry {

// The first match wins. On a miss the index is layers.size(), one past the end, so the bool must
// be tested before indexing.
std::pair<bool, std::size_t> find_layer(const std::vector<SkpLayerEntry>& layers, std::string_view name) {
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].name == name) return {true, i};
    return {false, layers.size()};
}

std::pair<HiddenSet, HiddenSet> scene_hidden_sets(const decode::ScenePage& scene) {
    const bool geometry = scene.object_refs_first;
    const bool objects = scene.object_refs_second;
    if (!geometry && !objects) return {};
    // Both results share this one set. Null means that the flag is off; a flag that is on with no
    // references gives an empty set instead.
    auto ids = std::make_shared<const std::set<std::uint64_t>>(scene.object_refs.begin(), scene.object_refs.end());
    return {geometry ? ids : nullptr, objects ? ids : nullptr};
}

void collect_entity_ids(const decode::DecodedFace& face, std::unordered_set<std::uint64_t>& ids) {
    for (const auto& loop : face.loops)
        for (const decode::EdgeUse& use : loop) ids.insert(use.edge);
}

bool narrow_triangle_indices(const std::vector<std::array<std::uint64_t, 3>>& triangles, std::vector<std::array<std::uint32_t, 3>>& out) {
    // Written at the list's new length in one pass; an index that does not fit shows in the
    // union of all their bits.
    std::uint64_t any = 0;
    prepare::append_mapped(out, std::span<const std::array<std::uint64_t, 3>>(triangles), [&any](const std::array<std::uint64_t, 3>& t) {
        any |= t[0] | t[1] | t[2];
        return std::array<std::uint32_t, 3>{static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[1]),
                                            static_cast<std::uint32_t>(t[2])};
    });
    // The union exceeds 32 bits exactly when some index does. An index of 4294967296 is stored as
    // 0, so after false the appended triangles must not be used.
    return any <= std::numeric_limits<std::uint32_t>::max();
}

// The matrix is read row by row. split_sheared_mesh passes cofactors, whose scale does not matter
// because each result is brought to unit length.
void turn_normals(const std::vector<Vec3>& normals, const std::array<double, 9>& m, std::vector<Vec3>& out) {
    out.reserve(out.size() + normals.size());
    for (const Vec3& n : normals) {
        const Vec3 t{m[0] * n[0] + m[1] * n[1] + m[2] * n[2], m[3] * n[0] + m[4] * n[1] + m[5] * n[2],
                     m[6] * n[0] + m[7] * n[1] + m[8] * n[2]};
        const double length = std::hypot(std::hypot(t[0], t[1]), t[2]);
        // A zero, subnormal or non-finite length gives no usable direction, so +Z takes its place.
        // One normal goes out for each that comes in, which keeps them in step with the positions.
        if (!std::isfinite(length) || !std::isnormal(length) || length < 0)
            out.push_back({0, 0, 1});
        else
            out.push_back({t[0] / length, t[1] / length, t[2] / length});
    }
}

}  // namespace korvel_skp::geometry
