// The sheet tile renderer on a generated 20,000 × 14,000 sheet (five source resolutions, 100 to
// 6.25 dpi, in 512-pixel tiles), through the headless native sheet host (ASTC, images ready at
// once), each measure beside the plain work it stands on, taken in turn within one run:
//
// - view_complete_cold: frames of the real driver (real batch threads) from a fresh state until
//   a 1,280 × 800 view at 1:1 in the sheet's middle is complete, against preparing the same
//   visible tiles one after another in a plain loop. Counters: renderer_ms, loop_ms, ratio.
// - view_complete_warm: the same with every tile already in a warm disk tile cache (its files in
//   the page cache), against reading them back through it in a plain loop.
// - panning_frames: 300 frames at 60 a second panning 8 points a frame at 1:1 from a complete
//   view (rings off, so every new column is prepared after it comes into view); CPU time of
//   `update` and of `draw` per frame on the frame thread, and the visible tiles not yet ready
//   per frame (misses).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "in_turn.hpp"
#include "korvel_content/display/tiles.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "platform/disk_cache.hpp"
#include "platform/disk_cache/native.hpp"
#include "korvel_render/completion.hpp"
#include "render/sheets/images/native.hpp"
#include "render/sheets/tiles.hpp"
#include "memory_tile_store.hpp"

namespace {

namespace tiles = render::sheets::tiles;
namespace images = render::sheets::images;
namespace display = korvel_content::display;
namespace writer = korvel_testkit::raster_sheet;
using korvel_content::lib::TileStoreKey;
using korvel_content::sheet_image::NativeSheetTile;

using tile_stores::MemoryTileStore;

const korvel_testkit::Bytes& project() {
    static const korvel_testkit::Bytes bytes = [] {
        writer::Sheet sheet;
        sheet.paper_width = 200;
        sheet.paper_height = 140;
        sheet.levels = {{100}, {50}, {25}, {12.5}, {6.25}};
        sheet.thumbnails = false;
        return writer::bxpk_project({sheet});
    }();
    return bytes;
}

struct Run {
    std::shared_ptr<korvel_content::lib::TileStore> store;
    std::shared_ptr<display::TileSession> session;
    tiles::SheetTarget target;
    std::shared_ptr<ui::tk::Context> ctx = ui::tk::Context::create();
    korvel_render::completion::GpuCompletion gpu;
    images::Images host{gpu};
    tiles::SheetTiles state = tiles::SheetTiles::create(korvel_base::system_clock()->now());
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double update_cpu = 0, draw_cpu = 0;
    std::uint64_t misses = 0;
    int frames = 0;

    explicit Run(std::shared_ptr<korvel_content::lib::TileStore> tile_store) : store(std::move(tile_store)) {
        auto source = korvel_content::lib::Source::open(std::make_shared<korvel_testkit::MemorySource>(project()), 25'165'824);
        if (!source) throw std::runtime_error(source.error().display_text());
        auto opened = std::move(*source).with_disk_store(store);
        auto description = opened.sheet_description(0);
        if (!description) throw std::runtime_error(description.error().display_text());
        session = std::make_shared<display::TileSession>(std::move(opened));
        target = {session, *description, 1, 0};
        ctx->set_renderer(false);
        state.ring_count = 0;  // the measures are of the view itself
        // A fresh UI context sets itself up in its first frame; that is not the renderer's time.
        ctx->begin_frame({});
        (void)ctx->end_frame();
    }

    static tiles::TileView view(float pan) {
        tiles::TileView v;
        v.sheet_min = {640 - 10'000 - pan, 400 - 7'000};
        v.sheet_max = {v.sheet_min[0] + 20'000, v.sheet_min[1] + 14'000};
        v.visible_max = {1280, 800};
        return v;
    }

