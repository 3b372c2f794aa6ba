// The component hierarchy and its meshes over a generated decoded model of 10,000 definitions
// (a box each) placed 1,000,000 times, beside one plain pass over the same model that visits
// every instance and sums every vertex position; and the ear clipper alone over a polygon of
// 1,000 vertices with ten holes, in triangles per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "korvel_skp/geometry/triangulation.hpp"
#include "korvel_skp/prepare/hierarchy.hpp"
#include "korvel_testkit/decoded_model.hpp"

namespace {

namespace build = korvel_testkit::decoded;
namespace hierarchy = korvel_skp::prepare::hierarchy;
using korvel_skp::decode::Point3;

constexpr std::uint64_t definitions = 10'000;
// Spread evenly, this places each definition 100 times.
constexpr std::uint64_t placements = 1'000'000;

// Adds six quad faces to `set` and no instances, so a walk that enters a definition goes no
// deeper.
void add_box(korvel_skp::decode::EntitySet& set, double size) {
    build::SetBuilder b(set);
    const double s = size;
    const Point3 p[8] = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, 0, s}, {s, 0, s}, {s, s, s}, {0, s, s}};
    // Corner indices into `p`, counterclockwise seen from outside; row f must match `normals[f]`.
    // Face 0 runs 0, 3, 2, 1, which turns about -z.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    const Point3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    for (int f = 0; f < 6; ++f)
        b.face({.loops = {{p[faces[f][0]], p[faces[f][1]], p[faces[f][2]], p[faces[f][3]]}}, .normal = normals[f]});
}

// Built on the first call and kept, since the library may call a benchmark function several times
// while it settles the iteration count. Callers fetch it before their loop, which keeps the
// building out of the timing.
const korvel_skp::decode::DecodedModel& model() {
    static const korvel_skp::decode::DecodedModel m = [] {
        build::ModelBuilder b;
        // Each box has its own size, from 1.01 for d = 1 to 101 for d = 10,000, so no two
        // definitions have the same geometry.
        for (std::uint64_t d = 1; d <= definitions; ++d) add_box(b.definition(d, "Box").entities, 1 + static_cast<double>(d) / 100);
        auto& root = b.model.root.entities;
        root.instances.reserve(placements);
        for (std::uint64_t i = 0; i < placements; ++i) {
            // Definition numbers start at 1, hence the shift: i = 12,345 places definition 2,346
            // at x = 345, y = 12.
            auto& instance = b.instance(root, 1 + i % definitions);
            instance.transform = build::transform_words({1, 0, 0, 0, 1, 0, 0, 0, 1, double(i % 1000), double(i / 1000), 0, 1});
        }
        return b.model;
    }();
    return m;
}

void BM_Hierarchy(benchmark::State& state) {
    const auto& m = model();
    for (auto _ : state) {
        // `h` dies at the end of each iteration, so freeing the hierarchy is timed along with
        // building it.
        auto h = hierarchy::build_hierarchy(m, {});
        if (!h) return state.SkipWithError(h.error()->text().c_str());
        benchmark::DoNotOptimize(h->root.children.size());
    }
    state.counters["placements"] = static_cast<double>(placements);
}

// Visits every instance (through the definitions too) and sums every vertex position.
void BM_PlainPass(benchmark::State& state) {
    const auto& m = model();
    for (auto _ : state) {
        double sum = 0;
        std::uint64_t visited = 0;
        // A lambda cannot name itself, so it is handed itself as `self` to recurse.
        auto visit = [&](auto& self, const korvel_skp::decode::EntitySet& set) -> void {
            for (const auto& instance : set.instances) {
                ++visited;
                // Makes the pass read something of each instance; the value itself has no meaning.
                sum += static_cast<double>(instance.transform.size());
                if (instance.definition_ref)
                    if (const auto d = m.definitions.find(*instance.definition_ref); d != m.definitions.end()) self(self, d->second.entities);
            }
        };
        visit(visit, m.root.entities);
        // Vertices are summed once per definition, not once per placement.
        for (const auto& [number, definition] : m.definitions)
            for (const auto& [id, p] : definition.entities.vertices) sum += p[0] + p[1] + p[2];
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(visited);
    }
}

// The first loop is the outline, the others are holes. A full triangulation of these 1,200
// vertices with ten holes has 1,200 + 2 * 10 - 2 = 1,218 triangles.
std::vector<std::vector<korvel_skp::geometry::PlanePoint>> polygon() {
    std::vector<std::vector<korvel_skp::geometry::PlanePoint>> loops(1);
    for (int i = 0; i < 1000; ++i) {
        const double a = 2 * std::numbers::pi * i / 1000;
        // The radius swings between 90 and 110 in seven waves, which gives the outline concave
        // stretches.
        const double r = 100 + 10 * std::sin(7 * a);
        loops[0].push_back({static_cast<std::uint64_t>(i), r * std::cos(a), r * std::sin(a)});
    }
    for (int h = 0; h < 10; ++h) {
        auto& hole = loops.emplace_back();
        // Hole centres lie 50 from the origin and about 31 apart; with radius 5 the holes touch
        // neither each other nor the outline.
        const double cx = 50 * std::cos(2 * std::numbers::pi * h / 10), cy = 50 * std::sin(2 * std::numbers::pi * h / 10);
        for (int i = 0; i < 20; ++i) {
            const double a = 2 * std::numbers::pi * i / 20;
            // Identities stay unique across loops: the outline uses 0 to 999, and point 7 of hole
            // 3 gets 10,307.
            hole.push_back({static_cast<std::uint64_t>(10'000 + 100 * h + i), cx + 5 * std::cos(a), cy + 5 * std::sin(a)});
        }
    }
    return loops;
}

void BM_EarClip(benchmark::State& state) {
    const auto loops = polygon();
    std::size_t triangles = 0;
    for (auto _ : state) {
        const auto t = korvel_skp::geometry::ear_clip(loops);
        triangles += t.size();
        benchmark::DoNotOptimize(t.data());
    }
    // The total over all iterations, which kIsRate divides by the elapsed time.
    state.counters["triangles_per_second"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Hierarchy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_EarClip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
