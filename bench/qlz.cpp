// QuickLZ decoding speed over 256 MiB of model-like data: the block decoder on one large block,
// on 1 MiB blocks (metadata-sized) and on 4 KiB blocks (pool-sized), and the streaming decoder,
// beside Debian's `zstd -d` and `gzip -d` decompressing the same payload, for orientation.
//
// Figures are decoded megabytes per second of wall time; the external tools write to /dev/null.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "korvel_qlz/qlz.hpp"
#include "korvel_qlz/stream.hpp"
#include "korvel_testkit/qlz_writer.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

using korvel_testkit::Bytes;
namespace writer = korvel_testkit::qlz;

constexpr std::size_t payload_bytes = std::size_t{256} << 20;

// Text records with identities and numbers, vertex arrays of nearby floats, and index lists: the
// kinds of bytes that the model stores and the metadata hold.
Bytes model_like_payload() {
    std::mt19937 rng(2024);
    Bytes out;
    out.reserve(payload_bytes);
    auto put = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        out.insert(out.end(), b, b + std::min(n, payload_bytes - out.size()));
    };
    static const char* types[] = {"WAL2", "DOOR", "WIND", "SLAB", "CWAL", "ROOM"};
    while (out.size() < payload_bytes) {
        switch (rng() % 3) {
        case 0: {
            char text[160];
            const int n = std::snprintf(text, sizeof text,
                                        "<Elem id=\"%08x-%04x-4%03x-a%03x-%012llx\" type=\"%s\" level=\"%u\" area=\"%.3f\"/>\n",
                                        static_cast<unsigned>(rng()), static_cast<unsigned>(rng() & 0xFFFF),
                                        static_cast<unsigned>(rng() & 0xFFF), static_cast<unsigned>(rng() & 0xFFF),
                                        static_cast<unsigned long long>(rng()), types[rng() % 6],
                                        static_cast<unsigned>(rng() % 5), (rng() % 100000) / 1000.0);
            put(text, static_cast<std::size_t>(n));
            break;
        }
        case 1: {
            float base[3] = {float(rng() % 1000), float(rng() % 1000), float(rng() % 30)};
            for (int v = 0; v < 64; ++v) {
                float p[3] = {base[0] + float(rng() % 8) * 0.25f, base[1] + float(rng() % 8) * 0.25f, base[2]};
                put(p, sizeof p);
            }
            break;
        }
        default: {
            std::uint32_t first = rng() % 60000;
            for (std::uint32_t i = 0; i < 96; ++i) {
                std::uint32_t index = first + i / 3 + (i % 3);
                put(&index, sizeof index);
            }
            break;
        }
        }
    }
    return out;
}

struct Fixture {
    Bytes payload = model_like_payload();
    Bytes whole = writer::compress(payload);
    std::vector<Bytes> blocks_1m = split(1 << 20);
    std::vector<Bytes> blocks_4k = split(4096);
    korvel_testkit::TempDir dir;
    std::filesystem::path zstd_file = dir / "payload.zst";
    std::filesystem::path gzip_file = dir / "payload.gz";

    Fixture() {
        const auto raw = dir / "payload";
        korvel_testkit::write_file(raw, payload);
        tool("zstd -q -c -- \"$1\" > \"$1.zst\"", raw);
        tool("gzip -c -- \"$1\" > \"$1.gz\"", raw);
        std::filesystem::remove(raw);
        std::printf("payload %zu bytes; QuickLZ %zu (one block), %zu (1 MiB blocks), %zu (4 KiB blocks); "
                    "zstd -3 %ju; gzip -6 %ju\n",
                    payload.size(), whole.size(), total(blocks_1m), total(blocks_4k),
                    static_cast<std::uintmax_t>(std::filesystem::file_size(zstd_file)),
                    static_cast<std::uintmax_t>(std::filesystem::file_size(gzip_file)));
    }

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
    // Runs a fixed shell line with the file as its only argument, so the path is never parsed.
    static void tool(const char* line, const std::filesystem::path& file) {
        auto result = korvel_testkit::run_process("/bin/sh", {"-c", line, "sh", file.string()},
                                                  {.close_stdin = false, .timeout_seconds = 600});
        if (result.exit_code != 0) {
            std::fprintf(stderr, "%s failed: %s\n", line, result.err.c_str());
            std::abort();
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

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
    if (out != f.payload) state.SkipWithError("output differs");
    report(state);
}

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

void BM_BlockDecode1MiBBlocks(benchmark::State& state) { decode_blocks(state, fixture().blocks_1m, 1 << 20); }
void BM_BlockDecode4KiBBlocks(benchmark::State& state) { decode_blocks(state, fixture().blocks_4k, 4096); }

void BM_StreamDecodeOneBlock(benchmark::State& state) {
    auto& f = fixture();
    std::uint64_t checksum = 0;
    for (auto _ : state) {
        std::size_t at = 0;
        checksum = 0;
        auto read = [&](std::span<std::uint8_t> into) -> std::expected<void, korvel_qlz::Error> {
            std::copy_n(f.whole.data() + at, into.size(), into.data());
            at += into.size();
            return {};
        };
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

void BM_ZstdDecompress(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) Fixture::tool("exec zstd -d -q -c -- \"$1\" > /dev/null", f.zstd_file);
    report(state);
}

void BM_GzipDecompress(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) Fixture::tool("exec gzip -d -c -- \"$1\" > /dev/null", f.gzip_file);
    report(state);
}

}  // namespace

BENCHMARK(BM_BlockDecodeOneBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BlockDecode1MiBBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_BlockDecode4KiBBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_StreamDecodeOneBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ZstdDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_GzipDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

BENCHMARK_MAIN();
