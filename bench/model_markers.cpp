// The model markers' steady frame over 65,536 model batches: `MarkerFrame` runs the three marker
// systems (the batching and culling switches, GPU culling of the meshes, occlusion culling of the
// model camera) with every marker already in its wanted state, so they walk the batches and
// queue nothing; `BareLoop` is the least such a walk costs, the same batches visited with one
// component lookup each, measured first. `MarkerFrame` reports its multiple of the bare loop as
// "bare_loops" and its share of a 60 Hz frame as "frame_share".
#include <benchmark/benchmark.h>

#include <chrono>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/gpu_culling.hpp"
#include "korvel_render/model/optimization_controls.hpp"
#include "korvel_render/model/plugin.hpp"

namespace {

namespace engine = korvel_render::engine;
namespace bridge = korvel_render::model::bridge;
namespace fm = korvel_render::model::target::fixed_memory;
namespace upload = korvel_render::model::upload;
using korvel_content::reservation::ResourceLedger;

constexpr double frame_ns = 1e9 / 60.0;
constexpr std::uint32_t batches = 65'536;
double bare_ns = 0;

struct Scene {
    ResourceLedger ledger = ResourceLedger::unbounded();
    bridge::ModelBridge b{ledger};
    bridge::ModelReport report;
    fm::FixedMemory memory;
    korvel_render::model::gpu_culling::GpuCulling culling{true, true};
    engine::Assets<engine::StandardMaterial> materials;
    engine::World world;

    Scene() {
        const auto camera = world.spawn();
        world.insert(camera, korvel_render::model::target::ModelCamera{});
        world.insert(camera, engine::RenderLayers::layer(2));
        b.scene = std::make_shared<bridge::Scene>();
        b.view_active = true;
        b.viewport = {1920, 1080};
        report.diagnostics = korvel_base::json::Object{};
        const auto opaque = materials.add({});
        engine::StandardMaterial glass;
        glass.transparent = true;
        const auto blended = materials.add(glass);
        for (std::uint32_t i = 0; i < batches; ++i) {
            const auto e = world.spawn();
            world.insert(e, engine::Mesh3d{});
            world.insert(e, upload::SourceIds{});
            const auto material = i % 8 == 0 ? blended : opaque;
            world.insert(e, upload::SourceSurface{material, material});
        }
        frame();  // the markers reach their wanted state
        world.apply_commands();
    }
    std::size_t frame() {
        return korvel_render::model::optimization_controls::sync(b, world) +
               korvel_render::model::gpu_culling::sync(culling, materials, world) +
               korvel_render::model::gpu_culling::sync_camera(culling, memory, b, report, world);
    }
};

template <class F>
double timed(benchmark::State& state, F&& body) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return state.iterations() == 0 ? 0 : 1e9 * seconds / static_cast<double>(state.iterations());
}

void BM_BareLoop(benchmark::State& state) {
    Scene scene;
    bare_ns = timed(state, [&] {
        std::size_t n = 0;
        for (engine::Entity e : scene.world.with<engine::Mesh3d>()) n += scene.world.has<upload::SourceIds>(e);
        benchmark::DoNotOptimize(n);
    });
    state.counters["frame_share"] = bare_ns / frame_ns;
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

void BM_MarkerFrame(benchmark::State& state) {
    Scene scene;
    std::size_t queued = 0;
    const double ns = timed(state, [&] { queued += scene.frame(); });
    if (queued != 0) state.SkipWithError("a steady frame queued commands");
    state.counters["frame_share"] = ns / frame_ns;
    if (bare_ns > 0) state.counters["bare_loops"] = ns / bare_ns;
}
BENCHMARK(BM_MarkerFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
