// Start-up of the program, process by process: how long a headless agent session with nothing to
// serve takes to start and end (`tavlix --agent-stdio </dev/null`), and how long the windowed
// program takes to show its first frame with text on a virtual X server (Xvfb), each with the
// process's peak resident memory. Every iteration starts a new process with fresh state folders.
// Beside them the start and exit of the program alone, `tavlix --version`, against a process that
// does nothing (/bin/true), both through the shell and taken in turn.
//
// Counters: median_ms and max_ms (wall time from spawn to exit, or to the first frame with the
// status line's text on screen) and peak_rss_kb (the median of the processes' peak resident
// memory; a windowed process is closed right after its first frame); for the version, version_ms
// and true_ms (the medians) and ratio (version_ms / true_ms).
//
// KORVEL_STARTUP_PROGRAM names another build of the program to time (for a before/after
// comparison); the window benchmark is skipped without Xvfb.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "in_turn.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using korvel_testkit::Background;
using korvel_testkit::Ended;
using korvel_testkit::VirtualDisplay;

using korvel_testkit::median;

fs::path program() { return korvel_testkit::program_under_test("KORVEL_STARTUP_PROGRAM"); }

void report(benchmark::State& state, const std::vector<double>& ms, const std::vector<double>& rss) {
    state.counters["median_ms"] = median(ms);
    state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
    state.counters["peak_rss_kb"] = median(rss);
}

void headless_session(benchmark::State& state) {
    const fs::path path = program();
    std::vector<double> ms, rss;
    for (auto _ : state) {
        korvel_testkit::TempDir home;
        const auto start = Clock::now();
        Background session(path, {"--agent-stdio"}, {.env = {{"LOCALAPPDATA", home.path().string()}}});
        if (!session.started()) {
            state.SkipWithError("cannot start the program");
            return;
        }
        const Ended ended = session.wait(30s);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(took / 1000);
        if (ended.exit_code != 0) {
            state.SkipWithError("the session did not exit with success");
            return;
        }
        ms.push_back(took);
        rss.push_back(static_cast<double>(ended.peak_rss_kb));
    }
    report(state, ms, rss);
}

std::optional<Window> find_window(Display* d, const char* title) {
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    std::optional<Window> found;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return found;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(d, children[i], &name) && name) {
            if (std::string_view(name) == title && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Whether the window shows its first frame: the status line's rule and dark text in the status
// line (the version), which only a frame drawn with the program's fonts has.
bool frame_shown(Display* d, Window w) {
    XImage* img = XGetImage(d, w, 0, 760, 200, 40, AllPlanes, ZPixmap);
    if (!img) return false;
    const unsigned long rule = XGetPixel(img, 150, 8);
    int ink = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 24; x < 120; ++x)
            if (((XGetPixel(img, x, y) >> 16) & 0xFF) < 0x80) ++ink;
    XDestroyImage(img);
    const int r = static_cast<int>((rule >> 16) & 0xFF), g = static_cast<int>((rule >> 8) & 0xFF), b = static_cast<int>(rule & 0xFF);
    return std::abs(r - 0xCE) < 16 && std::abs(g - 0xD5) < 16 && std::abs(b - 0xDF) < 16 && ink > 5;
}

void close_window(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

// Windows of an earlier iteration may vanish between listing and asking; that is no failure.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

void window_first_frame(benchmark::State& state) {
    const auto& display = VirtualDisplay::shared();
    if (!display.ok()) {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    XSetErrorHandler(&ignore_x_error);
    Display* d = XOpenDisplay(display.name().c_str());
    if (!d) {
        state.SkipWithError("cannot open the virtual display");
        return;
    }
    const fs::path path = program();
    std::vector<double> ms, rss;
    for (auto _ : state) {
        korvel_testkit::TempDir home;
        const auto start = Clock::now();
        Background child(path, {}, {.env = {{"DISPLAY", display.name()},
                                        {"LOCALAPPDATA", home.path().string()},
                                        {"SDL_VIDEODRIVER", "x11"},
                                        {"LIBGL_ALWAYS_SOFTWARE", "1"}}});
        if (!child.started()) {
            state.SkipWithError("cannot start the program");
            break;
        }
        std::optional<Window> window;
        bool shown = false;
        const auto until = start + 30s;
        while (!shown && Clock::now() < until) {
            if (!window) window = find_window(d, "Tavlix");
            shown = window && frame_shown(d, *window);
            if (!shown) std::this_thread::sleep_for(500us);
        }
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(took / 1000);
        if (window) close_window(d, *window);
        const Ended ended = child.wait(10s);
        if (!shown || ended.exit_code != 0) {
            state.SkipWithError(shown ? "the program did not close with success" : "no first frame within 30 s");
            break;
        }
        ms.push_back(took);
        rss.push_back(static_cast<double>(ended.peak_rss_kb));
    }
    XCloseDisplay(d);
    report(state, ms, rss);
}

void version_against_true(benchmark::State& state) {
    const std::vector<std::string> version = {"-c", "exec \"$0\" --version >/dev/null", program().string()};
    const std::vector<std::string> nothing = {"-c", "exec /bin/true"};
    korvel_bench::shell_ratio_in_turn(state, version, "version_ms", nothing, "true_ms");
}

}  // namespace

BENCHMARK(version_against_true)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(headless_session)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(window_first_frame)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
