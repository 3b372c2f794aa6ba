// CPU time of one headless frame (meshes built, no GPU) of the settings dialog on each of its five
// tabs, laid out by the program over its own UI layer; compared, in the same run, with one frame
// of the toolkit's own demo window (ImGui::ShowDemoWindow) in a bare toolkit context.
//   build/bench/bench_dialogs --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <imgui.h>

#include "korvel_app/reader/project_reader.hpp"
#include "program_frames.hpp"
#include "toolkit_baseline.hpp"
#include "ui/dialogs/settings/dialog.hpp"
#include "ui/shell/shell.hpp"

namespace {

using namespace ui::tk;

void BM_SettingsTab(benchmark::State& state) {
    bench::ProgramFrames frames(Rect{{0, 0}, {1280, 800}});
    if (!frames.ready()) {
        state.SkipWithError("fonts or catalogs could not be installed");
        return;
    }
    auto app = korvel_app::application::Application::create(korvel_app::reader::project_reading());
    ui::settings::SettingsDialog dialog;
    ui::settings::open(dialog, app, static_cast<std::uint8_t>(state.range(0)), nullptr);
    dialog.storage.usage = std::uint64_t{3} << 30;
    ui::settings::DeviceFacts device;
    device.samples = {true, true, true};
    std::uint8_t open_dialog = ui::shell::dialog::settings;
    auto frame = [&] {
        return frames.frame([&](Context& ctx) {
            ctx.root("bench", [](Ui&) {});
            ui::settings::show(ctx, dialog, open_dialog, ui::settings::Env{app, nullptr, nullptr, device});
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    std::size_t meshes = 0;
    for (auto _ : state) meshes = frame().meshes.size();
    state.counters["meshes"] = static_cast<double>(meshes);
}

void BM_ToolkitDemoWindow(benchmark::State& state) {
    bench::ToolkitBaseline toolkit(1280, 800);
    for (int i = 0; i < 3; ++i) toolkit.frame([] { ImGui::ShowDemoWindow(); });
    int indices = 0;
    for (auto _ : state) indices = toolkit.frame([] { ImGui::ShowDemoWindow(); });
    state.counters["indices"] = indices;
}

BENCHMARK(BM_SettingsTab)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolkitDemoWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
