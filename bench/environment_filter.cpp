// The filtering of a cube into image-based light on the OpenGL backend, under Xvfb
// (`xvfb-run -a build/bench/bench_environment_filter`), in one hidden window with a 4.5 core
// context; N is 64, the atmosphere probe's cube, or 512, a model environment's, RGBA 16-bit floats.
//
// - `Filter/N`: the model device filters the cube into its diffuse and specular cube (a device
//   that keeps nothing, as a first start does), timed in turn with one bare copy of the cube
//   (glCopyImageSubData into a new cube). Counters filter_ms, copy_ms, ratio (filter over copy).
// - `Kept/N`: a device keeping its maps in a folder, whose first filtering of the cube stored
//   them, filters the same cube again and loads them: the road of every later start. Timed in
//   turn with the least a load must spend, one bare upload of the same maps' bytes from memory
//   into new cubes of their shape, and the bare copy. Counters kept_ms, upload_ms, copy_ms,
//   ratio (kept over upload), vs_copy (kept over copy).
// Each step waits for the GPU (glFinish) before its clock stops; every counter is the median of
// the iterations, after two rounds that warm the driver and build the programs.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "../libs/korvel-render/gl/src/environment_filter.hpp"
#include "in_turn.hpp"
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

// One bare copy of the cube `from` into a new cube.
double bare_copy(GLuint from, std::uint32_t side) {
    GLuint copy = 0;
    const double s = timed([&] {
        glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &copy);
        glTextureStorage2D(copy, 1, GL_RGBA16F, static_cast<GLsizei>(side), static_cast<GLsizei>(side));
        glCopyImageSubData(from, GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0, copy, GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0, static_cast<GLsizei>(side),
                           static_cast<GLsizei>(side), 6);
    });
    glDeleteTextures(1, &copy);
    return s;
}

// A cube texture's levels as bytes, to upload again.
struct Levels {
    std::uint32_t side = 0;
    std::vector<std::vector<std::uint8_t>> bytes;
};
Levels levels_of(GLuint texture) {
    GLint count = 0, side = 0;
    glGetTextureParameteriv(texture, GL_TEXTURE_IMMUTABLE_LEVELS, &count);
    glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &side);
    Levels out{static_cast<std::uint32_t>(side), {}};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (GLint level = 0; level < count; ++level) {
        const std::size_t s = std::max(out.side >> level, 1u);
        std::vector<std::uint8_t> bytes(s * s * 6 * 8);
        glGetTextureImage(texture, level, GL_RGBA, GL_HALF_FLOAT, static_cast<GLsizei>(bytes.size()), bytes.data());
        out.bytes.push_back(std::move(bytes));
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return out;
}

// One bare upload of `maps` into new cubes of their shape.
double bare_upload(const std::vector<Levels>& maps) {
    std::vector<GLuint> made(maps.size());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const double s = timed([&] {
        for (std::size_t m = 0; m < maps.size(); ++m) {
            const auto& cube = maps[m];
            glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &made[m]);
            glTextureStorage2D(made[m], static_cast<GLsizei>(cube.bytes.size()), GL_RGBA16F, static_cast<GLsizei>(cube.side),
                               static_cast<GLsizei>(cube.side));
            for (std::size_t level = 0; level < cube.bytes.size(); ++level) {
                const auto side = static_cast<GLsizei>(std::max(cube.side >> level, 1u));
                glTextureSubImage3D(made[m], static_cast<GLint>(level), 0, 0, 0, side, side, 6, GL_RGBA, GL_HALF_FLOAT,
                                    cube.bytes[level].data());
            }
        }
    });
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDeleteTextures(static_cast<GLsizei>(made.size()), made.data());
    return s;
}

// The device's filtering of `source` as one step: its seconds, the maps released after; a
// failure skips the benchmark (and gives a negative number).
double filtering(benchmark::State& state, korvel_render::gl::ModelDevice& device, ed::ImageId source) {
    std::expected<std::pair<ed::ImageId, ed::ImageId>, std::string> maps;
    const double s = timed([&] { maps = device.filter_environment(source); });
    if (!maps) {
        state.SkipWithError(maps.error().c_str());
        return -1;
    }
    device.release_image(maps->first);
    device.release_image(maps->second);
    return s;
}

void BM_Filter(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto side = static_cast<std::uint32_t>(state.range(0));
    auto source = w.device->upload_image(sky(side));
    if (!source) return state.SkipWithError(source.error().c_str());
    const GLuint from = w.device->texture_of(*source);
    for (int round = 0; round < 2; ++round)
        if (filtering(state, *w.device, *source) < 0) return;
    const auto [filter_s, copy_s] = korvel_bench::step_medians_in_turn(
        state, [&] { (void)filtering(state, *w.device, *source); }, [&] { (void)bare_copy(from, side); });
    w.device->release_image(*source);
    state.counters["filter_ms"] = filter_s * 1e3;
    state.counters["copy_ms"] = copy_s * 1e3;
    state.counters["ratio"] = copy_s > 0 ? filter_s / copy_s : 0;
}
BENCHMARK(BM_Filter)->Arg(64)->Arg(512)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_Kept(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto side = static_cast<std::uint32_t>(state.range(0));
    char pattern[] = "/tmp/bench-environment-XXXXXX";
    if (!mkdtemp(pattern)) return state.SkipWithError("no folder for the kept maps");
    const std::filesystem::path folder(pattern);
    {
        korvel_render::gl::ModelDevice device(w.device->capabilities());
        device.keep_environment_maps(folder);
        auto source = device.upload_image(sky(side));
        if (!source) return state.SkipWithError(source.error().c_str());
        const GLuint from = device.texture_of(*source);
        // The first start's filtering keeps the maps; the peer's bytes are the same maps.
        auto first = device.filter_environment(*source);
        if (!first) return state.SkipWithError(first.error().c_str());
        const std::vector<Levels> maps{levels_of(device.texture_of(first->first)), levels_of(device.texture_of(first->second))};
        device.release_image(first->first);
        device.release_image(first->second);
        if (filtering(state, device, *source) < 0) return;
        const auto [kept_s, upload_s, copy_s] = korvel_bench::step_medians_in_turn(
            state, [&] { (void)filtering(state, device, *source); }, [&] { (void)bare_upload(maps); },
            [&] { (void)bare_copy(from, side); });
        state.counters["kept_ms"] = kept_s * 1e3;
        state.counters["upload_ms"] = upload_s * 1e3;
        state.counters["copy_ms"] = copy_s * 1e3;
        state.counters["ratio"] = upload_s > 0 ? kept_s / upload_s : 0;
        state.counters["vs_copy"] = copy_s > 0 ? kept_s / copy_s : 0;
        const auto* filter = device.environment_filter();
        if (!filter || filter->stored() != 1 || filter->loaded() < 1) state.SkipWithError("the maps were not kept and loaded");
        device.release_image(*source);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_Kept)->Arg(64)->Arg(512)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
