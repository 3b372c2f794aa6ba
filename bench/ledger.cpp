// Leases are taken and adjusted per tile and per frame, so one admission with its stage change and
// release should cost about as much as a few uncontended lock round trips.
#include <benchmark/benchmark.h>

#include <mutex>

#include "korvel_content/preparation_budget.hpp"

namespace {

using korvel_content::preparation_budget::Observation;
using korvel_content::preparation_budget::PreparationBudget;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLedger;
using korvel_content::reservation::ResourceLifetime;

// The floor: three uncontended lock round trips, as many as the lease's life below takes.
void BM_ThreeLockRoundTrips(benchmark::State& state) {
    std::mutex mutex;
    std::uint64_t counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            std::lock_guard lock(mutex);
            benchmark::DoNotOptimize(++counter);
        }
    }
}
BENCHMARK(BM_ThreeLockRoundTrips);

// Reserve a sheet tile's bytes under stale caps (the capped path reads the clock), keep the
// result, drop it.
void BM_TileLeaseLife(benchmark::State& state) {
    PreparationBudget budget(ResourceLedger::unbounded());
    budget.apply_observation({}, Observation{}, {});
    for (auto _ : state) {
        auto lease = budget.reserve(ResourceCategory::Sheets, 266'240, 65'536);
        benchmark::DoNotOptimize(lease->advance(ResourceLifetime::Retained));
    }
}
BENCHMARK(BM_TileLeaseLife);

void BM_SplitAndReduce(benchmark::State& state) {
    PreparationBudget budget(ResourceLedger::default_limited());
    for (auto _ : state) {
        auto lease = budget.reserve(ResourceCategory::ModelScene, 1'000'000, 500'000);
        auto part = lease->partition(100'000, 500'000, ResourceCategory::GpuTextures);
        benchmark::DoNotOptimize(lease->reduce(400'000, 0));
        benchmark::DoNotOptimize(part);
    }
}
BENCHMARK(BM_SplitAndReduce);

}  // namespace

BENCHMARK_MAIN();
