// The ear clipper over loops read from the input: a byte gives the number of points of the next
// loop (0 ends the input's loops), then two signed bytes per point, in a small grid so that
// repeated, collinear, touching and crossing points are common; an x byte of -128 is not a
// number and a y byte of -128 is infinite.
//
// Invariants: the cut ends; it gives at most n - 2 + 2h triangles for n points in h holes; every
// triangle names points of the input; the triangles, their order and their winding are the ones a
// plain cutter gives (below: the same rules, every node asked for every ear, no shortcut for
// convex rings); for a loop that is a simple polygon by construction (the first byte 0xFF: a
// convex ring) the triangles' areas add up to the ring's.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "fuzz_check.hpp"
#include "korvel_skp/geometry/triangulation.hpp"

using korvel_skp::geometry::PlanePoint;
using korvel_skp::geometry::Triangle;

namespace {

// The plain cutter: one circular list through the outer loop and, once bridged, every hole.
namespace plain {

// Stands for no node, as a list's vector cannot reach this index.
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// Links are indices into Ring::nodes rather than pointers, so they stay good when the vector grows
// and moves its storage.
struct Node {
    std::uint64_t id = 0;
    double x = 0, y = 0;
    std::size_t prev = 0, next = 0;
    bool alive = true;
};

struct Ring {
    std::vector<Node> nodes;
    // Appends the loop as its own closed circle and returns the index of its first node. Three
    // points added at index 4 give node 4 the neighbours 4 + (0 + 2) % 3 = 6 and 5. The new circle
    // is not joined to earlier ones until splice links them.
    std::size_t add(const std::vector<PlanePoint>& points) {
        const std::size_t first = nodes.size();
        for (std::size_t i = 0; i < points.size(); ++i)
            nodes.push_back({points[i].id, points[i].x, points[i].y, first + (i + points.size() - 1) % points.size(),
                             first + (i + 1) % points.size(), true});
        return first;
    }
    // Only unlinks the node: it stays in the vector so that other indices keep their meaning, and
    // scans over the whole vector must ask alive.
    void remove(std::size_t i) {
        nodes[nodes[i].prev].next = nodes[i].next;
        nodes[nodes[i].next].prev = nodes[i].prev;
        nodes[i].alive = false;
    }
    const Node& operator[](std::size_t i) const { return nodes[i]; }
};

// Twice the signed area of a, b, c: positive for a left turn, 0 for a straight line. (0,0), (1,0),
// (0,1) give 1. A coordinate that is not a number makes the result one too, and then each
// comparison with it is false.
double turn(const Node& a, const Node& b, const Node& c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }
bool same_place(const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; }
// Expects a, b, c counterclockwise; a point on an edge or corner counts as inside.
bool inside_triangle(const Node& a, const Node& b, const Node& c, const Node& p) {
    return turn(a, b, p) >= 0 && turn(b, c, p) >= 0 && turn(c, a, p) >= 0;
}

// Shoelace sum, positive for a counterclockwise loop: the unit square from (0,0) through (1,0)
// sums to 2 and gives 1.
double signed_area(const std::vector<PlanePoint>& loop) {
    double sum = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) sum += loop[i].x * loop[(i + 1) % loop.size()].y - loop[(i + 1) % loop.size()].x * loop[i].y;
    return sum / 2;
}

// Drops a point lying where the last kept one lies, then the points at the end that repeat the
// first: A, A, B, A becomes A, B. Repeats with other points between them stay. A point with a NaN
// coordinate differs even from itself and is kept.
std::vector<PlanePoint> cleaned(const std::vector<PlanePoint>& loop) {
    std::vector<PlanePoint> out;
    for (const PlanePoint& p : loop)
        if (out.empty() || p.x != out.back().x || p.y != out.back().y) out.push_back(p);
    while (out.size() > 1 && out.front().x == out.back().x && out.front().y == out.back().y) out.pop_back();
    return out;
}

// Tells whether the way from node a towards b starts inside the ring, which lies to the left of
// its edges. At a convex corner b must be on the inner side of both edges; at a reflex or straight
// one, either side is enough.
bool locally_inside(const Ring& ring, std::size_t a, const Node& b) {
    const Node& n = ring[a];
    const Node& prev = ring[n.prev];
    const Node& next = ring[n.next];
    if (turn(prev, n, next) > 0) return turn(n, next, b) >= 0 && turn(n, b, prev) >= 0;
    return turn(n, next, b) >= 0 || turn(n, b, prev) >= 0;
}

// Sends a ray from m in the direction of growing x, takes the nearest edge it meets and picks an
// end of that edge, then looks for a node that stands in the way of the line to that end. Only the
// circle holding start is walked, so a hole counts once it is spliced in. Returns none when the
// ray meets no edge.
std::size_t find_bridge(const Ring& ring, std::size_t start, const Node& m) {
    double nearest = std::numeric_limits<double>::infinity();
    std::size_t candidate = none;
    std::size_t p = start;
    do {
        const Node& a = ring[p];
        const Node& b = ring[a.next];
        // Level edges are left out, which also keeps the division below from having a zero
        // divisor.
        if (a.y != b.y && m.y >= std::min(a.y, b.y) && m.y <= std::max(a.y, b.y)) {
            // An end lying on the ray gives its own x, free of rounding. Otherwise the crossing is
            // interpolated: from (4,0) to (8,4) with m.y = 1 gives 4 + 1 * 4 / 4 = 5, and the
            // candidate is the end with the larger x, (8,4).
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
    // When the candidate's corner does not open towards m, the tangent stays infinite and any
    // qualifying node with a finite one replaces it; failing that, the candidate is still
    // returned.
    if (locally_inside(ring, candidate, m)) best_tan = c.x > m.x ? std::abs(c.y - m.y) / (c.x - m.x) : 0;
    const Node hit{0, nearest, m.y, 0, 0, true};
    p = start;
    do {
        const Node& q = ring[p];
        if (q.x >= m.x && q.x <= c.x && q.x != m.x && p != candidate) {
            // The order of the corners depends on the side of the ray c lies on, because
            // inside_triangle needs them counterclockwise.
            const bool in = m.y <= c.y ? inside_triangle(m, hit, c, q) : inside_triangle(m, c, hit, q);
            // Earlier bridges leave several nodes at one place; those sharing c's place are tried
            // too, since only some of their corners may open towards m.
            if ((in || same_place(q, c)) && locally_inside(ring, p, m)) {
                // The tangent measures how far the line from m leans off the ray; the smallest
                // wins. The test for q.x != m.x above keeps the divisor from being zero.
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

// Fallback for a hole whose ray meets nothing. Distances that are NaN or infinite never win, so
// start is returned if there is no finite one.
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

// Joins two separate circles into one by a bridge walked both ways: at, m, round the hole, m2,
// at2, after. The copies m2 and at2 are needed because each end of the bridge is passed twice.
void splice(Ring& ring, std::size_t at, std::size_t m) {
    ring.nodes.push_back(ring.nodes[m]);
    const std::size_t m2 = ring.nodes.size() - 1;
    ring.nodes.push_back(ring.nodes[at]);
    const std::size_t at2 = ring.nodes.size() - 1;
    // Both outer neighbours must be read before the links below are overwritten.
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

// An ear is a strictly convex corner whose triangle holds no blocking node. The relaxed form asks
// for the convex corner alone.
bool is_ear(const Ring& ring, std::size_t e, bool relaxed) {
    const Node& a = ring[ring[e].prev];
    const Node& b = ring[e];
    const Node& c = ring[ring[e].next];
    if (turn(a, b, c) <= 0) return false;
    if (relaxed) return true;
    for (std::size_t p = 0; p < ring.nodes.size(); ++p) {
        const Node& q = ring[p];
        if (!q.alive || p == e || p == b.prev || p == b.next) continue;
        // Nodes at a corner's place do not block, as bridge copies share those places. Strictly
        // convex nodes do not block either; the negated comparison makes a node with a NaN turn
        // block.
        if (inside_triangle(a, b, c, q) && !same_place(q, a) && !same_place(q, b) && !same_place(q, c) &&
            !(turn(ring[q.prev], q, ring[q.next]) > 0))
            return false;
    }
    return true;
}

// Removes repeated and straight nodes until a full round changes nothing. Each removal resets the
// count, because it gives the neighbours new corners. It also moves start to a live node, so
// callers must go on from the updated value.
std::size_t drop_flat_points(Ring& ring, std::size_t& start, std::size_t& remaining) {
    std::size_t dropped = 0, unchanged = 0;
    std::size_t p = start;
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

// Turns and joins the loops into one circle, then cuts ears off it. The first loop is the outer
// one, the others are holes; loops with fewer than three points after cleaning are ignored, and
// without a usable outer loop the result is empty.
std::vector<Triangle> ear_clip(const std::vector<std::vector<PlanePoint>>& loops) {
    std::vector<Triangle> out;
    if (loops.empty()) return out;
    std::vector<PlanePoint> outer = cleaned(loops[0]);
    if (outer.size() < 3) return out;
    if (signed_area(outer) < 0) std::reverse(outer.begin(), outer.end());
    Ring ring;
    const std::size_t start = ring.add(outer);
    std::size_t remaining = outer.size();
    struct Hole {
        std::size_t first, rightmost, size;
    };
    std::vector<Hole> holes;
    for (std::size_t h = 1; h < loops.size(); ++h) {
        std::vector<PlanePoint> points = cleaned(loops[h]);
        if (points.size() < 3) continue;
        // Holes run clockwise against the counterclockwise outer loop, so that the area to fill is
        // on the left all along the joined circle.
        if (signed_area(points) > 0) std::reverse(points.begin(), points.end());
        const std::size_t first = ring.add(points);
        std::size_t right = first;
        for (std::size_t i = first; i < first + points.size(); ++i)
            if (ring[i].x > ring[right].x || (ring[i].x == ring[right].x && ring[i].y < ring[right].y)) right = i;
        holes.push_back({first, right, points.size()});
    }
    // Rays go right, so holes further right are joined first and can be met by the rays of those
    // after them.
    std::sort(holes.begin(), holes.end(), [&](const Hole& a, const Hole& b) { return ring[a.rightmost].x > ring[b.rightmost].x; });
    for (const Hole& hole : holes) {
        const Node m = ring[hole.rightmost];
        std::size_t at = find_bridge(ring, start, m);
        if (at == none) at = nearest_node(ring, start, m);
        splice(ring, at, hole.rightmost);
        // The two copies made by splice count as well: a square with a square hole has 4 + 4 + 2 =
        // 10 nodes and gives up to 8 triangles.
        remaining += hole.size + 2;
    }
    int stage = 0;
    std::size_t ear = start;
    // Coming back to stop means a whole round without a cut.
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
        // Even the relaxed round found no ear, so the rest stays uncut. Since each cut or dropped
        // point shrinks the ring, the loop ends.
        if (stage == 2) break;
        // If flat points went, the full ear test gets another round on the changed ring; only when
        // none did is it relaxed, until the next cut.
        if (drop_flat_points(ring, ear, remaining) == 0) stage = 2;
        stop = ear;
    }
    return out;
}

}  // namespace plain

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::vector<std::vector<PlanePoint>> loops;
    std::set<std::uint64_t> ids;
    std::size_t points = 0;
    if (data[0] == 0xFF) {
        // A convex ring of 3 to 258 points, radius from the next byte.
        const std::size_t n = size > 1 ? 3 + data[1] : 3;
        loops.emplace_back();
        for (std::size_t i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
            // The id equals the index, which lets the area sum below look up corners by id.
            loops[0].push_back({i, 50 * std::cos(a), 50 * std::sin(a)});
            ids.insert(i);
        }
        const auto triangles = korvel_skp::geometry::ear_clip(loops);
        double area = 0;
        for (const auto& t : triangles) {
            const PlanePoint &a = loops[0][t[0]], &b = loops[0][t[1]], &c = loops[0][t[2]];
            // Absolute areas cannot cancel, so overlapping triangles would show as too large a
            // sum.
            area += std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
        }
        // Area of a regular polygon with radius 50: for n = 4 it is 4 * 2500 * 1 / 2 = 5000.
        const double ring = static_cast<double>(n) * 50 * 50 * std::sin(2 * std::numbers::pi / static_cast<double>(n)) / 2;
        FUZZ_CHECK(triangles.size() == n - 2);
        FUZZ_CHECK(std::abs(area - ring) <= 1e-9 * ring);
        FUZZ_CHECK(triangles == plain::ear_clip(loops));
        return 0;
    }
    std::size_t i = 0;
    std::uint64_t next_id = 0;
    while (i < size && loops.size() < 16) {
        const std::size_t n = data[i++];
        if (n == 0) break;
        auto& loop = loops.emplace_back();
        // A loop cut short by the end of the input keeps the points read so far, possibly none.
        for (std::size_t k = 0; k < n && i + 1 < size; ++k, i += 2) {
            const auto coordinate = [](std::uint8_t byte, double odd) {
                // The remainder keeps the sign, so values run from -15 to 15: 0xEF is -17 and
                // gives -1. 0x80 has to be caught first, as -128 % 16 would be 0.
                return byte == 0x80 ? odd : static_cast<double>(static_cast<std::int8_t>(byte) % 16);
            };
            loop.push_back({next_id, coordinate(data[i], std::numeric_limits<double>::quiet_NaN()),
                            coordinate(data[i + 1], std::numeric_limits<double>::infinity())});
            ids.insert(next_id++);
        }
        points += loop.size();
    }
    const auto triangles = korvel_skp::geometry::ear_clip(loops);
    const std::size_t holes = loops.empty() ? 0 : loops.size() - 1;
    // Counts the points before cleaning, so it is an upper bound; the guard keeps the unsigned
    // subtraction from wrapping below two points.
    FUZZ_CHECK(triangles.size() <= (points >= 2 ? points - 2 : 0) + 2 * holes);
    for (const auto& t : triangles)
        for (const std::uint64_t id : t) FUZZ_CHECK(ids.contains(id));
    FUZZ_CHECK(triangles == plain::ear_clip(loops));
    return 0;
}
