#pragma once
// A bounding-volume tree over a flat list of triangles in renderer coordinates, for walking
// collision and element inspection: which triangles may touch a box, and which a ray may hit
// first. The tree orders the caller's triangles in place and hands ranges of them to the caller's
// visitor; it knows nothing of elements or the scene. A built node list is read-only and may be
// queried from several threads at once.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <xmmintrin.h>

namespace korvel_app::model::collision_tree {

using Vec3 = std::array<float, 3>;

struct CollisionTriangle {
    Vec3 a{}, b{}, c{};
    std::uint32_t element = 0;  // index into the caller's element list
};

// 32 bytes. An inner node's children are `first` and `first + 1`, side by side so that one
// test reads both; a leaf covers the triangles [first, first + count) of the reordered list.
// The list runs depth first: a node's left subtree follows its children directly.
struct CollisionNode {
    Vec3 min{};
    Vec3 max{};
    std::uint32_t first = 0;
    std::uint32_t count = 0;  // 0 for an inner node, 1 to 8 for a leaf
};
static_assert(sizeof(CollisionNode) == 32);

inline constexpr std::uint32_t leaf_triangles = 8;

// The node list (node 0 is the root), or none when cancelled or when the triangles or nodes
// outgrow 32-bit indices. `canceled` is asked once every 4,096 nodes, on the calling thread.
// Each node is split where the surface-area heuristic, over 32 bins of the triangles' centroids
// along each axis, expects the cheapest ray queries, and a node of at most 8 triangles stays a
// leaf unless splitting it is expected to pay; triangles whose centroids coincide are split by
// count. With `source`, the list's original position of each reordered triangle is written there.
std::optional<std::vector<CollisionNode>> build(std::span<CollisionTriangle> triangles,
                                                const std::function<bool()>& canceled,
                                                std::vector<std::uint32_t>* source = nullptr);

// The same hierarchy laid out for rays: each node holds the boxes of up to eight children (the
// descendants of a node of the built list down to where eight are open, the largest inner one
// opened first), one plane of all eight per row, so that one ray test reads a node's whole
// fan-out at once and a ray reaches its leaves in half the steps of the built list. 256 bytes,
// four cache lines. The children lie in the order of their boxes' areas, the largest first. A
// child slot is an inner node (its index in the wide list, count 0), a leaf of the built list
// (its triangles [child, child + count)), or unused (count `unused_slot`, an empty box).
inline constexpr int wide_slots = 8;

struct alignas(64) WideNode {
    float bounds[6][wide_slots];  // lower x, y, z and upper x, y, z of the children
    std::uint32_t child[wide_slots];
    std::uint32_t count[wide_slots];
};
static_assert(sizeof(WideNode) == 256);

inline constexpr std::uint32_t unused_slot = std::numeric_limits<std::uint32_t>::max();

// The built node list with its ray layout, made from it once. The box queries and the
// inspection pick read the built list; the ray queries of `visit_ray` below read the wide one.
class Tree {
public:
    Tree() = default;
    explicit Tree(std::vector<CollisionNode> nodes);
    Tree& operator=(std::vector<CollisionNode> nodes) { return *this = Tree(std::move(nodes)); }

