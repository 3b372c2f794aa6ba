// The section upload's frame over 50,000 model batches while the section plane moves (one unit a
// frame along the row of batches, so that about a hundred of them change between kept, clipped
// and hidden each frame; a count material is present, so the cut elements are gathered), against `BareLoop`, measured first: the same plane–box tests over the
// same boxes and transforms held in a plain array. `SectionUploadFrame` reports its share of a
// 60 Hz frame as "frame_share" and its multiple of the bare loop as "bare_loops";
// `SectionUploadSteadyFrame` the same for a frame in which the plane stays.
#include <benchmark/benchmark.h>

#include <chrono>

#include "korvel_render/model/section/upload.hpp"

namespace {

namespace engine = korvel_render::engine;
namespace bridge = korvel_render::model::bridge;
namespace mu = korvel_render::model::upload;
namespace su = korvel_render::model::section::upload;
namespace section = korvel_render::model::section;
using korvel_content::reservation::ResourceLedger;

// The count side with a count material whose batches have no count draws yet; what it is handed
// is dropped, so every frame's cut elements and count lists are worked out afresh.
struct CountingSide final : section::CountDraws {
    bool has_material() const override { return true; }
    std::optional<section::CountList> counted(const engine::World&, engine::Entity) const override { return std::nullopt; }
    void sync(engine::World&, const section::CountBatch&, const section::CountList&) override {}
    void clear_caches(engine::Assets<engine::Mesh>&) override {}
};

constexpr double frame_ns = 1e9 / 60.0;
constexpr std::uint32_t batches = 50'000;
constexpr float spacing = 0.01f;  // the batches' row along x
double bare_ns = 0;

engine::Matrix at(float x) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1}; }

struct Scene {
    engine::World world;
    engine::Assets<engine::StandardMaterial> standard;
    section::SectionMaterials sections;
    engine::Assets<engine::Mesh> meshes;
    bridge::ModelBridge b{ResourceLedger::unbounded()};
    su::SectionUploadState state;
    CountingSide count;
    std::shared_ptr<korvel_app::model::scene::Scene> scene = std::make_shared<korvel_app::model::scene::Scene>();
    float offset = 0;

    Scene() {
        engine::Mesh box;
        for (int i = 0; i < 8; ++i)
            for (int a = 0; a < 3; ++a) box.data.positions.push_back((i >> a) & 1 ? 0.004f : -0.004f);
        const auto mesh = meshes.add(box);
        const auto material = standard.add({});
        scene->instances = std::make_shared<std::vector<korvel_app::model::scene::SceneBatch>>();
        for (std::uint32_t i = 0; i < batches; ++i) {
            const auto e = world.spawn();
            world.insert(e, engine::Mesh3d{mesh});
            world.insert(e, engine::MeshMaterial{material});
            world.insert(e, engine::Transform{at(static_cast<float>(i) * spacing)});
            mu::SourceIds ids;
            ids.ids[1][12] = static_cast<std::uint8_t>(i >> 24);
            ids.ids[1][13] = static_cast<std::uint8_t>(i >> 16);
            ids.ids[1][14] = static_cast<std::uint8_t>(i >> 8);
            ids.ids[1][15] = static_cast<std::uint8_t>(i);
            world.insert(e, ids);
            world.insert(e, mu::SourceSurface{material, material});
        }
        b.scene = scene;
        frame();
    }
    // The plane's next place: a new scene object over the same mesh list.
    su::Plane next_plane() {
        offset += 1.0f;
        if (offset >= static_cast<float>(batches) * spacing) offset = 0;
        return {1, 0, 0, -offset};
    }
    su::RunSummary steady() { return su::sync(b, {standard, sections, meshes}, world, state, &count, std::nullopt); }
    su::RunSummary frame() {
        auto moved = std::make_shared<korvel_app::model::scene::Scene>(*scene);
        moved->section = korvel_app::model::scene::ActiveSection{next_plane()};
        b.scene = moved;
        return su::sync(b, {standard, sections, meshes}, world, state, &count, std::nullopt);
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
    std::vector<std::pair<su::Aabb, engine::Matrix>> boxes;
    for (std::uint32_t i = 0; i < batches; ++i)
        boxes.emplace_back(su::Aabb{{0, 0, 0}, {0.004f, 0.004f, 0.004f}}, at(static_cast<float>(i) * spacing));
    float offset = 0;
    bare_ns = timed(state, [&] {
        offset = offset + 1.0f >= static_cast<float>(batches) * spacing ? 0 : offset + 1.0f;
        const su::Plane plane{1, 0, 0, -offset};
        std::size_t kept = 0;
        for (const auto& [box, matrix] : boxes)
            kept += su::classify_against_plane(plane, box, matrix) == su::CutClass::Standard;
        benchmark::DoNotOptimize(kept);
    });
    state.counters["frame_share"] = bare_ns / frame_ns;
}
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);

void BM_SectionUploadFrame(benchmark::State& state) {
    Scene scene;
    std::uint64_t redressed = 0;
    const double ns = timed(state, [&] {
        const auto run = scene.frame();
        redressed += run.redressed;
        if (!run.dressed) state.SkipWithError("a moved plane did not pass the change test");
    });
    state.counters["frame_share"] = ns / frame_ns;
    state.counters["redressed_per_frame"] =
        state.iterations() == 0 ? 0.0 : static_cast<double>(redressed) / static_cast<double>(state.iterations());
    if (bare_ns > 0) state.counters["bare_loops"] = ns / bare_ns;
}
BENCHMARK(BM_SectionUploadFrame)->Unit(benchmark::kMillisecond);

// The plane stays: the run ends at the change test.
void BM_SectionUploadSteadyFrame(benchmark::State& state) {
    Scene scene;
    const double ns = timed(state, [&] {
        if (scene.steady().dressed) state.SkipWithError("an unchanged frame passed the change test");
    });
    state.counters["frame_share"] = ns / frame_ns;
    if (bare_ns > 0) state.counters["bare_loops"] = ns / bare_ns;
}
BENCHMARK(BM_SectionUploadSteadyFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
