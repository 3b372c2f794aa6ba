// QuickLZ decoding speed over 256 MiB of model-like data: the block decoder on one large block,
// on 1 MiB blocks (metadata-sized) and on 4 KiB blocks (pool-sized), and the streaming decoder,
// beside Debian's `zstd -d` and `gzip -d` decompressing the same payload, for orientation.
//
// Figures are decoded megabytes per second of wall time; the external tools write to /dev/null.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "korvel_qlz/qlz.hpp"
#include "korvel_qlz/stream.hpp"
#include "korvel_testkit/bench_data.hpp"
#include "korvel_testkit/qlz_writer.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

using korvel_testkit::Bytes;
namespace writer = korvel_testkit::qlz;

// 268,435,456 bytes. The same constant is the size of the generated payload, the decoded-size
// limit for the one-block decoders and the byte count behind every reported rate, so changing it
// here keeps the three in step.
constexpr std::size_t payload_bytes = std::size_t{256} << 20;

// Member order matters: payload is initialised first because whole, both block lists and copies
// are all built from it, and members are initialised in declaration order.
struct Fixture {
    Bytes payload = korvel_testkit::bench::model_like_payload(payload_bytes);
    Bytes whole = writer::compress(payload);
    // 256 blocks here and 65,536 in the next list, as the payload divides evenly by both sizes.
    std::vector<Bytes> blocks_1m = split(1 << 20);
    std::vector<Bytes> blocks_4k = split(4096);
    korvel_testkit::bench::CompressedCopies copies{payload};

    // The body runs once all members exist, so the compressed sizes are printed once, before the
    // first timing.
    Fixture() {
        std::printf("payload %zu bytes; QuickLZ %zu (one block), %zu (1 MiB blocks), %zu (4 KiB blocks); "
                    "zstd -3 %ju; gzip -6 %ju\n",
                    payload.size(), whole.size(), total(blocks_1m), total(blocks_4k),
                    static_cast<std::uintmax_t>(std::filesystem::file_size(copies.zstd_file)),
                    static_cast<std::uintmax_t>(std::filesystem::file_size(copies.gzip_file)));
    }

    // Compresses each slice on its own, so a block can be decoded without its neighbours. The last
    // slice may be shorter: 10,000 bytes cut at 4096 would give 4096, 4096 and 1808.
    std::vector<Bytes> split(std::size_t block) const {
        std::vector<Bytes> out;
        for (std::size_t at = 0; at < payload.size(); at += block) {
            const std::size_t n = std::min(block, payload.size() - at);
            out.push_back(writer::compress(std::span(payload).subspan(at, n)));
        }
        return out;
    }
    static std::size_t total(const std::vector<Bytes>& blocks) {
        std::size_t n = 0;
        for (const auto& b : blocks) n += b.size();
        return n;
    }
};

// Built on the first call and shared by every benchmark here. Callers fetch it before their timing
// loop, which keeps generation and compression out of the figures.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Counts decoded bytes, not compressed ones, so the rates compare across formats. It holds only if
// one iteration decodes the whole payload.
void report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload_bytes));
}

void BM_BlockDecodeOneBlock(benchmark::State& state) {
    auto& f = fixture();
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        auto decoded = korvel_qlz::decode_into(f.whole, payload_bytes, out);
        if (!decoded) state.SkipWithError(decoded.error().message.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    // Compared after the loop, outside the timing; out then holds the last iteration's result.
    if (out != f.payload) state.SkipWithError("output differs");
    report(state);
}

// One iteration walks the complete list, which is what report assumes. The limit applies to a
// single block's decoded size, not to the total, and out is reused from block to block.
void decode_blocks(benchmark::State& state, const std::vector<Bytes>& blocks, std::uint64_t limit) {
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        for (const auto& block : blocks) {
            auto decoded = korvel_qlz::decode_into(block, limit, out);
            if (!decoded) state.SkipWithError(decoded.error().message.c_str());
            benchmark::DoNotOptimize(out.data());
        }
    }
    report(state);
}

// The limits here and below repeat the sizes given to split in Fixture; a larger split needs a
// larger limit.
void BM_BlockDecode1MiBBlocks(benchmark::State& state) { decode_blocks(state, fixture().blocks_1m, 1 << 20); }
void BM_BlockDecode4KiBBlocks(benchmark::State& state) { decode_blocks(state, fixture().blocks_4k, 4096); }

void BM_StreamDecodeOneBlock(benchmark::State& state) {
    auto& f = fixture();
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        // The read position starts again at zero, since each iteration decodes the block from its
        // beginning.
        std::size_t at = 0;
        checksum = 0;
        // Fills every request completely, so the decoder's requests together must stay within the
        // f.whole.size() bytes announced to it below.
        auto read = [&](std::span<std::uint8_t> into) -> std::expected<void, korvel_qlz::Error> {
            std::copy_n(f.whole.data() + at, into.size(), into.data());
            at += into.size();
            return {};
        };
        // Consumes each piece cheaply, adding its length and first byte: 3 bytes starting with 5
        // add 8. Pieces must not be empty, and the sum is not compared with the payload.
        auto write = [&](std::span<const std::uint8_t> piece) -> std::expected<void, korvel_qlz::Error> {
            checksum += piece.size() + piece[0];
            return {};
        };
        auto progress = []() -> std::expected<void, korvel_qlz::Error> { return {}; };
        auto decoded = korvel_qlz::stream::decode_stream<korvel_qlz::Error>(f.whole.size(), payload_bytes, read,
                                                                            write, progress);
        if (!decoded) state.SkipWithError(decoded.error().message.c_str());
        benchmark::DoNotOptimize(checksum);
    }
    report(state);
}

// Works from the compressed file that Fixture prepared, not from memory as the QuickLZ decoders
// do.
void BM_ZstdDecompress(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) korvel_testkit::bench::CompressedCopies::zstd_decompress(f.copies.zstd_file);
    report(state);
}

void BM_GzipDecompress(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) korvel_testkit::bench::CompressedCopies::gzip_decompress(f.copies.gzip_file);
    report(state);
}

}  // namespace

// Wall time matters most for the external tools, whose work would not show in this process's own
// CPU time. Each benchmark repeats until it has run for at least two seconds.
BENCHMARK(BM_BlockDecodeOneBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BlockDecode1MiBBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BlockDecode4KiBBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_StreamDecodeOneBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ZstdDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
