// The two model stores over 256 MiB of model-like data: every window of an SDA blocked pool read
// in order (as a model load reads its meshes), and the spool of a QuickLZ-wrapped ZRES resource
// (as Export.bin is streamed), beside Debian's `zstd -d` and `gzip -d` decompressing the same
// decoded bytes and a `memcpy` of them, in one run.
//
// Figures are decoded megabytes per second of wall time; the external tools write to /dev/null.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "korvel_sda/binary.hpp"
#include "korvel_sda/lib.hpp"
#include "korvel_sda/pools/window.hpp"
#include "korvel_testkit/bench_data.hpp"
#include "korvel_testkit/qlz_writer.hpp"
#include "korvel_testkit/sda_writer.hpp"
#include "korvel_testkit/zres_writer.hpp"
#include "korvel_zres/lib.hpp"
#include "korvel_zres/resource.hpp"
#include "korvel_zres/spool.hpp"

namespace {

using korvel_testkit::Bytes;
namespace writer = korvel_testkit;

// Every benchmark must get through exactly this many decoded bytes per iteration, because the
// reported throughput is worked out from it. It must also stay a multiple of 4096, the block size
// the SDA pool is cut into.
constexpr std::size_t payload_bytes = std::size_t{256} << 20;
// About the geometry of one large mesh, not a multiple of the block size: each window after the
// first starts in the block the one before it ended in.
constexpr std::uint64_t window_bytes = 100'000;

// Members initialise in declaration order, and the three after the payload are built from it, so
// the payload has to stay first.
struct Fixture {
    Bytes payload = writer::bench::model_like_payload(payload_bytes);
    Bytes sda = sda_payload();
    Bytes zres = zres_store();
    writer::bench::CompressedCopies copies{payload};

    Fixture() {
        std::printf("decoded %zu bytes; SDA payload %zu (4 KiB blocks); ZRES store %zu (one block); zstd -3 %ju; "
                    "gzip -6 %ju\n",
                    payload.size(), sda.size(), zres.size(),
                    static_cast<std::uintmax_t>(std::filesystem::file_size(copies.zstd_file)),
                    static_cast<std::uintmax_t>(std::filesystem::file_size(copies.gzip_file)));
    }

    // Compresses each 4096-byte slice on its own, which gives 268,435,456 / 4096 = 65,536 blocks.
    // The division is exact, so the last subspan is a full block too; a remainder would make it
    // reach past the payload.
    Bytes sda_payload() const {
        writer::sda::PoolSpec pool{.id = writer::sda::id(1), .blocked = true};
        // The block list has to exist before the loop pushes into it.
        pool.blocks.emplace();
        for (std::size_t at = 0; at < payload.size(); at += 4096)
            pool.blocks->push_back(writer::qlz::compress(std::span(payload).subspan(at, 4096)));
        writer::sda::PayloadBuilder b;
        b.pools.push_back(std::move(pool));
        return b.build();
    }
    // Wraps the whole payload as the store's single resource, which is why the spool benchmark
    // opens index 0.
    Bytes zres_store() const {
        writer::zres::StoreBuilder b;
        b.add("Export.bin", writer::zres::wrapped(payload));
        return b.build();
    }
};

// Built on the first call and then shared. Each benchmark calls this before its timed loop, so
// generating and compressing the data is not measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Call it after the loop, when the iteration count is final. It counts decoded bytes, not
// compressed ones, so the rates compare directly.
void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_bytes));
}

// Header, table and window reader are set up once, outside the timing; an iteration is one full
// pass over the pool.
void BM_SdaPoolWindowsInOrder(benchmark::State& state) {
    auto& f = fixture();
    writer::sda::MemorySource source(f.sda);
    const auto table_offset = korvel_sda::read_header(source, 0, source.len());
    const auto table = korvel_sda::read_source_bytes(source, *table_offset, source.len(), source.len() - *table_offset);
    korvel_sda::binary::Reader reader(*table);
    auto windows = korvel_sda::pools::window::open(source, 0, *table_offset, reader);
    if (!windows) return state.SkipWithError(windows.error().message.c_str());
    // Must be the same id that the fixture gave its pool.
    const korvel_sda::Identity pool{writer::sda::id(1)};
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        for (std::uint64_t start = 0; start < payload_bytes; start += window_bytes) {
            // The last window is short: 2,684 full windows cover 268,400,000 bytes, leaving 35,456
            // for the 2,685th.
            const std::uint64_t end = std::min<std::uint64_t>(start + window_bytes, payload_bytes);
            auto window = korvel_sda::pools::window::read_window(*windows, pool, start, end, window_bytes);
            if (!window) return state.SkipWithError(window.error().message.c_str());
            // Uses both ends of the window so its result is consumed; a window is never asked for
            // empty, since start is below the payload's end.
            checksum += (*window)[0] + window->back();
        }
        benchmark::DoNotOptimize(checksum);
    }
    report(state);
}

void BM_ZresSpoolWrapped(benchmark::State& state) {
    auto& f = fixture();
    writer::zres::MemorySource source(f.zres);
    const korvel_zres::Cancel never;
    auto store = korvel_zres::open_store(source, 0, source.len(), never);
    if (!store) return state.SkipWithError(store.error().message.c_str());
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        // Budgets are made anew for each pass, and opening the resource is timed along with
        // spooling it.
        korvel_zres::Budgets budgets = korvel_zres::clamp_budgets(UINT64_MAX, UINT64_MAX);
        auto handle = korvel_zres::open_resource(*store, 0, budgets, never);
        if (!handle) return state.SkipWithError(handle.error().message.c_str());
        auto written = korvel_zres::spool::spool_resource(
            *handle,
            [&](std::span<const std::uint8_t> piece) -> korvel_zres::Result<void> {
                checksum += piece.size() + piece[0];
                return {};
            },
            never);
        if (!written) return state.SkipWithError(written.error().message.c_str());
        benchmark::DoNotOptimize(checksum);
    }
    report(state);
}

void BM_Memcpy(benchmark::State& state) {
    auto& f = fixture();
    // Zero-filled here, so the buffer's pages are already written to before timing starts.
    std::vector<std::uint8_t> out(payload_bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), f.payload.data(), payload_bytes);
        benchmark::DoNotOptimize(out.data());
        // Makes the copied bytes count as observed, so the copy cannot be dropped as a dead store.
        benchmark::ClobberMemory();
    }
    report(state);
}

// The time covers the whole call, not decompression alone.
void BM_ZstdDecompress(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) writer::bench::CompressedCopies::zstd_decompress(f.copies.zstd_file);
    report(state);
}

void BM_GzipDecompress(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) writer::bench::CompressedCopies::gzip_decompress(f.copies.gzip_file);
    report(state);
}

}  // namespace

BENCHMARK(BM_SdaPoolWindowsInOrder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ZresSpoolWrapped)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// Wall time matters here: work done in a child process does not show in this thread's CPU time.
BENCHMARK(BM_ZstdDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
