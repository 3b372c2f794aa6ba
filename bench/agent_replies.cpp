// Agent replies of a real `tavlix --agent-stdio` process against a pipe echo child (`cat`), taken
// in turn within one run so that both see the same load:
// - round_trip: one request line written and its reply line read back, alternating
//   `capabilities` and `state`; the echo child gets the same lines. Counters: session_us and
//   echo_us (median round trips), ratio (session_us / echo_us).
// - pipelined: 20,000 `state` lines written by one thread while another reads the replies, then
//   the same lines through the echo child. Counters: session_per_s and echo_per_s (replies per
//   second), ratio (echo_per_s / session_per_s).
//
//     KORVEL_AGENT_PROGRAM=PATH   times another build of the program
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "korvel_testkit/child.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using korvel_testkit::Child;

constexpr std::string_view capabilities_line = "{\"api\":1,\"command\":{\"op\":\"capabilities\"}}\n";
constexpr std::string_view state_line = "{\"api\":1,\"command\":{\"op\":\"state\"}}\n";
constexpr std::size_t pipelined_requests = 20'000;

fs::path program() {
    const char* other = std::getenv("KORVEL_AGENT_PROGRAM");
    if (other && *other) return fs::path(other);
    return korvel_testkit::built_program("apps/korvel/tavlix");
}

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

double micros_of_round_trip(Child& child, std::string_view line) {
    const auto start = Clock::now();
    if (!child.write(line) || !child.read_line()) std::abort();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void round_trip(benchmark::State& state) {
    Pair pair = start_pair();
    std::vector<double> session_us, echo_us;
    bool even = true;
    for (auto _ : state) {
        const std::string_view line = even ? capabilities_line : state_line;
        even = !even;
        const double s = micros_of_round_trip(*pair.session, line);
        const double e = micros_of_round_trip(*pair.echo, line);
        session_us.push_back(s);
        echo_us.push_back(e);
        state.SetIterationTime((s + e) / 1e6);
    }
    state.counters["session_us"] = median(session_us);
    state.counters["echo_us"] = median(echo_us);
    state.counters["ratio"] = median(echo_us) > 0 ? median(session_us) / median(echo_us) : 0;
}
BENCHMARK(round_trip)->Iterations(10'000)->UseManualTime();

// Replies per second of `count` lines written by one thread and read by another.
double pipelined_per_second(Child& child, std::string_view line, std::size_t count) {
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
    return static_cast<double>(count) / seconds;
}

void pipelined(benchmark::State& state) {
    Pair pair = start_pair();
    std::vector<double> session_rate, echo_rate;
    for (auto _ : state) {
        const double s = pipelined_per_second(*pair.session, state_line, pipelined_requests);
        const double e = pipelined_per_second(*pair.echo, state_line, pipelined_requests);
        session_rate.push_back(s);
        echo_rate.push_back(e);
        state.SetIterationTime(static_cast<double>(pipelined_requests) / s + static_cast<double>(pipelined_requests) / e);
    }
    state.counters["session_per_s"] = median(session_rate);
    state.counters["echo_per_s"] = median(echo_rate);
    state.counters["ratio"] = median(session_rate) > 0 ? median(echo_rate) / median(session_rate) : 0;
}
BENCHMARK(pipelined)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
