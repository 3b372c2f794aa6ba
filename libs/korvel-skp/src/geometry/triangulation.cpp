#include "korvel_skp/geometry/triangulation.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

#include "korvel_base/vecmath.hpp"

namespace korvel_skp::geometry {

namespace {

constexpr double min_normal_length = 1e-6;
constexpr double min_axis_length = 1e-12;
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
// Rings of more nodes than this look for points inside an ear through the bounds of runs.
constexpr std::size_t bounded_from = 48;

using korvel_base::vecmath::cross;
using korvel_base::vecmath::dot;
using korvel_base::vecmath::length;
using korvel_base::vecmath::sub;

}  // namespace

// The ring of the cut, kept in a face cut's room (and so not in an unnamed namespace).
namespace cut_ring {

// The vertices of the cut: one circular list through the outer loop and, once bridged, every
// hole. A bridge visits its two ends twice, as separate nodes with equal coordinates.
struct Node {
    std::uint64_t id = 0;
    double x = 0, y = 0;
    std::size_t prev = 0, next = 0;
    bool alive = true;
    // Whether the node may keep a corner from being an ear: it is alive and its own corner does
    // not turn counter-clockwise (or its turn is not a number). Kept once the cut starts
    // (`marked`).
    bool blocks = false;
};

// The bounds of a run of nodes; infinite both ways when a coordinate in the run is not finite,
// and then it rules nothing out.
struct Box {
    // The least x and y, then the greatest.
    std::array<double, 4> v{};
};

// Twice the signed area of a, b, c: positive when they turn counter-clockwise.
inline double turn(const Node& a, const Node& b, const Node& c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }
inline bool same_place(const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; }

class Ring {
public:
    std::vector<Node> nodes;
    // Once every hole is joined (`bound`): the bounds of each run of `leaf` nodes by index and
    // of each run of `group` nodes, how many of their nodes are alive and may block an ear, and
    // for each group a bit for each of its leaves that holds such a node.
    static constexpr std::size_t leaf = 4, group = 32, leaves_per_group = group / leaf;
    std::vector<Box> leaves, groups;
    std::vector<std::uint32_t> leaf_blocking, group_blocking;
    std::vector<std::uint8_t> group_leaves;
    bool marked = false, boxed = false;

    void clear() {
        nodes.clear();
        leaves.clear();
        groups.clear();
        leaf_blocking.clear();
        group_blocking.clear();
        group_leaves.clear();
        marked = boxed = false;
    }

    // Appends the loop without repeated consecutive points (the closing one included), wound
    // counter-clockwise (`counter_clockwise`) or clockwise by its signed area, as one circle; the
    // number of nodes kept. A loop left with fewer than three points is not kept.
    std::size_t add(std::span<const PlanePoint> points, bool counter_clockwise) {
        const std::size_t first = nodes.size();
        for (const PlanePoint& p : points)
            if (nodes.size() == first || p.x != nodes.back().x || p.y != nodes.back().y) nodes.push_back({p.id, p.x, p.y});
        while (nodes.size() > first + 1 && nodes[first].x == nodes.back().x && nodes[first].y == nodes.back().y) nodes.pop_back();
        const std::size_t count = nodes.size() - first;
        if (count < 3) {
            nodes.resize(first);
            return 0;
        }
        double sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const Node& a = nodes[first + i];
            const Node& b = nodes[first + (i + 1) % count];
            sum += a.x * b.y - b.x * a.y;
        }
        const double area = sum / 2;
        if (counter_clockwise ? area < 0 : area > 0) std::reverse(nodes.begin() + static_cast<std::ptrdiff_t>(first), nodes.end());
        for (std::size_t i = 0; i < count; ++i) {
            nodes[first + i].prev = first + (i + count - 1) % count;
            nodes[first + i].next = first + (i + 1) % count;
        }
        return count;
    }
    std::size_t copy(std::size_t of) {
        nodes.push_back(nodes[of]);
        return nodes.size() - 1;
    }
    void remove(std::size_t i) {
        const std::size_t prev = nodes[i].prev, next = nodes[i].next;
        nodes[prev].next = next;
        nodes[next].prev = prev;
        nodes[i].alive = false;
        if (nodes[i].blocks) {
            nodes[i].blocks = false;
            if (boxed) count_blocking(i, -1);
        }
        // Only the corners at the two neighbours change.
        remark(prev);
        remark(next);
    }
    const Node& operator[](std::size_t i) const { return nodes[i]; }

