// Block encoding speed: display tiles of 260×260 padded pixels per second through our encoders
// (sheet_image::encode_blocks, opaque, as sheet tiles are encoded) in ASTC 4×4, ETC2 RGBA8 and
// BC7, beside the ASTC codec library's fast preset alone on the same pixels (its context made
// once, outside the timing). Everything runs on one thread.
//
// Two tiles: a generated drawing (white paper, black lines and hatching, small lettering, a red
// and a blue stroke) and a gradient sheet (smooth shading across the tile). Each benchmark also
// reports the PSNR of its result against the pixels, decoded with the test kit's decoders.
//
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true so that the
// benchmarks share the machine's load.

#include <astcenc.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "korvel_content/sheet_image.hpp"
#include "korvel_testkit/block_decoders.hpp"

namespace {

using korvel_testkit::Bytes;
namespace si = korvel_content::sheet_image;
namespace blocks = korvel_testkit::blocks;

constexpr std::uint32_t side = 260;

void put(Bytes& image, std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 3> c) {
    if (x >= side || y >= side) return;
    std::uint8_t* p = &image[(static_cast<std::size_t>(y) * side + x) * 4];
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
}

Bytes drawing() {
    Bytes image(static_cast<std::size_t>(side) * side * 4, 255);
    const std::array<std::uint8_t, 3> ink{0, 0, 0}, grey{120, 120, 120}, red{210, 30, 30}, blue{30, 60, 200};
    for (std::uint32_t i = 0; i < side; ++i) {
        // Walls: two-pixel lines across and down.
        for (std::uint32_t wall : {30u, 31u, 140u, 141u}) {
            put(image, i, wall, ink);
            put(image, wall + 20, i, ink);
        }
        // Dimension lines, dashed, and a slanted line.
        if (i % 8 < 5) put(image, i, 200, ink);
        put(image, i, i * 2 / 3 + 10, ink);
        // A red and a blue stroke crossing the walls.
        put(image, 100, i, red);
        put(image, i, 230, blue);
    }
    // Hatching in a room.
    for (std::uint32_t y = 150; y < 195; ++y)
        for (std::uint32_t x = 170; x < 250; ++x)
            if ((x + y) % 6 == 0) put(image, x, y, grey);
    // Small lettering: 3×5 glyph cells with strokes.
    for (std::uint32_t g = 0; g < 40; ++g) {
        const std::uint32_t x0 = 60 + g % 20 * 4, y0 = 60 + g / 20 * 7;
        const std::uint32_t shape = g * 2654435761u;
        for (std::uint32_t k = 0; k < 15; ++k)
            if (shape >> k & 1) put(image, x0 + k % 3, y0 + k / 3, ink);
    }
    return image;
}

Bytes gradient_sheet() {
    Bytes image(static_cast<std::size_t>(side) * side * 4, 255);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            std::uint8_t* p = &image[(static_cast<std::size_t>(y) * side + x) * 4];
            p[0] = static_cast<std::uint8_t>(40 + x * 180 / side);
            p[1] = static_cast<std::uint8_t>(90 + y * 120 / side);
            p[2] = static_cast<std::uint8_t>(200 - (x + y) * 150 / (2 * side));
        }
    return image;
}

const Bytes& image_of(int which) {
    static const Bytes tiles[2] = {drawing(), gradient_sheet()};
    return tiles[which];
}

const char* image_name(int which) { return which == 0 ? "drawing" : "gradient"; }

double psnr_of(si::EncodedFormat format, const Bytes& pixels, const Bytes& encoded) {
    std::optional<Bytes> decoded;
    switch (format) {
        case si::EncodedFormat::Astc: decoded = blocks::decode_astc_srgb(encoded, side, side); break;
        case si::EncodedFormat::Etc2: decoded = blocks::decode_etc2_rgba8(encoded, side, side); break;
        case si::EncodedFormat::Bc7: decoded = blocks::decode_bc7(encoded, side, side); break;
    }
    return decoded ? blocks::psnr(pixels, *decoded, side, side, side, 3) : 0;
}

void BM_OurEncoder(benchmark::State& state) {
    const auto format = static_cast<si::EncodedFormat>(state.range(0));
    const Bytes& pixels = image_of(static_cast<int>(state.range(1)));
    const auto mode = format == si::EncodedFormat::Bc7 ? si::EncoderMode::OpaqueBc7 : si::EncoderMode::General;
    std::optional<Bytes> encoded;
    for (auto _ : state) {
        encoded = si::encode_blocks({side, side, pixels}, format, si::AlphaMode::Opaque, mode);
        benchmark::DoNotOptimize(encoded);
    }
    if (!encoded) {
        state.SkipWithError("encoding failed");
        return;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["psnr_db"] = psnr_of(format, pixels, *encoded);
    state.SetLabel(std::string(si::format_text(format)) + " " + image_name(static_cast<int>(state.range(1))));
}

struct ContextFree {
    void operator()(astcenc_context* c) const { astcenc_context_free(c); }
};

void BM_AstcFastPresetAlone(benchmark::State& state) {
    const Bytes& pixels = image_of(static_cast<int>(state.range(0)));
    astcenc_config config{};
    astcenc_context* raw = nullptr;
    if (astcenc_config_init(ASTCENC_PRF_LDR_SRGB, 4, 4, 1, ASTCENC_PRE_FAST, 0, &config) != ASTCENC_SUCCESS ||
        astcenc_context_alloc(&config, 1, &raw) != ASTCENC_SUCCESS) {
        state.SkipWithError("no ASTC context");
        return;
    }
    const std::unique_ptr<astcenc_context, ContextFree> context(raw);
    Bytes encoded(static_cast<std::size_t>(side / 4) * (side / 4) * 16);
    void* slices[1] = {const_cast<std::uint8_t*>(pixels.data())};
    astcenc_image image{side, side, 1, ASTCENC_TYPE_U8, slices};
    const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    for (auto _ : state) {
        if (astcenc_compress_image(context.get(), &image, &identity, encoded.data(), encoded.size(), 0) != ASTCENC_SUCCESS) {
            state.SkipWithError("compression failed");
            return;
        }
        astcenc_compress_reset(context.get());
        benchmark::DoNotOptimize(encoded.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["psnr_db"] = psnr_of(si::EncodedFormat::Astc, pixels, encoded);
    state.SetLabel(std::string("astc fast preset alone ") + image_name(static_cast<int>(state.range(0))));
}

}  // namespace

BENCHMARK(BM_OurEncoder)
    ->ArgsProduct({{static_cast<int>(si::EncodedFormat::Astc), static_cast<int>(si::EncodedFormat::Etc2),
                    static_cast<int>(si::EncodedFormat::Bc7)},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AstcFastPresetAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
