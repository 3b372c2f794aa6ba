#include "korvel_app/model/collision_tree.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <emmintrin.h>

#include <atomic>
#include <thread>

#include "korvel_base/thread.hpp"

namespace korvel_app::model::collision_tree {

namespace {

constexpr std::uint64_t index_limit = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t nodes_between_cancel_checks = 4096;
constexpr float inf = std::numeric_limits<float>::infinity();

// The split search: bins of the centroids per axis, and the cost of a ray query relative to a
// test of four triangles, the width at which the leaves are tested.
constexpr int bin_count = 32;
constexpr float pair_test_cost = 1.2f;
constexpr std::uint32_t block = 4;
// Lists from this size on are built on several threads.
constexpr std::uint32_t parallel_from = 131'072;

float blocks(std::uint32_t count) { return static_cast<float>((count + block - 1) / block); }

// A box in the first three lanes of two registers; the empty box runs from +∞ to −∞.
struct Box {
    __m128 lo = _mm_set1_ps(inf);
    __m128 hi = _mm_set1_ps(-inf);
    void take(const Box& other) {
        lo = _mm_min_ps(lo, other.lo);
        hi = _mm_max_ps(hi, other.hi);
    }
    // Half the surface area; 0 for an empty box.
    float half_area() const {
        alignas(16) float l[4], h[4];
        _mm_store_ps(l, lo);
        _mm_store_ps(h, hi);
        const float dx = h[0] - l[0], dy = h[1] - l[1], dz = h[2] - l[2];
        if (!(dx >= 0 && dy >= 0 && dz >= 0)) return 0;
        return dx * dy + dy * dz + dz * dx;
    }
    void store(CollisionNode& node) const {
        alignas(16) float l[4], h[4];
        _mm_store_ps(l, lo);
        _mm_store_ps(h, hi);
        node.min = {l[0], l[1], l[2]};
        node.max = {h[0], h[1], h[2]};
    }
};

// The smallest box of the triangle's corners; a NaN coordinate is left out.
Box box_of(const CollisionTriangle& t) {
    float lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
    for (const Vec3* corner : {&t.a, &t.b, &t.c}) {
        for (int axis = 0; axis < 3; ++axis) {
            const float v = (*corner)[axis];  // a NaN compares false and is left out
            if (v < lo[axis]) lo[axis] = v;
            if (v > hi[axis]) hi[axis] = v;
        }
    }
    return {_mm_setr_ps(lo[0], lo[1], lo[2], inf), _mm_setr_ps(hi[0], hi[1], hi[2], -inf)};
}

// Three times the centroid (the sum of the corners), per axis.
struct Key {
    float k[3];
};

struct Work {
    std::uint32_t node = 0;
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    Box box;
};

struct Split {
    int axis = -1;
    int bin = 0;  // the left side takes bins [0, bin]
    float cost = inf;  // area-weighted, not yet divided by the node's area
    Box left, right;
    std::uint32_t left_count = 0;
    float low = 0;    // the binning of the chosen axis
    float scale = 0;
};

class Builder {
public:
    Builder(std::span<CollisionTriangle> triangles) : triangles_(triangles) {
        const auto n = static_cast<std::uint32_t>(triangles.size());
        boxes_.resize(n);
        keys_.resize(n);
        ids_.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const CollisionTriangle& t = triangles[i];
            boxes_[i] = box_of(t);
            keys_[i] = {{t.a[0] + t.b[0] + t.c[0], t.a[1] + t.b[1] + t.c[1], t.a[2] + t.b[2] + t.c[2]}};
            ids_[i] = i;
        }
    }

