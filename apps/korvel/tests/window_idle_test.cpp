// A shown sheet left alone costs nothing: `tavlix --json-events FILE` under the virtual X server,
// on a generated VUVe sheet and on a real PDF, is left alone once the view is shown; after its
// work behind the view (warming tiles around it, the sweep into the disk tile cache) has ended,
// its processor time stays still. The time is read from /proc/PID/stat, as `ps` reads it. This is
// a check of behaviour (a settled window asks for no frames and no thread spins), not a speed
// test: the allowance is a fixed 2 % of one core. Each window has a minute for its ready line and
// three from that line to settle. Skipped without Xvfb.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "window_check.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using korvel_testkit::Background;
using korvel_testkit::VirtualDisplay;
using window_check::child_running;
using window_check::cpu_seconds;
using window_check::read_text;

// The children of each of the process's threads (the program's PDF page helpers).
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream children(read_text(task.path() / "children"));
        for (pid_t child = 0; children >> child;) found.push_back(child);
    }
    return found;
}

// The same for the process and its children together: a viewer waiting for a helper's tile is
// quiet while the helper works.
std::optional<double> family_cpu_seconds(pid_t pid) {
    auto total = cpu_seconds(pid);
    if (!total) return std::nullopt;
    for (const pid_t child : children_of(pid))
        if (auto more = cpu_seconds(child)) *total += *more;
    return total;
}

// Whether a thread of the process or of its children is running, waiting to run or waiting for the
// disk. A window that waits on a busy machine for the processor or the disk uses little processor
// time without having settled.
bool family_active(pid_t pid) {
    auto active = [](pid_t p) {
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(p) + "/task", ec)) {
            const std::string text = read_text(task.path() / "stat");
            const auto close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size() &&
                (text[close + 2] == 'R' || text[close + 2] == 'D'))
                return true;
        }
        return false;
    };
    if (active(pid)) return true;
    const std::vector<pid_t> children = children_of(pid);
    return std::any_of(children.begin(), children.end(), active);
}

struct Watched {
    std::string name;
    fs::path out;
    Background child;
    std::optional<pid_t> pid;
    std::chrono::steady_clock::time_point started;
    std::optional<std::chrono::steady_clock::time_point> ready_at;
    std::optional<double> ready_after;    // seconds from the start to the ready line
    std::optional<double> settled_after;  // seconds from the start until settled (helpers too)
    std::optional<double> idle_cpu;       // processor seconds over the idle measurement
    int quiet = 0;                        // quiet windows in a row so far
};

constexpr auto quiet_window = 1s;
constexpr double quiet_allowance = 0.02;  // processor seconds within the quiet window
// Quiet windows in a row that count as settled: on a busy machine a page helper's work can pause
// for a second between pages of tiles.
constexpr int quiet_windows = 3;
// From the start to the ready line, and from the ready line to settling. Settling is work, not
// waiting: the real page's sweep stores some 270 tiles, each drawn by the page helper and
// compressed, about 10 processor-seconds in all and 8 s on a quiet machine; under the sanitizers on
// a machine running a check per core it took over a minute. How long it takes is the benchmarks'
// business; the limit only stops a window that never settles.
constexpr auto ready_limit = 60s;
constexpr auto settle_limit = 180s;
constexpr auto idle_window = 5s;
constexpr double idle_allowance = 0.1;  // 2 % of one core over the idle window

