// CPU time of one headless shell frame (meshes built, no GPU) with the application menu's cascade
// open (root, View and Theme) and a menu key pressed in every frame, against the same shell frame
// with the menu closed and, in the same run, against the bare toolkit's own menu rows in three
// pop-up windows of the same entries.
//   build/bench/bench_shell_menu --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// One run (medians of 5, a shared machine at load ~18): closed 8.8 µs, cascade 29.4 µs, the bare
// toolkit's rows 6.8 µs; the open cascade costs 3.3 times the closed frame and 4.3 times the
// toolkit's own rows.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include "shell_frames.hpp"
#include "toolkit_baseline.hpp"
#include "ui/menu/menu.hpp"
#include "ui/shell/shell.hpp"

namespace {

using namespace shell_test;

void BM_ShellMenuClosed(benchmark::State& state) {
    ShellFrames f;
    f.ctx().set_renderer(true);
    for (int i = 0; i < 3; ++i) f.run();
    bool down = true;
    for (auto _ : state) {
        // The same key as the open menu takes; with the menu closed nothing takes it.
        benchmark::DoNotOptimize(f.run({press(down ? Key::ArrowDown : Key::ArrowUp)}).meshes.size());
        down = !down;
    }
}

void BM_ShellMenuCascade(benchmark::State& state) {
    ShellFrames f;
    f.ctx().set_renderer(true);
    f.host.shell.open_dialog = ui::shell::dialog::menu;
    f.host.shell.menu.open_levels = {ui::menu::level::view, ui::menu::level::theme};
    f.host.shell.menu.highlight_level = ui::menu::level::theme;
    for (int i = 0; i < 3; ++i) f.run();
    bool down = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.run({press(down ? Key::ArrowDown : Key::ArrowUp)}).meshes.size());
        down = !down;
    }
    if (f.host.shell.open_dialog != ui::shell::dialog::menu || f.host.shell.menu.open_levels.size() != 2)
        state.SkipWithError("the cascade did not stay open");
}

void BM_ToolkitMenuCascade(benchmark::State& state) {
    bench::ToolkitBaseline toolkit(1280, 800);
    struct Row {
        const char* label;
        const char* shortcut;
        bool checked;
    };
    const Row root[] = {{"Project", nullptr, false}, {"View", nullptr, false}, {"Settings…", nullptr, false}, {"Help", nullptr, false}};
    const Row view[] = {{"Content browser", nullptr, false}, {"Light & appearance", nullptr, false}, {"Drawing style", nullptr, false},
                        {"Fullscreen", "F11", false}, {"Theme", nullptr, false}};
    const Row theme[] = {{"Light", nullptr, true}, {"Dark", nullptr, false}, {"System", nullptr, false}};
    auto list = [](const char* name, ImVec2 at, const auto& rows) {
        ImGui::SetNextWindowPos(at);
        ImGui::SetNextWindowSize(ImVec2(264, 0));
        ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
        for (const auto& r : rows) ImGui::MenuItem(r.label, r.shortcut, r.checked);
        ImGui::End();
    };
    bool down = true;
    auto frame = [&] {
        // One new press a frame: Down and Up take turns being held.
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_DownArrow] = 1;
        io.KeyMap[ImGuiKey_UpArrow] = 2;
        io.KeysDown[1] = down;
        io.KeysDown[2] = !down;
        down = !down;
        return toolkit.frame([&] {
            list("root", ImVec2(992, 64), root);
            list("view", ImVec2(724, 100), view);
            list("theme", ImVec2(456, 280), theme);
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) benchmark::DoNotOptimize(frame());
}

}  // namespace

BENCHMARK(BM_ShellMenuClosed)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShellMenuCascade)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolkitMenuCascade)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
