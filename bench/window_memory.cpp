// The window's resident memory with one real PDF shown, beside the home page's in the same run:
// `tavlix` on a virtual X server (Xvfb, Mesa's llvmpipe) on the home page, then with each of three
// real PDFs (`--json-events FILE`), each read from VmRSS once its ready line has come and its
// memory has stayed within 1 MiB for two seconds (at most 60 s). The aim: a PDF shown within the
// home page's + 160 MB.
//
// Counters: home_mib, and for each PDF its MiB, its MiB over the home page and its ratio to it.
//
//     KORVEL_WINDOW_PROGRAM=PATH   measures another build of the program
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvel_testkit::Background;
using korvel_testkit::resident_mib;
using korvel_testkit::VirtualDisplay;

struct Shown {
    const char* counter;
    const char* file;  // below the real fixtures; none for the home page
};
constexpr Shown shown[] = {
    {"pdf005", "pdf/pdf-005-Drawings.pdf"},
    {"pdf019", "pdf/pdf-019-drawings.pdf"},
    {"pdf018_poster", "pdf/pdf-018-poster.pdf"},
};

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The settled resident memory of the window showing `file` (the home page without one), or
// nothing when it gave no ready line or never settled.
std::optional<double> settled_mib(const VirtualDisplay& display, const fs::path& program, const std::optional<fs::path>& file) {
    korvel_testkit::TempDir home;
    const fs::path out = home / "stdout.txt";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<std::string> args;
    if (file) args = {"--json-events", file->string()};
    Background child(program, args,
                     {.env = {{"DISPLAY", display.name()},
                              {"LOCALAPPDATA", home.path().string()},
                              {"SDL_VIDEODRIVER", "x11"},
                              {"LIBGL_ALWAYS_SOFTWARE", "1"}},
                      .stdout_fd = fd});
    ::close(fd);
    const auto start = Clock::now();
    if (file) {
        while (Clock::now() - start < 60s && read_text(out).find('\n') == std::string::npos) std::this_thread::sleep_for(10ms);
        if (read_text(out).find(R"("event":"ready")") == std::string::npos) {
            child.stop();
            return std::nullopt;
        }
    }
    std::optional<double> result;
    double first = -1;
    int steady = 0;
    while (Clock::now() - start < 60s) {
        std::this_thread::sleep_for(250ms);
        const double now = resident_mib(child.pid());
        if (now < 0) break;
        if (first >= 0 && std::abs(now - first) <= 1.0) {
            if (++steady >= 8) {
                result = now;
                break;
            }
        } else {
            first = now;
            steady = 0;
        }
    }
    child.stop();
    return result;
}

void pdf_shown_against_home_page(benchmark::State& state) {
    const auto& display = VirtualDisplay::shared();
    if (!display.ok()) {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    const auto fixtures = korvel_testkit::real_fixtures();
    if (!fixtures) {
        state.SkipWithError("the real fixtures are not beside the project");
        return;
    }
    const fs::path program = korvel_testkit::program_under_test("KORVEL_WINDOW_PROGRAM");
    for (auto _ : state) {
        const auto home = settled_mib(display, program, std::nullopt);
        if (!home) {
            state.SkipWithError("the home page never settled");
            return;
        }
        state.counters["home_mib"] = *home;
        for (const Shown& s : shown) {
            const auto mib = settled_mib(display, program, *fixtures / s.file);
            if (!mib) {
                state.SkipWithError((std::string(s.file) + " gave no ready line or never settled").c_str());
                return;
            }
            state.counters[std::string(s.counter) + "_mib"] = *mib;
            state.counters[std::string(s.counter) + "_over_home_mib"] = *mib - *home;
            state.counters[std::string(s.counter) + "_to_home"] = *mib / *home;
        }
    }
}
BENCHMARK(pdf_shown_against_home_page)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
