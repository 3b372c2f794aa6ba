// Building the schema document that every `capabilities` request carries, and writing it as the
// compact text of a reply line. The document is built anew per request; these figures say what
// that costs beside keeping a prepared copy (the copy of the value and its text are measured too).

#include <benchmark/benchmark.h>

#include <string>

#include "korvel_base/json_write.hpp"
#include "korvel_control/schema.hpp"

namespace {

void build(benchmark::State& state) {
    for (auto _ : state) {
        auto document = korvel_control::schema::document();
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(build);

void build_and_write(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = korvel_base::json::to_text(korvel_control::schema::document());
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(build_and_write);

void copy_prepared(benchmark::State& state) {
    const auto prepared = korvel_control::schema::document();
    for (auto _ : state) {
        auto document = prepared;
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(copy_prepared);

void write_prepared(benchmark::State& state) {
    const auto prepared = korvel_control::schema::document();
    for (auto _ : state) {
        std::string text = korvel_base::json::to_text(prepared);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(write_prepared);

}  // namespace

BENCHMARK_MAIN();
