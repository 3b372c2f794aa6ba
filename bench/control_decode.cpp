// Decoding the operation object of a control request into a command, beside parsing the same
// text into a plain buffered value with the JSON reader, for the share that typed decoding adds.
// Inputs: a bare operation, a typical sheet operation, a measure edit with 1,024 points (about
// 12 KiB), a full viewpoint, and a refusal found in the kept members.

#include <benchmark/benchmark.h>

#include <string>

#include "korvel_base/json_reader.hpp"
#include "korvel_control/command.hpp"

namespace {

std::string measure_points() {
    std::string s = R"({"op":"measure","session":3,"occurrence":1,"action":{"kind":"add","points":[)";
    for (int i = 0; i < 1024; ++i) {
        if (i) s += ',';
        s += "[" + std::to_string(1000 + i * 7) + "," + std::to_string(20000 - i * 3) + "]";
    }
    return s + R"(],"finish":true}})";
}

const std::string& input(int which) {
    static const std::string inputs[] = {
        R"({"op":"state"})",
        R"({"op":"cutout","session":4,"occurrence":0,"rect":[0,0,640,480],"size":[320,240]})",
        measure_points(),
        R"({"op":"viewpoint_set","viewpoint":{"schema":1,"fingerprint":"af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262","entry":{"kind":"model","index":0},"camera":{"kind":"model","angles":[0.5,0.25],"target":[0.1,-0.2,0.3],"zoom":1.5,"distance":3.5},"look":{"background":"sky","sun":{"kind":"site","instant":1700000000,"summer_time":true},"drawing":{"choice":2,"cut":true}}}})",
        R"({"op":"sheet_rows","session":1,"occurrence":0,"offset":0})",
    };
    return inputs[which];
}

void decode(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto command = korvel_control::decode_command_text(text);
        benchmark::DoNotOptimize(command);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void parse_only(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto value = korvel_base::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(decode)->DenseRange(0, 4)->ArgName("input");
BENCHMARK(parse_only)->DenseRange(0, 4)->ArgName("input");
BENCHMARK_MAIN();
