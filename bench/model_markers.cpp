// Part of bench_model_groups. The model markers' steady frame over 65,536 model batches: the three marker systems (the
// batching and culling switches, GPU culling of the meshes, occlusion culling of the model
// camera) with every marker already in its wanted state, so they queue nothing. `MarkerFrame` is
// the program's state (both switches on, no GPU culling: only marked entities are visited);
// `MarkerFrameEveryBatchWalked` the costliest one (GPU culling, both switches off: every system
// visits every batch); `BareLoop`, measured first, the same batches visited with one component
// lookup each. Each reports its share of a 60 Hz frame as "frame_share", the marker frames their
// multiple of the bare loop as "bare_loops".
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

    Scene(bool gpu_culls, bool switches_on) {
        culling.supported = gpu_culls;
        b.instancing = b.frustum_culling = switches_on;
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
    }
    // The systems in their schedule's order, with the commands applied after each as the
    // scheduler does.
    std::size_t frame() {
        std::size_t queued = korvel_render::model::optimization_controls::sync(b, world);
        world.apply_commands();
        queued += korvel_render::model::gpu_culling::sync(culling, materials, world);
        world.apply_commands();
        queued += korvel_render::model::gpu_culling::sync_camera(culling, memory, b, report, world);
        world.apply_commands();
        return queued;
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
    Scene scene(false, true);
    bare_ns = timed(state, [&] {
        std::size_t n = 0;
        for (engine::Entity e : scene.world.with<engine::Mesh3d>()) n += scene.world.has<upload::SourceIds>(e);
        benchmark::DoNotOptimize(n);
    });
    state.counters["frame_share"] = bare_ns / frame_ns;
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

// The program's state: both switches on and a device without GPU culling.
void BM_MarkerFrame(benchmark::State& state) {
    Scene scene(false, true);
    std::size_t queued = 0;
    const double ns = timed(state, [&] { queued += scene.frame(); });
    if (queued != 0) state.SkipWithError("a steady frame queued commands");
    state.counters["frame_share"] = ns / frame_ns;
    if (bare_ns > 0) state.counters["bare_loops"] = ns / bare_ns;
}
BENCHMARK(BM_MarkerFrame)->Unit(benchmark::kMillisecond);

// Every system walks every batch: GPU culling supported, both switches off.
void BM_MarkerFrameEveryBatchWalked(benchmark::State& state) {
    Scene scene(true, false);
    std::size_t queued = 0;
    const double ns = timed(state, [&] { queued += scene.frame(); });
    if (queued != 0) state.SkipWithError("a steady frame queued commands");
    state.counters["frame_share"] = ns / frame_ns;
    if (bare_ns > 0) state.counters["bare_loops"] = ns / bare_ns;
}
BENCHMARK(BM_MarkerFrameEveryBatchWalked)->Unit(benchmark::kMillisecond);

}  // namespace