    // Marks the nodes that may block an ear, all of them alive in the ring; how many they are.
    std::size_t mark() {
        std::size_t blocking = 0;
        for (Node& n : nodes) {
            n.blocks = !(turn(nodes[n.prev], n, nodes[n.next]) > 0);
            blocking += n.blocks;
        }
        marked = true;
        return blocking;
    }

    // Makes the bounds of the runs once the nodes are marked; every node is alive then.
    void bound() {
        const auto box_of = [&](std::size_t from, std::size_t to) {
            Box box{nodes[from].x, nodes[from].y, nodes[from].x, nodes[from].y};
            bool finite = true;
            std::uint32_t blocking = 0;
            for (std::size_t i = from; i < to; ++i) {
                const Node& n = nodes[i];
                if (!std::isfinite(n.x) || !std::isfinite(n.y)) finite = false;
                box.v[0] = std::min(box.v[0], n.x);
                box.v[1] = std::min(box.v[1], n.y);
                box.v[2] = std::max(box.v[2], n.x);
                box.v[3] = std::max(box.v[3], n.y);
                blocking += n.blocks;
            }
            constexpr double inf = std::numeric_limits<double>::infinity();
            if (!finite) box = {-inf, -inf, inf, inf};
            return std::pair{box, blocking};
        };
        for (std::size_t i = 0; i < nodes.size(); i += leaf) {
            const auto [box, blocking] = box_of(i, std::min(nodes.size(), i + leaf));
            leaves.push_back(box);
            leaf_blocking.push_back(blocking);
            if (i % group == 0) group_leaves.push_back(0);
            if (blocking > 0) group_leaves.back() = static_cast<std::uint8_t>(group_leaves.back() | 1u << (i % group / leaf));
        }
        for (std::size_t i = 0; i < nodes.size(); i += group) {
            const auto [box, blocking] = box_of(i, std::min(nodes.size(), i + group));
            groups.push_back(box);
            group_blocking.push_back(blocking);
        }
        boxed = true;
    }

private:
    void remark(std::size_t i) {
        Node& n = nodes[i];
        if (!marked || !n.alive) return;
        const bool blocks = !(turn(nodes[n.prev], n, nodes[n.next]) > 0);
        if (blocks == n.blocks) return;
        n.blocks = blocks;
        if (boxed) count_blocking(i, blocks ? 1 : -1);
    }
    void count_blocking(std::size_t i, int change) {
        const std::size_t l = i / leaf, g = i / group;
        leaf_blocking[l] += static_cast<std::uint32_t>(change);
        group_blocking[g] += static_cast<std::uint32_t>(change);
        const unsigned bit = 1u << (l % leaves_per_group);
        group_leaves[g] = static_cast<std::uint8_t>(leaf_blocking[l] > 0 ? group_leaves[g] | bit : group_leaves[g] & ~bit);
    }
};

}  // namespace cut_ring

