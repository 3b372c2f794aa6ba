// The viewer extras beside one memcpy of the same bytes, measured in turn on every iteration so
// that both halves see the same load: the rounding premultiplication of the 1792 × 2000 home
// illustration. Each benchmark reports the two medians (seconds) and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "in_turn.hpp"
#include "render/sheets/images.hpp"

namespace {

namespace images = render::sheets::images;

double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, const std::optional<std::pair<double, double>>& medians) {
    if (!medians) {
        state.SkipWithError("a measure failed");
        return;
    }
    state.counters["work_s"] = medians->first;
    state.counters["memcpy_s"] = medians->second;
    state.counters["ratio"] = medians->first / medians->second;
}

// Premultiplying a picture already premultiplied does the same work per pixel as the first time:
// its alpha is unchanged, so every pass takes the same branches.
void BM_PremultiplyIllustration(benchmark::State& state) {
    auto picture = images::embedded_picture(images::artwork::home_illustration());
    if (!picture) {
        state.SkipWithError(picture.error().c_str());
        return;
    }
    std::vector<std::uint8_t> copy(picture->pixels.size());
    const auto medians = korvel_bench::medians_in_turn(
        state, [&] { return seconds_of([&] { images::premultiply(*picture); benchmark::DoNotOptimize(picture->pixels.data()); }); },
        [&] {
            return seconds_of([&] {
                std::memcpy(copy.data(), picture->pixels.data(), copy.size());
                benchmark::DoNotOptimize(copy.data());
            });
        });
    report(state, medians);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture->pixels.size()));
}
BENCHMARK(BM_PremultiplyIllustration)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