    std::optional<std::vector<CollisionNode>> run(const std::function<bool()>& canceled,
                                                  std::vector<std::uint32_t>* source) {
        const auto n = static_cast<std::uint32_t>(triangles_.size());
        Box root;
        for (std::uint32_t i = 0; i < n; ++i) root.take(boxes_[i]);
        std::vector<CollisionNode> nodes;
        // Leaves of about two triangles make about as many nodes as triangles.
        nodes.reserve(std::max<std::size_t>(1, n));
        nodes.emplace_back();
        root.store(nodes[0]);
        nodes[0].count = n;

        // A large list's top levels are split here; the subtrees below them are built on worker
        // threads at once and appended after the top levels, each depth first.
        const unsigned workers = n >= parallel_from ? std::clamp(std::thread::hardware_concurrency(), 1u, 8u) : 1u;
        const std::uint32_t subtree_size = workers > 1 ? std::max<std::uint32_t>(n / (8 * workers), 4096) : 0;
        std::vector<Work> subtrees;
        std::size_t taken = 0;
        const auto poll = [&] { return ++taken % nodes_between_cancel_checks == 0 && canceled && canceled(); };
        if (!grow(nodes, {{0, 0, n, root}}, subtree_size, &subtrees, poll)) return std::nullopt;
        if (!subtrees.empty() && !build_subtrees(nodes, subtrees, workers, poll)) return std::nullopt;

        // The triangles in leaf order, once.
        std::vector<CollisionTriangle> ordered(n);
        for (std::uint32_t i = 0; i < n; ++i) ordered[i] = triangles_[ids_[i]];
        std::copy(ordered.begin(), ordered.end(), triangles_.begin());
        if (source) *source = std::move(ids_);
        return nodes;
    }

private:
    // Splits the pending nodes depth first into `nodes` (each work item names its node there),
    // setting aside, when `deferred` is given, every node of fewer than `defer_below` triangles
    // that would be split. False when `stop` answers true or the list outgrows 32-bit indices.
    template <class Stop>
    bool grow(std::vector<CollisionNode>& nodes, std::vector<Work> pending, std::uint32_t defer_below,
              std::vector<Work>* deferred, Stop&& stop) {
        while (!pending.empty()) {
            const Work work = pending.back();
            pending.pop_back();
            if (stop()) return false;
            const std::uint32_t count = work.end - work.begin;
            CollisionNode& node = nodes[work.node];
            work.box.store(node);
            node.first = work.begin;
            node.count = count;
            if (count <= 1) continue;
            if (deferred && count < defer_below && count > leaf_triangles) {
                deferred->push_back(work);
                continue;
            }

            Split split = find_split(work);
            const float area = work.box.half_area();
            if (count <= leaf_triangles &&
                (split.axis < 0 || !(pair_test_cost * area + split.cost < area * blocks(count))))
                continue;
            std::uint32_t middle = 0;
            if (split.axis < 0) {
                // Coincident centroids: split by count, in whatever order they lie.
                middle = work.begin + count / 2;
                split.left = bounds(work.begin, middle);
                split.right = bounds(middle, work.end);
            } else {
                middle = partition(work, split);
            }
            if (nodes.size() + 2 > index_limit) return false;
            const auto left = static_cast<std::uint32_t>(nodes.size());
            nodes[work.node].first = left;
            nodes[work.node].count = 0;
            nodes.emplace_back();
            nodes.emplace_back();
            pending.push_back({left + 1, middle, work.end, split.right});
            pending.push_back({left, work.begin, middle, split.left});
        }
        return true;
    }

    // Builds the set-aside subtrees on `workers` threads (this one among them, the only one that
    // asks `poll`), each into a list of its own, and appends them to `nodes` in order.
    template <class Poll>
    bool build_subtrees(std::vector<CollisionNode>& nodes, const std::vector<Work>& subtrees, unsigned workers,
                        Poll&& poll) {
        std::vector<std::vector<CollisionNode>> built(subtrees.size());
        std::vector<char> sound(subtrees.size(), 0);
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stopped{false};
        const auto work = [&](bool polling) {
            for (std::size_t k; (k = next++) < subtrees.size();) {
                Work root = subtrees[k];
                root.node = 0;
                built[k].emplace_back();
                sound[k] = grow(built[k], {root}, 0, nullptr, [&] {
                    if (polling && poll()) stopped = true;
                    return stopped.load(std::memory_order_relaxed);
                });
            }
        };
        std::vector<korvel_base::JoinHandle<void>> threads;
        for (unsigned t = 1; t < workers; ++t) {
            auto started = korvel_base::spawn("collision-tree", [&work] { work(false); });
            if (!started) break;  // the threads that did start, and this one, take the rest
            threads.push_back(std::move(*started));
        }
        work(true);
        bool joined = true;
        for (auto& thread : threads) joined = thread.join().has_value() && joined;
        if (!joined || stopped) return false;

        for (std::size_t k = 0; k < subtrees.size(); ++k) {
            if (!sound[k]) return false;
            const std::vector<CollisionNode>& part = built[k];
            if (nodes.size() + part.size() > index_limit) return false;
            // The part's node i > 0 lands at offset + i − 1; its root replaces the set-aside node.
            const auto offset = static_cast<std::uint32_t>(nodes.size());
            const auto placed = [&](CollisionNode node) {
                if (node.count == 0) node.first = node.first + offset - 1;
                return node;
            };
            nodes[subtrees[k].node] = placed(part[0]);
            for (std::size_t i = 1; i < part.size(); ++i) nodes.push_back(placed(part[i]));
        }
        return true;
    }

