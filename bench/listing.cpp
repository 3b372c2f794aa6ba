// `tavlix --list` of the near-limit package (4,000 entries, 93,103 members, 56 MiB) against
// `cat` of the same file, both as processes started through the shell with their output going to
// /dev/null, taken in turn within one run so that both see the same load. The package is written
// once per run from its generator.
//
// Counters: list_ms and cat_ms (the medians), ratio (list_ms / cat_ms).
//
// Taken in the same turns, the least that a listing of this design does (bench_listing_floor,
// given the package's number of members): floor_ms and floor_ratio (floor_ms / cat_ms) for the
// records made in each thread's list and moved into one, as the reader does; in_place_ms and
// in_place_ratio for each record made once, in its place in the one list.
//
// Beside it the same two inside this process, without the start-up of a program: the listing
// road (open, catalog, the JSON line) against reading the file's bytes once in 128 KiB
// reads, as cat does. Counters: list_ms, read_ms and ratio.
//
//     bench_listing --write-package FILE   writes the package and exits, for strace and the like
//     KORVEL_LISTING_PROGRAM=PATH          times another build of the program
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/drawings.hpp"
#include "in_turn.hpp"
#include "korvel_testkit/measure.hpp"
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

void list_against_cat(benchmark::State& state) {
    const std::string file = package_path().string();
    const std::string tavlix = korvel_testkit::program_under_test("KORVEL_LISTING_PROGRAM").string();
    const std::vector<std::string> list = {"-c", "exec \"$0\" --list \"$1\" >/dev/null", tavlix, file};
    const std::vector<std::string> cat = {"-c", "exec cat \"$0\" >/dev/null", file};
    const std::string members = std::to_string(korvel_testkit::vuve::NearLimitShape{}.members);
    const std::vector<std::string> floor = {"-c", "exec \"$0\" \"$1\" \"$2\" >/dev/null", KORVEL_LISTING_FLOOR, file, members};
    const std::vector<std::string> in_place = {"-c", "exec \"$0\" \"$1\" \"$2\" --in-place >/dev/null",
                                               KORVEL_LISTING_FLOOR, file, members};
    std::string failure;
    const auto medians = korvel_bench::shell_medians_in_turn(state, {list, floor, in_place, cat}, &failure);
    if (!medians) return state.SkipWithError(failure.c_str());
    const double cat_s = (*medians)[3];
    state.counters["cat_ms"] = cat_s * 1e3;
    // The counters of each line but cat's: its milliseconds and its ratio to cat.
    const std::array<std::pair<const char*, const char*>, 3> counters = {
        {{"list_ms", "ratio"}, {"floor_ms", "floor_ratio"}, {"in_place_ms", "in_place_ratio"}}};
    for (std::size_t i = 0; i < counters.size(); ++i) {
        state.counters[counters[i].first] = (*medians)[i] * 1e3;
        state.counters[counters[i].second] = cat_s > 0 ? (*medians)[i] / cat_s : 0;
    }
}
BENCHMARK(list_against_cat)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// Seconds of the listing road in this process, or a negative number when it failed. The document
// is closed after the clock stops, as the program leaves it to the process's exit.
double list_in_process(const std::string& path, std::string* failure) {
    const auto start = Clock::now();
    auto document = runtime::open_catalog(path);
    if (!document) {
        *failure = document.error().fmt();
        return -1;
    }
    benchmark::DoNotOptimize(control::drawings::catalog_line(document->catalog()));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double read_once(const std::string& path) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(korvel_testkit::read_file_once(path));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Whether the package has the shape it was written with; the text says how it differs.
std::optional<std::string> shape_differs(const std::string& path) {
    const korvel_testkit::vuve::NearLimitShape shape;
    auto document = runtime::open_catalog(path);
    if (!document) return document.error().fmt();
    const auto& opened = (*document->vuve_project())->opened;
    if (opened.members.size() != shape.members || opened.entries.size() != shape.entries() ||
        std::filesystem::file_size(path) != shape.bytes)
        return std::to_string(opened.members.size()) + " members, " + std::to_string(opened.entries.size()) +
               " entries, " + std::to_string(std::filesystem::file_size(path)) + " bytes";
    return std::nullopt;
}

void in_process(benchmark::State& state) {
    const std::string file = package_path().string();
    if (auto differs = shape_differs(file)) {
        state.SkipWithError(("the package differs from its shape: " + *differs).c_str());
        return;
    }
    std::string failure;
    auto medians = list_in_process(file, &failure) < 0
                       ? std::nullopt
                       : korvel_bench::medians_in_turn(state, [&] { return list_in_process(file, &failure); },
                                                       [&] { return read_once(file); });
    if (!medians) {
        state.SkipWithError(failure.c_str());
        return;
    }
    const auto [listing, reading] = *medians;
    state.counters["list_ms"] = listing * 1e3;
    state.counters["read_ms"] = reading * 1e3;
    state.counters["ratio"] = reading > 0 ? listing / reading : 0;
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
