// Decoding SketchUp models: the decoder (package, descriptions, records, trees and walkers,
// dimensions) over every packaged real file and a generated package whose "model.dat"
// holds 64 MiB of records, beside `cat FILE >/dev/null` and `unzip -p FILE model.dat >/dev/null`
// on the same files in the same run; and the older road (archive walk, conversion, pages) over
// every real object archive that decodes, the six largest of them and a generated 32 MiB one,
// beside `cat`.
//
// Every figure is file megabytes per second of wall time, so the ratios are ratios of time. The
// decoding rows time the decoding of bytes already in memory: each file is read with the clock
// stopped, so that they weigh the decoder alone, as the tools' rows weigh the tools' whole runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "korvel_skp/geometry.hpp"
#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/legacy_model_writer.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "skp_bench.hpp"
#include "korvel_testkit/vff_writer.hpp"

namespace {

using korvel_testkit::Bytes;
namespace fs = std::filesystem;
namespace vff = korvel_testkit::vff;

struct LegacyFiles {
    std::vector<fs::path> real, largest;
    korvel_testkit::TempDir dir;
    fs::path generated = dir / "generated-legacy.skp";

    LegacyFiles() {
        namespace legacy = korvel_testkit::legacy;
        for (const auto& path : skp_bench::legacy_files()) {
            const Bytes bytes = korvel_testkit::read_file(path);
            if (korvel_skp::geometry::decode_checked(*korvel_skp::header::read_header(bytes), std::uint64_t{1} << 28, {}))
                real.push_back(path);
            else
                std::printf("left out (does not decode): %s\n", path.filename().c_str());
        }
        largest = real;
        std::stable_sort(largest.begin(), largest.end(), [](const fs::path& a, const fs::path& b) { return fs::file_size(a) > fs::file_size(b); });
        if (largest.size() > 6) largest.resize(6);
        legacy::ModelSpec spec;
        spec.materials = {legacy::MaterialSpec{"Red"}, legacy::MaterialSpec{"Blue"}};
        // Strips until the file holds about 32 MiB: a first guess from one strip, then one
        // correction (later strips take more room, their tags no longer fit in 16 bits).
        constexpr double target = 32 << 20;
        std::size_t count = 1;
        legacy::Writer w(17, 5);
        for (int pass = 0; pass < 3; ++pass) {
            spec.definitions.assign(count, skp_bench::legacy_strip(200));
            w = legacy::Writer(17, 5);
            legacy::model_section(w, spec);
            count = static_cast<std::size_t>(static_cast<double>(count) * target / static_cast<double>(w.size())) + 1;
        }
        korvel_testkit::write_file(generated, legacy::file("{17.3.116}", w));
        std::printf("%zu real object archives; generated one of %ju bytes\n", real.size(),
                    static_cast<std::uintmax_t>(fs::file_size(generated)));
    }
};

LegacyFiles& legacy_files() {
    static LegacyFiles f;
    return f;
}

struct Files {
    std::vector<fs::path> real;
    korvel_testkit::TempDir dir;
    fs::path generated = dir / "generated.skp";

    Files() {
        real = skp_bench::real_files(true);
        Bytes records;
        std::vector<Bytes> definitions;
        std::uint64_t next = 1;
        while (records.size() < (std::size_t{64} << 20)) {
            const Bytes one = skp_bench::strip(next, 200);
            records.insert(records.end(), one.begin(), one.end());
            next += 10'000;
        }
        korvel_testkit::write_file(generated, korvel_testkit::skp::package(records));
        std::printf("%zu packaged real files; generated package %ju bytes with %zu bytes of records\n", real.size(),
                    static_cast<std::uintmax_t>(fs::file_size(generated)), records.size());
    }
};

Files& files() {
    static Files f;
    return f;
}

// Each file read, and its bytes given back, with the clock stopped.
void decode_all(benchmark::State& state, const std::vector<fs::path>& paths) {
    Bytes bytes;
    for (const auto& path : paths) {
        state.PauseTiming();
        bytes = korvel_testkit::read_file(path);
        state.ResumeTiming();
        const auto header = korvel_skp::header::read_header(bytes);
        auto model = korvel_skp::geometry::decode_checked(*header, std::uint64_t{1} << 28, {});
        if (!model) return state.SkipWithError(model.error().message.c_str());
        benchmark::DoNotOptimize(model->definitions.size());
    }
    state.PauseTiming();
    Bytes().swap(bytes);
    state.ResumeTiming();
}

const std::vector<fs::path>& generated() {
    static const std::vector<fs::path> one = {files().generated};
    return one;
}

constexpr const char* unzip_line = "exec unzip -p -- \"$1\" model.dat > /dev/null 2>&1";

void BM_DecodeReal(benchmark::State& s) { skp_bench::over_files(s, files().real, decode_all); }
void BM_UnzipModelReal(benchmark::State& s) { skp_bench::over_files(s, files().real, [](auto& st, auto& p) { skp_bench::run_tool(st, unzip_line, p); }); }
void BM_CatReal(benchmark::State& s) { skp_bench::over_files(s, files().real, [](auto& st, auto& p) { skp_bench::run_tool(st, skp_bench::cat_line, p); }); }
void BM_DecodeGenerated(benchmark::State& s) { skp_bench::over_files(s, generated(), decode_all); }
void BM_UnzipModelGenerated(benchmark::State& s) { skp_bench::over_files(s, generated(), [](auto& st, auto& p) { skp_bench::run_tool(st, unzip_line, p); }); }
void BM_CatGenerated(benchmark::State& s) { skp_bench::over_files(s, generated(), [](auto& st, auto& p) { skp_bench::run_tool(st, skp_bench::cat_line, p); }); }

const std::vector<fs::path>& legacy_generated() {
    static const std::vector<fs::path> one = {legacy_files().generated};
    return one;
}

void BM_DecodeLegacyReal(benchmark::State& s) { skp_bench::over_files(s, legacy_files().real, decode_all); }
void BM_DecodeLegacyLargest(benchmark::State& s) { skp_bench::over_files(s, legacy_files().largest, decode_all); }
void BM_CatLegacyLargest(benchmark::State& s) { skp_bench::over_files(s, legacy_files().largest, [](auto& st, auto& p) { skp_bench::run_tool(st, skp_bench::cat_line, p); }); }
void BM_CatLegacyReal(benchmark::State& s) { skp_bench::over_files(s, legacy_files().real, [](auto& st, auto& p) { skp_bench::run_tool(st, skp_bench::cat_line, p); }); }
void BM_DecodeLegacyGenerated(benchmark::State& s) { skp_bench::over_files(s, legacy_generated(), decode_all); }
void BM_CatLegacyGenerated(benchmark::State& s) { skp_bench::over_files(s, legacy_generated(), [](auto& st, auto& p) { skp_bench::run_tool(st, skp_bench::cat_line, p); }); }

}  // namespace

BENCHMARK(BM_DecodeReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipModelReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DecodeGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipModelGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DecodeLegacyReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DecodeLegacyLargest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatLegacyLargest)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatLegacyReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_DecodeLegacyGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatLegacyGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