    Box bounds(std::uint32_t begin, std::uint32_t end) const {
        Box box;
        for (std::uint32_t i = begin; i < end; ++i) box.take(boxes_[ids_[i]]);
        return box;
    }

    // The bin of a key along an axis whose centroids span [low, low + extent]; a NaN key falls in
    // the first bin.
    static int bin_of(float key, float low, float scale) {
        const float f = (key - low) * scale;
        if (!(f > 0)) return 0;
        return f < static_cast<float>(bin_count) ? std::min(static_cast<int>(f), bin_count - 1) : bin_count - 1;
    }

    Split find_split(const Work& work) const {
        float low[3] = {inf, inf, inf}, high[3] = {-inf, -inf, -inf};
        for (std::uint32_t i = work.begin; i < work.end; ++i) {
            const Key& key = keys_[ids_[i]];
            for (int axis = 0; axis < 3; ++axis) {
                if (key.k[axis] < low[axis]) low[axis] = key.k[axis];
                if (key.k[axis] > high[axis]) high[axis] = key.k[axis];
            }
        }
        float scale[3];
        bool usable[3];
        for (int axis = 0; axis < 3; ++axis) {
            const float extent = high[axis] - low[axis];
            usable[axis] = extent > 0 && extent < inf;
            scale[axis] = usable[axis] ? static_cast<float>(bin_count) / extent : 0;
        }
        Box bins[3][bin_count];
        std::uint32_t counts[3][bin_count] = {};
        for (std::uint32_t i = work.begin; i < work.end; ++i) {
            const std::uint32_t id = ids_[i];
            const Key& key = keys_[id];
            for (int axis = 0; axis < 3; ++axis) {
                if (!usable[axis]) continue;
                const int b = bin_of(key.k[axis], low[axis], scale[axis]);
                bins[axis][b].take(boxes_[id]);
                ++counts[axis][b];
            }
        }
        Split best;
        for (int axis = 0; axis < 3; ++axis) {
            if (!usable[axis]) continue;
            // The right side's area and count from each bin on.
            float right_area[bin_count];
            std::uint32_t right_count[bin_count];
            Box right_box[bin_count];
            Box accumulated;
            std::uint32_t total = 0;
            for (int b = bin_count - 1; b >= 0; --b) {
                accumulated.take(bins[axis][b]);
                total += counts[axis][b];
                right_box[b] = accumulated;
                right_area[b] = accumulated.half_area();
                right_count[b] = total;
            }
            Box left;
            std::uint32_t left_count = 0;
            for (int b = 0; b + 1 < bin_count; ++b) {
                left.take(bins[axis][b]);
                left_count += counts[axis][b];
                const std::uint32_t rest = right_count[b + 1];
                if (left_count == 0 || rest == 0) continue;
                const float cost = left.half_area() * blocks(left_count) + right_area[b + 1] * blocks(rest);
                if (cost < best.cost) {
                    best.axis = axis;
                    best.bin = b;
                    best.cost = cost;
                    best.left = left;
                    best.right = right_box[b + 1];
                    best.left_count = left_count;
                }
            }
        }
        if (best.axis >= 0) {
            best.low = low[best.axis];
            best.scale = scale[best.axis];
        }
        return best;
    }

