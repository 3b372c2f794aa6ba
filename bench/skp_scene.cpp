// SketchUp files become scenes: read, decode, prepare and build over every real file of each
// road and generated files of 10, 50 and 200 MB of each road (`skp_bench::generated_packaged`
// and `skp_bench::generated_older`), beside `cat FILE >/dev/null` and,
// for packaged files, `unzip -p FILE model.dat >/dev/null` on the same files in the same run.
// The file is read through its descriptor where the reader asks, as the program reads it.
// The whole-process rows run `skp-probe --scene FILE` over the largest real files of each road
// (`largest` of them), beside `unzip -p FILE >/dev/null` of the same packaged files (every
// member, as a user who unpacks the file pays) and `cat` of the older ones.
//
// The packaged real files are also read with one thread (`SkpBudgets::threads` 1) beside the
// reader's own choice, in-process and as whole processes over the largest ones
// (KORVEL_SKP_THREADS=1); the largest older ones too as whole processes.
//
// The prepare stage of the largest older files stands alone too: the hierarchy and its meshes
// (`prepare::hierarchy::build_hierarchy`) of each file's model, decoded once before the rows run.
//
// Every figure is file megabytes per second of wall time, so the ratios are ratios of time.
// Generated files larger than the caller's budgets allow are read within budgets widened in
// proportion (`skp_bench::budgets_for`).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "korvel_skp/geometry.hpp"
#include "korvel_skp/geometry/scene_build.hpp"
#include "korvel_skp/prepare/hierarchy.hpp"
#include "korvel_testkit/testkit.hpp"
#include "skp_bench.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t megabyte = 1'000'000;
constexpr std::size_t largest = 6;
constexpr std::uint64_t sizes[] = {10, 50, 200};

struct Files {
    std::vector<fs::path> packaged, older, largest_packaged, largest_older;
    korvel_testkit::TempDir dir;
    std::map<std::uint64_t, std::vector<fs::path>> generated_packaged, generated_older;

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
        for (auto [all, out] : {std::pair{&packaged, &largest_packaged}, std::pair{&older, &largest_older}}) {
            *out = *all;
            std::stable_sort(out->begin(), out->end(), [](const fs::path& a, const fs::path& b) { return fs::file_size(a) > fs::file_size(b); });
            if (out->size() > largest) out->resize(largest);
        }
    }

    // The generated file of `mb` megabytes of a road, written the first time it is asked for.
    const std::vector<fs::path>& generated(bool is_packaged, std::uint64_t mb) {
        auto& made = is_packaged ? generated_packaged : generated_older;
        if (const auto found = made.find(mb); found != made.end()) return found->second;
        const fs::path p = dir / ((is_packaged ? "generated-" : "generated-older-") + std::to_string(mb) + ".skp");
        korvel_testkit::write_file(p, is_packaged ? skp_bench::generated_packaged(mb * megabyte) : skp_bench::generated_older(mb * megabyte));
        std::printf("generated %s file of %ju bytes\n", is_packaged ? "packaged" : "older", static_cast<std::uintmax_t>(fs::file_size(p)));
        return made.emplace(mb, std::vector<fs::path>{p}).first->second;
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

void build_one_thread(benchmark::State& state, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        skp_bench::FileSource source(path);
        auto scene = korvel_skp::geometry::build_scene(source, {.threads = 1}, {});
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

// The models of the largest older files, decoded once.
const std::vector<korvel_skp::decode::DecodedModel>& decoded_largest_older() {
    static const std::vector<korvel_skp::decode::DecodedModel> models = [] {
        std::vector<korvel_skp::decode::DecodedModel> out;
        for (const auto& path : files().largest_older) {
            const auto bytes = korvel_testkit::read_file(path);
            const auto header = korvel_skp::header::read_header(bytes);
            if (!header) continue;
            auto model = korvel_skp::geometry::decode_checked(*header, korvel_skp::SkpBudgets{}.decoded_bytes, {});
            if (model) out.push_back(std::move(*model));
        }
        return out;
    }();
    return models;
}

void prepare_older(benchmark::State& state, const std::vector<fs::path>& paths) {
    const auto& models = decoded_largest_older();
    if (models.size() != paths.size()) return state.SkipWithError("a largest older file did not decode");
    for (const auto& model : models) {
        auto hierarchy = korvel_skp::prepare::hierarchy::build_hierarchy(model, {});
        if (!hierarchy) return state.SkipWithError(hierarchy.error()->text().c_str());
        benchmark::DoNotOptimize(hierarchy->definitions.size());
    }
}

constexpr const char* unzip_line = "exec unzip -p -- \"$1\" model.dat > /dev/null 2>&1";
void unzip(benchmark::State& s, const std::vector<fs::path>& p) { skp_bench::run_tool(s, unzip_line, p); }
constexpr const char* unzip_all_line = "exec unzip -p -- \"$1\" > /dev/null 2>&1";
void unzip_all(benchmark::State& s, const std::vector<fs::path>& p) { skp_bench::run_tool(s, unzip_all_line, p); }
void probe(benchmark::State& state, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        const auto r = korvel_testkit::run_process(KORVEL_SKP_PROBE, {"--scene", path.string()}, {.close_stdin = false});
        if (r.exit_code != 0) return state.SkipWithError(r.err.c_str());
    }
}
void probe_one_thread(benchmark::State& state, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        const auto r = korvel_testkit::run_process(KORVEL_SKP_PROBE, {"--scene", path.string()},
                                                   {.close_stdin = false, .env = {{"KORVEL_SKP_THREADS", "1"}}});
        if (r.exit_code != 0) return state.SkipWithError(r.err.c_str());
    }
}
void cat(benchmark::State& s, const std::vector<fs::path>& p) { skp_bench::run_tool(s, skp_bench::cat_line, p); }

