// BLAKE3 throughput of our portable implementation over a large buffer and over small inputs,
// and the channel round trip between two threads.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "korvel_base/blake3.hpp"
#include "korvel_base/channel.hpp"

namespace {

void bm_blake3(benchmark::State& state) {
    std::vector<std::uint8_t> input(static_cast<std::size_t>(state.range(0)));
    // The period 251 is prime, so blocks and chunks differ: byte 1024, the first of the second
    // chunk, is 1024 % 251 = 20, not 0.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i % 251);
    for (auto _ : state) benchmark::DoNotOptimize(korvel_base::blake3::hash(input));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(bm_blake3)->Arg(64)->Arg(1024)->Arg(64 * 1024)->Arg(16 << 20);

void bm_channel_ping_pong(benchmark::State& state) {
    auto [to_tx, to_rx] = korvel_base::Channel<int>::unbounded();
    auto [back_tx, back_rx] = korvel_base::Channel<int>::unbounded();
    std::thread echo([rx = std::move(to_rx), tx = std::move(back_tx)]() mutable {
        while (auto v = rx.recv())
            if (!tx.send(*v)) break;
    });
    int i = 0;
    for (auto _ : state) {
        (void)to_tx.send(i++);
        // Waiting for the echo before the next send keeps at most one value in flight, so an
        // iteration times two handoffs between threads.
        benchmark::DoNotOptimize(back_rx.recv());
    }
    { auto gone = std::move(to_tx); }
    // The echo loop ends once recv yields nothing, so the sender must be destroyed before this
    // join, which would otherwise wait forever.
    echo.join();
}
BENCHMARK(bm_channel_ping_pong);

}  // namespace

BENCHMARK_MAIN();