    std::uint32_t partition(const Work& work, const Split& split) {
        const int axis = split.axis;
        const float low = split.low, scale = split.scale;
        const auto middle = std::partition(ids_.begin() + work.begin, ids_.begin() + work.end, [&](std::uint32_t id) {
            return bin_of(keys_[id].k[axis], low, scale) <= split.bin;
        });
        return static_cast<std::uint32_t>(middle - ids_.begin());
    }

    std::span<CollisionTriangle> triangles_;
    std::vector<Box> boxes_;
    std::vector<Key> keys_;
    std::vector<std::uint32_t> ids_;
};

// Where a ray meets four triangles, tested as `geometry::ray_triangle` tests one: the same
// operations in the same order, so that every lane rounds as the single test does.
struct Lanes {
    __m128 t;     // the ray parameter
    int passed;   // the lanes the ray meets within the reach
};

Lanes four(const CollisionTriangle* const (&t)[4], const Vec3& origin, const Vec3& direction, float tmax) {
    // Corners A, B and C of the four triangles, one register per coordinate.
    __m128 r0 = _mm_loadu_ps(&t[0]->a[0]), r1 = _mm_loadu_ps(&t[1]->a[0]), r2 = _mm_loadu_ps(&t[2]->a[0]),
           r3 = _mm_loadu_ps(&t[3]->a[0]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 ax = r0, ay = r1, az = r2, bx = r3;
    r0 = _mm_loadu_ps(&t[0]->b[1]), r1 = _mm_loadu_ps(&t[1]->b[1]), r2 = _mm_loadu_ps(&t[2]->b[1]),
    r3 = _mm_loadu_ps(&t[3]->b[1]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    const __m128 by = r0, bz = r1, cx = r2, cy = r3;
    const __m128 cz = _mm_setr_ps(t[0]->c[2], t[1]->c[2], t[2]->c[2], t[3]->c[2]);

    const __m128 dx = _mm_set1_ps(direction[0]), dy = _mm_set1_ps(direction[1]), dz = _mm_set1_ps(direction[2]);
    const __m128 e1x = _mm_sub_ps(bx, ax), e1y = _mm_sub_ps(by, ay), e1z = _mm_sub_ps(bz, az);
    const __m128 e2x = _mm_sub_ps(cx, ax), e2y = _mm_sub_ps(cy, ay), e2z = _mm_sub_ps(cz, az);
    // p = d × e2
    const __m128 px = _mm_sub_ps(_mm_mul_ps(dy, e2z), _mm_mul_ps(dz, e2y));
    const __m128 py = _mm_sub_ps(_mm_mul_ps(dz, e2x), _mm_mul_ps(dx, e2z));
    const __m128 pz = _mm_sub_ps(_mm_mul_ps(dx, e2y), _mm_mul_ps(dy, e2x));
    const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz));
    const __m128 zero = _mm_setzero_ps();
    // Neither zero nor NaN.
    __m128 keep = _mm_and_ps(_mm_cmpneq_ps(det, zero), _mm_cmpord_ps(det, det));
    const __m128 sx = _mm_sub_ps(_mm_set1_ps(origin[0]), ax), sy = _mm_sub_ps(_mm_set1_ps(origin[1]), ay),
                 sz = _mm_sub_ps(_mm_set1_ps(origin[2]), az);
    const __m128 u =
        _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, px), _mm_mul_ps(sy, py)), _mm_mul_ps(sz, pz)), det);
    keep = _mm_and_ps(keep, _mm_cmpge_ps(u, zero));
    if (_mm_movemask_ps(keep) == 0) return {zero, 0};
    // q = s × e1
    const __m128 qx = _mm_sub_ps(_mm_mul_ps(sy, e1z), _mm_mul_ps(sz, e1y));
    const __m128 qy = _mm_sub_ps(_mm_mul_ps(sz, e1x), _mm_mul_ps(sx, e1z));
    const __m128 qz = _mm_sub_ps(_mm_mul_ps(sx, e1y), _mm_mul_ps(sy, e1x));
    const __m128 v =
        _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, qx), _mm_mul_ps(dy, qy)), _mm_mul_ps(dz, qz)), det);
    keep = _mm_and_ps(keep, _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(_mm_add_ps(u, v), _mm_set1_ps(1))));
    if (_mm_movemask_ps(keep) == 0) return {zero, 0};
    const __m128 t_ray =
        _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qx), _mm_mul_ps(e2y, qy)), _mm_mul_ps(e2z, qz)), det);
    // Zero of either sign, or positive and finite; and within the reach.
    const __m128 ahead = _mm_or_ps(_mm_cmpeq_ps(t_ray, zero),
                                   _mm_and_ps(_mm_cmpgt_ps(t_ray, zero), _mm_cmplt_ps(t_ray, _mm_set1_ps(inf))));
    keep = _mm_and_ps(keep, _mm_and_ps(ahead, _mm_cmple_ps(t_ray, _mm_set1_ps(tmax))));
    if (_mm_movemask_ps(keep) == 0) return {zero, 0};
    // The parallel test: |det| above 2^-23 · |AB| · |AC|.
    const __m128 l1 = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, e1x), _mm_mul_ps(e1y, e1y)), _mm_mul_ps(e1z, e1z)));
    const __m128 l2 = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, e2x), _mm_mul_ps(e2y, e2y)), _mm_mul_ps(e2z, e2z)));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), det);
    keep = _mm_and_ps(keep, _mm_cmpgt_ps(magnitude, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0x1p-23f), l1), l2)));
    return {t_ray, _mm_movemask_ps(keep)};
}

