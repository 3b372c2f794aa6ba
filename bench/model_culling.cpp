// A city block seen from its street, most of it hidden behind the first row of buildings, drawn
// by the installed model renderer with GPU culling (the frustum and occlusion culling against
// the depth) and without it (the processor's frustum culling alone), at 1,280 × 800 under Xvfb
// (`xvfb-run -a build/bench/bench_model_culling`), in one hidden window with a 4.5 core context
// and the program's GL device, one run.
//
// The block is 40 × 40 buildings of seven sizes (the buildings of a size share their mesh, so
// they are drawn as copies of one item), each a box whose faces are 8 × 8 grids (768 triangles),
// 4 to 5 units wide with streets of 1 to 2 units between them and 9 to 21 units tall; the eye
// stands 1.7 units above the ground 3 units in front of the first row, looking along the block,
// with enhanced shading off (the sun's shadow stays; the effects over the whole picture would
// cost the same either way).
// As bench_model_frames does, each frame turns the camera by a part of a thousandth of a radian
// that no frame before asked for (so that the device draws each frame anew) and waits for the
// GPU; frames the device kept are counted but not measured. The frames with culling and without
// are measured in three blocks of each in turn (three frames to settle, then five), so that a
// change in the machine's load falls on both.
//
// Counters (medians over the measured frames, milliseconds): "culled_ms" and "unculled_ms" (the
// frame with GPU culling and without), "ratio" (culled over unculled), "copies", "drawn",
// "hidden" and "outside" (the GPU culling's counts of its last measured frame), "difference"
// (the largest channel difference between the two pictures of one camera, each drawn after the
// other had been measured) and "triangles".
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_window.hpp"
#include "pass_laps.hpp"
#include "scene_boxes.hpp"
#include "korvel_render/gl/device.hpp"
#include "korvel_render/model/bridge.hpp"
#include "korvel_render/model/gpu_culling.hpp"
#include "korvel_render/model/plugin.hpp"

