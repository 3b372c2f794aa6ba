// The element highlight over 65,536 model batches (the most a scene holds), 64 of them of the
// highlighted element: `SteadyHighlight` is a frame of `highlight::sync` with the request shown
// and the pulse over (every batch visited, nothing written), `IdleView` the same frame without a
// request; `BareWalk` walks the same batches' surfaces and identifiers side by side as the
// highlight does and only compares keys, `LookupLoop` reaches them entity by entity through the
// component tables' lookups. Each reports its share of a 60 Hz frame as "frame_share".
#include <benchmark/benchmark.h>

#include <chrono>

#include "korvel_render/model/highlight.hpp"
#include "korvel_render/model/upload.hpp"

namespace {

namespace engine = korvel_render::engine;
namespace hl = korvel_render::model::highlight;
namespace upload = korvel_render::model::upload;
using korvel_content::reservation::ResourceLedger;

constexpr double frame_ns = 1e9 / 60.0;
constexpr std::size_t batches = 65'536;

hl::Key key(std::uint32_t n) {
    hl::Key k{};
    for (std::size_t i = 0; i < 4; ++i) k[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return k;
}

struct Batches {
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();
    engine::World world;
    engine::Assets<engine::StandardMaterial> materials;
    korvel_render::model::bridge::ModelBridge bridge{ResourceLedger::unbounded()};
    korvel_render::model::bridge::ModelReport report;
    hl::State state;

    explicit Batches(bool request) {
        state.clock = clock;
        std::vector<engine::Handle<engine::StandardMaterial>> bases;
        for (int i = 0; i < 16; ++i) bases.push_back(materials.add({}));
        for (std::size_t i = 0; i < batches; ++i) {
            const engine::Entity e = world.spawn();
            upload::SourceSurface surface;
            surface.base_material = bases[i % bases.size()];
            surface.material = surface.base_material;
            world.insert(e, surface);
            upload::SourceIds ids;
            ids.ids[1] = key(static_cast<std::uint32_t>(i / 64));
            world.insert(e, ids);
        }
        if (request) bridge.regional_highlight = key(7);
        hl::sync(bridge, report, materials, world, state);
        clock->advance(std::chrono::seconds(1));
        hl::sync(bridge, report, materials, world, state);
        (void)materials.take_events();
    }
};

template <class F>
void timed(benchmark::State& state, F&& body) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double per = state.iterations() == 0 ? 0 : 1e9 * seconds / static_cast<double>(state.iterations());
    state.counters["frame_share"] = per / frame_ns;
}

void SteadyHighlight(benchmark::State& s) {
    Batches b(true);
    timed(s, [&] { benchmark::DoNotOptimize(hl::sync(b.bridge, b.report, b.materials, b.world, b.state)); });
}
BENCHMARK(SteadyHighlight)->Unit(benchmark::kMillisecond);

void IdleView(benchmark::State& s) {
    Batches b(false);
    timed(s, [&] { benchmark::DoNotOptimize(hl::sync(b.bridge, b.report, b.materials, b.world, b.state)); });
}
BENCHMARK(IdleView)->Unit(benchmark::kMicrosecond);

void BareWalk(benchmark::State& s) {
    Batches b(true);
    timed(s, [&] {
        std::size_t matched = 0;
        b.world.each<upload::SourceSurface, upload::SourceIds>(
            [&](engine::Entity, upload::SourceSurface& surface, const upload::SourceIds* ids) {
                matched += ids && ids->ids[1] == *b.bridge.regional_highlight && surface.material != surface.base_material;
            });
        benchmark::DoNotOptimize(matched);
    });
}
BENCHMARK(BareWalk)->Unit(benchmark::kMillisecond);

void LookupLoop(benchmark::State& s) {
    Batches b(true);
    timed(s, [&] {
        std::size_t matched = 0;
        for (engine::Entity e : b.world.with<upload::SourceSurface>()) {
            const auto* surface = b.world.get<upload::SourceSurface>(e);
            const auto* ids = b.world.get<upload::SourceIds>(e);
            matched += ids && ids->ids[1] == *b.bridge.regional_highlight && surface->material != surface->base_material;
        }
        benchmark::DoNotOptimize(matched);
    });
}
BENCHMARK(LookupLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
