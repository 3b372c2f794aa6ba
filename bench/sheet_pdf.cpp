// A page of 4,096 tiles (the most a page may have) written to a temporary file, beside zlib at
// level 6 of the same pixel bytes alone: the writer's own cost is what lies between the two.
// Run with --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "drawing_tiles.hpp"
#include "korvel_content/sheet_pdf/object_table.hpp"
#include "korvel_content/sheet_pdf/page.hpp"

namespace {

namespace pdf = korvel_content::sheet_pdf;
namespace raster = korvel_content::sheet_raster;

constexpr std::uint32_t grid = 64;  // 64 × 64 tiles of 512 pixels

const std::vector<raster::ExportTile>& tiles() { return bench_tiles::drawing_tiles(); }
using bench_tiles::distinct_tiles;

void BM_WritePageOf4096Tiles(benchmark::State& state) {
    const auto& source = tiles();
    // 64 tiles of 512 pixels make each side 32,768 pixels.
    raster::PageGeometry g{grid * 512, grid * 512, grid, grid, 5080, 5080, 14400, 14400};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        std::string path = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/sheet-pdf-XXXXXX");
        // mkstemp fills in the X's in place, so the path is built anew for each iteration. Once
        // unlinked, the file has no name and lasts until its descriptor closes.
        korvel_base::UniqueFd fd(::mkstemp(path.data()));
        ::unlink(path.c_str());
        pdf::FileSink sink(std::move(fd));
        auto table = *pdf::ObjectTable::begin(sink);
        const std::int32_t pages[] = {3};
        // The && chain stops at the first failed step, and the image loop then does not start.
        bool ok = pdf::write_catalog(table, pages, 0) && pdf::reference(table) && pdf::write_page(g, table, 3, {}, {});
        for (std::uint32_t i = 0; ok && i < grid * grid; ++i) ok = pdf::write_image(table, source[i % distinct_tiles]).has_value();
        // The flush must come before the lseek below, which takes the file's size from the
        // descriptor and would miss bytes not yet written.
        ok = ok && std::move(table).finish() && sink.flush();
        if (!ok) state.SkipWithError("the page could not be written");
        bytes = static_cast<std::uint64_t>(::lseek(sink.fd(), 0, SEEK_END));
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    // Counts raw pixel bytes, not file bytes: 4,096 × 786,432 = 3,221,225,472 per iteration,
    // beyond a signed 32-bit integer, hence the 64-bit product.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * grid * grid * 512 * 512 * 3);
}
BENCHMARK(BM_WritePageOf4096Tiles)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Zlib6OfTheSamePixels(benchmark::State& state) {
    const auto& source = tiles();
    // Worst-case room for one tile, so a single buffer serves them all.
    std::vector<std::uint8_t> out(compressBound(512 * 512 * 3));
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (std::uint32_t i = 0; i < grid * grid; ++i) {
            const auto& pixels = source[i % distinct_tiles].pixels;
            // compress2 reads the capacity from size and overwrites it with the compressed length.
            // Without this reset, the next tile would get only the previous tile's length as room
            // and could fail.
            uLongf size = out.size();
            compress2(out.data(), &size, pixels.data(), pixels.size(), 6);
            bytes += size;
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["compressed_bytes"] = static_cast<double>(bytes);
    // Same byte count as the page benchmark, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * grid * grid * 512 * 512 * 3);
}
BENCHMARK(BM_Zlib6OfTheSamePixels)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
