// The picture decoders on generated 1024 × 1024 pictures (a drawing-like RGB PNG, the same
// drawing as an indexed PNG, and an RGB JPEG), and on a sheet's 512 × 512 source tile (the same
// drawing, RGB, under the source tile limits), each beside the decoder library's own reading of
// the same bytes: libpng's simplified API to RGB and a bare libjpeg loop. Throughput is in
// decoded RGB bytes per second. Run with --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=N to interleave the pairs.
#include <benchmark/benchmark.h>

#include "korvel_testkit/image_reference.hpp"
#include "korvel_testkit/jpeg_writer.hpp"
#include "korvel_testkit/png_writer.hpp"
#include "korvel_vuve/image.hpp"
#include "korvel_vuve/raster.hpp"

namespace {

using korvel_testkit::Bytes;
namespace png = korvel_testkit::png;
namespace jpeg = korvel_testkit::jpeg;
namespace reference = korvel_testkit::image_reference;

constexpr std::uint32_t side = 1024;
// The cast comes first so that the product is computed in `std::size_t`: 1024 * 1024 * 3 =
// 3,145,728 bytes for one decoded picture.
constexpr std::size_t rgb_bytes = std::size_t{side} * side * 3;

// A sheet-like picture: white paper, a grid of thin lines, a few filled rooms and a soft tint.
std::uint8_t ink(std::uint32_t x, std::uint32_t y, std::uint32_t channel) {
    // The tests run in order, so a grid line wins over the room or tint beneath it.
    if (x % 64 == 0 || y % 64 == 0) return 40;
    // Rooms are 128-pixel squares on every fifth diagonal of squares. At x = 10, y = 10 the sum is
    // 0, which gives 180, 200 and 220 for the three channels.
    if ((x / 128 + y / 128) % 5 == 0) return static_cast<std::uint8_t>(180 + channel * 20);
    // At x = 130, y = 10 the band is (140 / 64) % 8 = 2, so the channels are 255, 253 and 251. The
    // result stays between 241 and 255 and the cast loses nothing.
    return static_cast<std::uint8_t>(255 - ((x + y) / 64) % 8 * channel);
}

// The drawing as interleaved RGB, row by row from the top. The sample type follows the writer: the
// PNG pictures here take 16-bit samples even at a bit depth of 8, the JPEG takes 8-bit ones.
template <class Sample>
std::vector<Sample> drawing_samples(std::uint32_t size = side) {
    std::vector<Sample> out;
    out.reserve(std::size_t{size} * size * 3);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x)
            for (std::uint32_t c = 0; c < 3; ++c) out.push_back(ink(x, y, c));
    return out;
}

// `ink` works from absolute coordinates, so a tile of this side is the top left quarter of the
// large drawing and not a scaled copy.
constexpr std::uint32_t tile_side = 512;
constexpr std::size_t tile_rgb_bytes = std::size_t{tile_side} * tile_side * 3;

// Encoded on the first call and kept until the program ends, so both tile benchmarks read the same
// bytes through a stable reference.
const Bytes& tile_png() {
    static const Bytes file = png::write({.width = tile_side, .height = tile_side, .colour_type = png::colour::rgb,
                                          .bit_depth = 8, .samples = drawing_samples<std::uint16_t>(tile_side)});
    return file;
}

const Bytes& rgb_png() {
    static const Bytes file = png::write({.width = side, .height = side, .colour_type = png::colour::rgb,
                                          .bit_depth = 8, .samples = drawing_samples<std::uint16_t>()});
    return file;
}