namespace {

using cut_ring::Box;
using cut_ring::Node;
using cut_ring::Ring;
using cut_ring::same_place;
using cut_ring::turn;

bool inside_triangle(const Node& a, const Node& b, const Node& c, const Node& p) {
    return turn(a, b, p) >= 0 && turn(b, c, p) >= 0 && turn(c, a, p) >= 0;
}

// Whether the direction from node a towards point b starts inside the polygon at a.
bool locally_inside(const Ring& ring, std::size_t a, const Node& b) {
    const Node& n = ring[a];
    const Node& prev = ring[n.prev];
    const Node& next = ring[n.next];
    if (turn(prev, n, next) > 0) return turn(n, next, b) >= 0 && turn(n, b, prev) >= 0;
    return turn(n, next, b) >= 0 || turn(n, b, prev) >= 0;
}

// The ring node that the hole's rightmost point m can be joined to: the nearest edge hit by the
// ray from m towards +x gives a candidate, and a reflex node inside the triangle it spans that
// makes the smallest angle with the ray replaces it. A node at the same place as another is
// taken only where m lies in its sector.
std::size_t find_bridge(const Ring& ring, std::size_t start, const Node& m) {
    double nearest = std::numeric_limits<double>::infinity();
    std::size_t candidate = none;
    std::size_t p = start;
    do {
        const Node& a = ring[p];
        const Node& b = ring[a.next];
        if (a.y != b.y && m.y >= std::min(a.y, b.y) && m.y <= std::max(a.y, b.y)) {
            const double x = a.y == m.y ? a.x : b.y == m.y ? b.x : a.x + (m.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x >= m.x && x < nearest) {
                nearest = x;
                candidate = a.y == m.y ? p : b.y == m.y ? a.next : (a.x > b.x ? p : a.next);
            }
        }
        p = a.next;
    } while (p != start);
    if (candidate == none) return none;

    const Node& c = ring[candidate];
    std::size_t best = candidate;
    double best_tan = std::numeric_limits<double>::infinity();
    if (locally_inside(ring, candidate, m)) best_tan = c.x > m.x ? std::abs(c.y - m.y) / (c.x - m.x) : 0;
    const Node hit{0, nearest, m.y, 0, 0, true};
    p = start;
    do {
        const Node& q = ring[p];
        if (q.x >= m.x && q.x <= c.x && q.x != m.x && p != candidate) {
            const bool in = m.y <= c.y ? inside_triangle(m, hit, c, q) : inside_triangle(m, c, hit, q);
            const bool at_candidate = same_place(q, c);
            if ((in || at_candidate) && locally_inside(ring, p, m)) {
                const double tan = std::abs(q.y - m.y) / (q.x - m.x);
                if (tan < best_tan || (tan == best_tan && q.x > ring[best].x)) {
                    best = p;
                    best_tan = tan;
                }
            }
        }
        p = q.next;
    } while (p != start);
    return best;
}

// The nearest ring node, when no ray finds one (a hole outside its outer loop, or a flat ring).
std::size_t nearest_node(const Ring& ring, std::size_t start, const Node& m) {
    std::size_t best = start;
    double best_d = std::numeric_limits<double>::infinity();
    std::size_t p = start;
    do {
        const double d = std::hypot(ring[p].x - m.x, ring[p].y - m.y);
        if (d < best_d) {
            best = p;
            best_d = d;
        }
        p = ring[p].next;
    } while (p != start);
    return best;
}

// Joins the hole (circle from `hole`) into the ring at `at`: at, m, the hole, m', at', at's next.
void splice(Ring& ring, std::size_t at, std::size_t m) {
    const std::size_t m2 = ring.copy(m);
    const std::size_t at2 = ring.copy(at);
    const std::size_t after = ring[at].next;
    const std::size_t before_m = ring[m].prev;
    ring.nodes[at].next = m;
    ring.nodes[m].prev = at;
    ring.nodes[before_m].next = m2;
    ring.nodes[m2].prev = before_m;
    ring.nodes[m2].next = at2;
    ring.nodes[at2].prev = m2;
    ring.nodes[at2].next = after;
    ring.nodes[after].prev = at2;
}

// An ear's three edges, for asking many points whether they are inside it: each edge's `turn`
// with its differences made once, in the same steps as `turn` makes them.
class EarTest {
public:
    EarTest(const Node& a, const Node& b, const Node& c) : edges_{Edge(a, b), Edge(b, c), Edge(c, a)} {}

    // `inside_triangle(a, b, c, q)`.
    bool inside(const Node& q) const { return edges_[0].turn(q.x, q.y) >= 0 && edges_[1].turn(q.x, q.y) >= 0 && edges_[2].turn(q.x, q.y) >= 0; }

