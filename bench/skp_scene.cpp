// SketchUp files become scenes: read, decode, prepare and build over every real file of each
// road and a generated large file of each road, beside `cat FILE >/dev/null` and, for packaged
// files, `unzip -p FILE model.dat >/dev/null` on the same files in the same run.
//
// Every figure is file megabytes per second of wall time, so the ratios are ratios of time.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "korvel_skp/geometry/scene_build.hpp"
#include "korvel_testkit/legacy_model_writer.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vff_writer.hpp"
#include "skp_bench.hpp"

namespace {

using korvel_testkit::Bytes;
namespace fs = std::filesystem;
namespace vff = korvel_testkit::vff;
namespace legacy = korvel_testkit::legacy;

class FileBytes final : public korvel_skp::SkpSource {
public:
    explicit FileBytes(const fs::path& path) : bytes_(korvel_testkit::read_file(path)) {}
    std::uint64_t length() const override { return bytes_.size(); }
    std::expected<void, korvel_skp::SkpFailure> check_unchanged() const override { return {}; }
    std::expected<void, korvel_skp::SkpFailure> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
        return {};
    }

private:
    Bytes bytes_;
};

struct Files {
    std::vector<fs::path> packaged, older;
    korvel_testkit::TempDir dir;
    fs::path generated_packaged = dir / "generated.skp";
    fs::path generated_older = dir / "generated-older.skp";

    Files() {
        for (const auto& path : skp_bench::real_files(false)) {
            FileBytes source(path);
            if (!korvel_skp::geometry::build_scene(source, {}, {})) {
                std::printf("left out (no scene): %s\n", path.filename().c_str());
                continue;
            }
            const auto bytes = korvel_testkit::read_file(path);
            (korvel_skp::header::read_header(bytes)->vff_marker ? packaged : older).push_back(path);
        }
        // 16 MiB of strip definitions, each placed once at the root.
        Bytes records;
        std::vector<Bytes> instances;
        for (std::uint64_t next = 1; records.size() < (std::size_t{16} << 20); next += 10'000) {
            const Bytes one = skp_bench::strip(next, 200);
            records.insert(records.end(), one.begin(), one.end());
            instances.push_back(vff::instance(next + 5'000, "", next, {1, 0, 0, 0, 1, 0, 0, 0, 1, double(next), 0, 0, 1}));
        }
        const Bytes root = vff::box(502, instances);
        records.insert(records.end(), root.begin(), root.end());
        korvel_testkit::write_file(generated_packaged, korvel_testkit::skp::package(records));
        // An older file of about 8 MiB: one long strip of quads at the root.
        int quads = 10'000;
        for (int pass = 0; pass < 2; ++pass) {
            const auto strip = skp_bench::legacy_strip(quads);
            legacy::ModelSpec spec;
            spec.materials = {legacy::MaterialSpec{"Red"}};
            spec.root_entities = strip.entities;
            spec.root_count = strip.entity_count;
            legacy::Writer w(17, 5);
            legacy::model_section(w, spec);
            if (pass == 1) korvel_testkit::write_file(generated_older, legacy::file("{17.3.116}", w));
            quads = static_cast<int>(quads * (8.0 * (1 << 20)) / static_cast<double>(w.size()));
        }
        std::printf("%zu packaged and %zu older real files; generated %ju and %ju bytes\n", packaged.size(), older.size(),
                    static_cast<std::uintmax_t>(fs::file_size(generated_packaged)),
                    static_cast<std::uintmax_t>(fs::file_size(generated_older)));
    }
};

Files& files() {
    static Files f;
    return f;
}

void build_all(benchmark::State& state, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        FileBytes source(path);
        auto scene = korvel_skp::geometry::build_scene(source, {}, {});
        if (!scene) return state.SkipWithError(scene.error().message.c_str());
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
void BM_ScenePackagedGenerated(benchmark::State& s) { skp_bench::over_files(s, one(files().generated_packaged), build_all); }
void BM_UnzipPackagedGenerated(benchmark::State& s) { skp_bench::over_files(s, one(files().generated_packaged), unzip); }
void BM_CatPackagedGenerated(benchmark::State& s) { skp_bench::over_files(s, one(files().generated_packaged), cat); }
void BM_SceneOlderReal(benchmark::State& s) { skp_bench::over_files(s, files().older, build_all); }
void BM_CatOlderReal(benchmark::State& s) { skp_bench::over_files(s, files().older, cat); }
void BM_SceneOlderGenerated(benchmark::State& s) { skp_bench::over_files(s, one(files().generated_older), build_all); }
void BM_CatOlderGenerated(benchmark::State& s) { skp_bench::over_files(s, one(files().generated_older), cat); }

}  // namespace

BENCHMARK(BM_ScenePackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipPackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatPackagedReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ScenePackagedGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipPackagedGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatPackagedGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SceneOlderReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatOlderReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SceneOlderGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatOlderGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
