// SketchUp files prepared for display: the whole preparation (working admission, scene, textures
// on a device without compression, tags, section plane, the admission reduced) and then the
// resident model, over every real file whose scene builds, packaged and older files apart;
// beside the scene build alone on the same files, `unzip -p FILE model.dat >/dev/null` for the
// packaged ones and `cat FILE >/dev/null`, in turn in the same run.
//
// Every figure is file megabytes per second of wall time, so the ratios are ratios of time.

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "korvel_base/io.hpp"
#include "korvel_content/sketchup.hpp"
#include "korvel_skp/geometry/scene_build.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_vuve/source/file.hpp"
#include "skp_bench.hpp"

namespace {

namespace fs = std::filesystem;
namespace content = korvel_content;

// Measures how fast real SketchUp files are prepared for display, beside the scene build alone and
// plain command-line tools. The files are sorted once into two lists, and every row hands one list
// and one pass function to `skp_bench::over_files`. The passes written here go through their list
// in order and end at the first failure, which marks the row as skipped.
struct Files {
    std::vector<fs::path> packaged, older;

    Files() {
        for (const auto& path : skp_bench::real_files(false)) {
            skp_bench::FileSource source(path);
            // A trial build with the same default arguments as `build_all`, because a single file
            // that fails there would end the whole row.
            if (!korvel_skp::geometry::build_scene(source, {}, {})) {
                std::printf("left out (no scene): %s\n", path.filename().c_str());
                continue;
            }
            // The header's `vff_marker` picks the list: set means packaged, unset means older.
            const auto bytes = korvel_testkit::read_file(path);
            (korvel_skp::header::read_header(bytes)->vff_marker ? packaged : older).push_back(path);
        }
        std::printf("%zu packaged and %zu older real files\n", packaged.size(), older.size());
    }
};

Files& files() {
    // Built on the first call and kept for the whole run. Rows call this while forming the
    // arguments of `over_files`, so the trial builds finish before that function starts.
    static Files f;
    return f;
}

std::shared_ptr<korvel_vuve::source::FileSource> open_file(const fs::path& path) {
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return nullptr;
    // The identity comes from the open descriptor, not the path, so it belongs to the file that
    // will be read; it must be taken before `fd` is moved away.
    const auto identity = korvel_vuve::source::identity_of(fd.get());
    if (!identity) return nullptr;
    return std::make_shared<korvel_vuve::source::FileSource>(std::move(fd), *identity);
}

void prepare_all(benchmark::State& state, const std::vector<fs::path>& paths) {
    // One budget serves all files of a pass, while the source and the holder are made anew for
    // each file.
    const content::preparation_budget::PreparationBudget budget(content::reservation::ResourceLedger::unbounded());
    for (const auto& path : paths) {
        const auto bytes = open_file(path);
        if (!bytes) return state.SkipWithError("cannot open a real file");
        const content::sketchup_prepared::SketchupPrepared holder("", true);
        auto prepared = content::sketchup::prepare_sketchup(*bytes, 0, {}, holder, budget, {});
        if (!prepared) return state.SkipWithError(prepared.error().message.c_str());
        // Consumes the prepared result, so `prepared` must not be read after this.
        const auto resident = content::sketchup::resident_model(std::move(*prepared));
        benchmark::DoNotOptimize(resident.model->instances.size());
    }
}

void build_all(benchmark::State& state, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        skp_bench::FileSource source(path);
        auto scene = korvel_skp::geometry::build_scene(source, {}, {});
        if (!scene) return state.SkipWithError(scene.error().message.c_str());
        benchmark::DoNotOptimize(scene->placements.size());
    }
}

// `exec` replaces the shell with unzip, leaving no extra process, and the quotes keep a path with
// spaces whole.
constexpr const char* unzip_line = "exec unzip -p -- \"$1\" model.dat > /dev/null 2>&1";
void unzip(benchmark::State& s, const std::vector<fs::path>& p) { skp_bench::run_tool(s, unzip_line, p); }
void cat(benchmark::State& s, const std::vector<fs::path>& p) { skp_bench::run_tool(s, skp_bench::cat_line, p); }

void BM_PreparePackagedReal(benchmark::State& s) { skp_bench::over_files(s, files().packaged, prepare_all); }
void BM_ScenePackagedReal(benchmark::State& s) { skp_bench::over_files(s, files().packaged, build_all); }
void BM_UnzipPackagedReal(benchmark::State& s) { skp_bench::over_files(s, files().packaged, unzip); }
void BM_CatPackagedReal(benchmark::State& s) { skp_bench::over_files(s, files().packaged, cat); }
// Older files have no unzip row, so `cat` is their only outside comparison.
void BM_PrepareOlderReal(benchmark::State& s) { skp_bench::over_files(s, files().older, prepare_all); }
void BM_SceneOlderReal(benchmark::State& s) { skp_bench::over_files(s, files().older, build_all); }
void BM_CatOlderReal(benchmark::State& s) { skp_bench::over_files(s, files().older, cat); }

}  // namespace

// Wall time is needed because the tools work in child processes, whose processor time this
// process's own clock would miss. With a minimum of 2 s, a pass of 500 ms is repeated about four
// times.
BENCHMARK(BM_PreparePackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ScenePackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipPackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatPackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PrepareOlderReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SceneOlderReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatOlderReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