    // Whether no point of the box can be inside. Each rounded step of an edge's turn (a
    // difference, a product by a fixed number, a difference) keeps or reverses the order of q's
    // x and of q's y, so over the box the rounded turn is largest at the corner those directions
    // pick; when it is below zero there, it is below zero (or not a number) throughout the box,
    // as it is for each point asked on its own.
    bool outside(const Box& box) const {
        for (const Edge& edge : edges_)
            if (edge.turn(box.v[edge.x_at], box.v[edge.y_at]) < 0) return true;
        return false;
    }

private:
    struct Edge {
        // The corner: the least x where dy >= 0, the greatest y where dx >= 0.
        Edge(const Node& p, const Node& r)
            : px(p.x), py(p.y), dx(r.x - p.x), dy(r.y - p.y), x_at(dy >= 0 ? 0 : 2), y_at(dx >= 0 ? 3 : 1) {}
        double turn(double x, double y) const { return dx * (y - py) - dy * (x - px); }
        double px, py, dx, dy;
        std::uint8_t x_at, y_at;
    };
    std::array<Edge, 3> edges_;
};

// Whether the node at p, other than the ear's own three, is a reflex (or flat) point inside it.
// The node is known to be none of the three.
bool blocks_ear(const Node& q, const EarTest& ear, const Node& a, const Node& b, const Node& c) {
    // The tests are pure: the mark (the node's own turn, kept up to date) is read first.
    if (!q.blocks || !ear.inside(q)) return false;
    return !(same_place(q, a) || same_place(q, b) || same_place(q, c));
}
bool blocks_ear(const Ring& ring, std::size_t p, std::size_t e, const EarTest& ear, const Node& a, const Node& b, const Node& c) {
    if (p == e || p == b.prev || p == b.next) return false;
    return blocks_ear(ring[p], ear, a, b, c);
}

bool is_ear(const Ring& ring, std::size_t e, bool relaxed) {
    const Node& a = ring[ring[e].prev];
    const Node& b = ring[e];
    const Node& c = ring[ring[e].next];
    if (turn(a, b, c) <= 0) return false;
    if (relaxed) return true;
    // In a simple polygon a point inside an ear means a reflex (or flat) point inside it. Every
    // other node alive is asked; with bounds, runs of nodes that cannot be inside, or that hold
    // no node marked as blocking, are passed by.
    const EarTest ear(a, b, c);
    if (!ring.boxed) {
        for (std::size_t p = c.next; p != b.prev; p = ring[p].next)
            if (ring[p].blocks && blocks_ear(ring[p], ear, a, b, c)) return false;
        return true;
    }
    const std::size_t count = ring.nodes.size();
    for (std::size_t g = 0; g < ring.groups.size(); ++g) {
        if (ring.group_blocking[g] == 0 || ear.outside(ring.groups[g])) continue;
        for (unsigned bits = ring.group_leaves[g]; bits != 0; bits &= bits - 1) {
            const std::size_t l = g * Ring::leaves_per_group + static_cast<std::size_t>(std::countr_zero(bits));
            if (ear.outside(ring.leaves[l])) continue;
            const std::size_t end = std::min(count, (l + 1) * Ring::leaf);
            for (std::size_t p = l * Ring::leaf; p < end; ++p)
                if (ring[p].blocks && blocks_ear(ring, p, e, ear, a, b, c)) return false;
        }
    }
    return true;
}

// Drops points that repeat the next one or lie on the line through their neighbours; the
// number dropped.
std::size_t drop_flat_points(Ring& ring, std::size_t& start, std::size_t& remaining) {
    std::size_t dropped = 0;
    std::size_t p = start;
    std::size_t unchanged = 0;
    while (remaining > 2 && unchanged < remaining) {
        const Node& n = ring[p];
        if (same_place(n, ring[n.next]) || turn(ring[n.prev], n, ring[n.next]) == 0) {
            const std::size_t next = n.next;
            ring.remove(p);
            --remaining;
            ++dropped;
            start = p = next;
            unchanged = 0;
        } else {
            p = n.next;
            ++unchanged;
        }
    }
    return dropped;
}

// The cut of a ring of `count` nodes from `first` on without holes when every corner turns
// counter-clockwise (no node is marked as blocking) and so does every triangle of the fan from
// its last node: then each round of the cutting below takes the first corner it tries (the
// points it tests inside an ear keep their corners, all convex), and the cut is that fan.
// Nothing when the ring is not so.
bool convex_fan(const Ring& ring, std::size_t first, std::size_t count, std::vector<Triangle>& out) {
    if (count < 3) return false;
    const std::size_t last = first + count - 1;
    for (std::size_t k = first + 1; k + 2 <= last; ++k)
        if (!(turn(ring[last], ring[k], ring[k + 1]) > 0)) return false;
    out.reserve(out.size() + count - 2);
    for (std::size_t k = first; k + 2 <= last; ++k) out.push_back({ring[last].id, ring[k].id, ring[k + 1].id});
    return true;
}

}  // namespace

