// The OpenGL half of an empty model frame, under Xvfb (`xvfb-run -a
// build/bench/bench_model_frames_empty_gl`), in one hidden 800 × 600 window with a 4.5 core
// context. `BareClearAndSwap` clears the window and swaps, the least a frame costs in this
// context; `EmptyModelFrame` is a frame of the model view with a scene and nothing uploaded:
// the model device clears its target (argument: 1 or 4 samples) to the view's background and
// resolves it, the
// host device draws the UI frame that shows the resolved image over the window, then the swap.
// `UiQuadFrame` is the host's UI pass alone with the same quad over a plain texture. All wait for
// the GPU at the end of each frame, so the figure is the whole frame; the other two report
// "overhead_us" over the bare frame measured first in the same run.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl_window.hpp"
#include "host/gpu.hpp"
#include "host/sheet_images.hpp"
#include "korvel_render/engine/render.hpp"
#include "korvel_render/host.hpp"
#include "korvel_render/model/plugin.hpp"

namespace {

namespace engine = korvel_render::engine;

constexpr int width = 800, height = 600;
double bare_ns = 0;

struct Window {
    SDL_Window* window = nullptr;
    host::gpu::Device* device = nullptr;
    std::string why;
};

// One hidden window and its device for the whole run: the windowing layer is started once and
// never stopped, since starting it again after stopping it is not reliable.
Window& window() {
    static Window w = [] {
        Window made;
        auto opened = bench_gl::open_window("model frames", width, height);
        if (!opened.window) return made.why = opened.why, made;
        made.window = opened.window;
        auto device = host::gpu::make_gl_device(false);
        if (!device) return made.why = device.error(), made;
        made.device = device->release();  // lives as long as the process
        return made;
    }();
    return w;
}

template <class F>
double timed(benchmark::State& state, F&& frame) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        glFinish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return state.iterations() == 0 ? 0 : 1e9 * seconds / static_cast<double>(state.iterations());
}

void BM_BareClearAndSwap(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    bare_ns = timed(state, [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, width, height);
        glClearColor(0.24f, 0.28f, 0.33f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(w.window);
    });
}
BENCHMARK(BM_BareClearAndSwap)->Unit(benchmark::kMicrosecond);

// The UI frame: one quad over the window that samples texture `id`.
struct QuadFrame {
    std::vector<std::byte> vertices = std::vector<std::byte>(4 * 20);
    std::vector<std::uint16_t> indices{0, 1, 2, 0, 2, 3};
    ui::tk::FullOutput out;
    explicit QuadFrame(ui::tk::TextureId id) {
        const float corners[4][4] = {{0, 0, 0, 0}, {width, 0, 1, 0}, {width, height, 1, 1}, {0, height, 0, 1}};
        for (std::size_t i = 0; i < 4; ++i) {
            std::memcpy(&vertices[i * 20], corners[i], 16);
            std::memset(&vertices[i * 20 + 16], 0xFF, 4);
        }
        ui::tk::Mesh mesh;
        mesh.clip = ui::tk::Rect{{0, 0}, {float(width), float(height)}};
        mesh.texture = id;
        mesh.vertices = vertices;
        mesh.indices = indices;
        out.meshes.push_back(mesh);
    }
};

// The host's UI pass alone with the same quad over a plain 1 × 1 texture, drawn every frame:
// the part of the model frame that is not the model device's.
void BM_UiQuadFrame(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    const ui::tk::TextureId id{9};
    QuadFrame frame(id);
    frame.out.textures.set.emplace_back(id, std::make_shared<const ui::tk::ImageData>(
                                                ui::tk::ImageData{1, 1, {255, 255, 255, 255}, ui::tk::TextureOptions{}}));
    w.device->render(frame.out, width, height);
    frame.out.textures.set.clear();
    const double ns = timed(state, [&] {
        w.device->invalidate();
        if (w.device->render(frame.out, width, height)) SDL_GL_SwapWindow(w.window);
    });
    if (bare_ns > 0) state.counters["overhead_us"] = (ns - bare_ns) / 1e3;
}
BENCHMARK(BM_UiQuadFrame)->Unit(benchmark::kMicrosecond);

void BM_EmptyModelFrame(benchmark::State& state) {
    Window& w = window();
    if (!w.device) return state.SkipWithError(w.why.c_str());
    auto model = w.device->model_device();
    if (!model) return state.SkipWithError(model.error().c_str());
    // The installed renderer over the window's device, its frames fenced with the host's frame
    // fence, and a scene with nothing in it.
    engine::App app;
    korvel_content::reservation::ResourceLedger ledger{1'000'000'000, 2'000'000'000, false};
    korvel_render::completion::GpuCompletion clock;
    host::sheet_images::DeviceQueue::Pending pending;
    engine::add_asset_plugins(app);
    engine::add_render_plugins(app, *model);
    if (!korvel_render::host::plugin_build(app, {ledger, clock, nullptr})) return state.SkipWithError("installation failed");
    app.render_app()->insert(korvel_render::host::RenderQueue{std::make_shared<host::sheet_images::DeviceQueue>(*w.device, pending)});
    app.run_schedule(engine::Schedule::Startup);
    app.end_frame();
    auto& bridge = app.get<korvel_render::model::bridge::ModelBridge>();
    bridge.scene = std::make_shared<korvel_render::model::bridge::Scene>();
    bridge.view_active = true;
    bridge.viewport = {width, height};
    bridge.samples = static_cast<std::uint32_t>(state.range(0));
    const ui::tk::TextureId id{host::gpu::user_texture_base};
    QuadFrame frame(id);
    auto model_frame = [&] {
        for (auto s : {engine::Schedule::First, engine::Schedule::PostUpdate, engine::Schedule::Last}) app.run_schedule(s);
        app.run_render_world();
        w.device->set_user_texture(id, (*model)->colour_texture());
        const bool drawn = w.device->render(frame.out, width, height);
        app.finish_render_world();
        if (drawn) SDL_GL_SwapWindow(w.window);
        app.end_frame();
    };
    // Until the target exists, and a few frames more.
    for (int i = 0; i < 5000 && !(*model)->colour_texture(); ++i) model_frame();
    if (!(*model)->colour_texture()) return state.SkipWithError(clock.pipeline_failure().value_or("no model target").c_str());
    for (int i = 0; i < 10; ++i) model_frame();
    const double ns = timed(state, model_frame);
    w.device->set_user_texture(id, std::nullopt);
    if (bare_ns > 0) state.counters["overhead_us"] = (ns - bare_ns) / 1e3;
}
BENCHMARK(BM_EmptyModelFrame)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
