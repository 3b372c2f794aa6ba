/*
 * Builds collision trees over synthetic triangles and checks their box and ray queries against
 * hand-worked numbers or a brute-force pass. Building reorders the triangle vector in place and
 * returns a flat node list whose leaves are ranges in it, so a test must go on using the vector it
 * built from. Queries hand these ranges to a visitor whose return value steers the walk: false
 * ends a box query, and a ray query continues with the reach it gets back. The last part packs the
 * node list into a wide layout and compares its ray walks with the list's.
 */
#include "korvel_app/model/collision_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "korvel_base/vecmath.hpp"

namespace {

using namespace korvel_app::model::collision_tree;

// A right triangle with legs of 1, flat in z. Its centroid has a fixed offset from the given
// corner, so the spacing of the corners is also the spacing of the centroids.
CollisionTriangle triangle_at(float x, float y, float z, std::uint32_t element = 0) {
    return {{x, y, z}, {x + 1, y, z}, {x, y + 1, z}, element};
}

std::vector<CollisionNode> built(std::vector<CollisionTriangle>& triangles) {
    auto nodes = build(triangles, [] { return false; });
    EXPECT_TRUE(nodes);
    return nodes ? *nodes : std::vector<CollisionNode>{};
}

// Every leaf holds 1 to 8 triangles, the leaves cover every triangle once, and every box holds
// its triangles' corners.
void expect_sound(const std::vector<CollisionNode>& nodes, const std::vector<CollisionTriangle>& triangles) {
    std::vector<int> covered(triangles.size(), 0);
    for (const CollisionNode& node : nodes) {
        // A count of 0 marks an inner node. Its first is then the index of a child node, not of a
        // triangle, and the other child follows directly, so first + 1 must exist too.
        if (node.count == 0) {
            ASSERT_LT(node.first + 1, nodes.size());
            continue;
        }
        EXPECT_LE(node.count, leaf_triangles);
        for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
            ++covered[i];
            for (const Vec3* c : {&triangles[i].a, &triangles[i].b, &triangles[i].c})
                for (int axis = 0; axis < 3; ++axis) {
                    // A NaN corner fails both comparisons, so this check is for finite triangles.
                    EXPECT_LE(node.min[axis], (*c)[axis]);
                    EXPECT_GE(node.max[axis], (*c)[axis]);
                }
        }
    }
    // A triangle counted 0 times could never be found by a query, and one counted twice would be
    // offered twice.
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int n) { return n == 1; }));
}

TEST(CollisionTree, LeavesOfAtMostEightSplitAtTheMedian) {
    std::vector<CollisionTriangle> eight;
    // Eight still fit one leaf. The last triangle starts at x = 7 and reaches 8, hence the box's
    // maximum.
    for (int i = 0; i < 8; ++i) eight.push_back(triangle_at(float(i), 0, 0));
    const auto one_leaf = built(eight);
    ASSERT_EQ(one_leaf.size(), 1u);
    EXPECT_EQ(one_leaf[0].count, 8u);
    EXPECT_EQ(one_leaf[0].min, (Vec3{0, 0, 0}));
    EXPECT_EQ(one_leaf[0].max, (Vec3{8, 1, 0}));

    std::vector<CollisionTriangle> nine;
    // The corners go in from x = 24 down to 0, so any order found afterwards is the build's doing.
    // Nine split into 4 and 5: x = 0, 3, 6, 9 go left, and 12 is the first on the right.
    for (int i = 8; i >= 0; --i) nine.push_back(triangle_at(float(i) * 3, 0, 0));
    const auto split = built(nine);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[0].count, 0u);
    EXPECT_EQ(split[0].first, 1u);
    EXPECT_EQ(split[1].count, 4u);
    EXPECT_EQ(split[2].count, 5u);
    // Split along x, the widest spread: the four leftmost triangles go left.
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_LT(nine[i].a[0], 12.0f);
    expect_sound(split, nine);

    // Coincident centroids are still split by count, and a NaN corner is left out of the boxes.
    std::vector<CollisionTriangle> same(100, triangle_at(5, 5, 5));
    same[7].b = {std::numeric_limits<float>::quiet_NaN(), 5, 5};
    const auto by_count = built(same);
    for (const CollisionNode& n : by_count) EXPECT_LE(n.count, leaf_triangles);
    EXPECT_EQ(by_count[0].min, (Vec3{5, 5, 5}));
    EXPECT_EQ(by_count[0].max, (Vec3{6, 6, 5}));
}