struct FaceCutRoom::Lists {
    // The loops in plane coordinates, one after another, and where each ends.
    std::vector<PlanePoint> points;
    std::vector<std::size_t> ends;
    struct Hole {
        std::size_t first, rightmost, size;
    };
    std::vector<Hole> holes;
    cut_ring::Ring ring;
};

FaceCutRoom::FaceCutRoom() : lists_(std::make_unique<Lists>()) {}
FaceCutRoom::~FaceCutRoom() = default;

namespace {

// The cut of the loops in `room.points` (outer first, ending at `room.ends`), appended to `out`.
void cut(FaceCutRoom::Lists& room, std::vector<Triangle>& out) {
    const std::span<const PlanePoint> points(room.points);
    if (room.ends.empty()) return;
    Ring& ring = room.ring;
    ring.clear();
    const std::size_t start = 0;
    std::size_t remaining = ring.add(points.first(room.ends[0]), true);
    if (remaining == 0) return;

    // Holes wind the other way; the ones furthest to the right are joined first, so that a ray
    // from a hole meets only the outer loop and holes already joined.
    using Hole = FaceCutRoom::Lists::Hole;
    std::vector<Hole>& holes = room.holes;
    holes.clear();
    for (std::size_t h = 1; h < room.ends.size(); ++h) {
        const std::size_t first = ring.nodes.size();
        const std::size_t size = ring.add(points.subspan(room.ends[h - 1], room.ends[h] - room.ends[h - 1]), false);
        if (size == 0) continue;
        std::size_t right = first;
        for (std::size_t i = first; i < first + size; ++i)
            if (ring[i].x > ring[right].x || (ring[i].x == ring[right].x && ring[i].y < ring[right].y)) right = i;
        holes.push_back({first, right, size});
    }
    if (holes.empty()) {
        if (ring.mark() == 0 && convex_fan(ring, start, remaining, out)) return;
    } else {
        std::sort(holes.begin(), holes.end(), [&](const Hole& a, const Hole& b) { return ring[a.rightmost].x > ring[b.rightmost].x; });
        for (const Hole& hole : holes) {
            const Node m = ring[hole.rightmost];
            std::size_t at = find_bridge(ring, start, m);
            if (at == none) at = nearest_node(ring, start, m);
            splice(ring, at, hole.rightmost);
            remaining += hole.size + 2;
        }
        ring.mark();
    }

    // Cut ears. A full round without an ear first drops flat points, then takes any convex
    // corner; a round that finds nothing even so ends the cutting.
    if (remaining > bounded_from) ring.bound();
    int stage = 0;
    std::size_t ear = start;
    std::size_t stop = ear;
    while (remaining > 2) {
        const std::size_t prev = ring[ear].prev;
        const std::size_t next = ring[ear].next;
        if (is_ear(ring, ear, stage == 2)) {
            out.push_back({ring[prev].id, ring[ear].id, ring[next].id});
            ring.remove(ear);
            --remaining;
            ear = stop = next;
            stage = 0;
            continue;
        }
        ear = next;
        if (ear != stop) continue;
        if (stage == 2) break;
        if (drop_flat_points(ring, ear, remaining) == 0) stage = 2;  // nothing flat: force a corner
        stop = ear;
    }
}

}  // namespace

