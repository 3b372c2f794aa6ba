// CPU time of one headless shell frame (meshes built, no GPU) with the information dialog's
// diagnostics view open and a new memory report handed over every frame (its texts stored anew,
// as after each 3-second window), against the same shell frame without the dialog, same run.
//   build/bench/bench_information --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

#include "host/record.hpp"
#include "host/services.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "ui/dialogs/information/information.hpp"
#include "ui/shell/shell.hpp"

namespace {

using namespace ui::tk;

// A headless host that lives across frames, as the shell keeps state from one frame to the next.
// `frame()` dereferences `host.app`, which is set only when the build succeeds, so callers check
// `ready` first.
struct Frames {
    host::HostUi host;
    double time = 1.0;
    bool ready = false;

    Frames() {
        // The context must exist before `build`, which is handed a reference to it.
        host.ui = Context::create();
        auto built = host::ui::build(*host.ui, 8192, korvel_app::application::Application::create(korvel_app::reader::project_reading()), {});
        if (!built) return;
        host.app = std::move(built->app);
        host.localization = std::move(built->localization);
        ready = true;
    }
    // Runs one frame in a fixed order: input, memory and history upkeep, the window, release and
    // pacing, then the end of the frame, whose mesh count is returned so the caller can show that
    // something was drawn.
    std::size_t frame() {
        RawInput raw;
        raw.screen_rect = Rect{{0, 0}, {1280, 800}};
        raw.time = time;
        // The UI clock moves by a sixtieth of a second per frame however long the frame took, so
        // runs see the same times.
        time += 1.0 / 60;
        host.ui->begin_frame(std::move(raw));
        host::services::update_memory_and_history(host, *host.ui, 1, host.app->app.reading().load_generation);
        host.ui->root("korvel-root", [&](Ui& root) { ui::shell::window_frame(host, root); });
        host::services::release_and_pace(host, *host.ui);
        return host.ui->end_frame().meshes.size();
    }
};

void run(benchmark::State& state, bool dialog) {
    Frames frames;
    if (!frames.ready) {
        state.SkipWithError("fonts or catalogs could not be installed");
        return;
    }
    // Opened once, before the warm-up frames, so the timed frames show a dialog that is already
    // open.
    if (dialog)
        ui::information::open(ui::shell::information_slot(frames.host.shell), frames.host.shell.information, *frames.host.ui,
                              ui::information::view::diagnostics);
    std::uint64_t n = 0;
    korvel_base::Instant now = korvel_base::Instant::from_nanos(0);
    auto one = [&] {
        if (dialog) {
            ui::information::MemoryReport report;
            report.ledger = ui::information::LedgerTotals{};
            // Grows by 512 KiB per report from 12 MiB: the first says 12.5 MiB, the second 13 MiB.
            // No two reports in a run are equal, so the texts really change each frame.
            report.ledger->committed_gpu_bytes = (12ull << 20) + (++n << 19);
            report.ledger->committed_cpu_bytes = 40ull << 20;
            // Steps a whole report window each frame. This clock is separate from the UI clock in
            // `Frames`, which moves by only 1/60 second.
            now += std::chrono::seconds(3);
            (void)ui::information::update_memory_texts(frames.host.memory_texts, std::move(report), now);
        }
        return frames.frame();
    };
    // Three untimed frames take the one-time work of the first frames out of the measure.
    for (int i = 0; i < 3; ++i) one();
    std::size_t meshes = 0;
    for (auto _ : state) meshes = one();
    state.counters["meshes"] = static_cast<double>(meshes);
}

void BM_ShellFrame(benchmark::State& state) { run(state, false); }
void BM_DiagnosticsFrame(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_ShellFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiagnosticsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
