// The A0 poster of the real PDFs (pdf-018) opened in the window on a virtual X server (Xvfb):
// `tavlix --json-events FILE` from its ready line until the window's picture stops changing
// (screenshots one after another until one has stayed for 1.5 s), five runs with a fresh state
// folder each, so that no tile comes from the disk cache.
//
// Counters: sharp_ms (the median time from the ready line to the first screenshot of the picture
// that stayed), ready_ms (the median time from the start to the ready line), screenshots.
//
//     KORVEL_LAUNCH_PROGRAM=PATH   times another build of the program
//     KORVEL_PDFIUM_LIBRARY=PATH   (passed on to the program) another PDF engine library
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/window_settling.hpp"

namespace {

namespace fs = std::filesystem;

void poster_until_sharp(benchmark::State& state) {
    if (!korvel_testkit::VirtualDisplay::shared().ok()) return state.SkipWithError("Xvfb is not installed or did not start");
    const auto fixtures = korvel_testkit::real_fixtures();
    const fs::path file = fixtures ? *fixtures / "pdf" / "pdf-018-poster.pdf" : fs::path();
    if (!fs::is_regular_file(file)) return state.SkipWithError("needs the real PDF fixtures");
    const fs::path program = korvel_testkit::program_under_test("KORVEL_LAUNCH_PROGRAM");
    std::vector<double> sharp, ready;
    int screenshots = 0;
    for (auto _ : state) {
        korvel_testkit::TempDir home;
        const auto s = korvel_testkit::settle(program, file, {.state = home.path()});
        if (s.ready_line.find(R"("event":"ready")") == std::string::npos)
            return state.SkipWithError(("no ready line: " + s.ready_line).c_str());
        if (s.settled_seconds < 0) return state.SkipWithError("the picture never stopped changing");
        sharp.push_back(s.settled_seconds);
        ready.push_back(s.ready_seconds);
        screenshots = s.screenshots;
        state.SetIterationTime(s.ready_seconds + s.settled_seconds);
    }
    state.counters["sharp_ms"] = korvel_testkit::median(sharp) * 1e3;
    state.counters["ready_ms"] = korvel_testkit::median(ready) * 1e3;
    state.counters["screenshots"] = screenshots;
}
BENCHMARK(poster_until_sharp)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
