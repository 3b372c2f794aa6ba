// The filtering of a cube into image-based light on the OpenGL backend against one bare copy of
// the same cube in the same context, under Xvfb (`xvfb-run -a build/bench/bench_environment_filter`),
// in one hidden window with a 4.5 core context. `Filter/64` is the atmosphere probe's cube (64 ×
// 64 texels a face), `Filter/512` a model environment's (512 × 512), both RGBA 16-bit floats,
// filtered by the model device into the diffuse and the specular cube; `BareCopy/N` makes a cube
// of the same size and copies the source into it with glCopyImageSubData. Each waits for the GPU
// (glFinish) before its clock stops and reports its third round (the first two warm the driver and
// build the programs); the time per filtering is the figure to compare.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "model_device_window.hpp"

namespace {

namespace ed = korvel_render::engine::device;

using Window = bench_gl::DeviceWindow;

// One hidden window, its context and the model device for the whole run.
Window& window() {
    static Window w = bench_gl::open_device_window("environment filter");
    return w;
}

// A cube of 16-bit floats rising smoothly from row to row (1.0 and a little more per row).
ed::ImageData sky(std::uint32_t side) {
    ed::ImageData image;
    image.format = korvel_render::resource_memory::TextureFormat::Rgba16Float;
    image.width = image.height = side;
    image.layers = 6;
    std::vector<std::uint8_t> bytes(std::size_t{side} * side * 6 * 8);
    for (std::size_t t = 0; t < bytes.size() / 8; ++t) {
        const auto row = static_cast<std::uint16_t>((t / side) % side);
        const std::uint16_t value = static_cast<std::uint16_t>(0x3C00 + (row & 0xff));
        for (int k = 0; k < 4; ++k) std::memcpy(bytes.data() + t * 8 + static_cast<std::size_t>(k) * 2, &value, 2);
    }
    image.levels = {std::move(bytes)};
    return image;
}

using bench_gl::timed;

void BM_Filter(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto side = static_cast<std::uint32_t>(state.range(0));
    auto source = w.device->upload_image(sky(side));
    if (!source) return state.SkipWithError(source.error().c_str());
    for (auto _ : state)
        for (int round = 0; round < 3; ++round) {
            std::expected<std::pair<ed::ImageId, ed::ImageId>, std::string> maps;
            const double s = timed([&] { maps = w.device->filter_environment(*source); });
            if (!maps) return state.SkipWithError(maps.error().c_str());
            w.device->release_image(maps->first);
            w.device->release_image(maps->second);
            if (round == 2) state.SetIterationTime(s);
        }
    w.device->release_image(*source);
}
BENCHMARK(BM_Filter)->Arg(64)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareCopy(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto side = static_cast<std::uint32_t>(state.range(0));
    auto source = w.device->upload_image(sky(side));
    if (!source) return state.SkipWithError(source.error().c_str());
    const GLuint from = w.device->texture_of(*source);
    for (auto _ : state)
        for (int round = 0; round < 3; ++round) {
            GLuint copy = 0;
            const double s = timed([&] {
                glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &copy);
                glTextureStorage2D(copy, 1, GL_RGBA16F, static_cast<GLsizei>(side), static_cast<GLsizei>(side));
                glCopyImageSubData(from, GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0, copy, GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0,
                                   static_cast<GLsizei>(side), static_cast<GLsizei>(side), 6);
            });
            glDeleteTextures(1, &copy);
            if (round == 2) state.SetIterationTime(s);
        }
    w.device->release_image(*source);
}
BENCHMARK(BM_BareCopy)->Arg(64)->Arg(512)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