    std::span<const CollisionNode> nodes() const { return nodes_; }
    std::span<const WideNode> wide() const { return wide_; }
    bool empty() const { return nodes_.empty(); }
    // The bytes both lists hold.
    std::size_t bytes() const { return nodes_.capacity() * sizeof(CollisionNode) + wide_.capacity() * sizeof(WideNode); }

private:
    std::vector<CollisionNode> nodes_;
    std::vector<WideNode> wide_;
};

namespace detail {

// A stack of node indices (with the distance at which the ray enters each node's box, for ray
// queries) without allocation for any tree this build makes (its depth stays near log2 of the
// triangle count), growing on the heap only for deeper lists.
struct Pending {
    std::uint32_t node = 0;
    float near = 0;
};

template <class Entry>
class Stack {
public:
    void push(Entry entry) {
        if (size_ < inline_.size())
            inline_[size_] = entry;
        else
            overflow_.push_back(entry);
        ++size_;
    }
    bool empty() const { return size_ == 0; }
    Entry pop() {
        --size_;
        if (size_ < inline_.size()) return inline_[size_];
        const Entry entry = overflow_.back();
        overflow_.pop_back();
        return entry;
    }

private:
    // Left unset: a ray query makes one stack and reads only what it pushed.
    std::array<Entry, 64> inline_;
    std::vector<Entry> overflow_;
    std::size_t size_ = 0;
};
using NodeStack = Stack<Pending>;

inline bool box_overlaps(const CollisionNode& node, const Vec3& lower, const Vec3& upper) {
    for (int axis = 0; axis < 3; ++axis)
        if (!(upper[axis] >= node.min[axis] && node.max[axis] >= lower[axis])) return false;
    return true;
}

// A ray made ready for box tests: its origin and the reciprocal of its direction, +∞ for an axis
// it does not move along, and which way it runs on each axis (bit 0 for x, 1 for y, 2 for z set
// when it runs towards lower values).
struct BoxRay {
    __m128 origin[3];
    __m128 inverse[3];
    int signs = 0;
    BoxRay(const Vec3& o, const Vec3& d) {
        for (int axis = 0; axis < 3; ++axis) {
            const float inverse_axis = d[axis] == 0 ? std::numeric_limits<float>::infinity() : 1.0f / d[axis];
            origin[axis] = _mm_set1_ps(o[axis]);
            inverse[axis] = _mm_set1_ps(inverse_axis);
            if (inverse_axis < 0) signs |= 1 << axis;
        }
    }
};

// Both ends of a slab interval are widened by a few units in the last place, so that the
// rounding of the reciprocal never drops a box a ray only grazes (along an edge, through a
// corner) nor one it enters right at the nearest hit so far: a box test may pass a box the exact
// slab test misses, never the other way round.
inline constexpr float far_widening = 1.0f + 0x1p-20f;
inline constexpr float near_widening = 1.0f - 0x1p-20f;

// The end of the slab test of four boxes: each box's entry (the latest of its near planes and 0,
// widened) lands in `near`, and bit k of the answer is set when box k is left no sooner than it
// is entered, within `tmax`.
inline int slab_hits(__m128 near_x, __m128 near_y, __m128 near_z, __m128 far_x, __m128 far_y, __m128 far_z, float tmax,
                     float* near) {
    const __m128 widen = _mm_set1_ps(far_widening);
    const __m128 enter = _mm_mul_ps(_mm_max_ps(near_x, _mm_max_ps(near_y, _mm_max_ps(near_z, _mm_setzero_ps()))),
                                    _mm_set1_ps(near_widening));
    const __m128 leave = _mm_min_ps(_mm_mul_ps(far_x, widen),
                                    _mm_min_ps(_mm_mul_ps(far_y, widen),
                                               _mm_min_ps(_mm_mul_ps(far_z, widen), _mm_set1_ps(tmax))));
    _mm_storeu_ps(near, enter);
    return _mm_movemask_ps(_mm_cmpge_ps(leave, enter));
}

// The slab test of the two children of an inner node at once, the six planes of both boxes in
// the lanes of three registers: bit 0 of the answer for the node at `pair`, bit 1 for the next
// one, with the distances at which the ray enters them (0 when it starts inside). `Signs` is the
// ray's: on each axis the plane it meets first is known before the test. An axis the ray does
// not move along gives −∞ or +∞ for a plane on either side of the origin, rejecting the box when
// the origin lies outside its slab; an origin on the plane gives a NaN, which the maximum and
// minimum below pass over (an SSE maximum or minimum answers its second operand when either is
// NaN), so that such an axis narrows nothing, as for an origin inside.
template <int Signs>
int pair_entry(const CollisionNode* pair, const BoxRay& ray, float tmax, float (&near)[4]) {
    const __m128 a0 = _mm_loadu_ps(&pair[0].min[0]);  // min x, y, z, max x
    const __m128 a1 = _mm_loadu_ps(&pair[1].min[0]);
    const __m128 b0 = _mm_loadu_ps(&pair[0].max[1]);  // max y, z and the two indices
    const __m128 b1 = _mm_loadu_ps(&pair[1].max[1]);
    const __m128 low = _mm_unpacklo_ps(a0, a1);   // min x0, x1, y0, y1
    const __m128 high = _mm_unpackhi_ps(a0, a1);  // min z0, z1, max x0, x1
    const __m128 rest = _mm_unpacklo_ps(b0, b1);  // max y0, y1, z0, z1
    // Per axis: the lower planes of both boxes in lanes 0 and 1, the upper ones in 2 and 3.
    const __m128 x = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 2, 1, 0));
    const __m128 y = _mm_shuffle_ps(low, rest, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 z = _mm_shuffle_ps(high, rest, _MM_SHUFFLE(3, 2, 1, 0));
    const __m128 tx = _mm_mul_ps(_mm_sub_ps(x, ray.origin[0]), ray.inverse[0]);
    const __m128 ty = _mm_mul_ps(_mm_sub_ps(y, ray.origin[1]), ray.inverse[1]);
    const __m128 tz = _mm_mul_ps(_mm_sub_ps(z, ray.origin[2]), ray.inverse[2]);
    const __m128 sx = _mm_shuffle_ps(tx, tx, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 sy = _mm_shuffle_ps(ty, ty, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 sz = _mm_shuffle_ps(tz, tz, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128 near_x = (Signs & 1) ? sx : tx, far_x = (Signs & 1) ? tx : sx;
    const __m128 near_y = (Signs & 2) ? sy : ty, far_y = (Signs & 2) ? ty : sy;
    const __m128 near_z = (Signs & 4) ? sz : tz, far_z = (Signs & 4) ? tz : sz;
    return slab_hits(near_x, near_y, near_z, far_x, far_y, far_z, tmax, near) & 3;
}

// The same test of one box (the root), in the first lane of the pair test's registers.
template <int Signs>
bool single_entry(const CollisionNode& node, const BoxRay& ray, float tmax, float& near) {
    const CollisionNode pair[2] = {node, node};
    float entries[4];
    const bool hit = (pair_entry<Signs>(pair, ray, tmax, entries) & 1) != 0;
    near = entries[0];
    return hit;
}

template <int Signs, class Visitor>
void visit_ray_signed(std::span<const CollisionNode> nodes, const BoxRay& ray, float tmax, Visitor& visit) {
    float root_near = 0;
    if (!single_entry<Signs>(nodes[0], ray, tmax, root_near)) return;
    NodeStack stack;
    stack.push({0, root_near});
    const std::size_t size = nodes.size();
    while (!stack.empty()) {
        Pending entry = stack.pop();
        if (!(entry.near <= tmax)) continue;
        // Down the nearer child without a push, the farther one kept for later.
        for (;;) {
            const CollisionNode& node = nodes[entry.node];
            if (node.count != 0) {
                tmax = visit(node.first, node.first + node.count, tmax);
                if (tmax < 0) return;
                break;
            }
            const std::uint32_t left = node.first;
            if (std::size_t{left} + 1 >= size) break;
            float near[4];
            const CollisionNode* pair = &nodes[left];
            const int hits = pair_entry<Signs>(pair, ray, tmax, near);
            if (hits == 0) break;
            // The next level's pairs are fetched while this one is decided: the walk waits on
            // memory far more than on arithmetic.
            for (int k = 0; k < 2; ++k) {
                if (!((hits >> k) & 1) || pair[k].count != 0 || pair[k].first >= size) continue;
                const char* next = reinterpret_cast<const char*>(&nodes[pair[k].first]);
                _mm_prefetch(next, _MM_HINT_T0);
                _mm_prefetch(next + 63, _MM_HINT_T0);
            }
            if (hits == 1) {
                entry = {left, near[0]};
            } else if (hits == 2) {
                entry = {left + 1, near[1]};
            } else if (near[1] < near[0]) {
                stack.push({left, near[0]});
                entry = {left + 1, near[1]};
            } else {
                stack.push({left + 1, near[1]});
                entry = {left, near[0]};
            }
        }
    }
}

// A child of a wide node waiting to be examined: an inner node (count 0) or a leaf's triangles.
// Trivially constructed: a walk makes many and sets each before it reads it.
struct WidePending {
    std::uint32_t child;
    std::uint32_t count;
    float near;
};

// The slab test of four of a wide node's children at once (those from `lane` on), with exactly
// the operations of `pair_entry` per child: bit k of the answer for child `lane` + k, whose entry
// distance lands in `near[k]`. `rows` names, per axis, the row of the plane the ray meets first
// and then the row of the one it meets last.
inline int wide_entry(const WideNode& node, int lane, const BoxRay& ray, const int (&rows)[6], float tmax,
                      float* near) {
    const auto plane = [&](int row) { return _mm_load_ps(&node.bounds[rows[row]][lane]); };
    const __m128 near_x = _mm_mul_ps(_mm_sub_ps(plane(0), ray.origin[0]), ray.inverse[0]);
    const __m128 near_y = _mm_mul_ps(_mm_sub_ps(plane(1), ray.origin[1]), ray.inverse[1]);
    const __m128 near_z = _mm_mul_ps(_mm_sub_ps(plane(2), ray.origin[2]), ray.inverse[2]);
    const __m128 far_x = _mm_mul_ps(_mm_sub_ps(plane(3), ray.origin[0]), ray.inverse[0]);
    const __m128 far_y = _mm_mul_ps(_mm_sub_ps(plane(4), ray.origin[1]), ray.inverse[1]);
    const __m128 far_z = _mm_mul_ps(_mm_sub_ps(plane(5), ray.origin[2]), ray.inverse[2]);
    return slab_hits(near_x, near_y, near_z, far_x, far_y, far_z, tmax, near);
}

// `triangles`, when given, are the ones the leaves name: those of a leaf the ray meets are fetched
// while the walk goes on, as the next level's nodes are. With `NearestFirst`, the children a ray
// meets are examined nearest first, else the leaves first and then the others in the node's order.
template <bool NearestFirst, class Visitor>
void visit_wide(std::span<const WideNode> nodes, std::span<const CollisionTriangle> triangles, const BoxRay& ray,
                float tmax, Visitor& visit) {
    int rows[6];
    for (int axis = 0; axis < 3; ++axis) {
        const bool lower_first = ((ray.signs >> axis) & 1) == 0;
        rows[axis] = lower_first ? axis : axis + 3;
        rows[axis + 3] = lower_first ? axis + 3 : axis;
    }
    const std::size_t size = nodes.size();
    Stack<WidePending> stack;
    WidePending current{0, 0, 0};
    for (;;) {
        if (current.count == 0) {
            const WideNode& node = nodes[current.child];
            float near[wide_slots];
            int hits = wide_entry(node, 0, ray, rows, tmax, near) | wide_entry(node, 4, ray, rows, tmax, near + 4) << 4;
            WidePending met[wide_slots];
            int found = 0;
            while (hits != 0) {
                const int k = __builtin_ctz(static_cast<unsigned>(hits));
                hits &= hits - 1;
                const std::uint32_t count = node.count[k];
                if (count == unused_slot) continue;
                // The next level is fetched while this one is decided: the walk waits on memory far
                // more than on arithmetic.
                if (count == 0) {
                    if (node.child[k] >= size) continue;
                    const char* next = reinterpret_cast<const char*>(&nodes[node.child[k]]);
                    for (int line = 0; line < 4; ++line) _mm_prefetch(next + 64 * line, _MM_HINT_T0);
                } else if (node.child[k] < triangles.size()) {
                    const char* first = reinterpret_cast<const char*>(&triangles[node.child[k]]);
                    const char* last = first + std::size_t{count} * sizeof(CollisionTriangle) - 1;
                    for (const char* line = first; line <= last; line += 64) _mm_prefetch(line, _MM_HINT_T0);
                    _mm_prefetch(last, _MM_HINT_T0);
                }
                // Nearer first; of equals, the earlier slot first.
                int at = found++;
                if constexpr (NearestFirst) {
                    for (; at > 0 && near[k] < met[at - 1].near; --at) met[at] = met[at - 1];
                } else if (count != 0) {
                    for (; at > 0 && met[at - 1].count == 0; --at) met[at] = met[at - 1];
                }
                met[at] = {node.child[k], count, near[k]};
            }
            if (found != 0) {
                for (int k = found - 1; k > 0; --k) stack.push(met[k]);
                current = met[0];
                continue;
            }
        } else {
            tmax = visit(current.child, current.child + current.count, tmax);
            if (tmax < 0) return;
        }
        // The nearest pending child the ray may still reach within the current maximum.
        for (;;) {
            if (stack.empty()) return;
            current = stack.pop();
            if (current.near <= tmax) break;
        }
    }
}

}  // namespace detail

// Hands every leaf whose box meets the closed query box to `visit(first, end)`, which answers
// true to go on or false to stop.
template <class Visitor>
void visit_box(std::span<const CollisionNode> nodes, const Vec3& lower, const Vec3& upper, Visitor&& visit) {
    if (nodes.empty()) return;
    detail::NodeStack stack;
    stack.push({0, 0});
    while (!stack.empty()) {
        const std::uint32_t index = stack.pop().node;
        if (index >= nodes.size()) continue;
        const CollisionNode& node = nodes[index];
        if (!detail::box_overlaps(node, lower, upper)) continue;
        if (node.count == 0) {
            stack.push({node.first + 1, 0});
            stack.push({node.first, 0});
        } else if (!visit(node.first, node.first + node.count)) {
            return;
        }
    }
}

// Hands every leaf whose box the ray meets within the current maximum distance to
// `visit(first, end, tmax)`, which tests its triangles and returns the new maximum (the nearest
// hit so far, or the value it was given; a negative one ends the query, as a ray that needs
// only to know whether anything is in the way does on its first hit). Distances are in units of
// `direction`. Both children of a box the ray meets are tested at once and the nearer is
// examined first; a child whose entry lies beyond a maximum that has shrunk since is skipped,
// as a test of its box against the new maximum would. The box test may pass a box that a ray
// only grazes within rounding, never drop one the ray meets.
template <class Visitor>
void visit_ray(std::span<const CollisionNode> nodes, const Vec3& origin, const Vec3& direction, float tmax,
               Visitor&& visit) {
    if (nodes.empty()) return;
    const detail::BoxRay ray(origin, direction);
    switch (ray.signs) {
    case 0: return detail::visit_ray_signed<0>(nodes, ray, tmax, visit);
    case 1: return detail::visit_ray_signed<1>(nodes, ray, tmax, visit);
    case 2: return detail::visit_ray_signed<2>(nodes, ray, tmax, visit);
    case 3: return detail::visit_ray_signed<3>(nodes, ray, tmax, visit);
    case 4: return detail::visit_ray_signed<4>(nodes, ray, tmax, visit);
    case 5: return detail::visit_ray_signed<5>(nodes, ray, tmax, visit);
    case 6: return detail::visit_ray_signed<6>(nodes, ray, tmax, visit);
    default: return detail::visit_ray_signed<7>(nodes, ray, tmax, visit);
    }
}

// The same walk over the tree's wide layout: the boxes of up to eight children at once, every
// child the ray meets examined nearest first. `triangles`, the list the tree was built over (or
// none), are only read ahead of the visits of the leaves that name them.
template <class Visitor>
void visit_ray(const Tree& tree, std::span<const CollisionTriangle> triangles, const Vec3& origin,
               const Vec3& direction, float tmax, Visitor&& visit) {
    if (tree.wide().empty()) return;
    const detail::BoxRay ray(origin, direction);
    detail::visit_wide<true>(tree.wide(), triangles, ray, tmax, visit);
}
template <class Visitor>
void visit_ray(const Tree& tree, const Vec3& origin, const Vec3& direction, float tmax, Visitor&& visit) {
    visit_ray(tree, {}, origin, direction, tmax, visit);
}

// The same walk for a query that needs any hit, not the nearest: of the children a ray meets,
// the leaves are examined first, then the inner ones in their order in the node (the largest box
// first), the ones most likely to end such a query soon; ordering them by distance does not
// repay its cost here.
template <class Visitor>
void visit_ray_in_any_order(const Tree& tree, std::span<const CollisionTriangle> triangles, const Vec3& origin,
                            const Vec3& direction, float tmax, Visitor&& visit) {
    if (tree.wide().empty()) return;
    const detail::BoxRay ray(origin, direction);
    detail::visit_wide<false>(tree.wide(), triangles, ray, tmax, visit);
}

// The nearest of the triangles [first, end) that the ray meets within `tmax` (inclusive), as
// `geometry::ray_triangle` finds it, four at a time: `best` and `best_t` are replaced when one
// lies nearer, or as near but ranks before it (`rank` gives a triangle's rank, the triangle's own
// index when empty). Answers whether `best` changed.
bool nearest_in(std::span<const CollisionTriangle> triangles, std::uint32_t first, std::uint32_t end,
                const Vec3& origin, const Vec3& direction, float tmax, std::span<const std::uint32_t> rank,
                std::optional<std::uint32_t>& best, float& best_t);

// Whether the ray meets any of the triangles [first, end) within `tmax` (inclusive), as
// `geometry::ray_triangle` finds it.
bool any_in(std::span<const CollisionTriangle> triangles, std::uint32_t first, std::uint32_t end, const Vec3& origin,
            const Vec3& direction, float tmax);

}  // namespace korvel_app::model::collision_tree