TEST(CollisionTree, CancelledEveryFourThousandNodes) {
    std::vector<CollisionTriangle> many;
    // Twelve halvings of 40,000 leave 4,096 parts of 9 or 10, still too many for a leaf. One more
    // gives 8,192 leaves and 16,383 nodes in all, enough for the question to come up more than
    // once.
    for (int i = 0; i < 40'000; ++i) many.push_back(triangle_at(float(i % 200), float(i / 200), 0));
    int asked = 0;
    EXPECT_FALSE(build(many, [&] { return ++asked == 2; }));
    EXPECT_EQ(asked, 2);
    asked = 0;
    // This answer is never true, so the build runs to its end. It starts from the vector the
    // cancelled build may have rearranged and must still give a sound tree.
    auto nodes = build(many, [&] { return ++asked < 0; });
    ASSERT_TRUE(nodes);
    expect_sound(*nodes, many);
}

TEST(CollisionTree, BoxAndRayEdges) {
    std::vector<CollisionTriangle> cube;  // triangles filling [0, 10]³ in a few places
    // With the ninth triangle below there is one more than a leaf holds, so the tree has two
    // leaves: one with i = 0 to 3, the other spanning 4 to 10 on each axis. The root spans 0 to
    // 10.
    for (int i = 0; i < 8; ++i) cube.push_back(triangle_at(float(i), float(i), float(i)));
    cube.push_back({{9, 9, 9}, {10, 10, 10}, {9, 10, 10}, 0});
    const auto nodes = built(cube);
    auto leaves_of_box = [&](Vec3 lo, Vec3 hi) {
        int visited = 0;
        visit_box(nodes, lo, hi, [&](std::uint32_t, std::uint32_t) { return ++visited, true; });
        return visited;
    };
    // Touching a face counts (closed intervals); a NaN query touches nothing.
    EXPECT_GT(leaves_of_box({10, 0, 0}, {20, 10, 10}), 0);
    EXPECT_EQ(leaves_of_box({10.001f, 0, 0}, {20, 10, 10}), 0);
    EXPECT_EQ(leaves_of_box({std::numeric_limits<float>::quiet_NaN(), 0, 0}, {20, 10, 10}), 0);
    // A visitor that says stop ends the query.
    int visits = 0;
    // The box covers both leaves, so without the stop the count would be 2.
    visit_box(nodes, {-1, -1, -1}, {11, 11, 11}, [&](std::uint32_t, std::uint32_t) { return ++visits, false; });
    EXPECT_EQ(visits, 1);

    auto leaves_of_ray = [&](Vec3 origin, Vec3 direction, float tmax) {
        int visited = 0;
        visit_ray(nodes, origin, direction, tmax, [&](std::uint32_t, std::uint32_t, float t) { return ++visited, t; });
        return visited;
    };
    // The first ray below lies exactly on two faces and has zero y and z components. A slab test
    // can meet 0 × infinity there, a NaN, which must not turn the touch into a miss.
    const auto root = nodes[0];
    // Parallel to x along the box's bottom face.
    EXPECT_GT(leaves_of_ray({-5, root.min[1], root.min[2]}, {1, 0, 0}, 100), 0);
    EXPECT_EQ(leaves_of_ray({-5, root.min[1] - 0.01f, root.min[2]}, {1, 0, 0}, 100), 0);
    // From inside, and with the box behind the origin.
    EXPECT_GT(leaves_of_ray({5, 5, 5}, {0, 0, 1}, 100), 0);
    EXPECT_EQ(leaves_of_ray({5, 5, 20}, {0, 0, 1}, 100), 0);
    // Too short to reach it, with a direction of any length.
    EXPECT_EQ(leaves_of_ray({-5, 5, 5}, {10, 0, 0}, 0.4f), 0);
    // The reach counts multiples of the direction. From x = −5, 0.4 × 10 gets to −1, short of the
    // root at 0, while 1.0 × 10 gets to 5, inside the leaf that begins at 4.
    EXPECT_GT(leaves_of_ray({-5, 5, 5}, {10, 0, 0}, 1.0f), 0);
    // No direction at all: only a box around the origin, the whole distance.
    EXPECT_GT(leaves_of_ray({5, 5, 5}, {0, 0, 0}, 1), 0);
}

// The distance along the ray to the triangle, if it is hit within tmax (both sides count).
std::optional<float> hit(const CollisionTriangle& t, const Vec3& o, const Vec3& d, float tmax) {
    using korvel_base::vecmath::cross, korvel_base::vecmath::dot, korvel_base::vecmath::sub;
    // Solves for the barycentric u and v and the distance by the Möller–Trumbore method. For the
    // triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) and a ray from (0.25, 0.25, 1) along (0, 0, −1), p
    // = (1, 0, 0), det = 1, u = 0.25, q = (0, 1, −0.25), v = 0.25 and the distance is 1.
    const Vec3 e1 = sub(t.b, t.a), e2 = sub(t.c, t.a), p = cross(d, e2);
    const float det = dot(e1, p);
    // Near zero the ray is parallel to the triangle or the triangle has no area. Testing the
    // absolute value lets both signs through, so hits from behind count.
    if (std::fabs(det) < 1e-12f) return std::nullopt;
    const Vec3 s = sub(o, t.a);
    const float u = dot(s, p) / det;
    if (u < 0 || u > 1) return std::nullopt;
    const Vec3 q = cross(s, e1);
    const float v = dot(d, q) / det;
    if (v < 0 || u + v > 1) return std::nullopt;
    // Measured in multiples of d, just like the reach of visit_ray, so the two compare directly
    // even when d is not of unit length.
    const float dist = dot(e2, q) / det;
    if (dist < 0 || dist > tmax) return std::nullopt;
    return dist;
}

TEST(CollisionTree, QueriesAgreeWithBruteForceOnRandomTriangles) {
    // A fixed seed makes a failing query come up again on the next run.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> place(-50, 50), size(-3, 3);
    for (int round = 0; round < 3; ++round) {
        std::vector<CollisionTriangle> triangles;
        for (std::uint32_t i = 0; i < 3000; ++i) {
            const Vec3 a{place(random), place(random), place(random)};
            // The element holds the number given here. Positions change in the build, so this is
            // what identifies a triangle afterwards.
            triangles.push_back({a,
                                 {a[0] + size(random), a[1] + size(random), a[2] + size(random)},
                                 {a[0] + size(random), a[1] + size(random), a[2] + size(random)},
                                 i});
        }
        const auto nodes = built(triangles);
        expect_sound(nodes, triangles);
        for (int q = 0; q < 200; ++q) {
            const Vec3 lo{place(random), place(random), place(random)};
            const Vec3 hi{lo[0] + 10, lo[1] + 10, lo[2] + 10};
            std::set<std::uint32_t> expected, seen;
            for (const auto& t : triangles) {
                bool overlaps = true;
                for (int axis = 0; axis < 3; ++axis) {
                    const float tmin = std::min({t.a[axis], t.b[axis], t.c[axis]});
                    const float tmax = std::max({t.a[axis], t.b[axis], t.c[axis]});
                    // Closed intervals, matching visit_box, where touching a face counts.
                    overlaps = overlaps && hi[axis] >= tmin && tmax >= lo[axis];
                }
                if (overlaps) expected.insert(t.element);
            }
            visit_box(nodes, lo, hi, [&](std::uint32_t first, std::uint32_t end) {
                for (std::uint32_t i = first; i < end; ++i) seen.insert(triangles[i].element);
                return true;
            });
            // Inclusion, not equality: a leaf is offered whole once its box meets the query, so
            // extra triangles are fine but a missing one is not.
            EXPECT_TRUE(std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()));

            const Vec3 origin{place(random), place(random), place(random)};
            const Vec3 direction{size(random), size(random), size(random)};
            std::optional<float> nearest;
            for (const auto& t : triangles)
                if (auto d = hit(t, origin, direction, 1000)) nearest = std::min(nearest.value_or(*d), *d);
            std::optional<float> found;
            // hit() rejects anything beyond tmax, and tmax shrinks with each hit, within a leaf
            // and, through the return value, for later leaves. The last hit found is therefore the
            // nearest.
            visit_ray(nodes, origin, direction, 1000, [&](std::uint32_t first, std::uint32_t end, float tmax) {
                for (std::uint32_t i = first; i < end; ++i)
                    if (auto d = hit(triangles[i], origin, direction, tmax)) {
                        tmax = *d;
                        found = *d;
                    }
                return tmax;
            });
            // Exact equality holds because both sides run hit() on the same triangles and ray;
            // only the reach differs.
            EXPECT_EQ(found, nearest);
        }
    }
}

