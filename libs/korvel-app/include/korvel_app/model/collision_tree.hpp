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

// A stack of node indices without allocation for any tree this build makes (its depth stays
// near log2 of the triangle count), growing on the heap only for deeper lists.
class NodeStack {
public:
    void push(std::uint32_t node) {
        if (size_ < inline_.size())
            inline_[size_] = node;
        else
            overflow_.push_back(node);
        ++size_;
    }
    bool empty() const { return size_ == 0; }
    std::uint32_t pop() {
        --size_;
        if (size_ < inline_.size()) return inline_[size_];
        const std::uint32_t node = overflow_.back();
        overflow_.pop_back();
        return node;
    }

private:
    std::array<std::uint32_t, 64> inline_{};
    std::vector<std::uint32_t> overflow_;
    std::size_t size_ = 0;
};

bool box_overlaps(const CollisionNode& node, const Vec3& lower, const Vec3& upper);
bool ray_hits(const CollisionNode& node, const Vec3& origin, const Vec3& direction, float tmax);

}  // namespace detail

// Hands every leaf whose box meets the closed query box to `visit(first, end)`, which answers
// true to go on or false to stop.
template <class Visitor>
void visit_box(std::span<const CollisionNode> nodes, const Vec3& lower, const Vec3& upper, Visitor&& visit) {
    detail::NodeStack stack;
    stack.push(0);
    while (!stack.empty()) {
        const std::uint32_t index = stack.pop();
        if (index >= nodes.size()) continue;
        const CollisionNode& node = nodes[index];
        if (!detail::box_overlaps(node, lower, upper)) continue;
        if (node.count == 0) {
            stack.push(node.first);
            stack.push(node.first + 1);
        } else if (!visit(node.first, node.first + node.count)) {
            return;
        }
    }
}

// Hands every leaf whose box the ray meets within the current maximum distance to
// `visit(first, end, tmax)`, which tests its triangles and returns the new maximum (the nearest
// hit so far, or the value it was given). Distances are in units of `direction`.
template <class Visitor>
void visit_ray(std::span<const CollisionNode> nodes, const Vec3& origin, const Vec3& direction, float tmax,
               Visitor&& visit) {
    detail::NodeStack stack;
    stack.push(0);
    while (!stack.empty()) {
        const std::uint32_t index = stack.pop();
        if (index >= nodes.size()) continue;
        const CollisionNode& node = nodes[index];
        if (!detail::ray_hits(node, origin, direction, tmax)) continue;
        if (node.count == 0) {
            stack.push(node.first);
            stack.push(node.first + 1);
        } else {
            tmax = visit(node.first, node.first + node.count, tmax);
        }
    }
}

}  // namespace korvel_app::model::collision_tree
