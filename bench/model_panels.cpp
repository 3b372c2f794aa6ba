// CPU time per frame of the model tool panels, each against the empty shell frame (a UI pass
// with nothing in it) measured in turn in the same run, as bench_shell_frames measures it, meshes
// built as for a window but no GPU:
//   - SunlightPage: the Light & appearance panel on its sunlight page (date, time, minute slider,
//     status and location) over a model whose publication gives a site;
//   - DrawingList200: the Drawing & section panel listing 200 placeable drawings (100 plans and
//     100 sections on four sheets, the repeated ones numbered).
// Each reports both medians (seconds) and their ratio; the thread's CPU time is measured.
//   build/bench/bench_model_panels --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "model_shell.hpp"

namespace {

namespace cmd = korvel_app::application::commands;
using korvel_bench::ModelShell;

void run(benchmark::State& state, const std::function<void(ModelShell&)>& set_up, std::initializer_list<std::string_view> expected,
         std::vector<korvel_app::model::drawing::PlaceableDrawing> drawings = {}) {
    korvel_bench::shell_frame_against_empty(state, {.drawings = std::move(drawings), .sheets = 4, .sunlit_site = true}, set_up,
                                            expected, ModelShell::Match::Contains);
}

void BM_SunlightPage(benchmark::State& state) {
    run(state, [](ModelShell& shell) { shell.app().execute(cmd::SetInspectTool{2}); }, {"Date", "Time", "local study time"});
}
BENCHMARK(BM_SunlightPage)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DrawingList200(benchmark::State& state) {
    std::vector<korvel_app::model::drawing::PlaceableDrawing> drawings;
    for (int i = 0; i < 200; ++i) {
        korvel_app::model::drawing::PlaceableDrawing d;
        d.label = "Sheet / Drawing " + std::to_string(i % 150);
        d.sheet = 1 + static_cast<std::uint64_t>(i % 4);
        d.plane.normal = {0, 0, i % 2 ? 1.0 : 0.0};
        drawings.push_back(std::move(d));
    }
    run(state, [](ModelShell& shell) { shell.app().execute(cmd::SetInspectTool{3}); }, {"Plans", "Sections & elevations"}, std::move(drawings));
}
BENCHMARK(BM_DrawingList200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
