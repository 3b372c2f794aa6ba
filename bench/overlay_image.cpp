// Drawing overlay image speed: the overlay of a generated 8,000×6,000 drawing sheet (80 × 60
// inches at 100 dpi, 192 PNG source tiles of 512 pixels) prepared in ASTC 4×4, beside the ASTC
// codec library's fast preset alone on the same level-0 pixels (the whole padded image in one
// call, its context made once, outside the timing). Both run on one thread, in turn on every
// iteration.
//
// The overlay's steps are also timed alone, as the same public pieces the preparation uses, so
// that each one's share of the whole shows: reading and decoding the source tiles, encoding
// level 0 tile by tile, halving the tiles into the half-size copy; the rest (the smaller levels,
// reservations and copies) is the remainder. Counters: overlay_ms, astcenc_ms, ratio, and the
// shares read, level0, halve and rest.
//
// Run with --benchmark_repetitions=3 on a quiet machine.

#include <astcenc.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "in_turn.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/mips.hpp"
#include "korvel_content/overlay_image.hpp"
#include "korvel_content/sheet_image.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace {

using korvel_testkit::Bytes;
namespace content = korvel_content;
namespace si = korvel_content::sheet_image;
namespace writer = korvel_testkit::raster_sheet;

constexpr std::uint32_t width = 8000, height = 6000, tile = 512;
constexpr std::uint32_t columns = (width + tile - 1) / tile, rows = (height + tile - 1) / tile;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Fixture {
    std::optional<content::lib::Source> source;
    Bytes level0;  // RGBA of the whole image, for the codec alone
};

Fixture& fixture() {
    static Fixture f = [] {
        Fixture out;
        const writer::Sheet sheet{.title = "Site plan", .paper_width = 80, .paper_height = 60, .levels = {{100}},
                                  .thumbnails = false};
        auto bytes = std::make_shared<korvel_testkit::MemorySource>(writer::bxpk_project({sheet}));
        auto opened = content::lib::Source::open(bytes, 1 << 26);
        if (!opened) return out;
        out.source.emplace(std::move(*opened).with_budget(content::reservation::ResourceLedger::unbounded()));
        out.level0.assign(std::size_t{width} * height * 4, 255);
        for (std::uint32_t r = 0; r < rows; ++r)
            for (std::uint32_t c = 0; c < columns; ++c) {
                const auto t = out.source->read_raster_tile(0, {0, c, r});
                if (!t) return Fixture{};
                for (std::uint32_t y = 0; y < t->height; ++y)
                    for (std::uint32_t x = 0; x < t->width; ++x)
                        std::memcpy(&out.level0[((std::size_t{r} * tile + y) * width + c * tile + x) * 4],
                                    &t->pixels[(std::size_t{y} * t->width + x) * 3], 3);
            }
        return out;
    }();
    return f;
}

struct ContextFree {
    void operator()(astcenc_context* c) const { astcenc_context_free(c); }
};

void BM_OverlayBesideAstcFastPreset(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.source) {
        state.SkipWithError("no generated sheet");
        return;
    }
    astcenc_config config{};
    astcenc_context* raw = nullptr;
    if (astcenc_config_init(ASTCENC_PRF_LDR_SRGB, 4, 4, 1, ASTCENC_PRE_FAST, 0, &config) != ASTCENC_SUCCESS ||
        astcenc_context_alloc(&config, 1, &raw) != ASTCENC_SUCCESS) {
        state.SkipWithError("no ASTC context");
        return;
    }
    const std::unique_ptr<astcenc_context, ContextFree> context(raw);
    Bytes encoded(std::size_t{width / 4} * (height / 4) * 16);
    void* slices[1] = {f.level0.data()};
    astcenc_image image{width, height, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

    const auto overlay = [&] {
        const auto start = std::chrono::steady_clock::now();
        auto made = content::overlay_image::prepare(*f.source, {.sheet = 0, .block_format = 0, .gpu_texture_limit = 8192});
        const double s = seconds_since(start);
        return made && made->resolution.width == width ? s : -1.0;
    };
    const auto codec = [&] {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = astcenc_compress_image(context.get(), &image, &identity, encoded.data(), encoded.size(), 0) ==
                        ASTCENC_SUCCESS;
        astcenc_compress_reset(context.get());
        const double s = seconds_since(start);
        return ok ? s : -1.0;
    };
    // The steps alone, over every source tile.
    double read = 0, level0 = 0, halve = 0;
    const auto steps = [&] {
        for (std::uint32_t r = 0; r < rows; ++r)
            for (std::uint32_t c = 0; c < columns; ++c) {
                auto start = std::chrono::steady_clock::now();
                const auto t = f.source->read_raster_tile(0, {0, c, r});
                read += seconds_since(start);
                if (!t) return -1.0;
                const std::uint32_t w = (t->width + 3) / 4 * 4, h = (t->height + 3) / 4 * 4;
                Bytes rgba(std::size_t{w} * h * 4, 255);
                for (std::uint32_t y = 0; y < h; ++y)
                    for (std::uint32_t x = 0; x < w; ++x)
                        std::memcpy(&rgba[(std::size_t{y} * w + x) * 4],
                                    &t->pixels[(std::size_t{std::min(y, t->height - 1)} * t->width + std::min(x, t->width - 1)) * 3], 3);
                start = std::chrono::steady_clock::now();
                const auto blocks = si::encode_blocks({w, h, rgba}, si::EncodedFormat::Astc, si::AlphaMode::Opaque,
                                                      si::EncoderMode::General);
                level0 += seconds_since(start);
                if (!blocks) return -1.0;
                start = std::chrono::steady_clock::now();
                const auto halved = content::mips::resample_rgb(t->pixels, {t->width, t->height}, {t->width / 2, t->height / 2}, {});
                halve += seconds_since(start);
                if (!halved) return -1.0;
            }
        return 0.0;
    };

    std::vector<double> overlays, codecs, reads, level0s, halves;
    for (auto _ : state) {
        const double a = overlay(), b = codec();
        read = level0 = halve = 0;
        if (a < 0 || b < 0 || steps() < 0) {
            state.SkipWithError("a step failed");
            return;
        }
        overlays.push_back(a);
        codecs.push_back(b);
        reads.push_back(read);
        level0s.push_back(level0);
        halves.push_back(halve);
        state.SetIterationTime(a + b);
    }
    const double o = korvel_testkit::median(overlays), c = korvel_testkit::median(codecs);
    const double rd = korvel_testkit::median(reads), l0 = korvel_testkit::median(level0s), hv = korvel_testkit::median(halves);
    state.counters["overlay_ms"] = o * 1000;
    state.counters["astcenc_ms"] = c * 1000;
    state.counters["ratio"] = o / c;
    state.counters["read"] = rd / o;
    state.counters["level0"] = l0 / o;
    state.counters["halve"] = hv / o;
    state.counters["rest"] = std::max(0.0, 1 - (rd + l0 + hv) / o);
}

}  // namespace

BENCHMARK(BM_OverlayBesideAstcFastPreset)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
