// The model renderer's upload paths on the OpenGL backend against bare GL calls of the same bytes
// in the same context, under Xvfb (`xvfb-run -a build/bench/bench_render_uploads`), in one hidden
// window with a 4.5 core context. `StreamImagesBc7` prepares 64 MiB of BC7 drawing pictures
// (sixteen 2048 × 2048 images of one level) through the model device's image preparation (checks,
// immutable texture, every level, sampler); `BareCompressedTexSubImage` gives the same bytes to
// glCompressedTexSubImage2D on textures made beforehand. `MeshSlabs` uploads 64 MiB of mesh
// positions (64 meshes of about 1 MiB) through the device's slab memory; `BareBufferSubData`
// writes the same bytes with glBufferSubData into one buffer made beforehand. Each waits for the
// GPU (glFinish) before its clock stops; "MB_per_s" is the counter to compare.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "model_device_window.hpp"

namespace {

namespace ed = korvel_render::engine::device;

constexpr std::uint32_t image_side = 2048;
constexpr int image_count = 16;                                                    // 16 × 4 MiB
constexpr std::size_t image_bytes = std::size_t{image_side / 4} * (image_side / 4) * 16;
constexpr int mesh_count = 64;
constexpr std::size_t mesh_vertices = 87'381;  // 12 bytes each: just under 1 MiB
constexpr double mebibyte = 1024.0 * 1024.0;

using Window = bench_gl::DeviceWindow;

// One hidden window, its context and the model device for the whole run.
Window& window() {
    static Window w = bench_gl::open_device_window("render uploads");
    return w;
}

std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> out(n);
    std::uint32_t x = seed;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

const std::vector<ed::ImageData>& pictures() {
    static const std::vector<ed::ImageData> images = [] {
        std::vector<ed::ImageData> out;
        for (int i = 0; i < image_count; ++i)
            out.push_back({korvel_render::resource_memory::TextureFormat::Bc7Srgb, image_side, image_side,
                           {bytes_of(image_bytes, static_cast<std::uint32_t>(i + 1))}, {false, 1, 0, 32}});
        return out;
    }();
    return images;
}

const std::vector<ed::MeshData>& meshes() {
    static const std::vector<ed::MeshData> out = [] {
        std::vector<ed::MeshData> made;
        for (int i = 0; i < mesh_count; ++i) {
            ed::MeshData m;
            m.positions.resize(mesh_vertices * 3);
            for (std::size_t k = 0; k < m.positions.size(); ++k) m.positions[k] = static_cast<float>((k * 7 + i) % 1000) * 0.01f;
            made.push_back(std::move(m));
        }
        return made;
    }();
    return out;
}

void report(benchmark::State& state, double seconds, double bytes) {
    state.SetIterationTime(seconds);
    state.counters["MB_per_s"] = benchmark::Counter(bytes / mebibyte, benchmark::Counter::kIsRate);
}

// Each benchmark makes two passes before its timed one and gives everything back, so that its
// figure is not the process's first touch of the driver's memory.
using bench_gl::timed;

// Uploads every item through the model device in three rounds (the first two warm the driver's
// memory) and reports the third; what a round made is released after it.
template <class Items, class Upload, class Release>
void through_device(benchmark::State& state, const Items& items, Upload upload, Release release, double bytes,
                    const char* refused) {
    for (auto _ : state)
        for (int round = 0; round < 3; ++round) {
            std::vector<std::uint64_t> made;
            bool failed = false;
            const double s = timed([&] {
                for (const auto& item : items) {
                    auto id = upload(item);
                    if (!id) failed = true;
                    else made.push_back(*id);
                }
            });
            for (auto id : made) release(id);
            if (failed) return state.SkipWithError(refused);
            if (round == 2) report(state, s, bytes);
        }
}

void BM_StreamImagesBc7(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    through_device(
        state, pictures(), [&](const ed::ImageData& image) { return w.device->upload_image(image); },
        [&](ed::ImageId id) { w.device->release_image(id); }, static_cast<double>(image_bytes) * image_count,
        "an image was refused");
}
BENCHMARK(BM_StreamImagesBc7)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareCompressedTexSubImage(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto& images = pictures();
    std::vector<GLuint> textures(image_count);
    glGenTextures(image_count, textures.data());
    for (GLuint t : textures) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, image_side, image_side);
    }
    for (auto _ : state)
        for (int round = 0; round < 3; ++round) {
        const double s = timed([&] {
            for (int i = 0; i < image_count; ++i) {
                glBindTexture(GL_TEXTURE_2D, textures[static_cast<std::size_t>(i)]);
                glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image_side, image_side, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM,
                                          static_cast<GLsizei>(image_bytes), images[static_cast<std::size_t>(i)].levels[0].data());
            }
        });
        if (round == 2) report(state, s, static_cast<double>(image_bytes) * image_count);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(image_count, textures.data());
}
BENCHMARK(BM_BareCompressedTexSubImage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The bare call with the texture's storage made inside the clock, as the path makes it.
void BM_BareCompressedTexSubImageWithStorage(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto& images = pictures();
    std::vector<GLuint> textures(image_count);
    for (auto _ : state)
        for (int round = 0; round < 3; ++round) {
        const double s = timed([&] {
            glGenTextures(image_count, textures.data());
            for (int i = 0; i < image_count; ++i) {
                glBindTexture(GL_TEXTURE_2D, textures[static_cast<std::size_t>(i)]);
                glTexStorage2D(GL_TEXTURE_2D, 1, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, image_side, image_side);
                glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image_side, image_side, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM,
                                          static_cast<GLsizei>(image_bytes), images[static_cast<std::size_t>(i)].levels[0].data());
            }
        });
        if (round == 2) report(state, s, static_cast<double>(image_bytes) * image_count);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(image_count, textures.data());
    }
}
BENCHMARK(BM_BareCompressedTexSubImageWithStorage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MeshSlabs(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    through_device(
        state, meshes(), [&](const ed::MeshData& mesh) { return w.device->upload_mesh(mesh); },
        [&](ed::MeshId id) { w.device->release_mesh(id); }, static_cast<double>(mesh_vertices * 12) * mesh_count,
        "a mesh was refused");
}
BENCHMARK(BM_MeshSlabs)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BareBufferSubData(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto& data = meshes();
    const std::size_t each = mesh_vertices * 12;
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(each * mesh_count), nullptr, GL_STATIC_DRAW);
    for (auto _ : state)
        for (int round = 0; round < 3; ++round) {
        const double s = timed([&] {
            for (int i = 0; i < mesh_count; ++i)
                glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(each * static_cast<std::size_t>(i)), static_cast<GLsizeiptr>(each),
                                data[static_cast<std::size_t>(i)].positions.data());
        });
        if (round == 2) report(state, s, static_cast<double>(each) * mesh_count);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
}
BENCHMARK(BM_BareBufferSubData)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The bare call with the buffer's storage made inside the clock, as the path makes its slabs.
void BM_BareBufferSubDataWithStorage(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const auto& data = meshes();
    const std::size_t each = mesh_vertices * 12;
    GLuint buffer = 0;
    for (auto _ : state)
        for (int round = 0; round < 3; ++round) {
        const double s = timed([&] {
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(each * mesh_count), nullptr, GL_STATIC_DRAW);
            for (int i = 0; i < mesh_count; ++i)
                glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(each * static_cast<std::size_t>(i)), static_cast<GLsizeiptr>(each),
                                data[static_cast<std::size_t>(i)].positions.data());
        });
        if (round == 2) report(state, s, static_cast<double>(each) * mesh_count);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &buffer);
    }
}
BENCHMARK(BM_BareBufferSubDataWithStorage)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