// Visits the range four triangles at a time, the last group padded with its last triangle.
template <class Take>
void each_four(std::span<const CollisionTriangle> triangles, std::uint32_t first, std::uint32_t end,
               const Vec3& origin, const Vec3& direction, float tmax, Take&& take) {
    end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(triangles.size()));
    for (std::uint32_t i = first; i < end; i += 4) {
        const CollisionTriangle* group[4];
        for (std::uint32_t lane = 0; lane < 4; ++lane) group[lane] = &triangles[std::min(i + lane, end - 1)];
        const Lanes lanes = four(group, origin, direction, tmax);
        if (lanes.passed == 0) continue;
        alignas(16) float t[4];
        _mm_store_ps(t, lanes.t);
        const std::uint32_t valid = std::min<std::uint32_t>(4, end - i);
        for (std::uint32_t lane = 0; lane < valid; ++lane)
            if ((lanes.passed >> lane) & 1)
                if (!take(i + lane, t[lane])) return;
    }
}

}  // namespace

std::optional<std::vector<CollisionNode>> build(std::span<CollisionTriangle> triangles,
                                                const std::function<bool()>& canceled,
                                                std::vector<std::uint32_t>* source) {
    if (triangles.size() > index_limit) return std::nullopt;
    Builder builder(triangles);
    return builder.run(canceled, source);
}

