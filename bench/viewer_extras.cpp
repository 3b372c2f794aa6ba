// The viewer extras beside one memcpy of the same bytes, measured in turn on every iteration so
// that both halves see the same load: a measuring magnifier answer (a 15 × 15 patch, 900 bytes)
// with a warm tile cache, and the rounding premultiplication of the 1792 × 2000 home
// illustration. Each benchmark reports the two medians (seconds) and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "in_turn.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "render/sheets/images.hpp"
#include "render/sheets/magnifier.hpp"

namespace {

namespace images = render::sheets::images;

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
        state, [&] { return korvel_bench::seconds_of([&] { images::premultiply(*picture); benchmark::DoNotOptimize(picture->pixels.data()); }); },
        [&] {
            return korvel_bench::seconds_of([&] {
                std::memcpy(copy.data(), picture->pixels.data(), copy.size());
                benchmark::DoNotOptimize(copy.data());
            });
        });
    report(state, medians);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * picture->pixels.size()));
}
BENCHMARK(BM_PremultiplyIllustration)->UseManualTime()->Unit(benchmark::kMillisecond);

// 1000 answers of a patch across a tile corner, every tile already in the thread's cache, against
// 1000 copies of the patch's 900 bytes.
void BM_MagnifierWarmAnswer(benchmark::State& state) {
    namespace magnifier = render::sheets::magnifier;
    auto file = std::make_shared<korvel_testkit::MemorySource>(korvel_testkit::raster_sheet::bxpk_project({{}}));
    auto opened = korvel_content::lib::Source::open(file, 64 * 1'048'576);
    if (!opened) {
        state.SkipWithError(opened.error().display_text().c_str());
        return;
    }
    auto session = std::make_shared<korvel_content::display::TileSession>(std::move(*opened));
    auto description = (*session->lock())->sheet_description(0);
    if (!description) {
        state.SkipWithError(description.error().display_text().c_str());
        return;
    }
    const magnifier::ThreadContext context{*description, magnifier::session_fetch(session, 0)};
    magnifier::TileCache cache;
    const magnifier::Request request{512, 512, 7};
    auto warm = magnifier::render(context, request, cache);
    if (!warm) {
        state.SkipWithError(warm.error().c_str());
        return;
    }
    constexpr int batch = 1000;
    std::vector<std::uint32_t> copy(warm->pixels.size());
    const auto medians = korvel_bench::medians_in_turn(
        state,
        [&] {
            return korvel_bench::seconds_of([&] {
                for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(magnifier::render(context, request, cache));
            });
        },
        [&] {
            return korvel_bench::seconds_of([&] {
                for (int i = 0; i < batch; ++i) {
                    std::memcpy(copy.data(), warm->pixels.data(), copy.size() * 4);
                    benchmark::ClobberMemory();
                }
            });
        });
    report(state, medians);
}
BENCHMARK(BM_MagnifierWarmAnswer)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
