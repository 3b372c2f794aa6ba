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

namespace {

using korvel_base::UniqueFd;

constexpr std::string_view request_line = R"({"api":1,"revision":3,"command":{"op":"state"}})"
                                          "\n";

struct Pipe {
    UniqueFd read, write;
};
Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Reads one line (up to its line feed) from `fd`, keeping what follows in `pending`.
bool read_line(int fd, std::string& pending, std::string& line) {
    std::uint8_t buffer[4096];
    for (;;) {
        if (auto feed = pending.find('\n'); feed != std::string::npos) {
            line.assign(pending, 0, feed + 1);
            pending.erase(0, feed + 1);
            return true;
        }
        auto n = korvel_base::read_some(fd, buffer);
        if (!n || *n == 0) return false;
        pending.append(reinterpret_cast<const char*>(buffer), *n);
    }
}

void report(benchmark::State& state, std::vector<double>& trips) {
    std::sort(trips.begin(), trips.end());
    state.counters["median_us"] = trips.empty() ? 0 : trips[trips.size() / 2];
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void endpoint_round_trip(benchmark::State& state) {
    std::signal(SIGPIPE, SIG_IGN);
    Pipe in = make_pipe(), out = make_pipe();
    namespace endpoint = korvel_control::endpoint;
    auto running = endpoint::stdio::start(*korvel_base::system_spawner(),
                                          std::make_unique<endpoint::FdSource>(in.read.get()),
                                          std::make_unique<endpoint::FdSink>(out.write.get()), nullptr, "1-1");
    if (!running) std::abort();
    std::thread dispatcher([requests = std::move(running->requests)]() mutable {
        while (auto entry = requests.recv()) {
            korvel_control::Reply reply = korvel_control::reply::make("1-1", 3, std::nullopt);
            korvel_base::json::Object result;
            result["op"] = entry->request.command.op();
            reply.result = korvel_base::json::Value(std::move(result));
            (void)std::move(entry->reply).send(korvel_control::reply::send(std::move(reply)));
        }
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
    in.write.reset();  // end of input stops the endpoint, which closes the queue
    (void)running->thread.join();
    dispatcher.join();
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
