#pragma once
// A bounding-volume tree over a flat list of triangles in renderer coordinates, for walking
// collision and element inspection: which triangles may touch a box, and which a ray may hit
// first. The tree orders the caller's triangles in place and hands ranges of them to the caller's
// visitor; it knows nothing of elements or the scene. A built node list is read-only and may be
// queried from several threads at once.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace korvel_app::model::collision_tree {

using Vec3 = std::array<float, 3>;

struct CollisionTriangle {
    Vec3 a{}, b{}, c{};
    std::uint32_t element = 0;  // index into the caller's element list
};

// 32 bytes. An inner node's children are `first` and `first + 1`; a leaf covers the triangles
// [first, first + count) of the reordered list.
struct CollisionNode {
    Vec3 min{};
    Vec3 max{};
    std::uint32_t first = 0;
    std::uint32_t count = 0;  // 0 for an inner node, 1 to 8 for a leaf
};
static_assert(sizeof(CollisionNode) == 32);

inline constexpr std::uint32_t leaf_triangles = 8;

// The node list (node 0 is the root), or none when cancelled or when the triangles or nodes
// outgrow 32-bit indices. `canceled` is asked once every 4,096 nodes.
std::optional<std::vector<CollisionNode>> build(std::span<CollisionTriangle> triangles,
                                                const std::function<bool()>& canceled);

namespace detail {

// A stack of node indices (with the distance at which the ray enters each node's box, for ray
// queries) without allocation for any tree this build makes (its depth stays near log2 of the
// triangle count), growing on the heap only for deeper lists.
struct Pending {
    std::uint32_t node = 0;
    float near = 0;
};

class NodeStack {
public:
    void push(Pending entry) {
        if (size_ < inline_.size())
            inline_[size_] = entry;
        else
            overflow_.push_back(entry);
        ++size_;
    }
    bool empty() const { return size_ == 0; }
    Pending pop() {
        --size_;
        if (size_ < inline_.size()) return inline_[size_];
        const Pending entry = overflow_.back();
        overflow_.pop_back();
        return entry;
    }

private:
    std::array<Pending, 64> inline_{};
    std::vector<Pending> overflow_;
    std::size_t size_ = 0;
};

inline bool box_overlaps(const CollisionNode& node, const Vec3& lower, const Vec3& upper) {
    for (int axis = 0; axis < 3; ++axis)
        if (!(upper[axis] >= node.min[axis] && node.max[axis] >= lower[axis])) return false;
    return true;
}

// The slab test, axis by axis: the distance at which the ray enters the box within `tmax`, or
// none when it misses (a NaN comparison misses). An axis the ray does not move along rejects the
// box when the origin lies outside it there and narrows nothing otherwise.
inline std::optional<float> ray_entry(const CollisionNode& node, const Vec3& origin, const Vec3& direction,
                                      float tmax) {
    float near = 0;
    float far = tmax;
    bool narrowed = false;
    for (int axis = 0; axis < 3; ++axis) {
        const float d = direction[axis];
        if (d == 0) {
            if (origin[axis] < node.min[axis] || origin[axis] > node.max[axis]) return std::nullopt;
            continue;
        }
        const float t1 = (node.min[axis] - origin[axis]) / d;
        const float t2 = (node.max[axis] - origin[axis]) / d;
        const float lo = t1 < t2 ? t1 : t2;
        const float hi = t1 < t2 ? t2 : t1;
        if (!narrowed) {
            near = lo > 0 ? lo : 0;
            far = hi < tmax ? hi : tmax;
            narrowed = true;
        } else {
            near = lo > near ? lo : near;
            far = hi < far ? hi : far;
        }
    }
    if (!(far >= near)) return std::nullopt;
    return near;
}

}  // namespace detail

// Hands every leaf whose box meets the closed query box to `visit(first, end)`, which answers
// true to go on or false to stop.
template <class Visitor>
void visit_box(std::span<const CollisionNode> nodes, const Vec3& lower, const Vec3& upper, Visitor&& visit) {
    detail::NodeStack stack;
    stack.push({0, 0});
    while (!stack.empty()) {
        const std::uint32_t index = stack.pop().node;
        if (index >= nodes.size()) continue;
        const CollisionNode& node = nodes[index];
        if (!detail::box_overlaps(node, lower, upper)) continue;
        if (node.count == 0) {
            stack.push({node.first, 0});
            stack.push({node.first + 1, 0});
        } else if (!visit(node.first, node.first + node.count)) {
            return;
        }
    }
}

// Hands every leaf whose box the ray meets within the current maximum distance to
// `visit(first, end, tmax)`, which tests its triangles and returns the new maximum (the nearest
// hit so far, or the value it was given). Distances are in units of `direction`. Both children
// of a box the ray meets are tested at once and the nearer is examined first; a child whose
// entry lies beyond a maximum that has shrunk since is skipped, as a test of its box against the
// new maximum would.
template <class Visitor>
void visit_ray(std::span<const CollisionNode> nodes, const Vec3& origin, const Vec3& direction, float tmax,
               Visitor&& visit) {
    if (nodes.empty()) return;
    const auto root = detail::ray_entry(nodes[0], origin, direction, tmax);
    if (!root) return;
    detail::NodeStack stack;
    stack.push({0, *root});
    while (!stack.empty()) {
        const detail::Pending entry = stack.pop();
        if (!(entry.near <= tmax)) continue;
        const CollisionNode& node = nodes[entry.node];
        if (node.count != 0) {
            tmax = visit(node.first, node.first + node.count, tmax);
            continue;
        }
        const std::uint32_t left = node.first;
        const std::uint32_t right = node.first + 1;
        const auto left_entry = left < nodes.size() ? detail::ray_entry(nodes[left], origin, direction, tmax)
                                                    : std::nullopt;
        const auto right_entry = right < nodes.size() ? detail::ray_entry(nodes[right], origin, direction, tmax)
                                                      : std::nullopt;
        if (left_entry && right_entry) {
            const bool left_first = !(*right_entry < *left_entry);
            stack.push(left_first ? detail::Pending{right, *right_entry} : detail::Pending{left, *left_entry});
            stack.push(left_first ? detail::Pending{left, *left_entry} : detail::Pending{right, *right_entry});
        } else if (left_entry) {
            stack.push({left, *left_entry});
        } else if (right_entry) {
            stack.push({right, *right_entry});
        }
    }
}

}  // namespace korvel_app::model::collision_tree
