// Scene building over 2 million placed triangles: 1,000 definitions of 200 lit triangles, each
// placed 10 times (a tenth of the placements mirrored), built into their scene in the ledger;
// beside it, in turn on every iteration, meshoptimizer's vertex remap of the same corners (every
// definition's corners in renderer form: position and normal) and a `memcpy` of the bytes of
// the scene's meshes.
//
// Figures: milliseconds of each measure (medians), and the ratios of the scene build to the
// remap and to the copy.

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "korvel_app/model/scene.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/resident.hpp"
#include "korvel_testkit/measure.hpp"

namespace {

using korvel_vuve::model::ModelDefinition;
using korvel_vuve::model::ResidentModel;

constexpr std::uint32_t definitions = 1'000;
constexpr std::uint32_t placements_each = 10;
constexpr std::uint32_t grid = 10;  // 10 × 10 quads: 200 triangles over 121 vertices

ModelDefinition grid_definition(std::uint32_t n) {
    ModelDefinition d;
    for (std::uint32_t y = 0; y <= grid; ++y)
        for (std::uint32_t x = 0; x <= grid; ++x) {
            const double h = 0.01 * ((x * 7 + y * 3 + n) % 11);
            d.positions.push_back({double(x), double(y), h});
            d.normals.push_back({0, 0, 1});
        }
    for (std::uint32_t y = 0; y < grid; ++y)
        for (std::uint32_t x = 0; x < grid; ++x) {
            const std::uint32_t a = y * (grid + 1) + x, b = a + 1, c = a + grid + 1, e = c + 1;
            d.triangles.push_back({a, b, e});
            d.triangles.push_back({a, e, c});
        }
    d.identity.bytes[0] = static_cast<std::uint8_t>(n);
    d.identity.bytes[1] = static_cast<std::uint8_t>(n >> 8);
    return d;
}

ResidentModel bench_model() {
    ResidentModel model;
    for (std::uint32_t n = 0; n < definitions; ++n) model.definitions.push_back(grid_definition(n));
    for (std::uint32_t n = 0; n < definitions; ++n)
        for (std::uint32_t p = 0; p < placements_each; ++p) {
            korvel_vuve::model::ModelInstance instance;
            instance.definition = n;
            instance.transform = {{{1, 0, 0, 20.0 * p}, {0, 1, 0, 20.0 * (n % 50)}, {0, 0, 1, 3.0 * (n / 50)}}};
            if (p == 0) {
                instance.transform[0][0] = -1;
                instance.mirrored = 1;
            }
            model.instances.push_back(instance);
        }
    model.bounds = {{-20, 0, 0}, {200, 1000, 61}};
    return model;
}

// Every definition's corners as the scene welds them: position relative to the definition's
// centre and normal, in renderer axes.
struct Corners {
    std::vector<std::vector<float>> vertices;  // six floats a corner
};

Corners corners_of(const ResidentModel& model) {
    Corners out;
    for (const auto& d : model.definitions) {
        const auto centre = *korvel_app::model::scene::definition_centre(d.positions);
        std::vector<float> v;
        for (const auto& t : d.triangles)
            for (const std::uint32_t i : t) {
                const auto& p = d.positions[i];
                const auto& n = d.normals[i];
                for (const double c : {p[0] - centre[0], p[2] - centre[2], centre[1] - p[1], n[0], n[2], -n[1]})
                    v.push_back(static_cast<float>(c));
            }
        out.vertices.push_back(std::move(v));
    }
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SceneBuildInTurn(benchmark::State& state) {
    const ResidentModel source = bench_model();
    const Corners corners = corners_of(source);
    const auto ledger = korvel_content::reservation::ResourceLedger::unbounded();
    const korvel_content::preparation_budget::PreparationBudget budget(ledger);
    std::vector<std::uint8_t> from, to;
    std::vector<double> build, remap, copy;
    std::uint64_t triangles = 0, unique = 0;
    for (auto _ : state) {
        ResidentModel model;
        model.definitions = source.definitions;
        model.instances = source.instances;
        model.bounds = source.bounds;
        model.lease = korvel_content::resident::model_lease(*budget.reserve_host(1));
        const korvel_app::model::scene::ResidentGeometry geometry{std::make_shared<ResidentModel>(std::move(model)),
                                                                  nullptr};
        auto start = std::chrono::steady_clock::now();
        auto scene = korvel_app::model::scene::build(geometry, [] { return false; });
        build.push_back(seconds_since(start));
        if (!scene) return state.SkipWithError(scene.error().c_str());

        start = std::chrono::steady_clock::now();
        unique = 0;
        for (const auto& v : corners.vertices) {
            std::vector<unsigned int> table(v.size() / 6);
            unique += meshopt_generateVertexRemap(table.data(), nullptr, table.size(), v.data(), table.size(),
                                                  6 * sizeof(float));
            benchmark::DoNotOptimize(table.data());
        }
        remap.push_back(seconds_since(start));

        std::set<const korvel_app::model::scene::SceneMesh*> meshes;
        std::size_t bytes = 0;
        triangles = 0;
        for (const auto& batch : *scene->instances) {
            triangles += korvel_app::model::scene::triangle_count(batch);
            if (meshes.insert(batch.mesh.get()).second) bytes += korvel_app::model::scene::mesh_bytes(*batch.mesh);
        }
        from.assign(bytes, 1);
        to.resize(bytes);
        start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        copy.push_back(seconds_since(start));
        state.SetIterationTime(build.back() + remap.back() + copy.back());
    }
    const double b = korvel_testkit::median(build), r = korvel_testkit::median(remap), c = korvel_testkit::median(copy);
    state.counters["placed_triangles"] = static_cast<double>(triangles);
    state.counters["remap_unique"] = static_cast<double>(unique);
    state.counters["build_ms"] = 1e3 * b;
    state.counters["remap_ms"] = 1e3 * r;
    state.counters["memcpy_ms"] = 1e3 * c;
    state.counters["build_over_remap"] = b / r;
    state.counters["build_over_memcpy"] = b / c;
}

}  // namespace

BENCHMARK(BM_SceneBuildInTurn)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

BENCHMARK_MAIN();
