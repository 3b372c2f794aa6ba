// Native sheet tiles prepared from a generated 8,000 × 6,000 sheet (and its 4,000 × 3,000 level)
// through the sheet image worker's preparation (source tiles decoded, filtered exactly, encoded),
// beside the ASTC codec library's fast preset alone encoding the same padded tiles. One thread;
// in every iteration both run in turn over the same 12 tiles, so both see the same load.
//
// Arguments: block format code (0 ASTC, 1 ETC2, 2 BC7) and level (0: the source's own pixels,
// copied; 2: 2,000 × 1,500 filtered from the 4,000 × 3,000 resolution). Counters: prepared and
// astcenc tiles per second, their ratio, and where a prepared tile's time goes (decoding its
// source tiles, filtering, encoding) from a third pass of the same tiles done piece by piece.
// The preparation empties the source's caches before every tile; the batch keeps the decoded
// source tiles its later tiles need (source_tiles_read_per_batch counts what it read), while the
// piece-by-piece pass decodes every source tile a tile touches anew.
//
// BM_AstcBatchesOnShortLivedThreads: a batch of two 258 × 258 ASTC tiles encoded on a thread
// started for it and joined, as each "korvel-sheet-image" batch runs, beside the same batch on
// the benchmark's own long-lived thread, in turn. Counters: fresh_thread_ms and same_thread_ms
// per batch and their ratio, which shows what making a codec context for each new thread costs
// (the process keeps a small pool of contexts that new threads borrow).
//
// Run with --benchmark_repetitions=3 for spread.

#include <astcenc.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "in_turn.hpp"
#include "korvel_content/display/tiles.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_vuve/helpers.hpp"

