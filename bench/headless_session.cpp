// Round trips through a real `tavlix --agent-stdio` process: one request line written to its
// standard input and its reply line read back from its standard output, 10,000 times each for
// `capabilities` (the largest reply: the whole operation schema) and `state`. Each request wakes
// the session for one turn of its loop: the whole frame of eight steps (memory and history
// upkeep, dispatch, the model-loaded step, sheet images, the shell's frame, pacing, the snapshot).
// Beside them, in the same run, `state` through the same standard-stream endpoint over pipes in
// this process, answered by a stand-in dispatcher thread instead of the frame: the share of a
// round trip that the frame takes is the difference.
//
// Counters: items_per_second (requests per second), median_us (the median round trip) and
// reply_bytes (the length of one reply line).

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "korvel_base/io.hpp"
#include "korvel_control/endpoint.hpp"
#include "korvel_control/reply.hpp"
#include "korvel_testkit/child.hpp"
#include "korvel_testkit/testkit.hpp"
#include "stand_in_endpoint.hpp"

namespace {

korvel_testkit::Child& session() {
    static std::unique_ptr<korvel_testkit::Child> child = [] {
        auto started = std::make_unique<korvel_testkit::Child>(korvel_testkit::built_program("apps/korvel/tavlix"),
                                                               std::vector<std::string>{"--agent-stdio"});
        // The first turn sets up the UI's fonts; it is start-up, not a round trip.
        if (!started->write("{\"api\":1,\"command\":{\"op\":\"capabilities\"}}\n") || !started->read_line()) std::abort();
        return started;
    }();
    return *child;
}

void round_trips(benchmark::State& state, const std::string& line) {
    korvel_testkit::Child& child = session();
    std::vector<double> trips;
    trips.reserve(static_cast<std::size_t>(state.max_iterations));
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!child.write(line)) std::abort();
        auto reply = child.read_line();
        if (!reply) std::abort();
        trips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        reply_bytes = reply->size();
    }
    std::sort(trips.begin(), trips.end());
    state.counters["median_us"] = trips.empty() ? 0 : trips[trips.size() / 2];
    state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

constexpr std::string_view state_line = "{\"api\":1,\"revision\":0,\"command\":{\"op\":\"state\"}}\n";

// `state` through the endpoint with a stand-in dispatcher that answers every request at once.
void state_stand_in(benchmark::State& state) {
    bench_endpoint::StandIn endpoint(0);
    std::vector<double> trips;
    trips.reserve(static_cast<std::size_t>(state.max_iterations));
    std::string pending, line;
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!korvel_base::write_all(endpoint.requests(), state_line)) std::abort();
        if (!bench_endpoint::read_line(endpoint.replies(), pending, line)) std::abort();
        trips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        reply_bytes = line.size();
    }
    endpoint.stop();
    std::sort(trips.begin(), trips.end());
    state.counters["median_us"] = trips.empty() ? 0 : trips[trips.size() / 2];
    state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void capabilities(benchmark::State& state) { round_trips(state, "{\"api\":1,\"command\":{\"op\":\"capabilities\"}}\n"); }
void state_requests(benchmark::State& state) { round_trips(state, std::string(state_line)); }

}  // namespace

BENCHMARK(capabilities)->Iterations(10000)->UseRealTime();
BENCHMARK(state_requests)->Name("state")->Iterations(10000)->UseRealTime();
BENCHMARK(state_stand_in)->Name("state_stand_in_dispatcher")->Iterations(10000)->UseRealTime();
BENCHMARK_MAIN();
