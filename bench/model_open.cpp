// A model's opening as a user meets it: `tavlix --json-events FILE` started on a virtual X server
// (Xvfb, the software rasteriser), timed from the process's start to its "ready" event, stage by
// stage, for real SketchUp models of the shared fixtures (small, medium, large, and the largest
// with textures), cold (fresh state and cache folders, the driver's shader cache among them) and
// warm (the folders of the run before). A one-page PDF's ready in the same run is the peer.
//
// The stages come from the program's debug trace, each line stamped when it arrives:
//   read_ms       the SketchUp scene read and decoded (the reader's own time)
//   envs_ms       its environment pictures decoded
//   textures_ms   its textures prepared for the device (decoded, reduced, block-encoded)
//   prepared_at   when the preparation ended, from the start
//   warmed_at     when the draw-variant warm-up on its own thread and context ended
//   rehearsal_ms  the rehearsals of the first frames' new draws on several contexts at once,
//                 which those frames wait for (summed)
//   upload_at     when the renderer began the model's transition (uploads)
//   submit_ms     from encoding the first model frame to its submission: the pipelines the frame
//                 needs are compiled there (the software rasteriser compiles its draw variants
//                 while the frame is encoded), the environment filtered and the scene uploaded
//   frame_at      the first model frame completed on the GPU
//   ready_at      the "ready" event; pdf_ready_at the PDF's; ready_minus_pdf the difference
//   rest_cpu_s    processor time the process spends in the four seconds after ready
// Each counter is the median of the iterations.
//
// KORVEL_MODEL_OPEN_PROGRAM names another build of the program (for a before/after comparison);
// KORVEL_REAL_FIXTURES names the fixtures. Skipped without Xvfb or fixtures.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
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
using korvel_testkit::VirtualDisplay;

fs::path program() { return korvel_testkit::program_under_test("KORVEL_MODEL_OPEN_PROGRAM"); }

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The value of `name=` in a trace line, as a number.
std::optional<double> field(const std::string& line, std::string_view name) {
    const std::string key = " " + std::string(name) + "=";
    const auto at = line.find(key);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(line.c_str() + at + key.size(), nullptr);
}

// The processor time of the child named tavlix of this process, in seconds.
std::optional<double> child_cpu_seconds() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!stat || !std::getline(stat, text)) continue;
        const auto close = text.rfind(')');
        if (close == std::string::npos || text.find("(tavlix)") == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::vector<std::string> f;
        for (std::string word; rest >> word;) f.push_back(word);
        if (f.size() < 13 || std::stol(f[1]) != getpid()) continue;
        return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return std::nullopt;
}

using Stages = std::map<std::string, double>;