namespace {

// Half the surface area of a built node's box, the measure by which the widest inner child is
// opened first.
float half_area_of(const CollisionNode& node) {
    const float dx = node.max[0] - node.min[0], dy = node.max[1] - node.min[1], dz = node.max[2] - node.min[2];
    return dx * dy + dy * dz + dz * dx;
}

// The wide layout of a built list: each wide node takes a built inner node's two children and
// opens the largest inner one among its slots until all are filled or only leaves are left.
std::vector<WideNode> widen(std::span<const CollisionNode> nodes) {
    std::vector<WideNode> wide;
    if (nodes.empty()) return wide;
    const auto size = static_cast<std::uint32_t>(nodes.size());
    const auto inner_with_children = [&](std::uint32_t i) {
        return nodes[i].count == 0 && nodes[i].first < size && nodes[i].first + 1 < size;
    };
    // An inner node that names no children (the root of an empty list) holds nothing.
    if (nodes[0].count == 0 && !inner_with_children(0)) return wide;
    wide.reserve(nodes.size() / 7 + 1);
    struct Item {
        std::uint32_t built;
        std::uint32_t wide;
    };
    std::vector<Item> pending{{0, 0}};
    wide.emplace_back();
    while (!pending.empty()) {
        const Item item = pending.back();
        pending.pop_back();
        std::uint32_t slots[wide_slots];
        int filled = 0;
        if (nodes[item.built].count != 0) {
            slots[filled++] = item.built;  // a root that is a leaf
        } else {
            slots[filled++] = nodes[item.built].first;
            slots[filled++] = nodes[item.built].first + 1;
            while (filled < wide_slots) {
                int widest = -1;
                float widest_area = -1;
                for (int k = 0; k < filled; ++k) {
                    if (!inner_with_children(slots[k])) continue;
                    const float area = half_area_of(nodes[slots[k]]);
                    if (widest < 0 || area > widest_area) widest = k, widest_area = area;
                }
                if (widest < 0) break;
                const std::uint32_t opened = slots[widest];
                slots[widest] = nodes[opened].first;
                // The second child takes the next slot, beside the first.
                for (int k = filled; k > widest + 1; --k) slots[k] = slots[k - 1];
                slots[widest + 1] = nodes[opened].first + 1;
                ++filled;
            }
        }
        // The largest boxes first: a query that needs any hit takes the children in this order.
        std::stable_sort(slots, slots + filled, [&](std::uint32_t l, std::uint32_t r) {
            return half_area_of(nodes[l]) > half_area_of(nodes[r]);
        });
        const auto first_child = static_cast<std::uint32_t>(wide.size());
        std::uint32_t inner = 0;
        for (int k = 0; k < filled; ++k) inner += nodes[slots[k]].count == 0 && inner_with_children(slots[k]);
        wide.resize(wide.size() + inner);
        WideNode& node = wide[item.wide];
        std::uint32_t placed = 0;
        Item opened[wide_slots];
        for (int k = 0; k < wide_slots; ++k) {
            if (k >= filled || (nodes[slots[k]].count == 0 && !inner_with_children(slots[k]))) {
                for (int axis = 0; axis < 3; ++axis) {
                    node.bounds[axis][k] = std::numeric_limits<float>::infinity();
                    node.bounds[axis + 3][k] = -std::numeric_limits<float>::infinity();
                }
                node.child[k] = 0;
                node.count[k] = unused_slot;
                continue;
            }
            const CollisionNode& child = nodes[slots[k]];
            for (int axis = 0; axis < 3; ++axis) {
                node.bounds[axis][k] = child.min[axis];
                node.bounds[axis + 3][k] = child.max[axis];
            }
            if (child.count != 0) {
                node.child[k] = child.first;
                node.count[k] = child.count;
            } else {
                node.child[k] = first_child + placed;
                node.count[k] = 0;
                opened[placed] = {slots[k], first_child + placed};
                ++placed;
            }
        }
        // The first child's subtree follows first.
        while (placed > 0) pending.push_back(opened[--placed]);
    }
    return wide;
}

}  // namespace

Tree::Tree(std::vector<CollisionNode> nodes) : nodes_(std::move(nodes)), wide_(widen(nodes_)) {}

bool nearest_in(std::span<const CollisionTriangle> triangles, std::uint32_t first, std::uint32_t end,
                const Vec3& origin, const Vec3& direction, float tmax, std::span<const std::uint32_t> rank,
                std::optional<std::uint32_t>& best, float& best_t) {
    bool changed = false;
    const auto rank_of = [&](std::uint32_t i) { return i < rank.size() ? rank[i] : i; };
    each_four(triangles, first, end, origin, direction, tmax, [&](std::uint32_t i, float t) {
        if (!best || t < best_t || (t == best_t && rank_of(i) < rank_of(*best))) {
            best = i;
            best_t = t;
            changed = true;
        }
        return true;
    });
    return changed;
}

bool any_in(std::span<const CollisionTriangle> triangles, std::uint32_t first, std::uint32_t end, const Vec3& origin,
            const Vec3& direction, float tmax) {
    bool found = false;
    each_four(triangles, first, end, origin, direction, tmax, [&](std::uint32_t, float) {
        found = true;
        return false;
    });
    return found;
}

}  // namespace korvel_app::model::collision_tree
