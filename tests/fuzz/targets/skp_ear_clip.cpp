// The ear clipper over loops read from the input: a byte gives the number of points of the next
// loop (0 ends the input's loops), then two signed bytes per point, in a small grid so that
// repeated, collinear, touching and crossing points are common.
//
// Invariants: the cut ends; it gives at most n - 2 + 2h triangles for n points in h holes; every
// triangle names points of the input; for a loop that is a simple polygon by construction (the
// first byte 0xFF: a convex ring) the triangles' areas add up to the ring's.

#include <cmath>
#include <numbers>
#include <set>

#include "fuzz_check.hpp"
#include "korvel_skp/geometry/triangulation.hpp"

using korvel_skp::geometry::PlanePoint;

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
            loops[0].push_back({i, 50 * std::cos(a), 50 * std::sin(a)});
            ids.insert(i);
        }
        const auto triangles = korvel_skp::geometry::ear_clip(loops);
        double area = 0;
        for (const auto& t : triangles) {
            const PlanePoint &a = loops[0][t[0]], &b = loops[0][t[1]], &c = loops[0][t[2]];
            area += std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
        }
        const double ring = static_cast<double>(n) * 50 * 50 * std::sin(2 * std::numbers::pi / static_cast<double>(n)) / 2;
        FUZZ_CHECK(triangles.size() == n - 2);
        FUZZ_CHECK(std::abs(area - ring) <= 1e-9 * ring);
        return 0;
    }
    std::size_t i = 0;
    std::uint64_t next_id = 0;
    while (i < size && loops.size() < 16) {
        const std::size_t n = data[i++];
        if (n == 0) break;
        auto& loop = loops.emplace_back();
        for (std::size_t k = 0; k < n && i + 1 < size; ++k, i += 2) {
            loop.push_back({next_id, static_cast<double>(static_cast<std::int8_t>(data[i]) % 16),
                            static_cast<double>(static_cast<std::int8_t>(data[i + 1]) % 16)});
            ids.insert(next_id++);
        }
        points += loop.size();
    }
    const auto triangles = korvel_skp::geometry::ear_clip(loops);
    const std::size_t holes = loops.empty() ? 0 : loops.size() - 1;
    FUZZ_CHECK(triangles.size() <= (points >= 2 ? points - 2 : 0) + 2 * holes);
    for (const auto& t : triangles)
        for (const std::uint64_t id : t) FUZZ_CHECK(ids.contains(id));
    return 0;
}
