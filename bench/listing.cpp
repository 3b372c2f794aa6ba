// `tavlix --list` of the near-limit package (4,000 entries, 93,103 members, 56 MiB) against
// `cat` of the same file, both as processes started through the shell with their output going to
// /dev/null, taken in turn within one run so that both see the same load. The package is written
// once per run from its generator.
//
// Counters: list_ms and cat_ms (the medians), ratio (list_ms / cat_ms).
//
// Beside it the same two inside this process, without the start-up of a program: the listing
// road (open, catalog, rows, one JSON line) against reading the file's bytes once in 128 KiB
// reads, as cat does. Counters: list_ms, read_ms and ratio.
//
//     bench_listing --write-package FILE   writes the package and exits, for strace and the like
//     KORVEL_LISTING_PROGRAM=PATH          times another build of the program
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "control/drawings.hpp"
#include "korvel_base/io.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/near_limit_package.hpp"
#include "korvel_testkit/testkit.hpp"
#include "runtime/catalog.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path& package_path() {
    static korvel_testkit::TempDir dir;
    static const fs::path path = [] {
        const fs::path out = dir / "near-limit.vuve";
        korvel_testkit::write_file(out, korvel_testkit::vuve::near_limit_package());
        return out;
    }();
    return path;
}

fs::path program() {
    const char* other = std::getenv("KORVEL_LISTING_PROGRAM");
    if (other && *other) return fs::path(other);
    return korvel_testkit::built_program("apps/korvel/tavlix");
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds of one run of `script` through the shell, or a negative number when it failed.
double timed(const std::vector<std::string>& args, std::string* failure) {
    const auto start = Clock::now();
    auto r = korvel_testkit::run_process("/bin/sh", args);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (r.exit_code != 0) {
        *failure = r.err;
        return -1;
    }
    return took;
}

void list_against_cat(benchmark::State& state) {
    const std::string file = package_path().string();
    const std::string tavlix = program().string();
    const std::vector<std::string> list = {"-c", "exec \"$0\" --list \"$1\" >/dev/null", tavlix, file};
    const std::vector<std::string> cat = {"-c", "exec cat \"$0\" >/dev/null", file};
    std::vector<double> list_ms, cat_ms;
    std::string failure;
    // One of each first, so that the file and both programs are in the page cache.
    if (timed(list, &failure) < 0 || timed(cat, &failure) < 0) {
        state.SkipWithError(failure.c_str());
        return;
    }
    for (auto _ : state) {
        const double l = timed(list, &failure);
        const double c = timed(cat, &failure);
        if (l < 0 || c < 0) {
            state.SkipWithError(failure.c_str());
            return;
        }
        list_ms.push_back(l);
        cat_ms.push_back(c);
        state.SetIterationTime((l + c) / 1000);
    }
    state.counters["list_ms"] = median(list_ms);
    state.counters["cat_ms"] = median(cat_ms);
    state.counters["ratio"] = median(cat_ms) > 0 ? median(list_ms) / median(cat_ms) : 0;
}
BENCHMARK(list_against_cat)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// Milliseconds of the listing road in this process, or a negative number when it failed.
double list_in_process(const std::string& path, std::string* failure) {
    const auto start = Clock::now();
    {
        auto document = runtime::open_catalog(path);
        if (!document) {
            *failure = document.error().fmt();
            return -1;
        }
        korvel_base::json::Array rows;
        const auto& items = document->catalog();
        rows.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) rows.push_back(control::drawings::entry_value(items[i], i));
        benchmark::DoNotOptimize(korvel_base::json::to_text(korvel_base::json::Value(std::move(rows))));
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double read_once(const std::string& path) {
    std::vector<std::uint8_t> buffer(128 * 1024);
    const auto start = Clock::now();
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
    }
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void in_process(benchmark::State& state) {
    const std::string file = package_path().string();
    std::vector<double> list_ms, read_ms;
    std::string failure;
    if (list_in_process(file, &failure) < 0) {
        state.SkipWithError(failure.c_str());
        return;
    }
    for (auto _ : state) {
        const double l = list_in_process(file, &failure);
        const double r = read_once(file);
        if (l < 0) {
            state.SkipWithError(failure.c_str());
            return;
        }
        list_ms.push_back(l);
        read_ms.push_back(r);
        state.SetIterationTime((l + r) / 1000);
    }
    state.counters["list_ms"] = median(list_ms);
    state.counters["read_ms"] = median(read_ms);
    state.counters["ratio"] = median(read_ms) > 0 ? median(list_ms) / median(read_ms) : 0;
}
BENCHMARK(in_process)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--write-package") {
        korvel_testkit::write_file(argv[2], korvel_testkit::vuve::near_limit_package());
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
