// Agent replies of a real `tavlix --agent-stdio` process against a pipe echo child (`cat`), taken
// in turn within one run so that both see the same load:
// - round_trip: one request line written and its reply line read back, alternating
//   `capabilities` and `state`, on the home page; the echo child gets the same lines. Counters:
//   session_us and echo_us (median round trips), ratio (session_us / echo_us).
// - state_round_trip/RealPdf, /RealSkp: `state` round trips while a real PDF (or SketchUp model)
//   is shown. Counters: session_us, echo_us and ratio as above, and the same at the 99th
//   percentile (session_p99_us, echo_p99_us, p99_ratio).
// - pipelined/state, /capabilities: 20,000 lines written by one thread while another reads the
//   replies, then the same lines through the echo child. Counters: session_per_s and echo_per_s
//   (replies per second), ratio (session time / echo time).
//
// - snapshot_written: in this process, the state snapshot of a generated two-sheet project shown
//   by the real core and reader, built and written as its reply text, against CPython's
//   `json.dumps` of the same object (parsed once, timed inside the interpreter over the same
//   number of writes), one run. Counters: snapshot_us and python_us (per write), ratio
//   (snapshot_us / python_us).
//
//     KORVEL_AGENT_PROGRAM=PATH   times another build of the program
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent_child.hpp"
#include "agent_session.hpp"
#include "control/control.hpp"
#include "control/snapshot.hpp"
#include "in_turn.hpp"
#include "korvel_app/application/application.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/loading.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using korvel_testkit::Child;

constexpr std::string_view capabilities_line = "{\"api\":1,\"command\":{\"op\":\"capabilities\"}}\n";
constexpr std::string_view state_line = "{\"api\":1,\"command\":{\"op\":\"state\"}}\n";
constexpr std::size_t pipelined_requests = 20'000;

fs::path program() { return korvel_testkit::program_under_test("KORVEL_AGENT_PROGRAM"); }

struct Pair {
    std::unique_ptr<korvel_testkit::TempDir> home = std::make_unique<korvel_testkit::TempDir>();
    std::unique_ptr<Child> session;
    std::unique_ptr<Child> echo;
};

// A session and an echo child, each having answered once (the session's first turn sets up the
// UI's fonts; that is start-up, not a reply).
Pair start_pair() {
    Pair pair;
    pair.session = std::make_unique<Child>(program(), std::vector<std::string>{"--agent-stdio"},
                                           std::map<std::string, std::optional<std::string>>{
                                               {"LOCALAPPDATA", pair.home->path().string()}});
    pair.echo = std::make_unique<Child>("/bin/cat", std::vector<std::string>{});
    for (Child* child : {pair.session.get(), pair.echo.get()})
        if (!child->write(capabilities_line) || !child->read_line()) std::abort();
    return pair;
}