std::vector<Triangle> ear_clip(const std::vector<std::vector<PlanePoint>>& loops) {
    std::vector<Triangle> out;
    FaceCutRoom room;
    FaceCutRoom::Lists& lists = room.lists();
    for (const auto& loop : loops) {
        lists.points.insert(lists.points.end(), loop.begin(), loop.end());
        lists.ends.push_back(lists.points.size());
    }
    cut(lists, out);
    return out;
}

std::pair<Point3, Point3> plane_axes(const Point3& normal) {
    Point3 n{0, 0, 1};
    const double length = korvel_base::vecmath::length(normal);
    if (std::isfinite(length) && length >= min_normal_length) n = {normal[0] / length, normal[1] / length, normal[2] / length};
    const Point3 r = std::abs(n[0]) < 0.9 ? Point3{1, 0, 0} : Point3{0, 1, 0};
    const Point3 nr = cross(n, r);
    const double nr_length = korvel_base::vecmath::length(nr);
    const Point3 u = nr_length < min_axis_length ? Point3{1, 0, 0} : Point3{nr[0] / nr_length, nr[1] / nr_length, nr[2] / nr_length};
    return {u, cross(n, u)};
}

std::vector<Triangle> triangulate_face(const decode::IdMap<Point3>& vertices,
                                       const std::vector<std::vector<std::uint64_t>>& loops, const Point3& normal) {
    std::vector<Triangle> out;
    FaceCutRoom room;
    triangulate_face_into(EntityView<Point3>(vertices), loops, normal, out, room);
    return out;
}

void triangulate_face_into(const EntityView<Point3>& vertices, const std::vector<std::vector<std::uint64_t>>& loops,
                           const Point3& normal, std::vector<Triangle>& out, FaceCutRoom& room) {
    out.clear();
    if (loops.empty()) return;
    if (loops.size() == 1 && loops[0].size() == 3) {
        out.push_back({loops[0][0], loops[0][1], loops[0][2]});
        return;
    }
    if (loops.size() == 1 && loops[0].size() == 4) {
        const auto& q = loops[0];
        const Triangle ac1{q[0], q[1], q[2]}, ac2{q[0], q[2], q[3]};
        std::array<Point3, 4> p;  // each set below before it is read
        for (std::size_t i = 0; i < 4; ++i) {
            const Point3* found = vertices.find(q[i]);
            if (!found) {
                out.insert(out.end(), {ac1, ac2});
                return;
            }
            p[i] = *found;
        }
        const Point3 n1 = cross(sub(p[1], p[0]), sub(p[2], p[0]));
        const Point3 n2 = cross(sub(p[2], p[0]), sub(p[3], p[0]));
        if (dot(n1, n2) >= 0) {
            out.insert(out.end(), {ac1, ac2});
            return;
        }
        const double ac = length(n1) + length(n2);
        const double bd = length(cross(sub(p[2], p[1]), sub(p[3], p[1]))) +
                          length(cross(sub(p[3], p[1]), sub(p[0], p[1])));
        if (bd < ac) out.insert(out.end(), {Triangle{q[1], q[2], q[3]}, Triangle{q[1], q[3], q[0]}});
        else out.insert(out.end(), {ac1, ac2});
        return;
    }
    const auto [u, v] = plane_axes(normal);
    FaceCutRoom::Lists& lists = room.lists();
    lists.points.clear();
    lists.ends.clear();
    for (const auto& loop : loops) {
        for (const std::uint64_t id : loop) {
            const Point3* found = vertices.find(id);
            if (!found) return;
            lists.points.push_back({id, dot(*found, u), dot(*found, v)});
        }
        lists.ends.push_back(lists.points.size());
    }
    cut(lists, out);
}

}  // namespace korvel_skp::geometry
