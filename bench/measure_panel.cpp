// The measure panel's cost per frame, both measured in the same run:
//   - frames with a closed measurement of 1,024 points selected (the panel recomputes its
//     geometry, the exact simplicity test included, every frame), meshes built as for a window;
//   - the same frames with the panel hidden (nothing selected and measuring off), so that the
//     ratio of CPU time per frame is the panel's share;
//   - and, to part the geometry from the panel's drawing, the panel with a two-point measurement.
//   build/bench/bench_measure_panel --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "application_support.hpp"
#include "korvel_app/application/measure.hpp"
#include "program_frames.hpp"
#include "ui/measure/panel.hpp"

namespace {

using namespace ui::tk;
namespace m = korvel_app::sheet::measure;
namespace cmd = korvel_app::application::commands;

constexpr int frames_per_iteration = 100;

void per_frame(benchmark::State& state) {
    state.counters["frame"] =
        benchmark::Counter(frames_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A convex outline of whole pixels round the middle of the A3 sheet (closed from three points
// on), selected with measuring off.
void select_measurement(korvel_app::application::Application& app, std::size_t points) {
    auto edit = [&](m::MeasureEdit e) { app.execute(cmd::MeasureEdit{std::move(e)}); };
    edit(m::MeasureEdit::SetActive{true});
    for (std::size_t i = 0; i < points; ++i) {
        const double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(points);
        edit(m::MeasureEdit::AddPoint{{static_cast<std::uint32_t>(2100 + std::lround(1400 * std::cos(a))),
                                       static_cast<std::uint32_t>(1485 + std::lround(1400 * std::sin(a)))}});
    }
    if (points > 2)
        edit(m::MeasureEdit::Close{});
    else
        edit(m::MeasureEdit::Finish{});
    edit(m::MeasureEdit::SetActive{false});
    edit(m::MeasureEdit::Select{0});
}

// `points` 0: nothing selected, no panel.
void run(benchmark::State& state, std::size_t points) {
    const bool shown = points > 0;
    bench::ProgramFrames frames(Rect{{0, 0}, {1280, 800}});
    if (!frames.ready()) {
        state.SkipWithError("fonts or catalogs could not be installed");
        return;
    }
    korvel_app::testing::Session session;
    session.open(korvel_app::testing::sheets(1));
    if (points) select_measurement(session.app, points);
    const auto* drawing = korvel_app::application::measure::current_measurements(session.app);
    if (points && (!drawing || drawing->measurements.size() != 1 || drawing->measurements[0].points.size() != points)) {
        state.SkipWithError("the measurement could not be made");
        return;
    }
    ui::measure::MeasurePanelMemory memory;
    std::vector<Rect> rects;
    ui::measure::PanelContext context{memory, session.app, rects, {}};
    const Rect viewer{{0, 48}, {1280, 776}};
    for (auto _ : state) {
        for (int i = 0; i < frames_per_iteration; ++i) {
            rects.clear();
            auto out = frames.frame([&](Context& ctx) {
                ctx.root("bench-root", [&](Ui& root) {
                    root.label("Sheet A-101");
                    ui::measure::panel_host(root, viewer, context);
                });
            });
            benchmark::DoNotOptimize(out.meshes.data());
        }
    }
    if (shown != (rects.size() == 1)) state.SkipWithError("the panel was not shown as asked");
    per_frame(state);
}

void BM_MeasurePanelSelected1024(benchmark::State& state) { run(state, 1024); }
void BM_MeasurePanelSelected2(benchmark::State& state) { run(state, 2); }
void BM_MeasurePanelHidden(benchmark::State& state) { run(state, 0); }

BENCHMARK(BM_MeasurePanelSelected1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurePanelSelected2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurePanelHidden)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
