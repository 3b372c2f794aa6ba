// SketchUp files become scenes: read, decode, prepare and build over every real file of each
// road and generated files of 10, 50 and 200 MB of each road, beside `cat FILE >/dev/null` and,
// for packaged files, `unzip -p FILE model.dat >/dev/null` on the same files in the same run.
// The file is read through its descriptor where the reader asks, as the program reads it.
//
// Every figure is file megabytes per second of wall time, so the ratios are ratios of time.
// Generated files larger than the caller's budgets allow are read within budgets widened in
// proportion (`skp_bench::budgets_for`).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "korvel_skp/geometry/scene_build.hpp"
#include "korvel_testkit/testkit.hpp"
#include "skp_bench.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t megabyte = 1'000'000;
constexpr std::uint64_t sizes[] = {10, 50, 200};

struct Files {
    std::vector<fs::path> packaged, older;
    korvel_testkit::TempDir dir;
    std::map<std::uint64_t, fs::path> generated_packaged, generated_older;

    Files() {
        for (const auto& path : skp_bench::real_files(false)) {
            skp_bench::FileSource source(path);
            if (!korvel_skp::geometry::build_scene(source, {}, {})) {
                std::printf("left out (no scene): %s\n", path.filename().c_str());
                continue;
            }
            const auto bytes = korvel_testkit::read_file(path);
            (korvel_skp::header::read_header(bytes)->vff_marker ? packaged : older).push_back(path);
        }
        std::printf("%zu packaged and %zu older real files\n", packaged.size(), older.size());
        for (const std::uint64_t mb : sizes) {
            const fs::path p = dir / ("generated-" + std::to_string(mb) + ".skp");
            korvel_testkit::write_file(p, skp_bench::generated_packaged(mb * megabyte));
            generated_packaged.emplace(mb, p);
            const fs::path o = dir / ("generated-older-" + std::to_string(mb) + ".skp");
            korvel_testkit::write_file(o, skp_bench::generated_older(mb * megabyte));
            generated_older.emplace(mb, o);
            std::printf("generated %ju MB: packaged %ju bytes, older %ju bytes\n", static_cast<std::uintmax_t>(mb),
                        static_cast<std::uintmax_t>(fs::file_size(p)), static_cast<std::uintmax_t>(fs::file_size(o)));
        }
    }
};

Files& files() {
    static Files f;
    return f;
}

void build_all(benchmark::State& state, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        skp_bench::FileSource source(path);
        auto scene = korvel_skp::geometry::build_scene(source, {}, {});
        if (!scene) return state.SkipWithError(scene.error().message.c_str());
        benchmark::DoNotOptimize(scene->placements.size());
    }
}

void build_generated(benchmark::State& state, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        skp_bench::FileSource source(path);
        auto scene = korvel_skp::geometry::build_scene(source, skp_bench::budgets_for(source.length()), {});
        if (!scene) return state.SkipWithError(scene.error().message.c_str());
        state.counters["placements"] = static_cast<double>(scene->placements.size());
        benchmark::DoNotOptimize(scene->placements.size());
    }
}

constexpr const char* unzip_line = "exec unzip -p -- \"$1\" model.dat > /dev/null 2>&1";
void unzip(benchmark::State& s, const std::vector<fs::path>& p) { skp_bench::run_tool(s, unzip_line, p); }
void cat(benchmark::State& s, const std::vector<fs::path>& p) { skp_bench::run_tool(s, skp_bench::cat_line, p); }

const std::vector<fs::path>& one(const fs::path& path) {
    static std::map<fs::path, std::vector<fs::path>> lists;
    return lists.try_emplace(path, std::vector<fs::path>{path}).first->second;
}

void BM_ScenePackagedReal(benchmark::State& s) { skp_bench::over_files(s, files().packaged, build_all); }
void BM_UnzipPackagedReal(benchmark::State& s) { skp_bench::over_files(s, files().packaged, unzip); }
void BM_CatPackagedReal(benchmark::State& s) { skp_bench::over_files(s, files().packaged, cat); }
void BM_SceneOlderReal(benchmark::State& s) { skp_bench::over_files(s, files().older, build_all); }
void BM_CatOlderReal(benchmark::State& s) { skp_bench::over_files(s, files().older, cat); }
// The argument is the generated file's size in megabytes.
void BM_ScenePackagedGenerated(benchmark::State& s) {
    skp_bench::over_files(s, one(files().generated_packaged.at(static_cast<std::uint64_t>(s.range(0)))), build_generated);
}
void BM_UnzipPackagedGenerated(benchmark::State& s) {
    skp_bench::over_files(s, one(files().generated_packaged.at(static_cast<std::uint64_t>(s.range(0)))), unzip);
}
void BM_SceneOlderGenerated(benchmark::State& s) {
    skp_bench::over_files(s, one(files().generated_older.at(static_cast<std::uint64_t>(s.range(0)))), build_generated);
}
void BM_CatOlderGenerated(benchmark::State& s) {
    skp_bench::over_files(s, one(files().generated_older.at(static_cast<std::uint64_t>(s.range(0)))), cat);
}

}  // namespace

BENCHMARK(BM_ScenePackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipPackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatPackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SceneOlderReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatOlderReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ScenePackagedGenerated)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipPackagedGenerated)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SceneOlderGenerated)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatOlderGenerated)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