double seconds_of_round_trip(Child& child, std::string_view line) {
    const auto start = Clock::now();
    if (!child.write(line) || !child.read_line()) std::abort();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void round_trip(benchmark::State& state) {
    Pair pair = start_pair();
    bool capabilities = false;
    const auto medians = korvel_bench::medians_in_turn(
        state,
        [&] {
            capabilities = !capabilities;
            return seconds_of_round_trip(*pair.session, capabilities ? capabilities_line : state_line);
        },
        [&] { return seconds_of_round_trip(*pair.echo, capabilities ? capabilities_line : state_line); });
    const auto [session, echo] = *medians;
    state.counters["session_us"] = session * 1e6;
    state.counters["echo_us"] = echo * 1e6;
    state.counters["ratio"] = echo > 0 ? session / echo : 0;
}
BENCHMARK(round_trip)->Iterations(10'000)->UseManualTime();

// Seconds for `count` lines written by one thread while another reads the replies.
double seconds_of_pipelined(Child& child, std::string_view line, std::size_t count) {
    std::string batch;
    batch.reserve(line.size() * count);
    for (std::size_t i = 0; i < count; ++i) batch += line;
    const auto start = Clock::now();
    std::thread writer([&] {
        if (!child.write(batch)) std::abort();
    });
    for (std::size_t i = 0; i < count; ++i)
        if (!child.read_line()) std::abort();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    return seconds;
}

void pipelined(benchmark::State& state, std::string_view line) {
    Pair pair = start_pair();
    const auto medians = korvel_bench::medians_in_turn(
        state, [&] { return seconds_of_pipelined(*pair.session, line, pipelined_requests); },
        [&] { return seconds_of_pipelined(*pair.echo, line, pipelined_requests); });
    const auto [session, echo] = *medians;
    state.counters["session_per_s"] = static_cast<double>(pipelined_requests) / session;
    state.counters["echo_per_s"] = static_cast<double>(pipelined_requests) / echo;
    state.counters["ratio"] = echo > 0 ? session / echo : 0;
}
BENCHMARK_CAPTURE(pipelined, state, state_line)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pipelined, capabilities, capabilities_line)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The value at `fraction` of the sorted times (nearest rank).
double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void state_round_trip(benchmark::State& state, std::string_view fixture) {
    const auto root = korvel_testkit::real_fixtures();
    const fs::path file = root ? *root / fixture : fs::path();
    if (file.empty() || !fs::exists(file)) return state.SkipWithError(("no real " + std::string(fixture)).c_str());
    Pair pair = start_pair();
    if (!agent_child::open_document(*pair.session, file, std::chrono::seconds(300)))
        return state.SkipWithError("the document did not open");
    std::vector<double> session, echo;
    for (auto _ : state) {
        session.push_back(seconds_of_round_trip(*pair.session, state_line));
        echo.push_back(seconds_of_round_trip(*pair.echo, state_line));
        state.SetIterationTime(session.back() + echo.back());
    }
    const double session_median = percentile(session, 0.5), echo_median = percentile(echo, 0.5);
    const double session_p99 = percentile(session, 0.99), echo_p99 = percentile(echo, 0.99);
    state.counters["session_us"] = session_median * 1e6;
    state.counters["echo_us"] = echo_median * 1e6;
    state.counters["ratio"] = echo_median > 0 ? session_median / echo_median : 0;
    state.counters["session_p99_us"] = session_p99 * 1e6;
    state.counters["echo_p99_us"] = echo_p99 * 1e6;
    state.counters["p99_ratio"] = echo_p99 > 0 ? session_p99 / echo_p99 : 0;
}
BENCHMARK_CAPTURE(state_round_trip, RealPdf, "pdf/pdf-005-Drawings.pdf")->Iterations(5'000)->UseManualTime();
BENCHMARK_CAPTURE(state_round_trip, RealSkp, "skp/skp-029-house.skp")->Iterations(5'000)->UseManualTime();

constexpr std::size_t snapshot_writes = 2'000;

using agent_session::FixedUi;

void snapshot_written(benchmark::State& state) {
    auto opened = agent_session::open_tower();
    if (!opened) {
        state.SkipWithError("the generated project did not open");
        return;
    }
    auto& app = *opened;
    control::ControlState control = agent_session::standard_streams_control();
    control::HostRecord host = agent_session::headless_host();
    FixedUi ui;
    std::string text;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < snapshot_writes; ++i) {
            text.clear();
            control::snapshot::write_state(text, control, app, host, ui.pixels_per_point());
            benchmark::DoNotOptimize(text.data());
        }
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
    }
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "snapshot.json", text);
    const std::string script =
        "import json, sys, time\n"
        "value = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "n = int(sys.argv[2])\n"
        "start = time.perf_counter()\n"
        "for _ in range(n): json.dumps(value, sort_keys=True, separators=(',', ':'), ensure_ascii=False)\n"
        "print(time.perf_counter() - start)\n";
    auto run = korvel_testkit::run_process("/usr/bin/python3", {"-c", script, (dir / "snapshot.json").string(),
                                                               std::to_string(snapshot_writes)});
    if (run.exit_code != 0) {
        state.SkipWithError("python3 is not available");
        return;
    }
    const double python = std::stod(run.out);
    state.counters["snapshot_us"] = seconds / snapshot_writes * 1e6;
    state.counters["python_us"] = python / snapshot_writes * 1e6;
    state.counters["ratio"] = python > 0 ? seconds / python : 0;
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(snapshot_written)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
