#pragma once
// Two measures compared in one run: on every iteration the first and then the second, so that
// both see the same load of a shared machine.

#include <benchmark/benchmark.h>

#include <optional>
#include <utility>
#include <vector>

#include "korvel_testkit/measure.hpp"

namespace korvel_bench {

// The medians of `first` and `second`, each giving seconds; none when one gave a negative
// number (a failure, which the caller reports).
template <class First, class Second>
std::optional<std::pair<double, double>> medians_in_turn(benchmark::State& state, First&& first, Second&& second) {
    std::vector<double> a, b;
    for (auto _ : state) {
        const double x = first();
        const double y = second();
        if (x < 0 || y < 0) return std::nullopt;
        a.push_back(x);
        b.push_back(y);
        state.SetIterationTime(x + y);
    }
    return std::pair{korvel_testkit::median(std::move(a)), korvel_testkit::median(std::move(b))};
}

}  // namespace korvel_bench