class WindowIdle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VirtualDisplay::shared().ok()) GTEST_SKIP() << VirtualDisplay::shared().why();
        program_ = korvel_testkit::built_program("apps/korvel/tavlix");
    }

    void start(const std::string& name, const fs::path& file) {
        const fs::path own = state_ / name;
        // No frame limit: the sweep into the disk tile cache takes one tile a frame, so that at the
        // 30 frames a second of the default settings a real page's sweep of some 700 tiles kept the
        // window busy, at a few percent of one core, for 25 s on a quiet machine and for most of a
        // minute on a loaded one. Unlimited, a window that kept asking for frames would show it
        // all the more.
        fs::create_directories(own / "Tavlix");
        korvel_testkit::write_file(own / "Tavlix" / "settings.json",
                                   R"({"data":{"frame_limit":0},"schema_version":1,"store":"settings"})");
        const fs::path out = own / "stdout.txt";
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        korvel_testkit::BackgroundOptions options{
            .env = window_check::program_environment(own), .stdout_fd = fd, .stderr_file = own / "stderr.txt"};
        watched_.push_back({name, out, Background(program_, {"--json-events", file.string()}, options), std::nullopt,
                            std::chrono::steady_clock::now()});
        ::close(fd);
        std::vector<pid_t> known;
        for (const auto& w : watched_)
            if (w.pid) known.push_back(*w.pid);
        watched_.back().pid = child_running(program_, known);
    }

    // Waits for each window's ready line, then for each window to settle (three quiet seconds in
    // a row) within the settling limit from its line, then measures each one's processor time over
    // the idle window.
    void watch() {
        const auto now = [] { return std::chrono::steady_clock::now(); };
        auto since = [&](const Watched& w) { return std::chrono::duration<double>(now() - w.started).count(); };
        for (auto& w : watched_) {
            while (now() < w.started + ready_limit && read_text(w.out).find('\n') == std::string::npos)
                std::this_thread::sleep_for(50ms);
            if (read_text(w.out).find(R"("event":"ready")") != std::string::npos) {
                w.ready_at = now();
                w.ready_after = since(w);
            }
        }
        const auto settling = [&](const Watched& w) {
            return w.pid && w.ready_at && !w.settled_after && now() < *w.ready_at + settle_limit;
        };
        while (std::any_of(watched_.begin(), watched_.end(), settling)) {
            std::vector<std::optional<double>> before;
            for (const auto& w : watched_) before.push_back(w.pid ? family_cpu_seconds(*w.pid) : std::nullopt);
            // Looked at every 50 ms within the window: a thread that runs or waits to run or for the
            // disk at any look makes the window not quiet.
            std::vector<bool> active(watched_.size(), false);
            const auto window_end = now() + quiet_window;
            while (now() < window_end) {
                std::this_thread::sleep_for(50ms);
                for (std::size_t i = 0; i < watched_.size(); ++i)
                    if (!active[i] && settling(watched_[i])) active[i] = family_active(*watched_[i].pid);
            }
            for (std::size_t i = 0; i < watched_.size(); ++i) {
                auto& w = watched_[i];
                if (!settling(w) || !before[i]) continue;
                const auto after = family_cpu_seconds(*w.pid);
                w.quiet = after && *after - *before[i] < quiet_allowance && !active[i] ? w.quiet + 1 : 0;
                if (w.quiet >= quiet_windows) w.settled_after = since(w);
            }
        }
        std::vector<std::optional<double>> before;
        for (const auto& w : watched_) before.push_back(w.pid ? cpu_seconds(*w.pid) : std::nullopt);
        std::this_thread::sleep_for(idle_window);
        for (std::size_t i = 0; i < watched_.size(); ++i) {
            auto& w = watched_[i];
            const auto after = w.pid ? cpu_seconds(*w.pid) : std::nullopt;
            if (before[i] && after) w.idle_cpu = *after - *before[i];
        }
    }

    void check() {
        for (auto& w : watched_) {
            SCOPED_TRACE(w.name);
            const std::string errors = read_text(state_ / w.name / "stderr.txt");
            ASSERT_TRUE(w.pid) << "the program did not start";
            ASSERT_TRUE(w.ready_after) << read_text(w.out) << errors;
            EXPECT_TRUE(w.settled_after) << "still busy " << settle_limit.count() << " s after its ready line came at "
                                         << *w.ready_after << " s";
            ASSERT_TRUE(w.idle_cpu) << "the program ended: " << errors;
            EXPECT_LT(*w.idle_cpu, idle_allowance) << "processor seconds over " << idle_window.count() << " s left alone";
            // The figures, for a look at how long settling takes here.
            RecordProperty(w.name + "_ready_s", std::to_string(*w.ready_after));
            if (w.settled_after) RecordProperty(w.name + "_settled_s", std::to_string(*w.settled_after));
            RecordProperty(w.name + "_idle_cpu_s", std::to_string(*w.idle_cpu));
            w.child.stop();
        }
    }

    fs::path program_;
    korvel_testkit::TempDir state_;
    std::vector<Watched> watched_;
};

TEST_F(WindowIdle, ASettledSheetUsesNoProcessorTime) {
    namespace writer = korvel_testkit::raster_sheet;
    // Large enough that warming and the disk sweep have work beyond the view.
    writer::Sheet plan;
    plan.paper_width = 40;
    plan.paper_height = 30;
    plan.levels = {{100}, {50}, {25}};
    const fs::path vuve = state_ / "plan.vuve";
    korvel_testkit::write_file(vuve, writer::bxpk_project({plan}));
    start("vuve", vuve);

    // A real one-page plan, when the real files are here.
    const auto real = korvel_testkit::real_fixtures();
    const fs::path pdf = real ? *real / "pdf" / "pdf-004-planta_74.pdf" : fs::path();
    if (real && fs::is_regular_file(pdf))
        start("pdf", pdf);
    else
        std::cout << "no real PDF (pdf/pdf-004-planta_74.pdf of the real files); the generated sheet alone\n";

    watch();
    check();
}

}  // namespace
