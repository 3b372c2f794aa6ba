#include "korvel_app/model/collision_tree.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace korvel_app::model::collision_tree {

namespace {

constexpr std::uint64_t index_limit = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t nodes_between_cancel_checks = 4096;

// An integer whose order is the IEEE total order of the float (−NaN < −∞ < … < −0 < +0 < … < +∞ < NaN).
std::int32_t total_order_key(float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

float key(const CollisionTriangle& t, int axis) { return t.a[axis] + t.b[axis] + t.c[axis]; }

// The smallest box of the triangles' corners; a NaN coordinate is left out.
void fit_box(CollisionNode& node, std::span<const CollisionTriangle> triangles) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    node.min = {inf, inf, inf};
    node.max = {-inf, -inf, -inf};
    for (const CollisionTriangle& t : triangles) {
        for (const Vec3* corner : {&t.a, &t.b, &t.c}) {
            for (int axis = 0; axis < 3; ++axis) {
                const float v = (*corner)[axis];  // a NaN compares false and is left out
                if (v < node.min[axis]) node.min[axis] = v;
                if (v > node.max[axis]) node.max[axis] = v;
            }
        }
    }
}

// The axis whose centroid keys spread furthest (compared in total order; y wins ties over x, z
// over both).
int split_axis(std::span<const CollisionTriangle> triangles) {
    int best = 0;
    float best_range = 0;
    for (int axis = 0; axis < 3; ++axis) {
        float lo = key(triangles[0], axis);
        float hi = lo;
        for (const CollisionTriangle& t : triangles) {
            const float k = key(t, axis);
            if (total_less(k, lo)) lo = k;
            if (total_less(hi, k)) hi = k;
        }
        const float range = hi - lo;
        if (axis == 0 || !total_less(range, best_range)) {
            best = axis;
            best_range = range;
        }
    }
    return best;
}

}  // namespace

std::optional<std::vector<CollisionNode>> build(std::span<CollisionTriangle> triangles,
                                                const std::function<bool()>& canceled) {
    if (triangles.size() > index_limit) return std::nullopt;
    std::vector<CollisionNode> nodes;
    // A median split of n triangles into leaves of at most eight makes fewer than n / 2 nodes.
    nodes.reserve(std::max<std::size_t>(1, triangles.size() / 2));
    CollisionNode root{.first = 0, .count = static_cast<std::uint32_t>(triangles.size())};
    fit_box(root, triangles);
    nodes.push_back(root);

    std::vector<std::uint32_t> pending{0};
    std::size_t taken = 0;
    while (!pending.empty()) {
        const std::uint32_t index = pending.back();
        pending.pop_back();
        if (++taken % nodes_between_cancel_checks == 0 && canceled && canceled()) return std::nullopt;
        const CollisionNode node = nodes[index];
        if (node.count <= leaf_triangles) continue;
        if (nodes.size() + 2 > index_limit) return std::nullopt;

        const auto range = triangles.subspan(node.first, node.count);
        const int axis = split_axis(range);
        const std::uint32_t mid = node.count / 2;
        std::nth_element(range.begin(), range.begin() + mid, range.end(),
                         [axis](const CollisionTriangle& a, const CollisionTriangle& b) {
                             return total_less(key(a, axis), key(b, axis));
                         });

        const auto left_index = static_cast<std::uint32_t>(nodes.size());
        CollisionNode left{.first = node.first, .count = mid};
        CollisionNode right{.first = node.first + mid, .count = node.count - mid};
        fit_box(left, range.first(mid));
        fit_box(right, range.subspan(mid));
        nodes.push_back(left);
        nodes.push_back(right);
        nodes[index].first = left_index;
        nodes[index].count = 0;
        pending.push_back(left_index);
        pending.push_back(left_index + 1);
    }
    return nodes;
}

}  // namespace korvel_app::model::collision_tree
