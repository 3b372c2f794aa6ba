// The model renderer's memory accounting per frame. `FixedMemorySyncUnchanged` is a frame of
// the fixed memory's fit with nothing changed (one ledger snapshot, the lifetime checks and the
// shadow comparison); `ReconcilePlaced` a reconcile over 1,000 meshes already placed in shared
// slabs (nothing pending, nothing freed); `LedgerSnapshot` one snapshot of the same ledger, the
// unit the other two are compared with. Each reports its share of a 60 Hz frame (16.7 ms) as
// "frame_share" and its multiple of a snapshot as "snapshots" (the snapshot's time is measured
// first in the run).
#include <benchmark/benchmark.h>

#include <chrono>

#include "korvel_content/preparation_budget.hpp"
#include "korvel_render/gpu.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/target/fixed_memory.hpp"
#include "korvel_render/resource_memory.hpp"

namespace {

namespace fm = korvel_render::model::target::fixed_memory;
namespace rm = korvel_render::resource_memory;
namespace bridge = korvel_render::model::bridge;
using korvel_content::reservation::ResourceLedger;
using korvel_render::gpu::AssetId;

constexpr double frame_ns = 1e9 / 60.0;
double snapshot_ns = 0;

struct Allocator final : korvel_render::gpu::MeshAllocator {
    std::map<AssetId, korvel_render::gpu::MeshSlabs> placed;
    std::map<std::uint32_t, korvel_render::gpu::Slab> slabs;
    korvel_render::gpu::MeshSlabs slabs_of(const AssetId& id) const override {
        auto it = placed.find(id);
        return it == placed.end() ? korvel_render::gpu::MeshSlabs{} : it->second;
    }
    bool holds(const AssetId& id) const override { return placed.contains(id); }
    std::optional<korvel_render::gpu::Slab> slab(std::uint32_t id) const override {
        auto it = slabs.find(id);
        if (it == slabs.end()) return std::nullopt;
        return it->second;
    }
};

void report(benchmark::State& state) {
    const double per_iteration =
        state.iterations() == 0 ? 0 : 1e9 * state.counters["seconds"] / static_cast<double>(state.iterations());
    state.counters.erase("seconds");
    state.counters["frame_share"] = per_iteration / frame_ns;
    if (snapshot_ns > 0) state.counters["snapshots"] = per_iteration / snapshot_ns;
}

template <class F>
void timed(benchmark::State& state, F&& body) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["seconds"] = seconds;
    report(state);
}

void BM_LedgerSnapshot(benchmark::State& state) {
    const auto ledger = ResourceLedger::unbounded();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ledger.snapshot(false));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    snapshot_ns = 1e9 * seconds / static_cast<double>(state.iterations());
    state.counters["frame_share"] = snapshot_ns / frame_ns;
}
BENCHMARK(BM_LedgerSnapshot)->Unit(benchmark::kNanosecond);

void BM_FixedMemorySyncUnchanged(benchmark::State& state) {
    const auto ledger = ResourceLedger::unbounded();
    korvel_render::completion::GpuCompletion clock;
    fm::FixedMemory memory;
    bridge::ModelBridge b(ledger);
    bridge::ModelReport report;
    auto scene = std::make_shared<bridge::Scene>();
    scene->instance_bounds = std::make_shared<const std::vector<korvel_app::model::scene::InstanceBounds>>();
    b.scene = scene;
    b.view_active = true;
    b.viewport = {1920, 1080};
    // The first frame fits; the frames timed find the request unchanged.
    fm::sync(memory, b, report, clock, true, {true, true});
    clock.completed->store(3);
    timed(state, [&] {
        fm::sync(memory, b, report, clock, true, {true, true});
        benchmark::DoNotOptimize(report.pause);
    });
}
BENCHMARK(BM_FixedMemorySyncUnchanged)->Unit(benchmark::kNanosecond);

void BM_ReconcilePlaced(benchmark::State& state) {
    const auto ledger = ResourceLedger::unbounded();
    korvel_render::completion::GpuCompletion clock;
    rm::MeshMemory memory;
    Allocator allocator;
    constexpr std::uint32_t meshes = 1'000;
    for (std::uint32_t i = 0; i < meshes; ++i) {
        const AssetId id = AssetId::index(i, 0);
        auto admitted = rm::admit_stream_mesh(memory, ledger, 32, 1'000, 12'000);
        (void)rm::record_pending(memory, id, std::move(admitted->mesh));
        // Ten meshes to a slab, vertex and index data in slabs of their own.
        allocator.placed[id] = {i / 10 * 2, i / 10 * 2 + 1, {}};
        allocator.slabs[i / 10 * 2] = {false, 4'194'304};
        allocator.slabs[i / 10 * 2 + 1] = {false, 4'194'304};
        rm::reconcile(memory, allocator, clock);
    }
    timed(state, [&] { rm::reconcile(memory, allocator, clock); });
}
BENCHMARK(BM_ReconcilePlaced)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
