// Shell frames drawn through the UI pipeline into a 1280×800 window, run under Xvfb with
// llvmpipe (`xvfb-run -a build/bench/bench_shell_frames`). Every iteration draws one empty frame
// (a UI pass with nothing in it) and then one full shell frame (status line, top bar with the
// logo and the title, the home page's central area), each rendered and swapped; the counters
// give each one's median wall time (its frame rate) and median CPU time of the main thread.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "in_turn.hpp"
#include "host/gpu.hpp"
#include "host/record.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "ui/shell/shell.hpp"

namespace {

double wall_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_ShellFrames(benchmark::State& state) {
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
        host::HostUi host;
        host.ui = ui::tk::Context::create();
        auto app = korvel_app::application::Application::create(korvel_app::reader::project_reading());
        auto built = host::ui::build(*host.ui, 8192, std::move(app), localization::SystemLanguages{});
        if (!built) {
            state.SkipWithError(built.error().c_str());
            return;
        }
        host.app = std::move(built->app);
        host.localization = std::move(built->localization);
        double t = 0;
        auto frame = [&](bool full) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
            }
            ui::tk::RawInput raw;
            raw.screen_rect = ui::tk::Rect{{0, 0}, {1280, 800}};
            raw.time = t += 1.0 / 60;
            host.ui->begin_frame(std::move(raw));
            host.ui->root("korvel-root", [&](ui::tk::Ui& root) {
                if (full) ui::shell::window_frame(host, root);
            });
            auto out = host.ui->end_frame();
            (*device)->render(out, 1280, 800);
            SDL_GL_SwapWindow(window);
        };
        // The first frames build the glyph atlas; they are not measured.
        for (int i = 0; i < 3; ++i) frame(true);
        std::vector<double> empty_wall, empty_cpu, full_wall, full_cpu;
        for (auto _ : state) {
            for (bool full : {false, true}) {
                const double w0 = wall_seconds(), c0 = korvel_bench::thread_cpu_seconds();
                frame(full);
                (full ? full_wall : empty_wall).push_back(wall_seconds() - w0);
                (full ? full_cpu : empty_cpu).push_back(korvel_bench::thread_cpu_seconds() - c0);
            }
        }
        state.counters["full_fps"] = 1 / median(full_wall);
        state.counters["empty_fps"] = 1 / median(empty_wall);
        state.counters["full_cpu_ms"] = median(full_cpu) * 1e3;
        state.counters["empty_cpu_ms"] = median(empty_cpu) * 1e3;
        state.counters["cpu_ratio"] = median(full_cpu) / median(empty_cpu);
    }
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_ShellFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