void BM_ScenePackagedReal(benchmark::State& s) { skp_bench::over_files(s, files().packaged, build_all); }
void BM_ScenePackagedRealOneThread(benchmark::State& s) { skp_bench::over_files(s, files().packaged, build_one_thread); }
void BM_UnzipPackagedReal(benchmark::State& s) { skp_bench::over_files(s, files().packaged, unzip); }
void BM_CatPackagedReal(benchmark::State& s) { skp_bench::over_files(s, files().packaged, cat); }
void BM_SceneOlderReal(benchmark::State& s) { skp_bench::over_files(s, files().older, build_all); }
void BM_CatOlderReal(benchmark::State& s) { skp_bench::over_files(s, files().older, cat); }
void BM_ProcessPackagedLargest(benchmark::State& s) { skp_bench::over_files(s, files().largest_packaged, probe); }
void BM_ProcessPackagedLargestOneThread(benchmark::State& s) { skp_bench::over_files(s, files().largest_packaged, probe_one_thread); }
void BM_UnzipAllPackagedLargest(benchmark::State& s) { skp_bench::over_files(s, files().largest_packaged, unzip_all); }
void BM_ProcessOlderLargest(benchmark::State& s) { skp_bench::over_files(s, files().largest_older, probe); }
void BM_ProcessOlderLargestOneThread(benchmark::State& s) { skp_bench::over_files(s, files().largest_older, probe_one_thread); }
void BM_CatOlderLargest(benchmark::State& s) { skp_bench::over_files(s, files().largest_older, cat); }
void BM_PrepareOlderLargest(benchmark::State& s) { skp_bench::over_files(s, files().largest_older, prepare_older); }
// The argument is the generated file's size in megabytes.
std::uint64_t mb(const benchmark::State& s) { return static_cast<std::uint64_t>(s.range(0)); }
void BM_ScenePackagedGenerated(benchmark::State& s) { skp_bench::over_files(s, files().generated(true, mb(s)), build_generated); }
void BM_UnzipPackagedGenerated(benchmark::State& s) { skp_bench::over_files(s, files().generated(true, mb(s)), unzip); }
void BM_SceneOlderGenerated(benchmark::State& s) { skp_bench::over_files(s, files().generated(false, mb(s)), build_generated); }
void BM_CatOlderGenerated(benchmark::State& s) { skp_bench::over_files(s, files().generated(false, mb(s)), cat); }

}  // namespace

BENCHMARK(BM_ScenePackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ScenePackagedRealOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipPackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatPackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SceneOlderReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatOlderReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ProcessPackagedLargest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ProcessPackagedLargestOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipAllPackagedLargest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ProcessOlderLargest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ProcessOlderLargestOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatOlderLargest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PrepareOlderLargest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ScenePackagedGenerated)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipPackagedGenerated)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SceneOlderGenerated)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatOlderGenerated)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
