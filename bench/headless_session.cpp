// Round trips through a real `tavlix --agent-stdio` process: one request line written to its
// standard input and its reply line read back from its standard output, 10,000 times each for
// `capabilities` (the largest reply: the whole operation schema) and `state`. Each request wakes
// the session for one turn of its loop (dispatch, the UI pass, the upkeep).
//
// Counters: items_per_second (requests per second), median_us (the median round trip) and
// reply_bytes (the length of one reply line).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "korvel_testkit/child.hpp"
#include "korvel_testkit/testkit.hpp"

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

void capabilities(benchmark::State& state) { round_trips(state, "{\"api\":1,\"command\":{\"op\":\"capabilities\"}}\n"); }
void state_requests(benchmark::State& state) { round_trips(state, "{\"api\":1,\"revision\":0,\"command\":{\"op\":\"state\"}}\n"); }

}  // namespace

BENCHMARK(capabilities)->Iterations(10000)->UseRealTime();
BENCHMARK(state_requests)->Name("state")->Iterations(10000)->UseRealTime();
BENCHMARK_MAIN();
