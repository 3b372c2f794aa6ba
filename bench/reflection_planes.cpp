// Choosing the mirror plane for a view over a scene's full sample of 32,768 glass triangles in
// 64 planes (their clipped coverage, then the choice), against `BareTransform`, measured first:
// only transforming the same 98,304 points to clip space. `ChoosePlane` reports its share of a
// 60 Hz frame as "frame_share" and its multiple of the bare transform as "bare_transforms".
#include <benchmark/benchmark.h>

#include <chrono>

#include "korvel_render/engine/render.hpp"
#include "korvel_render/model/reflection/planes.hpp"

namespace {

namespace engine = korvel_render::engine;
namespace planes = korvel_render::model::reflection::planes;

constexpr double frame_ns = 1e9 / 60.0;
double bare_ns = 0;

// Panes in a row of facades 1 m apart along −z, seen by a camera at the origin looking down −z:
// triangles of 0.5 m spread over x and y, one plane per facade.
struct Sample {
    std::vector<planes::Plane> planes;
    std::vector<planes::Triangle> triangles;
    engine::Matrix clip{};
    Sample() {
        for (std::uint64_t p = 0; p < 64; ++p) planes.push_back({0, 0, 1, static_cast<float>(p + 1)});
        for (std::uint64_t i = 0; i < planes::limits::samples; ++i) {
            const std::uint64_t plane = i % 64;
            const float z = -static_cast<float>(plane + 1);
            const float x = static_cast<float>((i / 64) % 32) * 0.5f - 8.0f;
            const float y = static_cast<float>((i / 2048) % 16) * 0.5f - 4.0f;
            triangles.push_back({{{{x, y, z}, {x + 0.5f, y, z}, {x, y + 0.5f, z}}}, plane});
        }
        const auto placed = engine::look_at({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
        clip = engine::device::multiply(engine::projection_matrix(engine::Projection{1.0f, 0.1f}, 16.0f / 9.0f),
                                        engine::affine_inverse(placed.matrix));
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

void BM_BareTransform(benchmark::State& state) {
    const Sample sample;
    const auto& m = sample.clip;
    bare_ns = timed(state, [&] {
        float sum = 0;
        for (const auto& t : sample.triangles)
            for (const auto& p : t.points)
                for (int r = 0; r < 4; ++r) sum += m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        benchmark::DoNotOptimize(sum);
    });
    state.counters["frame_share"] = bare_ns / frame_ns;
}
BENCHMARK(BM_BareTransform)->Unit(benchmark::kMillisecond);

void BM_ChoosePlane(benchmark::State& state) {
    const Sample sample;
    std::optional<planes::Chosen> chosen;
    const double ns = timed(state, [&] {
        const auto coverage = planes::coverage(sample.planes.size(), sample.triangles, sample.clip, 0.1f);
        chosen = planes::choose(sample.planes, coverage, {0, 0, 0}, chosen);
        benchmark::DoNotOptimize(chosen);
    });
    if (!chosen) state.SkipWithError("no plane was chosen");
    state.counters["frame_share"] = ns / frame_ns;
    if (bare_ns > 0) state.counters["bare_transforms"] = ns / bare_ns;
}
BENCHMARK(BM_ChoosePlane)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