TEST(CollisionTree, ASmallerReachPrunesLaterBoxes) {
    std::vector<CollisionTriangle> row;
    // Triangles standing across the x axis at 0, 4, up to 252. The ray from x = −1 meets the first
    // one at distance 1.
    for (int i = 0; i < 64; ++i) row.push_back({{float(i) * 4, -1, -1}, {float(i) * 4, 1, -1}, {float(i) * 4, 0, 1}, 0});
    const auto nodes = built(row);
    int far_visits = 0;
    visit_ray(nodes, {-1, 0, 0}, {1, 0, 0}, 1000, [&](std::uint32_t first, std::uint32_t, float) {
        if (row[first].a[0] > 10) ++far_visits;
        return 2.0f;  // a hit two units out: nothing beyond x = 1 may be visited any more
    });
    // 64 triangles halve into eight leaves of 8, and the nearest spans x = 0 to 28. Its first
    // triangle may be any of its 8 and so lie past 10, which allows one visit. The next leaf
    // starts at 32 and must be pruned.
    EXPECT_LE(far_visits, 1);
}

namespace wide_layout {

using Leaf = std::pair<std::uint32_t, std::uint32_t>;  // first, count

// The leaves a ray walk hands over when nothing it finds shortens the reach.
template <class Nodes>
std::set<Leaf> leaves_met(const Nodes& nodes, const Vec3& origin, const Vec3& direction, float tmax) {
    std::set<Leaf> met;
    visit_ray(nodes, origin, direction, tmax, [&](std::uint32_t first, std::uint32_t end, float t) {
        met.insert({first, end - first});
        return t;
    });
    return met;
}

TEST(CollisionTree, WideLayoutKeepsEveryLeafAndMeetsWhatTheListMeets) {
    std::mt19937 random(99);
    std::uniform_real_distribution<float> place(-50, 50), size(-3, 3), lattice(0, 4);
    // 1 and 8 give a single leaf, 9 is the smallest count that splits, and the larger ones give
    // deeper trees.
    for (const std::uint32_t count : {1u, 8u, 9u, 40u, 3000u}) {
        std::vector<CollisionTriangle> triangles;
        for (std::uint32_t i = 0; i < count; ++i) {
            const Vec3 a{place(random), place(random), place(random)};
            triangles.push_back({a, {a[0] + size(random), a[1], a[2] + size(random)}, {a[0], a[1] + size(random), a[2]}, i});
        }
        const auto nodes = built(triangles);
        const Tree tree(nodes);
        std::set<Leaf> listed, widened;
        for (const CollisionNode& n : nodes)
            if (n.count != 0) listed.insert({n.first, n.count});
        // Counted beside the set because the set would hide a leaf that sits in two slots.
        std::size_t slots = 0;
        for (const WideNode& w : tree.wide())
            for (int k = 0; k < wide_slots; ++k) {
                // A slot's count has three readings: unused_slot for an empty slot, 0 for an inner
                // child, and otherwise the number of triangles in a leaf, with child as its first
                // triangle.
                if (w.count[k] == unused_slot || w.count[k] == 0) continue;
                ++slots;
                widened.insert({w.child[k], w.count[k]});
                // The slot's box is the leaf's own.
                const auto leaf = std::find_if(nodes.begin(), nodes.end(), [&](const CollisionNode& n) {
                    return n.count == w.count[k] && n.first == w.child[k];
                });
                ASSERT_NE(leaf, nodes.end());
                for (int axis = 0; axis < 3; ++axis) {
                    // The bounds are stored by side, not by box: rows 0 to 2 hold the minima, rows
                    // 3 to 5 the maxima, and column k belongs to slot k.
                    EXPECT_EQ(w.bounds[axis][k], leaf->min[axis]);
                    EXPECT_EQ(w.bounds[axis + 3][k], leaf->max[axis]);
                }
            }
        EXPECT_EQ(listed, widened);
        EXPECT_EQ(slots, listed.size());

        // Random rays, rays along the axes (zero components) and rays from the corners of boxes.
        for (int q = 0; q < 300; ++q) {
            Vec3 origin{place(random), place(random), place(random)};
            Vec3 direction{size(random), size(random), size(random)};
            // Clears z and one of x and y, which leaves a ray along the other: q = 1 clears y and
            // runs along x, q = 4 clears x and runs along y.
            if (q % 3 == 1) direction[q % 2] = 0, direction[2] = 0;
            // Starting exactly on a box's corner, the ray touches faces at distance 0, where
            // rounding can decide whether a box is met.
            if (q % 3 == 2) origin = nodes[q % nodes.size()].min, direction = {lattice(random) - 2, 1, lattice(random) - 2};
            const auto through_list = leaves_met(nodes, origin, direction, 60);
            const auto through_wide = leaves_met(tree, origin, direction, 60);
            // The wide walk may meet more leaves than the list, which only costs time, but never
            // fewer, which would lose hits.
            EXPECT_TRUE(std::includes(through_wide.begin(), through_wide.end(), through_list.begin(), through_list.end()))
                << count << " triangles, ray " << q;
            std::set<Leaf> in_any_order;
            // The visitor gives back the reach unchanged, so the order of the leaves cannot affect
            // which are met and the two sets must be equal.
            visit_ray_in_any_order(tree, triangles, origin, direction, 60, [&](std::uint32_t first, std::uint32_t end, float t) {
                in_any_order.insert({first, end - first});
                return t;
            });
            EXPECT_EQ(in_any_order, through_wide);
        }
    }
    // Nothing to walk: an empty tree, and the list of no triangles.
    std::vector<CollisionTriangle> none;
    // Building from no triangles counts as a success, and a tree made from that list must walk
    // like a default one, without a single visit.
    EXPECT_TRUE(leaves_met(Tree(built(none)), {0, 0, 0}, {1, 0, 0}, 10).empty());
    EXPECT_TRUE(leaves_met(Tree(), {0, 0, 0}, {1, 0, 0}, 10).empty());
}

}  // namespace wide_layout

}  // namespace
