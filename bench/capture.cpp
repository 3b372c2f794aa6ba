// An agent's capture of a 2000 × 2000 frame (the largest accepted): `control::capture::encode_png`
// (conversion to RGBA, the program's PNG writer at libpng's defaults, Base64) against libpng's
// simplified writer on the same pixels followed by Base64 of its file. One run each.
//
// On this machine (llvmpipe, 15 cores) the encoder took 913–1033 ms and the simplified writer with
// Base64 1748–1786 ms: 0.52–0.58 of its time (the simplified writer tries more filters). No
// program road reaches `encode_png`, the viewport sizing or the summary grouping on this platform
// yet: the headless session refuses viewport and capture requests, and no agent operation groups
// a summary; tests reach them.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <vector>

#include "control/capture.hpp"
#include "korvel_base/base64.hpp"

namespace {

// A frame with smooth gradients and some noise, like a rendered view.
control::capture::CapturedFrame frame() {
    control::capture::CapturedFrame f{2000, 2000, control::capture::PixelFormat::Rgba8, {}};
    f.bytes.resize(static_cast<std::size_t>(f.width) * f.height * 4);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < f.height; ++y)
        for (std::uint32_t x = 0; x < f.width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            auto* p = &f.bytes[(static_cast<std::size_t>(y) * f.width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x / 8);
            p[1] = static_cast<std::uint8_t>(y / 8);
            p[2] = static_cast<std::uint8_t>((x + y) / 16 + (noise >> 30));
            p[3] = 255;
        }
    return f;
}

void EncodePng(benchmark::State& state) {
    const auto f = frame();
    for (auto _ : state) {
        auto text = control::capture::encode_png(f);
        if (!text) state.SkipWithError(text.error().c_str());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(EncodePng)->Iterations(1)->Unit(benchmark::kMillisecond);

void SimplifiedWriterAndBase64(benchmark::State& state) {
    const auto f = frame();
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = f.width;
        image.height = f.height;
        image.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        if (!png_image_write_to_memory(&image, nullptr, &size, 0, f.bytes.data(), 0, nullptr)) state.SkipWithError("size");
        std::vector<std::uint8_t> file(size);
        if (!png_image_write_to_memory(&image, file.data(), &size, 0, f.bytes.data(), 0, nullptr)) state.SkipWithError("write");
        file.resize(size);
        auto text = korvel_base::base64::encode(std::span<const std::uint8_t>(file));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(SimplifiedWriterAndBase64)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