namespace {

namespace display = korvel_content::display;
namespace si = korvel_content::sheet_image;
namespace writer = korvel_testkit::raster_sheet;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Sheet {
    std::shared_ptr<display::TileSession> session;
    korvel_content::lib::SheetDescription description;
};

const Sheet& large_sheet() {
    static const Sheet sheet = [] {
        auto bytes = writer::bxpk_project(
            {writer::Sheet{.paper_width = 80, .paper_height = 60, .levels = {{.dpi = 100}, {.dpi = 50}}, .thumbnails = false}});
        auto opened = korvel_content::lib::Source::open(std::make_shared<korvel_testkit::MemorySource>(std::move(bytes)), 0);
        if (!opened) throw std::runtime_error(opened.error().display_text());
        auto description = opened->sheet_description(0);
        if (!description) throw std::runtime_error(description.error().display_text());
        return Sheet{std::make_shared<display::TileSession>(std::move(*opened)), *description};
    }();
    return sheet;
}

// Twelve tiles spread over the level: interior tiles with aprons, some across source tile edges.
std::vector<display::NativeSheetAddress> addresses(std::uint32_t level) {
    std::vector<display::NativeSheetAddress> out;
    for (std::uint32_t k = 0; k < 12; ++k) out.push_back({level, 1 + k % 4 * 2, 1 + k / 4 * 2});
    return out;
}

struct ContextFree {
    void operator()(astcenc_context* c) const { astcenc_context_free(c); }
};

// The ASTC codec library alone: its fast preset on padded RGBA tiles, its context made once.
class AstcFastAlone {
public:
    AstcFastAlone() {
        astcenc_config config{};
        astcenc_context* raw = nullptr;
        if (astcenc_config_init(ASTCENC_PRF_LDR_SRGB, 4, 4, 1, ASTCENC_PRE_FAST, 0, &config) != ASTCENC_SUCCESS ||
            astcenc_context_alloc(&config, 1, &raw) != ASTCENC_SUCCESS)
            throw std::runtime_error("no ASTC context");
        context_.reset(raw);
    }
    bool encode(std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) {
        out_.resize(std::size_t{width / 4} * (height / 4) * 16);
        void* slices[1] = {rgba.data()};
        astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
        const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
        const bool done =
            astcenc_compress_image(context_.get(), &image, &identity, out_.data(), out_.size(), 0) == ASTCENC_SUCCESS;
        astcenc_compress_reset(context_.get());
        benchmark::DoNotOptimize(out_.data());
        return done;
    }

private:
    std::unique_ptr<astcenc_context, ContextFree> context_;
    std::vector<std::uint8_t> out_;
};

// A tile's pixels from its source tiles, done in the worker's steps with each step timed.
struct Pieces {
    double decode = 0, filter = 0, encode = 0;
};

bool prepare_in_pieces(const korvel_content::lib::Source& source, display::NativeSheetAddress address,
                       std::uint8_t code, Pieces& pieces, std::vector<std::uint8_t>* rgba, display::TileRect* rect_out) {
    const auto& levels = large_sheet().description->levels;
    const auto [w, h] = korvel_vuve::helpers::level_lookup(levels, address.level);
    const auto rect = display::tile_grid(address, {w, h});
    const auto resolution = display::covering_resolution(levels, {w, h});
    if (!rect || !resolution) return false;
    const display::PixelSize size{resolution->width, resolution->height};
    const auto range = display::check_source_work(display::source_span({w, h}, *rect, size));
    auto accumulator = display::DisplayAccumulator::create({w, h}, *rect, size);
    if (!range || !accumulator) return false;
    const std::atomic<bool> go{false};
    for (std::uint32_t row = range->first_row; row < range->end_row; ++row)
        for (std::uint32_t column = range->first_column; column < range->end_column; ++column) {
            auto start = Clock::now();
            source.set_cache_budget(0);
            const auto tile = source.source_tile(0, resolution->index, column, row);
            pieces.decode += seconds_since(start);
            if (!tile) return false;
            start = Clock::now();
            if (!display::accumulate_source_tile(*accumulator, **tile, column * 512, row * 512, go)) return false;
            pieces.filter += seconds_since(start);
        }
    auto start = Clock::now();
    const auto pixels = accumulator->finish();
    pieces.filter += seconds_since(start);
    if (!pixels) return false;
    start = Clock::now();
    const auto tile = si::encode_tile({rect->width, rect->height, *pixels}, code);
    pieces.encode += seconds_since(start);
    if (!tile) return false;
    if (rgba) *rgba = *si::expand_rgba({rect->width, rect->height, *pixels});
    if (rect_out) *rect_out = *rect;
    return true;
}

void BM_PreparedTiles_BesideAstcFastAlone(benchmark::State& state) {
    const auto code = static_cast<std::uint8_t>(state.range(0));
    const auto level = static_cast<std::uint32_t>(state.range(1));
    const Sheet& sheet = large_sheet();
    const display::JobContext job{sheet.session, 0, std::make_shared<std::atomic<bool>>(false),
                                  std::make_shared<std::atomic<bool>>(false)};
    const auto batch = addresses(level);

    // The padded RGBA pixels of the same tiles, as the encoder gets them.
    std::vector<std::vector<std::uint8_t>> padded(batch.size());
    std::vector<display::TileRect> rects(batch.size());
    {
        auto guard = sheet.session->lock();
        Pieces ignored;
        for (std::size_t k = 0; k < batch.size(); ++k)
            if (!prepare_in_pieces(**guard, batch[k], code, ignored, &padded[k], &rects[k])) {
                state.SkipWithError("tile preparation failed");
                return;
            }
    }
    AstcFastAlone astc;
    std::uint64_t source_tiles_read = 0;

    const auto medians = korvel_bench::medians_in_turn(
        state,
        [&] {
            // As a batch thread serves its addresses: the batch shares its decoded source tiles.
            const auto start = Clock::now();
            display::BatchSourceTiles shared(batch);
            for (const auto& address : batch)
                if (!display::prepare_tile(job, address, code, shared)) return -1.0;
            source_tiles_read = shared.read_tiles();
            return seconds_since(start);
        },
        [&] {
            const auto start = Clock::now();
            for (std::size_t k = 0; k < batch.size(); ++k)
                if (!astc.encode(padded[k], (rects[k].width + 3) / 4 * 4, (rects[k].height + 3) / 4 * 4)) return -1.0;
            return seconds_since(start);
        });
    if (!medians) {
        state.SkipWithError("preparation or encoding failed");
        return;
    }
    Pieces pieces;
    {
        auto guard = sheet.session->lock();
        for (const auto& address : batch) prepare_in_pieces(**guard, address, code, pieces, nullptr, nullptr);
    }
    const double n = static_cast<double>(batch.size());
    state.counters["prepared_tiles_per_s"] = n / medians->first;
    state.counters["astcenc_fast_tiles_per_s"] = n / medians->second;
    state.counters["ratio"] = medians->second / medians->first;
    state.counters["decode_ms_per_tile"] = pieces.decode * 1e3 / n;
    state.counters["filter_ms_per_tile"] = pieces.filter * 1e3 / n;
    state.counters["encode_ms_per_tile"] = pieces.encode * 1e3 / n;
    state.counters["source_tiles_read_per_batch"] = static_cast<double>(source_tiles_read);
    state.SetLabel(std::string(si::format_text(*si::encoded_format(code))) + " level " + std::to_string(level));
}

void BM_AstcBatchesOnShortLivedThreads(benchmark::State& state) {
    // A drawing's kind of tile: white paper with thin dark lines every 24 pixels.
    std::vector<std::uint8_t> rgb(258 * 258 * 3, 255);
    for (std::size_t y = 0; y < 258; ++y)
        for (std::size_t x = 0; x < 258; ++x)
            if (x % 24 == 3 || y % 24 == 7 || x == y)
                for (std::size_t c = 0; c < 3; ++c) rgb[(y * 258 + x) * 3 + c] = static_cast<std::uint8_t>(40 + 30 * c);
    const si::RgbPixels pixels{258, 258, rgb};
    bool sound = true;
    auto batch = [&] {
        for (int k = 0; k < 2; ++k) sound &= si::encode_tile(pixels, si::astc_4x4_srgb).has_value();
    };
    batch();
    const auto medians = korvel_bench::medians_in_turn(
        state,
        [&] {
            const auto start = Clock::now();
            std::thread(batch).join();
            return seconds_since(start);
        },
        [&] {
            const auto start = Clock::now();
            batch();
            return seconds_since(start);
        });
    if (!medians || !sound) return state.SkipWithError("encoding failed");
    state.counters["fresh_thread_ms"] = medians->first * 1e3;
    state.counters["same_thread_ms"] = medians->second * 1e3;
    state.counters["ratio"] = medians->first / medians->second;
}
BENCHMARK(BM_AstcBatchesOnShortLivedThreads)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK(BM_PreparedTiles_BesideAstcFastAlone)
    ->ArgsProduct({{si::astc_4x4_srgb, si::etc2_rgba8_srgb, si::bc7_srgb}, {0, 2}})
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
