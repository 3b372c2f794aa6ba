// Extracting every member of packaged .skp files: the reader (file read, header, directory,
// inflate and CRC-32 of each member) over every packaged real file and over a generated package
// of 64 MiB of members, beside `unzip -p FILE >/dev/null` and `cat FILE >/dev/null` on the same
// files in the same run.
//
// Every figure is file megabytes per second of wall time, so the ratios are ratios of time.
//
// The model rows take only the model.dat member of each packaged real file, the files read into
// memory before: the reader's one-pass extraction, beside zlib's `inflate` in the same steps of
// 16 KiB into one buffer with the same CRC-32, and libdeflate's inflation of the whole member in
// one call. Their figure is model megabytes (decompressed) per second.

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "skp_bench.hpp"
#include "korvel_testkit/zip_writer.hpp"

namespace {

using korvel_testkit::Bytes;
namespace fs = std::filesystem;

// Members that compress about as model records and textures do: runs of records with ids and
// numbers, and blocks of noise.
Bytes member_bytes(std::mt19937& rng, std::size_t size) {
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        if (rng() % 4 == 0) {
            for (int i = 0; i < 512 && out.size() < size; ++i) out.push_back(static_cast<std::uint8_t>(rng()));
        } else {
            char text[96];
            const int n = std::snprintf(text, sizeof text, "<v id=\"%u\" x=\"%.4f\" y=\"%.4f\"/>", static_cast<unsigned>(rng() % 100000),
                                        (rng() % 100000) / 7.0, (rng() % 100000) / 3.0);
            out.insert(out.end(), text, text + std::min<std::size_t>(static_cast<std::size_t>(n), size - out.size()));
        }
    }
    return out;
}

struct Files {
    std::vector<fs::path> real;
    korvel_testkit::TempDir dir;
    fs::path generated = dir / "generated.skp";
    std::uint64_t real_bytes = 0;

    Files() {
        real = skp_bench::real_files(true);
        real_bytes = skp_bench::total_bytes(real);
        std::mt19937 rng(60);
        std::vector<korvel_testkit::zip::Member> members;
        for (int i = 0; i < 16; ++i)
            members.push_back({.name = "materials/m" + std::to_string(i) + "/data.bin",
                               .data = member_bytes(rng, 4 << 20),
                               .storage = korvel_testkit::zip::Storage::Deflated});
        korvel_testkit::write_file(generated, korvel_testkit::skp::packaged(korvel_testkit::zip::build(members)));
        std::printf("%zu packaged real files, %ju bytes; generated package %ju bytes holding 64 MiB\n", real.size(),
                    static_cast<std::uintmax_t>(real_bytes), static_cast<std::uintmax_t>(fs::file_size(generated)));
    }
};

Files& files() {
    static Files f;
    return f;
}

void extract_all(benchmark::State& state, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        const Bytes bytes = korvel_testkit::read_file(path);
        const auto header = korvel_skp::header::read_header(bytes);
        auto container = korvel_skp::zip::find_container(*header);
        if (!container) return state.SkipWithError(container.error()->text().c_str());
        korvel_skp::zip::ExtractionBudget budget{{}, std::uint64_t{1} << 32};
        for (std::uint32_t i = 0; i < container->archive.entry_count(); ++i) {
            auto member = korvel_skp::zip::extract_entry(container->archive, i, budget);
            if (!member) return state.SkipWithError(std::string(korvel_skp::text_of(member.error())).c_str());
            benchmark::DoNotOptimize(member->data());
        }
    }
}

const std::vector<fs::path>& generated() {
    static const std::vector<fs::path> one = {files().generated};
    return one;
}

// The model.dat members of the packaged real files: the files' bytes, their archives and the
// member's compressed bytes.
struct Models {
    struct Model {
        Bytes file;
        korvel_skp::zip::Container container;
        std::span<const std::uint8_t> input;
        std::uint64_t size = 0;
    };
    std::vector<Model> models;
    std::uint64_t bytes = 0;
    Models() {
        for (const auto& path : skp_bench::real_files(true)) {
            Model m{korvel_testkit::read_file(path), {}, {}, 0};
            const auto header = korvel_skp::header::read_header(m.file);
            auto container = korvel_skp::zip::find_container(*header);
            if (!container) continue;
            const auto entry = korvel_skp::zip::locate_entry(container->archive, "model.dat");
            if (!entry) continue;
            const auto stat = korvel_skp::zip::entry_stat(container->archive, *entry);
            if (!stat || stat->method != 8) continue;
            const auto archive = container->archive.archive;
            const std::uint64_t local = stat->local_header_offset;
            const std::uint64_t data_at = local + 30 + (archive[local + 26] | archive[local + 27] << 8) +
                                          (archive[local + 28] | archive[local + 29] << 8);
            m.input = archive.subspan(data_at, stat->compressed_size);
            m.size = stat->uncompressed_size;
            m.container = std::move(*container);
            bytes += m.size;
            models.push_back(std::move(m));
        }
    }
};