// One opening of `file` with the state folders under `home`: the stages, or why not.
std::optional<Stages> open_once(const fs::path& file, const fs::path& home, std::string& why) {
    const auto& display = VirtualDisplay::shared();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return why = "no pipe", std::nullopt;
    const fs::path fifo = home / "stderr.fifo";
    fs::remove(fifo);
    if (mkfifo(fifo.c_str(), 0600) != 0) return why = "no fifo", std::nullopt;
    // Opened before the child, which opens it for writing before it starts the program: a FIFO
    // opened without waiting takes its writer whenever it comes.
    int err = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const auto start = Clock::now();
    Background child(program(), {"--json-events", file.string()},
                     {.env = {{"DISPLAY", display.name()},
                              {"LOCALAPPDATA", home.string()},
                              {"XDG_CACHE_HOME", (home / "cache").string()},
                              {"XDG_CONFIG_HOME", (home / "config").string()},
                              {"SDL_VIDEODRIVER", "x11"},
                              {"LIBGL_ALWAYS_SOFTWARE", "1"},
                              {"KORVEL_LOG", "off,korvel_content::sketchup=debug,korvel_render=debug"}},
                      .stdout_fd = out[1],
                      .stderr_file = fifo});
    close(out[1]);
    if (!child.started()) {
        close(out[0]);
        return why = "cannot start the program", std::nullopt;
    }
    Stages stages;
    std::array<std::string, 2> pending;
    const auto until = start + 60s;
    bool ready = false;
    auto take = [&](const std::string& line, bool from_stdout) {
        const double at = ms_between(start, Clock::now());
        if (from_stdout) {
            if (line.find("\"event\":\"ready\"") != std::string::npos) {
                stages["ready_at"] = at;
                ready = true;
            } else if (line.find("\"event\"") != std::string::npos) {
                why = "the opening failed: " + line;
                ready = true;
            }
            return;
        }
        auto note = [&](const char* name, double value) {
            if (!stages.contains(name)) stages[name] = value;
        };
        if (line.find("SketchUp scene read") != std::string::npos) note("read_ms", field(line, "elapsed_ms").value_or(0));
        if (line.find("SketchUp environments decoded") != std::string::npos)
            note("envs_ms", field(line, "elapsed_ms").value_or(0));
        if (line.find("SketchUp textures prepared") != std::string::npos) {
            note("textures_ms", field(line, "elapsed_ms").value_or(0));
            note("prepared_at", at);
        }
        if (line.find("Draw variants warmed") != std::string::npos) note("warmed_at", at);
        if (line.find("Draws rehearsed") != std::string::npos) stages["rehearsal_ms"] += field(line, "elapsed_ms").value_or(0);
        if (line.find("Model transition: begin") != std::string::npos) note("upload_at", at);
        if (line.find("Model transition: encoding GPU work") != std::string::npos) note("encode_at", at);
        if (line.find("Model transition: GPU work submitted") != std::string::npos) note("submit_at", at);
        if (line.find("Model transition: GPU work completed") != std::string::npos) note("frame_at", at);
    };
    while (!ready && Clock::now() < until) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err, POLLIN, 0}};
        if (poll(fds, err >= 0 ? 2 : 1, 100) <= 0) continue;
        for (int k = 0; k < 2 && !ready; ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) {
                if (k == 0) ready = true, why = "the program ended before its ready event";
                if (k == 1) close(err), err = -1;
                continue;
            }
            pending[k].append(buffer, static_cast<std::size_t>(n));
            for (auto nl = pending[k].find('\n'); nl != std::string::npos; nl = pending[k].find('\n')) {
                take(pending[k].substr(0, nl), k == 0);
                pending[k].erase(0, nl + 1);
            }
        }
    }
    if (!stages.contains("ready_at")) {
        if (why.empty()) why = "no ready event within 60 s";
        close(out[0]);
        if (err >= 0) close(err);
        return std::nullopt;
    }
    // From ready to rest: the processor time of the next four seconds, while the trace drains.
    const auto cpu_before = child_cpu_seconds();
    const auto rest_until = Clock::now() + 4s;
    while (Clock::now() < rest_until) {
        pollfd fds[1] = {{err, POLLIN, 0}};
        if (err >= 0 && poll(fds, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = read(err, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN)) close(err), err = -1;
        } else if (err < 0) {
            std::this_thread::sleep_for(50ms);
        }
    }
    const auto cpu_after = child_cpu_seconds();
    if (cpu_before && cpu_after) stages["rest_cpu_s"] = *cpu_after - *cpu_before;
    if (stages.contains("encode_at") && stages.contains("submit_at"))
        stages["submit_ms"] = stages["submit_at"] - stages["encode_at"];
    stages.erase("encode_at");
    stages.erase("submit_at");
    child.stop(5s);
    close(out[0]);
    if (err >= 0) close(err);
    return stages;
}

struct Model {
    const char* name;
    const char* file;
};
constexpr std::array models{
    Model{"cube", "skp/skp-017-cube.skp"},
    Model{"two_houses", "skp/skp-012-2house.skp"},
    Model{"model_054", "skp/skp-054-model.skp"},
    Model{"victorian_textured", "skp/skp-042-victorian+terace+shop.skp"},
};
constexpr const char* one_page_pdf = "pdf/pdf-029-AutoCad_Simple.pdf";

void model_open(benchmark::State& state, const Model& model, bool warm) {
    if (!VirtualDisplay::shared().ok()) {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    const auto fixtures = korvel_testkit::real_fixtures();
    if (!fixtures || !fs::exists(*fixtures / model.file)) {
        state.SkipWithError("the real fixtures are not here");
        return;
    }
    std::map<std::string, std::vector<double>> figures;
    for (auto _ : state) {
        korvel_testkit::TempDir home;
        std::string why;
        // Warm: one opening before, with the same folders, fills the caches.
        if (warm && !open_once(*fixtures / model.file, home.path(), why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        const auto stages = open_once(*fixtures / model.file, home.path(), why);
        if (!stages) {
            state.SkipWithError(why.c_str());
            return;
        }
        korvel_testkit::TempDir pdf_home;
        if (warm && !open_once(*fixtures / one_page_pdf, pdf_home.path(), why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        const auto pdf = open_once(*fixtures / one_page_pdf, pdf_home.path(), why);
        if (!pdf) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(stages->at("ready_at") / 1000);
        for (const auto& [name, value] : *stages) figures[name].push_back(value);
        figures["pdf_ready_at"].push_back(pdf->at("ready_at"));
        figures["ready_minus_pdf"].push_back(stages->at("ready_at") - pdf->at("ready_at"));
    }
    for (const auto& [name, values] : figures) state.counters[name] = korvel_testkit::median(values);
}

const bool registered = [] {
    for (const Model& model : models)
        for (bool warm : {false, true})
            benchmark::RegisterBenchmark((std::string(model.name) + (warm ? "/warm" : "/cold")).c_str(),
                                         [&model, warm](benchmark::State& state) { model_open(state, model, warm); })
                ->Iterations(3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
