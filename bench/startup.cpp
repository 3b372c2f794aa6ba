// Start-up of the program, process by process: how long a headless agent session with nothing to
// serve takes to start and end (`tavlix --agent-stdio </dev/null`), and how long the windowed
// program takes to show its first frame with text on a virtual X server (Xvfb), each with the
// process's peak resident memory. Every iteration starts a new process with fresh state folders.
//
// Counters: median_ms and max_ms (wall time from spawn to exit, or to the first frame with the
// status line's text on screen) and peak_rss_kb (the median of the processes' peak resident
// memory; a windowed process is closed right after its first frame).
//
// KORVEL_STARTUP_PROGRAM names another build of the program to time (for a before/after
// comparison); the window benchmark is skipped without Xvfb.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/testkit.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

fs::path program() {
    const char* other = std::getenv("KORVEL_STARTUP_PROGRAM");
    if (other && *other) return fs::path(other);
    return korvel_testkit::built_program("apps/korvel/tavlix");
}

std::optional<fs::path> find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
    return std::nullopt;
}

// Starts `path` with its standard streams on /dev/null (or standard output on `stdout_fd`) and
// `env` added to this process's environment; -1 when it cannot start.
pid_t spawn(const fs::path& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
            int stdout_fd = -1) {
    std::vector<std::string> argv_s{path.string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        const std::string_view kv(*e);
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& add) {
            return kv.substr(0, kv.find('=') + 1) == std::string_view(add).substr(0, add.find('=') + 1);
        });
        if (!replaced) env_s.emplace_back(kv);
    }
    env_s.insert(env_s.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Ended {
    int status = -1;
    long peak_rss_kb = 0;
};

// Waits for `pid`, killing it after `limit`.
Ended reap(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    Ended e;
    rusage usage{};
    int status = 0;
    while (true) {
        const pid_t got = wait4(pid, &status, WNOHANG, &usage);
        if (got == pid) break;
        if (got < 0) return e;
        if (Clock::now() > until) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            return e;
        }
        std::this_thread::sleep_for(200us);
    }
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    e.peak_rss_kb = usage.ru_maxrss;
    return e;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
        const pid_t pid = spawn(path, {"--agent-stdio"}, {"LOCALAPPDATA=" + home.path().string()});
        if (pid < 0) {
            state.SkipWithError("cannot start the program");
            return;
        }
        const Ended ended = reap(pid, 30s);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(took / 1000);
        if (ended.status != 0) {
            state.SkipWithError("the session did not exit with success");
            return;
        }
        ms.push_back(took);
        rss.push_back(static_cast<double>(ended.peak_rss_kb));
    }
    report(state, ms, rss);
}

// One virtual X server for the whole run, ended with the benchmark process.
class VirtualDisplay {
public:
    static VirtualDisplay& get() {
        static VirtualDisplay d;
        return d;
    }
    const std::string& name() const { return name_; }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    VirtualDisplay() {
        const auto xvfb = find_program("Xvfb");
        if (!xvfb) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = spawn(*xvfb, {"-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {});
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto until = Clock::now() + 10s;
        while (Clock::now() < until && number.find('\n') == std::string::npos) {
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[16];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos) name_ = ":" + number.substr(0, number.find('\n'));
    }
    pid_t pid_ = -1;
    std::string name_;
};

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
    const auto& display = VirtualDisplay::get();
    if (display.name().empty()) {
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
        const pid_t pid = spawn(path, {}, {"DISPLAY=" + display.name(), "LOCALAPPDATA=" + home.path().string(),
                                           "SDL_VIDEODRIVER=x11", "LIBGL_ALWAYS_SOFTWARE=1"});
        if (pid < 0) {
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
        const Ended ended = reap(pid, 10s);
        if (!shown || ended.status != 0) {
            state.SkipWithError(shown ? "the program did not close with success" : "no first frame within 30 s");
            break;
        }
        ms.push_back(took);
        rss.push_back(static_cast<double>(ended.peak_rss_kb));
    }
    XCloseDisplay(d);
    report(state, ms, rss);
}

}  // namespace

BENCHMARK(headless_session)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(window_first_frame)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
