// A model's own environment picture of 4,096 × 2,048 RGBE texels turned into its 512 × 512 skybox
// cube with its mean luminance (`Convert`), against one pass copying the picture's bytes in the
// same run (`CopyPicture`), the least any conversion must spend touching the picture. The ratio of
// the two is the conversion's cost in picture copies; it runs once per selected environment.
#include <benchmark/benchmark.h>

#include <cstring>

#include "korvel_render/model/environment.hpp"

namespace {

namespace environment = korvel_render::model::environment;

const environment::EnvironmentPicture& picture() {
    static const environment::EnvironmentPicture p = [] {
        environment::EnvironmentPicture out;
        out.width = 4096;
        out.height = 2048;
        out.rotation = 30;
        out.rgbe.resize(std::size_t{out.width} * out.height);
        std::uint32_t state = 12345;
        for (auto& word : out.rgbe) {
            state = state * 1664525u + 1013904223u;
            word = (state >> 8 & 0x00FF'FFFF) | (120u + (state >> 28)) << 24;
        }
        return out;
    }();
    return p;
}

void Convert(benchmark::State& state) {
    const auto& p = picture();
    for (auto _ : state) {
        auto cube = environment::convert_environment(p);
        benchmark::DoNotOptimize(cube);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.rgbe.size() * 4));
}
BENCHMARK(Convert)->Unit(benchmark::kMillisecond);

void CopyPicture(benchmark::State& state) {
    const auto& p = picture();
    std::vector<std::uint32_t> copy(p.rgbe.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), p.rgbe.data(), p.rgbe.size() * 4);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.rgbe.size() * 4));
}
BENCHMARK(CopyPicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
