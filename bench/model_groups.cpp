// The model upload's regional grouping of a generated scene of 65,536 meshes (the most a scene
// groups), one run, against `std::sort` of the same 65,536 grouping entries by the same key: the
// grouping is its admission, its entries, that sort, the walk into groups and the groups' order,
// so the sort is the part it cannot do without. The scene: boxes of 24 vertices, each its own
// geometry, on a grid of 1.5-unit steps over many 16-unit cells, four materials, eight source
// indices, every 16th box turned (not mergeable). Each case reports its time as "ms"; the ratios
// are printed after the run (`build/bench/bench_model_groups`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "korvel_app/model/scene.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_render/model/upload_regions.hpp"

namespace {

namespace regions = korvel_render::model::upload::regions;
namespace scene_ns = korvel_app::model::scene;
using Clock = std::chrono::steady_clock;

constexpr std::size_t mesh_count = 65'536;
constexpr std::size_t row = 256;  // boxes along x; rows go along z
constexpr float step = 1.5f;

// Seconds of each case's one run, by name.
std::map<std::string, double>& times() {
    static std::map<std::string, double> t;
    return t;
}

std::shared_ptr<scene_ns::SceneMesh> box(float size) {
    auto m = std::make_shared<scene_ns::SceneMesh>();
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const float side = face % 2 ? size : 0.0f;
        for (int corner = 0; corner < 4; ++corner) {
            std::array<float, 3> p{};
            p[axis] = side;
            p[(axis + 1) % 3] = corner & 1 ? size : 0.0f;
            p[(axis + 2) % 3] = corner & 2 ? size : 0.0f;
            m->positions.push_back(p);
            std::array<float, 3> n{};
            n[axis] = face % 2 ? 1.0f : -1.0f;
            m->normals.push_back(n);
        }
        const auto first = static_cast<std::uint32_t>(face * 4);
        m->indices.insert(m->indices.end(), {first, first + 1, first + 2, first + 1, first + 3, first + 2});
    }
    return m;
}

const scene_ns::Scene& generated() {
    static const scene_ns::Scene scene = [] {
        scene_ns::Scene s;
        std::vector<scene_ns::SceneBatch> batches;
        std::vector<std::uint32_t> sources;
        batches.reserve(mesh_count);
        for (std::size_t i = 0; i < mesh_count; ++i) {
            scene_ns::SceneBatch b;
            b.mesh = box(0.5f + 0.0001f * static_cast<float>(i % 97));
            b.material_flag = 1;
            b.material = i % 4;
            const float x = step * static_cast<float>(i % row), z = step * static_cast<float>(i / row);
            b.transform = {1, 0, 0, x, 0, 1, 0, 0, 0, 0, 1, z};
            if (i % 16 == 15) b.transform = {0, 0, 1, x, 0, 1, 0, 0, -1, 0, 0, z};
            batches.push_back(std::move(b));
            sources.push_back(static_cast<std::uint32_t>(i / 8'192));
        }
        s.instance_bounds = std::make_shared<const std::vector<scene_ns::InstanceBounds>>(
            *scene_ns::instance_bounds(batches, [] { return false; }));
        s.instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(std::move(batches));
        auto appearance = std::make_shared<korvel_vuve::model::ModelAppearance>();
        appearance->materials.resize(4);
        s.appearance = appearance;
        auto attributes = std::make_shared<scene_ns::BatchAttributes>();
        attributes->element_indices = std::move(sources);
        s.batch_attributes = attributes;
        return s;
    }();
    return scene;
}

void record(benchmark::State& state, const char* name, Clock::duration spent) {
    const double seconds = std::chrono::duration<double>(spent).count();
    state.SetIterationTime(seconds);
    state.counters["ms"] = seconds * 1e3;
    times()[name] = seconds;
}

void Grouping(benchmark::State& state) {
    const auto& scene = generated();
    const auto ledger = korvel_content::reservation::ResourceLedger::unbounded();
    for (auto _ : state) {
        const auto start = Clock::now();
        auto sources = regions::build_regional_sources(scene, ledger);
        const auto spent = Clock::now() - start;
        if (!sources) {
            state.SkipWithError("the generated scene was not grouped");
            return;
        }
        state.counters["groups"] = static_cast<double>(sources->groups.size());
        record(state, "grouping", spent);
        benchmark::DoNotOptimize(sources);
    }
}
BENCHMARK(Grouping)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void SortOfTheEntries(benchmark::State& state) {
    const auto& scene = generated();
    for (auto _ : state) {
        auto entries = regions::grouping_entries(scene);
        const auto start = Clock::now();
        std::sort(entries.begin(), entries.end(), regions::sorts_before);
        const auto spent = Clock::now() - start;
        record(state, "sort", spent);
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(SortOfTheEntries)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// "name / base: ratio" for each pair whose two cases ran.
void ratios(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    for (const auto& [name, base] : pairs) {
        const auto a = times().find(name), b = times().find(base);
        if (a == times().end() || b == times().end() || b->second <= 0) continue;
        std::printf("%s %.3f ms / %s %.3f ms: ratio %.2f\n", name, a->second * 1e3, base, b->second * 1e3,
                    a->second / b->second);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ratios({{"grouping", "sort"}});
    return 0;
}
