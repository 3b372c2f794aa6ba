#pragma once
// Measures compared in one run: on every iteration each of them in turn, so that all see the
// same load of a shared machine.

#include <benchmark/benchmark.h>
#include <time.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvel_testkit/measure.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_bench {

// Processor seconds the calling thread has used.
inline double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Wall seconds of `work`.
inline double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Wall seconds of one run of `tool` with `args` (no shell), or -1 when it did not exit with 0.
inline double process_seconds(const std::filesystem::path& tool, const std::vector<std::string>& args) {
    int exit_code = -1;
    const double took = seconds_of([&] { exit_code = korvel_testkit::run_process(tool, args).exit_code; });
    return exit_code == 0 ? took : -1;
}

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

// The medians, in seconds, of `steps` timed one after the other on every iteration; the
// iteration's time is their sum (for UseManualTime).
template <class... Steps>
std::array<double, sizeof...(Steps)> step_medians_in_turn(benchmark::State& state, Steps&&... steps) {
    constexpr std::size_t count = sizeof...(Steps);
    std::array<std::vector<double>, count> times;
    const auto timed = [](auto& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        double total = 0;
        std::size_t i = 0;
        ((times[i].push_back(timed(steps)), total += times[i].back(), ++i), ...);
        state.SetIterationTime(total);
    }
    std::array<double, count> medians{};
    for (std::size_t i = 0; i < count; ++i) medians[i] = korvel_testkit::median(std::move(times[i]));
    return medians;
}

// Seconds of one run of the shell with `args`, or a negative number when it failed (its
// standard error, or its exit code, then in `failure`).
inline double shell_seconds(const std::vector<std::string>& args, std::string* failure) {
    const auto start = std::chrono::steady_clock::now();
    auto r = korvel_testkit::run_process("/bin/sh", args);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.exit_code != 0) {
        *failure = r.err.empty() ? "exit code " + std::to_string(r.exit_code) : r.err;
        return -1;
    }
    return took;
}

// Shell lines in turn, after one run of each so that their files and programs are in the page
// cache: the medians of their seconds, in the order of the lines, or none with the failure in
// `failure`.
inline std::optional<std::vector<double>> shell_medians_in_turn(benchmark::State& state,
                                                                const std::vector<std::vector<std::string>>& lines,
                                                                std::string* failure) {
    for (const auto& line : lines)
        if (shell_seconds(line, failure) < 0) return std::nullopt;
    std::vector<std::vector<double>> seconds(lines.size());
    for (auto _ : state) {
        double all = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const double took = shell_seconds(lines[i], failure);
            if (took < 0) return std::nullopt;
            seconds[i].push_back(took);
            all += took;
        }
        state.SetIterationTime(all);
    }
    std::vector<double> medians;
    for (auto& each : seconds) medians.push_back(korvel_testkit::median(std::move(each)));
    return medians;
}

// Two shell lines in turn, reported as the counters `first_ms` and `second_ms` (milliseconds of
// their medians) and `ratio` (first over second); a failure skips the benchmark with its text.
inline void shell_ratio_in_turn(benchmark::State& state, const std::vector<std::string>& first, const std::string& first_ms,
                                const std::vector<std::string>& second, const std::string& second_ms) {
    std::string failure;
    const auto medians = shell_medians_in_turn(state, {first, second}, &failure);
    if (!medians) return state.SkipWithError(failure.c_str());
    const double a = (*medians)[0], b = (*medians)[1];
    state.counters[first_ms] = a * 1e3;
    state.counters[second_ms] = b * 1e3;
    state.counters["ratio"] = b > 0 ? a / b : 0;
}

// A model load timed in turn with `zstd -d` of the same decoded bytes, one read of its bytes and
// the part of the load named `part` (after one load that warms the page cache and the allocator).
// Counters: load_ms, zstd_ms, read_ms and `part`_ms (medians), vs_zstd and vs_read (the load over
// each) and `part`_share (the part over the load).
template <class Load, class Zstd, class Read, class Part>
void load_against_zstd_and_read(benchmark::State& state, Load&& load, Zstd&& zstd, Read&& read, const std::string& part,
                                Part&& part_step) {
    load();
    const auto [load_s, zstd_s, read_s, part_s] = step_medians_in_turn(state, load, zstd, read, part_step);
    state.counters["load_ms"] = load_s * 1e3;
    state.counters["zstd_ms"] = zstd_s * 1e3;
    state.counters["read_ms"] = read_s * 1e3;
    state.counters[part + "_ms"] = part_s * 1e3;
    state.counters["vs_zstd"] = load_s / zstd_s;
    state.counters["vs_read"] = load_s / read_s;
    state.counters[part + "_share"] = part_s / load_s;
}

}  // namespace korvel_bench
