// Cut-outs of 64 Mi source pixels (8192 × 8192, read as 256 drawing tiles) to 4096 × 4096 and to
// 512 × 512, beside Pillow's box resize of the same pixels in memory (python3-pil), measured in
// turn on every iteration.
// Run with --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "drawing_tiles.hpp"
#include "in_turn.hpp"
#include "korvel_app/sheet/cutout.hpp"
#include "korvel_testkit/child.hpp"

namespace {

namespace cutout = korvel_app::sheet::cutout;
using korvel_app::failure::Failure;

// Must be a multiple of 512, the tile side: 8192 / 512 gives 16 tiles across and 16 × 16 = 256 in
// all.
constexpr std::uint32_t side = 8192;
constexpr std::uint32_t tiles_across = side / 512;

// Spreads the few distinct tiles over the grid by a fixed rule: column 2, row 1 takes tile 17
// modulo their number. The drawing and the raw file both pick tiles here, which is what makes
// their pixels equal.
const korvel_content::sheet_raster::ExportTile& tile_at(std::uint32_t column, std::uint32_t row) {
    return bench_tiles::drawing_tiles()[(column * 7 + row * 3) % bench_tiles::distinct_tiles];
}

// The drawing: every tile copied out of the distinct tiles, as a read hands over its own pixels.
class TiledDrawing final : public cutout::DrawingSource {
public:
    std::optional<cutout::SourceLevel> source_level() const override { return cutout::SourceLevel{side, side}; }
    std::expected<cutout::SourceTile, Failure> read_tile(std::uint32_t column, std::uint32_t row) override {
        const auto& t = tile_at(column, row);
        return cutout::SourceTile{t.pixels, t.width, t.height};
    }
};

// Path of the raw file once it has been written, for main to delete; it stays empty if no
// benchmark needed the file.
std::optional<std::filesystem::path> written;

// The same pixels in one raw RGB file, for Pillow to load once.
std::filesystem::path raw_pixels() {
    // Written once, 8192 × 8192 × 3 = 201,326,592 bytes, with the process id in the name so that
    // runs side by side don't share a file. The stream closes as the lambda returns, before the
    // path reaches Python.
    static const std::filesystem::path path = [] {
        const auto p = std::filesystem::temp_directory_path() / ("bench-cutout-" + std::to_string(::getpid()) + ".rgb");
        std::ofstream out(p, std::ios::binary);
        std::vector<char> row(std::size_t{side} * 3);
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t c = 0; c < tiles_across; ++c) {
                const auto& t = tile_at(c, y / 512);
                // Copies one line of one tile, 1,536 bytes. For y = 1000 the tile row is 1 and the
                // line within it 488; column 3 lands at byte 4,608 of the row.
                std::copy_n(&t.pixels[std::size_t{y % 512} * 512 * 3], 512 * 3, &row[std::size_t{c} * 512 * 3]);
            }
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
        written = p;
        return p;
    }();
    return path;
}

// The Python process that resizes with Pillow, started once.
korvel_testkit::Child* pillow() {
    // Tried once only: if the start fails, the null is kept and later calls return it without
    // another attempt.
    static std::unique_ptr<korvel_testkit::Child> child = []() -> std::unique_ptr<korvel_testkit::Child> {
        const auto script = std::filesystem::path(KORVEL_BENCH_DIR) / "cutout.py";
        try {
            auto c = std::make_unique<korvel_testkit::Child>(
                "/usr/bin/python3", std::vector<std::string>{script.string(), std::to_string(side), std::to_string(side),
                                                             raw_pixels().string()});
            // Holds back the first measure until the script reports that it is ready, so its
            // start-up is not timed. No answer within 120 s, or a different line, counts as
            // unavailable.
            const auto ready = c->read_line(std::chrono::seconds(120));
            if (!ready || *ready != "ready\n") return nullptr;
            return c;
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return child.get();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CutoutBesidePillow(benchmark::State& state) {
    const auto out = static_cast<std::uint32_t>(state.range(0));
    korvel_testkit::Child* python = pillow();
    if (!python) {
        state.SkipWithError("python3 with Pillow (python3-pil) is not available");
        return;
    }
    TiledDrawing drawing;
    // The whole drawing at the asked size: each output pixel covers 2 × 2 source pixels at 4096
    // and 16 × 16 at 512.
    const cutout::Geometry request{{0, 0, side, side}, out, out};
    const auto ours = [&] {
        const auto start = std::chrono::steady_clock::now();
        const auto cut = cutout::cut_out(drawing, request, nullptr, {});
        if (!cut) return -1.0;
        benchmark::DoNotOptimize(cut->pixels.data());
        // The time is taken before the cut-out is destroyed, so freeing its pixels is not counted.
        return seconds_since(start);
    };
    const auto theirs = [&] {
        // One request is a line such as "512 512", and one reply is a number taken as seconds. The
        // time is therefore the script's own figure, not one measured around the pipe. As in the
        // lambda above, -1 marks a failure.
        if (!python->write(std::to_string(out) + " " + std::to_string(out) + "\n")) return -1.0;
        const auto line = python->read_line(std::chrono::seconds(120));
        return line ? std::stod(*line) : -1.0;
    };
    const auto medians = korvel_bench::medians_in_turn(state, ours, theirs);
    if (!medians) {
        state.SkipWithError("a cut-out or a Pillow resize failed");
        return;
    }
    state.counters["ours_s"] = medians->first;
    state.counters["pillow_s"] = medians->second;
    // Above 1 means that the cut-out took longer than Pillow.
    state.counters["ratio"] = medians->first / medians->second;
}
BENCHMARK(BM_CutoutBesidePillow)->Arg(4096)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

// Written out in place of the library's macro so that the raw file can be deleted once the
// benchmarks are done. The error code keeps a failed removal from throwing.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (written) std::filesystem::remove(*written, ignored);
    return 0;
}
