// Round trips through the standard-stream endpoint over pipes: one small request line written,
// decoded, queued, answered by a stand-in dispatcher on its own thread, and its reply line read
// back, 100,000 times. Beside it, the same ping-pong of lines over pipes with a bare echo thread,
// for the share that the pipes and thread hand-offs alone take.
//
// Counters: items_per_second (requests per second) and median_us (the median round trip).

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "korvel_base/io.hpp"
#include "korvel_control/endpoint.hpp"
#include "korvel_control/reply.hpp"
#include "stand_in_endpoint.hpp"

namespace {

using bench_endpoint::make_pipe;
using bench_endpoint::Pipe;
using bench_endpoint::read_line;

constexpr std::string_view request_line = R"({"api":1,"revision":3,"command":{"op":"state"}})"
                                          "\n";

void report(benchmark::State& state, std::vector<double>& trips) {
    std::sort(trips.begin(), trips.end());
    state.counters["median_us"] = trips.empty() ? 0 : trips[trips.size() / 2];
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void endpoint_round_trip(benchmark::State& state) {
    bench_endpoint::StandIn endpoint(3);
    std::vector<double> trips;
    trips.reserve(static_cast<std::size_t>(state.max_iterations));
    std::string pending, line;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!korvel_base::write_all(endpoint.requests(), request_line)) std::abort();
        if (!read_line(endpoint.replies(), pending, line)) std::abort();
        trips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    endpoint.stop();
    report(state, trips);
}

void bare_pipe_round_trip(benchmark::State& state) {
    std::signal(SIGPIPE, SIG_IGN);
    Pipe in = make_pipe(), out = make_pipe();
    std::thread echo([read = in.read.get(), write = out.write.get()] {
        std::string pending, line;
        while (read_line(read, pending, line))
            if (!korvel_base::write_all(write, line)) return;
    });
    std::vector<double> trips;
    trips.reserve(static_cast<std::size_t>(state.max_iterations));
    std::string pending, line;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!korvel_base::write_all(in.write.get(), request_line)) std::abort();
        if (!read_line(out.read.get(), pending, line)) std::abort();
        trips.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    in.write.reset();
    echo.join();
    report(state, trips);
}

}  // namespace

BENCHMARK(endpoint_round_trip)->Iterations(100000)->UseRealTime();
BENCHMARK(bare_pipe_round_trip)->Iterations(100000)->UseRealTime();
BENCHMARK_MAIN();
