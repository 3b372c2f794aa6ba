// Decoding model texture blocks to RGBA: decode_levels over 256 MiB of random BC1 blocks and of
// random BC3 blocks (8192 × 8192 levels, one call each), beside libsquish decompressing the same
// blocks into a fresh buffer of the same size, on one thread; and over 256 MiB of UASTC blocks
// drawn at random from the reference encoder's blocks of the test pictures
// (libs/korvel-texture/tests/uastc_reference: real picture crops and made-up pictures, the modes
// as the encoder chose them) and from the blocks of every mode with random fields kept there.
// Throughput is in block bytes per second. Run with --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=N to interleave the pairs.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <squish.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "korvel_testkit/testkit.hpp"
#include "korvel_texture/basis_mips.hpp"
#include "korvel_texture/texture.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using korvel_texture::SourceFormat;

constexpr std::uint32_t side = 8192;
constexpr std::uint64_t block_bytes_total = 256ull << 20;
constexpr std::uint64_t rgba_bytes = std::uint64_t{side} * side * 4;

struct Blocks {
    Bytes bytes;
    std::uint64_t level_bytes;  // the stored bytes of one 8192 × 8192 level
};

const Blocks& blocks(std::uint64_t block_size) {
    static std::map<std::uint64_t, Blocks> made;
    auto [at, inserted] = made.try_emplace(block_size);
    if (inserted) {
        std::mt19937_64 random(block_size);
        at->second.bytes.resize(block_bytes_total);
        for (std::size_t i = 0; i < block_bytes_total; i += 8) {
            const std::uint64_t v = random();
            std::memcpy(at->second.bytes.data() + i, &v, 8);
        }
        at->second.level_bytes = std::uint64_t{side / 4} * (side / 4) * block_size;
    }
    return at->second;
}

// The UASTC blocks of the reference cases whose names start with `prefix` ("mode_" for the
// blocks of every mode), drawn at random to fill 256 MiB.
const Blocks& uastc_blocks(const std::string& prefix) {
    static std::map<std::string, Blocks> made;
    auto [at, inserted] = made.try_emplace(prefix);
    if (!inserted) return at->second;
    const std::filesystem::path folder =
        std::filesystem::path(KORVEL_TEST_SOURCE_DIR) / "libs/korvel-texture/tests/uastc_reference";
    std::vector<std::array<std::uint8_t, 16>> pool;
    std::ifstream manifest(folder / "manifest.txt");
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string name;
        korvel_texture::Extent extent;
        fields >> name >> extent.width >> extent.height;
        if (name.starts_with("mode_") != (prefix == "mode_")) continue;
        const Bytes file = korvel_testkit::read_file(folder / (name + ".basis"));
        const auto layout = korvel_texture::basis_mips::read_basis_mips(file, extent, {});
        if (!layout) continue;
        for (const auto& level : layout->levels)
            for (std::uint64_t b = level.start; b < level.end; b += 16)
                std::memcpy(pool.emplace_back().data(), file.data() + b, 16);
    }
    std::mt19937_64 random(pool.size());
    at->second.bytes.resize(block_bytes_total);
    for (std::size_t i = 0; !pool.empty() && i < block_bytes_total; i += 16)
        std::memcpy(at->second.bytes.data() + i, pool[random() % pool.size()].data(), 16);
    at->second.level_bytes = std::uint64_t{side / 4} * (side / 4) * 16;
    return at->second;
}

void decode(benchmark::State& state, SourceFormat format, const Blocks& input) {
    for (auto _ : state) {
        for (std::uint64_t at = 0; at < input.bytes.size(); at += input.level_bytes) {
            auto decoded = korvel_texture::texture::decode_levels(
                std::span(input.bytes).subspan(at, input.level_bytes), {side, side}, format, 1, rgba_bytes, {});
            if (!decoded) {
                state.SkipWithError(decoded.error().c_str());
                return;
            }
            benchmark::DoNotOptimize(decoded->pixels.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block_bytes_total));
}

void ours(benchmark::State& state, SourceFormat format, std::uint64_t block_size) {
    decode(state, format, blocks(block_size));
}

void libsquish(benchmark::State& state, int flags, std::uint64_t block_size) {
    const Blocks& input = blocks(block_size);
    omp_set_num_threads(1);
    for (auto _ : state) {
        for (std::uint64_t at = 0; at < input.bytes.size(); at += input.level_bytes) {
            Bytes rgba(rgba_bytes);
            squish::DecompressImage(rgba.data(), side, side, input.bytes.data() + at, flags);
            benchmark::DoNotOptimize(rgba.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block_bytes_total));
}

void BM_Bc1_Ours(benchmark::State& state) { ours(state, SourceFormat::Bc1, 8); }
void BM_Bc1_Libsquish(benchmark::State& state) { libsquish(state, squish::kDxt1, 8); }
void BM_Bc3_Ours(benchmark::State& state) { ours(state, SourceFormat::Bc3, 16); }
void BM_Bc3_Libsquish(benchmark::State& state) { libsquish(state, squish::kDxt5, 16); }
void BM_Uastc_Pictures_Ours(benchmark::State& state) { decode(state, SourceFormat::Uastc, uastc_blocks("")); }
void BM_Uastc_EveryMode_Ours(benchmark::State& state) { decode(state, SourceFormat::Uastc, uastc_blocks("mode_")); }

BENCHMARK(BM_Bc1_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Bc1_Libsquish)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Bc3_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Bc3_Libsquish)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Uastc_Pictures_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Uastc_EveryMode_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
