// The faces of every real .skp file that decodes, triangulated: the triangles cover each face
// exactly (areas add up to the outer loop less the holes, every centroid inside), except faces
// whose loops are not simple polygons in their own plane, which are counted apart.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>

#include "korvel_base/vecmath.hpp"
#include "korvel_skp/geometry.hpp"
#include "korvel_skp/geometry/meshes.hpp"
#include "korvel_skp/geometry/triangulation.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_testkit/testkit.hpp"
#include "triangle_checks.hpp"

namespace real_faces_test {
namespace {

namespace fs = std::filesystem;
namespace geometry = korvel_skp::geometry;
namespace checks = korvel_skp_tests::triangles;
using korvel_skp::geometry::PlanePoint;

// The sign tells on which side of the line a-b the point c lies, and zero means the three are on
// one line. The callers compare with exactly zero, so no tolerance is applied.
double cross(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c) {
    return korvel_base::vecmath::cross_2d(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
}

// Whether the segments a-b and c-d share a point.
bool touch(const PlanePoint& a, const PlanePoint& b, const PlanePoint& c, const PlanePoint& d) {
    // Each value places one segment's end against the line through the other segment. A proper
    // crossing needs both pairs to have opposite signs: with one pair alone, a segment that passes
    // beyond the other's end would count as well.
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    // Catches what the strict signs above miss: an end lying on the other segment, and collinear
    // segments that overlap. The turn is handed in because it is already computed; once it is
    // zero, being in the box of p and q means being between them.
    auto on = [](const PlanePoint& p, const PlanePoint& q, const PlanePoint& r, double turn) {
        return turn == 0 && std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
               r.y <= std::max(p.y, q.y);
    };
    return on(c, d, a, d1) || on(c, d, b, d2) || on(a, b, c, d3) || on(a, b, d, d4);
}

// Why the loops are not a simple polygon with holes inside it, or "" when they are.
std::string degenerate(const std::vector<std::vector<PlanePoint>>& loops) {
    // The edges of all loops go into one list, so a hole that crosses the outer loop is found by
    // the same pass as a loop that crosses itself.
    std::vector<std::pair<PlanePoint, PlanePoint>> edges;
    for (const auto& loop : loops) {
        if (loop.size() < 3) return "a loop of fewer than three vertices";
        if (checks::area(loop) == 0) return "a loop without area";
        // The modulus closes the loop: three vertices give the edges 0-1, 1-2 and 2-0.
        for (std::size_t i = 0; i < loop.size(); ++i) edges.emplace_back(loop[i], loop[(i + 1) % loop.size()]);
    }
    // Pairs of edges are compared up to 4,000 edges; larger faces are taken as simple.
    for (std::size_t i = 0; i < edges.size() && edges.size() <= 4000; ++i)
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            const auto& [a, b] = edges[i];
            const auto& [c, d] = edges[j];
            // Neighbours are told by vertex id, not by position, so two distinct vertices at the
            // same place count as touching. Edges run in loop order, hence one's end is the
            // other's start; two edges that both end at one vertex are no neighbours and go on to
            // the touch test.
            const bool adjacent = b.id == c.id || a.id == d.id;
            if (adjacent) {
                // Neighbours share one end; they must not fold back onto each other.
                const PlanePoint& far = b.id == c.id ? d : c;
                const PlanePoint& near_end = b.id == c.id ? a : b;
                const PlanePoint& shared = b.id == c.id ? b : a;
                // On one line and pointing the same way from the shared vertex means folded back.
                // With the shared vertex at (0,0) and near_end at (2,0), a far end at (1,0) gives
                // a dot product of 2 and is refused; one at (-1,0) gives -2 and merely continues
                // straight.
                if (cross(near_end, shared, far) == 0 &&
                    (far.x - shared.x) * (near_end.x - shared.x) + (far.y - shared.y) * (near_end.y - shared.y) > 0)
                    return "a loop that doubles back";
                continue;
            }
            if (touch(a, b, c, d)) return "loops that cross or touch";
        }
    // The first loop is taken as the outer one. One vertex per hole is enough after the pass
    // above: a hole that neither crosses nor touches the outer loop lies wholly on one side of it.
    for (std::size_t h = 1; h < loops.size(); ++h)
        if (!checks::inside(loops[0], loops[h][0].x, loops[h][0].y)) return "a hole outside its outer loop";
    return "";
}

// Shared by the worker threads. They write to it under the lock; the test reads it without the
// lock once they have been joined.
struct Tally {
    std::mutex lock;
    std::map<std::string, std::size_t> degenerate;  // reason: faces
    std::size_t faces = 0;
    std::vector<std::string> wrong;
};

// Counts into local variables and merges them at the end, so the lock is held for the short merge
// and not while faces are triangulated.
void check_set(const std::string& file, const korvel_skp::decode::EntitySet& set, Tally& tally) {
    std::size_t faces = 0;
    std::map<std::string, std::size_t> skipped;
    std::vector<std::string> wrong;
    for (const auto& [number, face] : set.faces) {
        const auto loops = geometry::resolve_loops(face, set);
        if (loops.empty()) continue;
        bool positioned = true;
        for (const auto& loop : loops)
            for (const std::uint64_t id : loop) positioned &= set.vertices.contains(id);
        // Must come before the projection and the triangulation, which both work from set.vertices
        // with these ids.
        if (!positioned) {
            ++skipped["a vertex without a position"];
            continue;
        }
        // The loops are judged in the plane of face.normal, the same normal the triangulation
        // gets, and the projected loops serve again as the reference for the triangles.
        const auto projected = checks::project(set.vertices, loops, face.normal);
        if (const std::string why = degenerate(projected); !why.empty()) {
            // The file name is part of the reason, so the summary has one count for each reason
            // and file.
            ++skipped[why + " (" + file + ")"];
            continue;
        }
        ++faces;
        const auto triangles = geometry::triangulate_face(set.vertices, loops, face.normal);
        if (const std::string problem = checks::check(projected, triangles, 1e-6); !problem.empty())
            wrong.push_back(file + " face " + std::to_string(number) + ": " + problem);
    }
    std::lock_guard guard(tally.lock);
    tally.faces += faces;
    for (const auto& [why, n] : skipped) tally.degenerate[why] += n;
    tally.wrong.insert(tally.wrong.end(), wrong.begin(), wrong.end());
}

TEST(SkpRealFaces, TrianglesCoverEveryFace) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no folder of real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(*root / "skp"))
        if (entry.path().extension() == ".skp") files.push_back(entry.path());
    Tally tally;
    // Hands out the files: each next++ gives a different index, so no file is read by two threads.
    // Every worker stops at its first index past the end.
    std::atomic<std::size_t> next = 0, decoded = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (std::size_t i; (i = next++) < files.size();) {
                const auto bytes = korvel_testkit::read_file(files[i]);
                const auto header = korvel_skp::header::read_header(bytes);
                // A file without a readable header, or one that does not decode, is passed over
                // without failing the test; the lower bound on decoded files below notices when
                // too many drop out.
                if (!header) continue;
                const auto model = korvel_skp::geometry::decode_checked(*header, std::uint64_t{1} << 28, {});
                if (!model) continue;
                ++decoded;
                const std::string name = files[i].filename().string();
                check_set(name, model->root.entities, tally);
                // A definition's faces are checked once, however many placements it has.
                for (const auto& [id, definition] : model->definitions) check_set(name, definition.entities, tally);
            }
        });
    // Has to come before the tally is read: the reads below take no lock.
    for (auto& w : workers) w.join();
    // Lower bounds, so that the test cannot pass by skipping nearly all of its input.
    EXPECT_GT(decoded.load(), 80u);
    EXPECT_GT(tally.faces, 100'000u);
    for (const auto& line : tally.wrong) ADD_FAILURE() << line;
    std::string summary;
    for (const auto& [why, n] : tally.degenerate) summary += "\n  " + why + ": " + std::to_string(n);
    std::printf("%zu faces of %zu files covered exactly; left out as not simple:%s\n", tally.faces, decoded.load(), summary.c_str());
}

}  // namespace
}  // namespace real_faces_test
