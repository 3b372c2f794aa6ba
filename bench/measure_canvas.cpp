// Canvas frames of a sheet carrying 256 measurements of 32 points each, in one run: 0 without the
// measuring pipeline, 1 with it while measure mode is off (the measurements and their labels
// painted), 2 with measure mode on (also the aim, its snap, the rubber band and the magnifier
// beside the pointer). The pointer moves every frame, so everything is worked out afresh. Compare
// the CPU time per frame of the rows.
//
// BM_CanvasFrameAtLimits: the same frame with measure mode off over a sheet whose measurements
// reach the limits (the argument's count of measurements, 1,024 points each, zigzags across the
// sheet with long sides), the pointer still: what an unchanged drawing costs each frame (the
// first two frames, which lay it out and keep it, are left out of the timing and given as the
// counters first_ms and second_ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "application_support.hpp"
#include "korvel_app/application/measure.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/sheet/plan_canvas.hpp"
#include "ui/sheet/plan_canvas_measuring.hpp"

namespace {

namespace m = korvel_app::sheet::measure;
namespace cmd = korvel_app::application::commands;
using E = m::MeasureEdit;

// The scripted sheet (4,200 × 2,970 pixels) with 256 closed outlines of 32 points, each a star
// of two radii around its own centre on a 16 × 16 grid.
struct Measured {
    korvel_app::testing::Session session;
    Measured() {
        session.open(korvel_app::testing::sheets(1));
        auto edit = [&](E e) { session.run(cmd::MeasureEdit{std::move(e)}); };
        edit(E::SetActive{true});
        for (int k = 0; k < 256; ++k) {
            const double cx = 130 + (k % 16) * 250.0, cy = 90 + (k / 16) * 178.0;
            for (int i = 0; i < 32; ++i) {
                const double a = i * 2 * 3.14159265358979 / 32, r = i % 2 ? 60 : 100;
                edit(E::AddPoint{{static_cast<std::uint32_t>(cx + r * std::cos(a)), static_cast<std::uint32_t>(cy + r * std::sin(a))}});
            }
            edit(E::Close{});
        }
        check(256);
    }
    // Measurement m of `count`: 1,024 points zigzagging across the sheet, each in its own row band.
    explicit Measured(std::uint32_t count) {
        session.open(korvel_app::testing::sheets(1));
        auto edit = [&](E e) { session.run(cmd::MeasureEdit{std::move(e)}); };
        edit(E::SetActive{true});
        for (std::uint32_t k = 0; k < count; ++k) {
            for (std::uint32_t i = 0; i < 1024; ++i)
                edit(E::AddPoint{{(i * 7 + k) % 1000 * 4, (k * 2 + (i % 2) * 300 + i / 4) % 600 * 4}});
            edit(E::Finish{});
        }
        check(count);
    }
    void check(std::size_t count) {
        const auto* drawing = korvel_app::application::measure::current_measurements(session.app);
        if (!drawing || drawing->measurements.size() != count) {
            std::fprintf(stderr, "the measurements could not be made: %s\n", session.app.measure_message.value_or("").c_str());
            std::exit(1);
        }
    }
};

// Runs the benchmark's frames of the canvas over the measured sheet, the pointer moving each frame
// when `moving`.
void frames(benchmark::State& state, Measured& measured, bool measuring, bool moving) {
    auto& app = measured.session.app;
    auto ctx = ui::tk::Context::create();
    ctx->set_renderer(true);
    ui::theme::install_palette(*ctx, ui::tk::Theme::Light);
    ui::plan_canvas::SheetPicture picture{ui::tk::TextureId{8}, {4200, 2970}};
    struct NoTiles final : ui::plan_canvas::TileRenderer {
        std::optional<std::string> update(ui::tk::Context&, const ui::plan_canvas::SheetTileView&) override { return std::nullopt; }
        void draw(ui::tk::Context&, const ui::tk::Painter&, const ui::plan_canvas::SheetTileView&) override {}
    } tiles;
    ui::measure::MeasureCanvasState canvas_state;
    double time = 1;
    int frame = 0;
    auto run_frame = [&] {
        ui::measure::MeasureContext measure{app,
                                            [&](korvel_app::application::Command c) { app.execute(std::move(c)); },
                                            canvas_state,
                                            picture.size,
                                            [](m::MeasurePoint at, std::uint32_t) -> std::optional<ui::measure::MagnifierImage> {
                                                return ui::measure::MagnifierImage{ui::tk::TextureId{9}, at};
                                            },
                                            {}};
        ui::plan_canvas::CanvasContext context{app.sheet_view, app.settings};
        context.issue = [](korvel_app::application::Command) {};
        context.picture = &picture;
        context.tiles = &tiles;
        if (measuring)
            context.measuring = [&](ui::tk::Ui& ui, ui::tk::Rect rect, const ui::tk::Response& r) { ui::plan_canvas::measuring(measure, ui, rect, r); };
        ui::tk::RawInput raw;
        raw.screen_rect = {{0, 0}, {1280, 800}};
        raw.time = time += 0.016;
        if (moving || frame == 0)
            raw.events.push_back(ui::tk::PointerMoved{{200.0f + static_cast<float>(frame % 800), 300.0f + static_cast<float>(frame % 300)}});
        ++frame;
        ctx->begin_frame(std::move(raw));
        ctx->root("bench", [&](ui::tk::Ui& ui) { ui::plan_canvas::show(context, ui, ui::tk::Rect{{0, 48}, {1280, 800}}); });
        benchmark::DoNotOptimize(ctx->end_frame());
    };
    // With the pointer still, the first frame lays the drawing out and the second keeps what it
    // made; the rows time the frames after them, and give the first two as counters.
    if (!moving) {
        for (const char* counter : {"first_ms", "second_ms"}) {
            const auto start = std::chrono::steady_clock::now();
            run_frame();
            state.counters[counter] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
    }
    for (auto _ : state) run_frame();
    state.counters["labels"] = static_cast<double>(canvas_state.label_rects.size());
}

void BM_CanvasFrame(benchmark::State& state) {
    static Measured measured;
    measured.session.app.execute(cmd::MeasureEdit{E::SetActive{state.range(0) == 2}});
    frames(state, measured, state.range(0) != 0, true);
}
BENCHMARK(BM_CanvasFrame)->ArgName("measuring")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_CanvasFrameAtLimits(benchmark::State& state) {
    Measured measured(static_cast<std::uint32_t>(state.range(0)));
    measured.session.app.execute(cmd::MeasureEdit{E::SetActive{false}});
    frames(state, measured, true, false);
}
BENCHMARK(BM_CanvasFrameAtLimits)->ArgName("measurements")->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