    void frame(const tiles::TileView& v) {
        ui::tk::RawInput raw;
        raw.time = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ctx->begin_frame(std::move(raw));
        images::prepare(host, *ctx, {true, false, false});
        images::acknowledge_all(host);
        ctx->root("sheet", [&](ui::tk::Ui& ui) {
            const double a = korvel_bench::thread_cpu_seconds();
            auto failure = tiles::background::update(state, *ctx, target, v);
            const double b = korvel_bench::thread_cpu_seconds();
            if (failure) throw std::runtime_error(*failure);
            for (const auto& k : state.visible) {
                auto it = state.resident.find(k);
                if (it == state.resident.end() || !it->second.texture->ready()) ++misses;
            }
            tiles::presentation::draw(state, *ctx, ui.painter(), target, v);
            const double c = korvel_bench::thread_cpu_seconds();
            update_cpu += b - a;
            draw_cpu += c - b;
        });
        (void)ctx->end_frame();
        gpu.advance_finished_turn();
    }

    // Frames until the view is complete; the seconds it took.
    double until_complete(const tiles::TileView& v) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int n = 0; n < 100'000; ++n) {
            frame(v);
            ++frames;
            if (tiles::visible_ready(state) && n > 0) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

    // The visible tiles of the view prepared (or read back from the store) one after another.
    double plain_loop(const std::vector<tiles::TileKey>& keys) {
        display::JobContext job{session, 0, std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<bool>>(false)};
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& k : keys) {
            auto tile = display::prepare_tile(job, k.address, 0);
            if (!tile) throw std::runtime_error(tile.error().display_text());
            benchmark::DoNotOptimize(tile->data.data());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

std::vector<tiles::TileKey> visible_keys() {
    static const std::vector<tiles::TileKey> keys = [] {
        Run run(std::make_shared<MemoryTileStore>());
        run.state.paused = true;  // only the demand: nothing is prepared
        run.frame(Run::view(0));
        return run.state.visible;
    }();
    return keys;
}

int frames_seen = 0;

void report(benchmark::State& state, const std::optional<std::pair<double, double>>& medians) {
    if (!medians) return;
    state.counters["frames"] = frames_seen;
    state.counters["renderer_ms"] = medians->first * 1e3;
    state.counters["loop_ms"] = medians->second * 1e3;
    state.counters["ratio"] = medians->first / medians->second;
    state.counters["tiles"] = static_cast<double>(visible_keys().size());
}

void view_complete_cold(benchmark::State& state) {
    const auto keys = visible_keys();
    report(state, korvel_bench::medians_in_turn(
                      state,
                      [&] {
                          Run run(std::make_shared<MemoryTileStore>());
                          const double took = run.until_complete(Run::view(0));
                          frames_seen = run.frames;
                          return took;
                      },
                      [&] { return Run(std::make_shared<MemoryTileStore>()).plain_loop(keys); }));
}
BENCHMARK(view_complete_cold)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void view_complete_warm(benchmark::State& state) {
    const auto keys = visible_keys();
    korvel_testkit::TempDir dir;
    auto cache = std::make_shared<platform::disk_cache::DiskCache>(dir / "Cache" / "display-p4-r1");
    auto warm = std::make_shared<platform::disk_cache::native::TileStore>("bench", cache);
    Run(warm).plain_loop(keys);
    report(state, korvel_bench::medians_in_turn(
                      state,
                      [&] {
                          Run run(warm);
                          const double took = run.until_complete(Run::view(0));
                          frames_seen = run.frames;
                          return took;
                      },
                      [&] { return Run(warm).plain_loop(keys); }));
    state.counters["cache_hits"] = static_cast<double>(cache->hits());
    state.counters["cache_misses"] = static_cast<double>(cache->misses());
}
BENCHMARK(view_complete_warm)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void panning_frames(benchmark::State& state) {
    for (auto _ : state) {
        Run run(std::make_shared<MemoryTileStore>());
        run.until_complete(Run::view(0));
        run.update_cpu = run.draw_cpu = 0;
        run.misses = 0;
        const auto t0 = std::chrono::steady_clock::now();
        // Frames at 60 per second, as the window paces them.
        for (int f = 1; f <= 300; ++f) {
            run.frame(Run::view(8.0f * static_cast<float>(f)));
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(16'667) * f);
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["update_us_per_frame"] = run.update_cpu / 300 * 1e6;
        state.counters["draw_us_per_frame"] = run.draw_cpu / 300 * 1e6;
        state.counters["misses_per_frame"] = static_cast<double>(run.misses) / 300;
        state.counters["resident"] = static_cast<double>(run.state.resident.size());
    }
}
BENCHMARK(panning_frames)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