Models& models() {
    static Models m;
    return m;
}

template <class Run>
void over_models(benchmark::State& state, Run run) {
    auto& all = models();
    if (all.models.empty()) return state.SkipWithError("no real files");
    for (auto _ : state)
        for (auto& m : all.models) run(state, m);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.bytes));
}

void BM_ModelReader(benchmark::State& s) {
    over_models(s, [](benchmark::State& state, Models::Model& m) {
        korvel_skp::zip::ExtractionBudget budget{[] { return false; }, std::uint64_t{1} << 32};
        auto bytes = korvel_skp::zip::extract_member_releasable(m.container.archive, "model.dat", budget);
        if (!bytes) return state.SkipWithError(bytes.error()->text().c_str());
        benchmark::DoNotOptimize(bytes->data());
    });
}

void BM_ModelZlib(benchmark::State& s) {
    over_models(s, [](benchmark::State& state, Models::Model& m) {
        z_stream stream{};
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return state.SkipWithError("inflateInit2");
        auto out = korvel_skp::zip::ReleasableBytes::make(m.size);
        std::uint32_t crc = 0;
        std::uint64_t written = 0;
        stream.next_in = const_cast<Bytef*>(m.input.data());
        stream.avail_in = static_cast<uInt>(m.input.size());
        int status = Z_OK;
        std::function<bool()> cancel = [] { return false; };
        while (status == Z_OK) {
            if (cancel()) break;
            const auto ask = static_cast<uInt>(std::min<std::uint64_t>(16'384, m.size - written));
            stream.next_out = out->data() + written;
            stream.avail_out = ask;
            status = inflate(&stream, Z_NO_FLUSH);
            const std::uint64_t produced = ask - stream.avail_out;
            crc = libdeflate_crc32(crc, out->data() + written, static_cast<std::size_t>(produced));
            written += produced;
        }
        inflateEnd(&stream);
        if (status != Z_STREAM_END || written != m.size) return state.SkipWithError("zlib inflate failed");
        benchmark::DoNotOptimize(crc);
    });
}

// libdeflate's whole-buffer inflation into memory made as the reader's is, with the same CRC-32:
// the ceiling of a reading that inflates a member in one call.
void BM_ModelWholeBuffer(benchmark::State& s) {
    libdeflate_decompressor* const d = libdeflate_alloc_decompressor();
    over_models(s, [d](benchmark::State& state, Models::Model& m) {
        auto out = korvel_skp::zip::ReleasableBytes::make(m.size);
        std::size_t in = 0, written = 0;
        if (libdeflate_deflate_decompress_ex(d, m.input.data(), m.input.size(), out->data(), m.size, &in, &written) != LIBDEFLATE_SUCCESS ||
            written != m.size)
            return state.SkipWithError("libdeflate failed");
        benchmark::DoNotOptimize(libdeflate_crc32(0, out->data(), written));
    });
    libdeflate_free_decompressor(d);
}

constexpr const char* unzip_line = "exec unzip -p -- \"$1\" > /dev/null 2>&1";

void BM_ReaderReal(benchmark::State& s) { skp_bench::over_files(s, files().real, extract_all); }
void BM_UnzipReal(benchmark::State& s) { skp_bench::over_files(s, files().real, [](auto& st, auto& p) { skp_bench::run_tool(st, unzip_line, p); }); }
void BM_CatReal(benchmark::State& s) { skp_bench::over_files(s, files().real, [](auto& st, auto& p) { skp_bench::run_tool(st, skp_bench::cat_line, p); }); }
void BM_ReaderGenerated(benchmark::State& s) { skp_bench::over_files(s, generated(), extract_all); }
void BM_UnzipGenerated(benchmark::State& s) { skp_bench::over_files(s, generated(), [](auto& st, auto& p) { skp_bench::run_tool(st, unzip_line, p); }); }
void BM_CatGenerated(benchmark::State& s) { skp_bench::over_files(s, generated(), [](auto& st, auto& p) { skp_bench::run_tool(st, skp_bench::cat_line, p); }); }

}  // namespace

BENCHMARK(BM_ModelReader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ModelZlib)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ModelWholeBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ReaderReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatReal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ReaderGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_UnzipGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_CatGenerated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
