// CPU time per frame of the model view's floating controls, each against the empty shell frame
// (a UI pass with nothing in it) measured in turn in the same run, meshes built as for a window
// but no GPU:
//   - ElementCard: the model view with an inspected element's card (the prompt, the tool rail,
//     the floating navigation, no help and no compass);
//   - CompassHelpCoaching: the same view while exploring, with the viewing compass, the model
//     help's getting-around card and the explore coaching card;
//   - PausedDialog: the paused dialog over the view while Explore is paused.
// Each reports both medians (seconds) and their ratio; the thread's CPU time is measured.
//   build/bench/bench_model_view_frames --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <memory>

#include "model_shell.hpp"

namespace {

namespace cmd = korvel_app::application::commands;
using korvel_bench::ModelShell;

void run(benchmark::State& state, const std::function<void(ModelShell&)>& set_up, std::initializer_list<std::string_view> expected) {
    korvel_bench::shell_frame_against_empty(state, {}, set_up, expected, ModelShell::Match::Exact);
}

void BM_ElementCard(benchmark::State& state) {
    run(state, [](ModelShell& shell) {
        auto record = std::make_shared<korvel_app::element_links::ElementRecord>();
        record->name = "D-12";
        record->groups = {{"", {{"Type", "Door", ""}, {"Library Part Name", "Door 90", ""}}}, {"Sizes", {{"Width", "0.9", "m"}}}};
        auto& app = shell.app();
        app.execute(cmd::NavigationHelp{4});
        app.inspection.mode = 1;
        app.inspection.result =
            korvel_app::application::inspection_result::Reply{korvel_app::element_links::reply::Found{record}, std::nullopt};
    }, {"Door 90", "Inspect · click a model surface"});
}
BENCHMARK(BM_ElementCard)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CompassHelpCoaching(benchmark::State& state) {
    run(state, [](ModelShell& shell) {
        auto& app = shell.app();
        app.sunlight.site.north_known = true;
        app.sunlight.site.north_source_degrees = 30;
        auto settings = app.settings;
        settings.compass_dock = korvel_app::settings::CompassDock::UpperLeft;
        app.execute(cmd::ApplySettings{settings});
        shell.host.shell.explore.state = ui::model::explore::exploring;
    }, {"Getting around in 3D", "Move", "N"});
}
BENCHMARK(BM_CompassHelpCoaching)->UseManualTime()->Unit(benchmark::kMillisecond);

// The paused dialog over the view, with the compass and the help behind it.
void BM_PausedDialog(benchmark::State& state) {
    run(state, [](ModelShell& shell) {
        auto& app = shell.app();
        app.sunlight.site.north_known = true;
        shell.host.shell.explore.state = ui::model::explore::paused;
    }, {"Exploring · Paused", "Forward"});
}
BENCHMARK(BM_PausedDialog)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
