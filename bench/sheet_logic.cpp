// The sheet logic's share of one frame of a 60 Hz display (16.7 ms), on a 20,000 × 14,000 sheet:
//
// - tile demand: what the tile renderer asks every frame, the tiles of the view without a budget,
//   again with the budgets it can afford, and the rings around them (2 rings, 64 tiles), for a
//   walk of 96 views from the whole sheet down to four display pixels per source pixel;
// - links: 4,096 links with markers spread over the sheet, grouped at the view's zoom and probed
//   for the region under the pointer. A zoom change groups them again (`links_regroup`), any
//   other frame takes the kept groups (`links_kept`).
//
// Each benchmark reports the typical (median), 99th-percentile and worst frame in milliseconds
// and as fractions of the 16.7 ms frame; on a shared machine the worst frame is mostly the load.
//
//   build/bench/bench_sheet_logic --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "korvel_app/sheet/demand.hpp"
#include "korvel_app/sheet/links.hpp"

namespace {

using namespace korvel_app::sheet;
using Clock = std::chrono::steady_clock;

constexpr double frame_ms = 1000.0 / 60.0;
constexpr float sheet_width = 20'000;
constexpr float sheet_height = 14'000;

korvel_vuve::RasterLevels raster() {
    korvel_vuve::RasterLevels r;
    r.levels = {{0, 600, 20'000, 14'000}};
    r.identity = 1;
    return r;
}

// A 1,600 × 1,000 canvas: the whole sheet fitted, then closer and closer views that pan across.
std::vector<demand::DemandView> views() {
    std::vector<demand::DemandView> out;
    std::mt19937 random(60);
    for (int i = 0; i < 96; ++i) {
        const float fit = 1000.0f / sheet_height;
        const float scale = fit * std::pow(4.0f / fit, static_cast<float>(i % 24) / 23.0f);
        const float x = -static_cast<float>(random() % 10'000) / 10'000.0f * std::max(0.0f, sheet_width * scale - 1600);
        const float y = -static_cast<float>(random() % 10'000) / 10'000.0f * std::max(0.0f, sheet_height * scale - 1000);
        out.push_back({{x, y}, {x + sheet_width * scale, y + sheet_height * scale}, {0, 0}, {1600, 1000}, scale});
    }
    return out;
}

std::vector<LinkEntry> link_list() {
    std::mt19937 random(4096);
    std::vector<LinkEntry> out;
    for (int i = 0; i < 4096; ++i) {
        const float x = static_cast<float>(random() % 19'800), y = static_cast<float>(random() % 13'800);
        LinkEntry link;
        link.region = Box{x, y, x + 200, y + 120};
        link.outline = {{x, y}, {x + 200, y}, {x + 200, y + 120}, {x, y + 120}};
        if (i % 8 != 0) link.marker = RasterPoint{x + 100, y + 60};  // every eighth has none
        out.push_back(std::move(link));
    }
    return out;
}

void report(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const double typical = ms[ms.size() / 2];
    const double p99 = ms[ms.size() * 99 / 100];
    const double worst = ms.back();
    state.counters["typical_ms"] = typical;
    state.counters["p99_ms"] = p99;
    state.counters["worst_ms"] = worst;
    state.counters["typical_frame"] = typical / frame_ms;
    state.counters["p99_frame"] = p99 / frame_ms;
    state.counters["worst_frame"] = worst / frame_ms;
}

template <class Frame>
void frames(benchmark::State& state, Frame&& frame) {
    std::vector<double> ms;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        frame(i++);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        ms.push_back(took * 1000);
    }
    report(state, std::move(ms));
}

void tile_demand(benchmark::State& state) {
    const auto r = raster();
    const auto walk = views();
    const demand::DemandBudget budget{402'653'184, 67'108'864, 0};
    frames(state, [&](std::size_t i) {
        const demand::DemandView& v = walk[i % walk.size()];
        const auto ideal = demand::select_tiles(r, 1, v, std::nullopt);
        const auto afforded = demand::select_tiles(r, 1, v, budget);
        const auto rings = demand::ring_demand(r, 1, afforded, 2, 64);
        benchmark::DoNotOptimize(ideal.size() + afforded.size() + rings.size());
    });
}

// The zooms of the walk, as the shell turns them into a grouping radius.
std::vector<float> zooms() {
    std::vector<float> out;
    for (const auto& v : views()) out.push_back(v.scale);
    return out;
}

void links_regroup(benchmark::State& state) {
    const auto list = link_list();
    const auto zoom = zooms();
    std::mt19937 random(5);
    frames(state, [&](std::size_t i) {
        const auto clusters = links::cluster_links(list, links::cluster_radius(zoom[i % zoom.size()]));
        const RasterPoint pointer{static_cast<float>(random() % 20'000), static_cast<float>(random() % 14'000)};
        benchmark::DoNotOptimize(clusters.size() + links::region_at(list, pointer).value_or(0));
    });
}

void links_kept(benchmark::State& state) {
    auto shared = std::make_shared<const SheetLinks>(SheetLinks{link_list(), std::nullopt});
    links::ClusterCache cache;
    const float radius = links::cluster_radius(0.2f);
    std::mt19937 random(5);
    frames(state, [&](std::size_t) {
        const auto& clusters = cache.clusters(shared, radius);
        const RasterPoint pointer{static_cast<float>(random() % 20'000), static_cast<float>(random() % 14'000)};
        benchmark::DoNotOptimize(clusters.size() + links::region_at(shared->entries, pointer).value_or(0));
    });
}

}  // namespace

BENCHMARK(tile_demand)->UseManualTime()->Iterations(960)->Unit(benchmark::kMicrosecond);
BENCHMARK(links_regroup)->UseManualTime()->Iterations(192)->Unit(benchmark::kMicrosecond);
BENCHMARK(links_kept)->UseManualTime()->Iterations(960)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