const Bytes& palette_png() {
    static const Bytes file = [] {
        png::Picture p{.width = side, .height = side, .colour_type = png::colour::indexed, .bit_depth = 8};
        p.samples.reserve(std::size_t{side} * side);
        // The green value of the drawing serves as the palette index: 40 on lines, 200 in rooms,
        // 248 to 255 in the tint.
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) p.samples.push_back(ink(x, y, 1));
        Bytes palette;
        // All 256 entries are filled, so every 8-bit index is valid. Entry i is (i, i, 255 - i /
        // 2): index 40 becomes (40, 40, 235) and index 200 becomes (200, 200, 155).
        for (std::uint32_t i = 0; i < 256; ++i)
            palette.insert(palette.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
                                           static_cast<std::uint8_t>(255 - i / 2)});
        p.palette = palette;
        return png::write(p);
    }();
    return file;
}

const Bytes& rgb_jpeg() {
    static const Bytes file =
        jpeg::write({.width = side, .height = side, .components = 3, .samples = drawing_samples<std::uint8_t>()});
    return file;
}

// Shared by the benchmarks of the 1024 × 1024 pictures. Throughput is always counted with
// `rgb_bytes`, whatever `file` holds, so a picture of another size needs its own function, as the
// source tile has.
void ours(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        auto decoded = korvel_vuve::image::decode_embedded_image(file);
        if (!decoded) {
            // A refusal reports the decoder's own message and leaves before any throughput is set,
            // so a failed decode shows no speed.
            state.SkipWithError(decoded.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(decoded->pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb_bytes));
    state.counters["encoded_bytes"] = static_cast<double>(file.size());
}

void BM_PngRgb_Ours(benchmark::State& state) { ours(state, rgb_png()); }

void BM_PngSourceTile_Ours(benchmark::State& state) {
    for (auto _ : state) {
        // Goes through `decode` with the tile limits passed in, unlike `ours`, which calls
        // `decode_embedded_image`. The byte count below is the tile's.
        auto decoded = korvel_vuve::image::decode(tile_png(), korvel_vuve::raster::limits::tile_image);
        if (!decoded) {
            state.SkipWithError(decoded.error().message.c_str());
            return;
        }
        benchmark::DoNotOptimize(decoded->pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tile_rgb_bytes));
    state.counters["encoded_bytes"] = static_cast<double>(tile_png().size());
}
void BM_PngPalette_Ours(benchmark::State& state) { ours(state, palette_png()); }
void BM_Jpeg_Ours(benchmark::State& state) { ours(state, rgb_jpeg()); }

// The counterpart of `ours` for libpng. It too counts 1024 × 1024 pictures, which the tile
// benchmark has to correct after the call.
void simplified(benchmark::State& state, const Bytes& file) {
    for (auto _ : state) {
        auto decoded = reference::png_simplified(file);
        if (!decoded) {
            state.SkipWithError("libpng refused the picture");
            return;
        }
        benchmark::DoNotOptimize(decoded->pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb_bytes));
}

void BM_PngRgb_LibpngSimplified(benchmark::State& state) { simplified(state, rgb_png()); }
void BM_PngSourceTile_LibpngSimplified(benchmark::State& state) {
    simplified(state, tile_png());
    // Replaces the count that `simplified` has just set, so it must come after that call. A tile
    // is 786,432 bytes, a quarter of `rgb_bytes`; without this line the reported speed would be
    // four times too high.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tile_rgb_bytes));
}
void BM_PngPalette_LibpngSimplified(benchmark::State& state) { simplified(state, palette_png()); }

void BM_Jpeg_BareLibjpeg(benchmark::State& state) {
    for (auto _ : state) {
        auto decoded = reference::libjpeg_rgb(rgb_jpeg());
        if (!decoded) {
            state.SkipWithError("libjpeg refused the picture");
            return;
        }
        benchmark::DoNotOptimize(decoded->pixels.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rgb_bytes));
}

BENCHMARK(BM_PngRgb_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngRgb_LibpngSimplified)->Unit(benchmark::kMillisecond);
// The tile pair is shown in microseconds, as it has a quarter of the pixels. Both halves of a pair
// need the same unit to be read side by side.
BENCHMARK(BM_PngSourceTile_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PngSourceTile_LibpngSimplified)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PngPalette_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngPalette_LibpngSimplified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_BareLibjpeg)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
