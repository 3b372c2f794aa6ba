// The host sizes the sheet tile reservations once per frame over a list of up to 128 leases. A
// frame's step (the budget's figures, the targets, the walk over the list) should cost no more
// than reducing each of those 128 leases once under the ledger's lock, uncontended.
#include <benchmark/benchmark.h>

#include "host/reservations.hpp"
#include "korvel_content/preparation_budget.hpp"

namespace {

using korvel_content::preparation_budget::PreparationBudget;
using korvel_content::reservation::ResourceLedger;
namespace r = host::reservations;

constexpr std::uint64_t lease_host = std::uint64_t{1} << 30;
constexpr std::uint64_t lease_device = std::uint64_t{1} << 28;

r::Leases full_list(const PreparationBudget& budget) {
    r::Leases leases;
    for (std::size_t i = 0; i < r::limits::leases; ++i) leases.push_back(*budget.reserve(r::limits::work_kind, lease_host, lease_device));
    return leases;
}

// A need outside steady viewing, so that the targets are the need itself.
r::Inputs need(std::uint64_t host, std::uint64_t device) {
    r::Inputs in;
    in.need.host = {host, 0, 0};
    in.need.device = {device, 0, 0};
    return in;
}

// The reference: every lease of a full list reduced by one byte on each side.
void BM_LeaseReductions128(benchmark::State& state) {
    PreparationBudget budget(ResourceLedger::unbounded());
    r::Leases leases = full_list(budget);
    for (auto _ : state)
        for (auto& lease : leases) benchmark::DoNotOptimize(lease.reduce(lease.host_bytes() - 1, lease.device_bytes() - 1));
}
BENCHMARK(BM_LeaseReductions128);

// A quiet frame: the figures are read, the targets match what the 128 leases hold.
void BM_ReservationStepSteady(benchmark::State& state) {
    PreparationBudget budget(ResourceLedger::unbounded());
    r::Leases leases = full_list(budget);
    r::Inputs in = need(lease_host * r::limits::leases, lease_device * r::limits::leases);
    for (auto _ : state) {
        in.snapshot = budget.memory_snapshot().value();
        benchmark::DoNotOptimize(r::step(leases, in, &budget));
    }
}
BENCHMARK(BM_ReservationStepSteady);

// A shrinking frame: the need drops by 4 KiB a frame, which the last lease gives back.
void BM_ReservationStepShrinking(benchmark::State& state) {
    PreparationBudget budget(ResourceLedger::unbounded());
    r::Leases leases = full_list(budget);
    std::uint64_t host = lease_host * r::limits::leases;
    for (auto _ : state) {
        host -= 4096;
        r::Inputs in = need(host, lease_device * r::limits::leases);
        in.snapshot = budget.memory_snapshot().value();
        benchmark::DoNotOptimize(r::step(leases, in, &budget));
    }
    state.counters["leases"] = static_cast<double>(leases.size());
}
BENCHMARK(BM_ReservationStepShrinking);

}  // namespace

BENCHMARK_MAIN();
