// The road every window check takes: `tavlix --json-events FILE` from process start to its ready
// line, for a generated package of 4,096 readable sheet pages on a virtual X server (Xvfb),
// beside `tavlix --list` of the same file and `cat FILE >/dev/null`, one run each, in this order.
// The window is closed once its line has come; its own start-up (the window, the GL context, the
// fonts) is part of the figure.
//
// Counters: launch_ms, list_ms, cat_ms, and the ratios launch_to_list and launch_to_cat.
//
//     KORVEL_LAUNCH_PROGRAM=PATH   times another build of the program
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvel_testkit::Background;
using korvel_testkit::VirtualDisplay;

// 512 readable raster sheets of 8 pages, each of one level: 4,096 catalog entries.
korvel_testkit::Bytes project() {
    std::vector<korvel_testkit::raster_sheet::Sheet> sheets(512);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        sheets[i].title = "Sheet " + std::to_string(i + 1);
        sheets[i].levels = {{100}};
        sheets[i].pages = 8;
    }
    return korvel_testkit::raster_sheet::bxpk_project(sheets);
}

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void launch_against_list_and_cat(benchmark::State& state) {
    const auto& display = VirtualDisplay::shared();
    if (!display.ok()) {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    korvel_testkit::TempDir dir;
    const fs::path file = dir / "entries-4096.vuve";
    korvel_testkit::write_file(file, project());
    const fs::path program = korvel_testkit::program_under_test("KORVEL_LAUNCH_PROGRAM");
    {
        // The listing names every entry once.
        auto listed = korvel_testkit::run_process(program, {"--list", file.string()});
        std::size_t entries = 0;
        for (auto at = listed.out.find("\"index\":"); at != std::string::npos; at = listed.out.find("\"index\":", at + 1)) ++entries;
        if (entries != 4096) {
            state.SkipWithError(("the project lists " + std::to_string(entries) + " entries, not 4,096").c_str());
            return;
        }
    }
    double launch = 0, list = 0, cat = 0;
    for (auto _ : state) {
        korvel_testkit::TempDir home;
        const fs::path out = home / "stdout.txt";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const auto start = Clock::now();
        Background child(program, {"--json-events", file.string()},
                         {.env = {{"DISPLAY", display.name()},
                                  {"LOCALAPPDATA", home.path().string()},
                                  {"SDL_VIDEODRIVER", "x11"},
                                  {"LIBGL_ALWAYS_SOFTWARE", "1"}},
                          .stdout_fd = fd});
        ::close(fd);
        std::string line;
        while (Clock::now() - start < 120s && line.find('\n') == std::string::npos) {
            line = read_text(out);
            std::this_thread::sleep_for(1ms);
        }
        launch = seconds_since(start);
        child.stop();
        if (line.find(R"("event":"ready")") == std::string::npos) {
            state.SkipWithError(("no ready line: " + line).c_str());
            return;
        }
        auto timed = [](const std::vector<std::string>& args) {
            const auto begun = Clock::now();
            auto r = korvel_testkit::run_process("/bin/sh", args);
            return r.exit_code == 0 ? seconds_since(begun) : -1.0;
        };
        list = timed({"-c", "exec \"$0\" --list \"$1\" >/dev/null", program.string(), file.string()});
        cat = timed({"-c", "exec cat \"$0\" >/dev/null", file.string()});
        if (list < 0 || cat < 0) {
            state.SkipWithError("the listing or cat failed");
            return;
        }
        state.SetIterationTime(launch + list + cat);
    }
    state.counters["launch_ms"] = launch * 1e3;
    state.counters["list_ms"] = list * 1e3;
    state.counters["cat_ms"] = cat * 1e3;
    state.counters["launch_to_list"] = list > 0 ? launch / list : 0;
    state.counters["launch_to_cat"] = cat > 0 ? launch / cat : 0;
}
BENCHMARK(launch_against_list_and_cat)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