namespace {

namespace bridge = korvel_render::model::bridge;
namespace engine = korvel_render::engine;
namespace scene_ns = korvel_app::model::scene;

constexpr std::uint32_t view_width = 1280;
constexpr std::uint32_t view_height = 800;
constexpr std::size_t side = 40;       // buildings along each side of the block
constexpr std::size_t grid = 8;        // quads along each edge of a building's face
constexpr std::size_t sizes = 7;       // building sizes, one mesh each
constexpr float pitch = 6.0f;          // from one building's centre to the next
constexpr int warm_frames = 3;
constexpr int measured_frames = 5;  // in each block
constexpr int blocks = 3;

using bench_model::median;
using bench_model::Window;

Window& window() {
    static Window w = bench_model::open_window("model culling", view_width, view_height);
    return w;
}

// The block in renderer axes (y up), centred on the origin, its first row at z = +half.
std::shared_ptr<const bridge::Scene> city(std::uint64_t& triangles) {
    std::vector<std::shared_ptr<scene_ns::SceneMesh>> meshes;
    std::vector<std::array<float, 3>> halves;
    for (std::size_t k = 0; k < sizes; ++k) {
        const float f = static_cast<float>(k) / static_cast<float>(sizes - 1);
        halves.push_back({2.0f + 0.5f * f, 4.5f + 6.0f * std::fmod(3.0f * f, 1.0f), 2.5f - 0.5f * f});
        meshes.push_back(bench_boxes::box(halves.back(), grid));
    }
    const float half = static_cast<float>(side - 1) * pitch / 2;
    std::vector<scene_ns::SceneBatch> batches;
    triangles = 0;
    for (std::size_t n = 0; n < side * side; ++n) {
        const std::size_t k = (n * 5 + n / side * 3) % sizes;
        scene_ns::SceneBatch b;
        b.mesh = meshes[k];
        const auto id = static_cast<std::uint32_t>(n);
        b.definition_identity = bench_boxes::guid(static_cast<std::uint32_t>(k), 1);
        b.element_identity = bench_boxes::guid(id, 2);
        b.part_identity = bench_boxes::guid(id, 3).bytes;
        const float x = static_cast<float>(n % side) * pitch - half;
        const float z = static_cast<float>(n / side) * pitch - half;
        b.transform = {1, 0, 0, x, 0, 1, 0, halves[k][1], 0, 0, 1, z};
        triangles += b.mesh->indices.size() / 3;
        batches.push_back(std::move(b));
    }
    auto scene = std::make_shared<bridge::Scene>();
    scene->name = "City block";
    scene->instances = std::make_shared<const std::vector<scene_ns::SceneBatch>>(std::move(batches));
    scene->appearance = std::make_shared<const korvel_vuve::model::ModelAppearance>();
    scene->bounds = {{-half - 3, 0, -half - 3}, {half + 3, 22, half + 3}};
    scene->scale = std::sqrt(2 * (half + 3) * (half + 3) + 11.0f * 11.0f);
    // The eye 1.7 above the ground, 3 in front of the first row, looking along −z.
    korvel_app::camera::OrbitView view;
    view.yaw = 0;
    view.pitch = 0;
    view.distance = 0.05f;
    const float r = scene->scale;
    view.target = {0, 1.7f / r, (half + 2.5f + 3.0f) / r - view.distance};
    scene->home_camera = view;
    return scene;
}

void BM_CityBlock(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    auto model_device = w.device->model_device();
    if (!model_device) return state.SkipWithError(model_device.error().c_str());
    auto* device = dynamic_cast<korvel_render::gl::ModelDevice*>(model_device->get());
    if (!device) return state.SkipWithError("the window's model device is not the OpenGL one");
    if (!device->gpu_culling()) return state.SkipWithError("the device does not cull on the GPU");
    std::uint64_t triangles = 0;
    const auto scene = city(triangles);
    for (auto _ : state) {
        engine::App app;
        host::sheet_images::DeviceQueue::Pending pending;
        if (auto installed = bench_model::install_renderer(app, *w.device, pending); !installed)
            return state.SkipWithError(installed.error().c_str());
        bridge::BridgeUpdate update = bench_model::first_update(scene, view_width, view_height);
        // The effects over the whole picture cost the same with culling and without.
        update.environment.enhanced_shading = false;
        std::string failure;
        auto frame = [&] { return bench_model::frame(app, update, failure); };
        app.run_schedule(engine::Schedule::Startup);
        const auto presented = bench_model::present(app, update, 20'000, std::chrono::seconds(600));
        if (!presented) return state.SkipWithError(presented.error().c_str());
        const float yaw = scene->home_camera.yaw;
        int turns = 0;
        auto turn = [&] { return yaw + 0.001f * std::fmod(static_cast<float>(++turns) * 0.618034f, 1.0f); };
        // The frames of one kind, `frames` of them measured after the warm ones, added to `wall`.
        auto measure = [&](bool culling, int frames, std::vector<double>& wall) -> bool {
            app.get<korvel_render::model::gpu_culling::GpuCulling>().supported = culling;
            int drawn = 0, steps = 0;
            while (drawn < warm_frames + frames) {
                if (++steps > 40 * (warm_frames + frames))
                    return failure = "the device drew too few frames of a turning camera", false;
                update.camera.yaw = turn();
                const std::uint64_t before = device->frames();
                glFinish();
                const auto start = std::chrono::steady_clock::now();
                if (!frame()) return false;
                glFinish();
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (device->frames() == before) continue;
                if (drawn++ >= warm_frames) wall.push_back(seconds);
            }
            return true;
        };
        // One picture of the camera at rest, after a few frames to settle.
        auto picture = [&]() -> std::optional<std::vector<std::uint8_t>> {
            update.camera.yaw = yaw;
            for (int i = 0; i < 4; ++i)
                if (!frame()) return std::nullopt;
            glFinish();
            auto rgba = device->read_colour();
            if (!rgba) return failure = rgba.error(), std::nullopt;
            return *rgba;
        };
        // The passes of a few frames, each pass waited for, printed for both.
        auto passes = [&](bool culling) {
            app.get<korvel_render::model::gpu_culling::GpuCulling>().supported = culling;
            korvel_bench::PassLaps laps;
            device->time_passes(true);
            for (int i = 0; i < 7; ++i) {
                update.camera.yaw = turn();
                if (!frame()) break;
                glFinish();
                if (i < 2) continue;
                korvel_bench::add_pass_times(laps, *device);
            }
            device->time_passes(false);
            std::printf("city block, %s: passes (median ms, each pass waited for)\n", culling ? "GPU culling" : "no GPU culling");
            for (auto& [pass, ms] : laps) std::printf("  %-18s %9.3f\n", pass.c_str(), median(ms));
            std::fflush(stdout);
        };
        // The two kinds in turn, a few blocks of each, so that a change in the machine's load
        // falls on both alike.
        std::vector<double> culled_wall, unculled_wall;
        for (int block = 0; block < blocks; ++block) {
            if (!measure(true, measured_frames, culled_wall)) return state.SkipWithError(failure.c_str());
            if (!measure(false, measured_frames, unculled_wall)) return state.SkipWithError(failure.c_str());
        }
        const double culled = 1e3 * median(culled_wall), unculled = 1e3 * median(unculled_wall);
        // The counts and the picture of each kind, after a few frames of it.
        std::vector<double> unused;
        if (!measure(true, 1, unused)) return state.SkipWithError(failure.c_str());
        const auto counts = device->culling_counts();
        const auto casters = device->caster_culling_counts();
        const auto with = picture();
        if (!with) return state.SkipWithError(failure.c_str());
        if (!measure(false, 1, unused)) return state.SkipWithError(failure.c_str());
        const auto without = picture();
        if (!without) return state.SkipWithError(failure.c_str());
        passes(true);
        passes(false);
        int difference = with->size() == without->size() ? 0 : 255;
        for (std::size_t i = 0; i < std::min(with->size(), without->size()); ++i)
            difference = std::max(difference, std::abs(int{(*with)[i]} - int{(*without)[i]}));
        if (device->culling_failure()) return state.SkipWithError(device->culling_failure()->c_str());
        if (glGetError() != GL_NO_ERROR) return state.SkipWithError("the driver reported an error");
        state.SetIterationTime(culled / 1e3);
        state.counters["culled_ms"] = culled;
        state.counters["unculled_ms"] = unculled;
        state.counters["ratio"] = culled / unculled;
        state.counters["copies"] = static_cast<double>(counts.tested);
        state.counters["drawn"] = static_cast<double>(counts.drawn_early + counts.drawn_late);
        state.counters["hidden"] = static_cast<double>(counts.hidden);
        state.counters["outside"] = static_cast<double>(counts.outside);
        state.counters["difference"] = difference;
        state.counters["caster_copies"] = static_cast<double>(casters.tested);
        state.counters["caster_drawn"] = static_cast<double>(casters.drawn_early);
        state.counters["triangles"] = static_cast<double>(triangles);
    }
}
BENCHMARK(BM_CityBlock)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
