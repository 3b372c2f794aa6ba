// Frames of the empty shell drawn through the UI pipeline into a 1280×800 window (run it under
// Xvfb with llvmpipe: `xvfb-run -a build/bench/bench_shell_frames`). Wall time per frame gives
// the frame rate; CPU time per frame is the cost on the main thread.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>

#include "host/gpu.hpp"
#include "host/record.hpp"
#include "ui/shell.hpp"

namespace {

void BM_EmptyShellFrame(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("no DISPLAY: run under xvfb-run");
        return;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_Window* window = SDL_CreateWindow("Tavlix", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 800, SDL_WINDOW_OPENGL);
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    SDL_GL_SetSwapInterval(0);
    {
        auto device = host::gpu::make_gl_device(false);
        if (!device) {
            state.SkipWithError(device.error().c_str());
            return;
        }
        auto ctx = ui::tk::Context::create();
        auto app = host::build_app(*ctx, 8192);
        if (!app) {
            state.SkipWithError(app.error().c_str());
            return;
        }
        double t = 0;
        for (auto _ : state) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
            }
            ui::tk::RawInput raw;
            raw.screen_rect = ui::tk::Rect{{0, 0}, {1280, 800}};
            raw.time = t += 1.0 / 60;
            ctx->begin_frame(std::move(raw));
            ctx->root("korvel-root", [&](ui::tk::Ui& root) { ui::shell::window_frame(root, ui::shell::FrameView{"1.2.0"}); });
            auto out = ctx->end_frame();
            (*device)->render(out, 1280, 800);
            SDL_GL_SwapWindow(window);
        }
        state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_EmptyShellFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
