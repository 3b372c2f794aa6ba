// Sheet exports beside what their encoders cost alone, in one run:
// - a 20,000 × 14,000 sheet exported as PNG through the export run, beside pnmtopng (netpbm)
//   encoding the same pixels from a pipe;
// - a set of 8 sheets of 8 × 8 tiles exported as PDF, beside zlib at level 6 of its tiles alone.
// Run with --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drawing_tiles.hpp"
#include "korvel_content/preparation_budget.hpp"
#include "korvel_content/sheet_pdf/output.hpp"
#include "korvel_content/sheet_raster/run.hpp"

namespace {

namespace raster = korvel_content::sheet_raster;
namespace pdf = korvel_content::sheet_pdf;

// With 512-pixel tiles this makes 40 columns by 28 rows, and neither side divides evenly: the last
// column is 20,000 − 39 × 512 = 32 pixels wide, the last row 14,000 − 27 × 512 = 176 high.
constexpr std::uint32_t png_width = 20'000, png_height = 14'000;
// The side must stay a multiple of 512: the zlib loop counts set_side / 512 tiles a side and would
// miss a cut edge.
constexpr std::uint32_t set_sheets = 8, set_side = 8 * 512;

const std::vector<raster::ExportTile>& tiles() { return bench_tiles::drawing_tiles(); }
using bench_tiles::distinct_tiles;

// Tile (column, row) of a sheet `width` × `height`: one of the distinct tiles, cut at the edges.
raster::ExportTile tile_at(std::uint32_t width, std::uint32_t height, std::uint32_t column, std::uint32_t row) {
    // The choice depends on column and row alone, so an export and the encoder beside it get
    // identical pixels.
    const raster::ExportTile& source = tiles()[(column * 7 + row * 3) % distinct_tiles];
    raster::ExportTile t;
    // column * 512 must be below width, and row * 512 below height: the subtraction is unsigned
    // and would wrap, giving a full tile outside the sheet.
    t.width = std::min(512u, width - column * 512);
    t.height = std::min(512u, height - row * 512);
    t.pixels.resize(std::size_t{t.width} * t.height * 3);
    // Copied row by row because the strides differ: a source row takes 1,536 bytes, a row of a
    // 32-pixel edge tile only 96.
    for (std::uint32_t y = 0; y < t.height; ++y)
        std::copy_n(&source.pixels[std::size_t{y} * 512 * 3], std::size_t{t.width} * 3, &t.pixels[std::size_t{y} * t.width * 3]);
    return t;
}

// Sheets of one size, read from the tiles above.
class GeneratedSource final : public raster::ExportSource {
public:
    GeneratedSource(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}
    std::expected<raster::SheetRaster, std::string> sheet_raster(std::uint64_t, raster::FailureTitle) override {
        // Paper size in metres at 200 pixels to the inch: 20,000 × 0.0254 / 200 = 2.54.
        return raster::SheetRaster{{{0, width_, height_}}, raster::PaperSize{width_ * 0.0254 / 200, height_ * 0.0254 / 200}};
    }
    std::expected<raster::ExportTile, std::string> export_tile(std::uint64_t, const raster::SheetRaster&,
                                                               std::uint32_t column, std::uint32_t row,
                                                               raster::FailureTitle) override {
        // Built anew on each call, inside the timed export. The encoder benchmarks also call
        // tile_at inside their loops, so both sides carry this cost.
        return tile_at(width_, height_, column, row);
    }
    std::expected<std::vector<korvel_content::display::ExportArea>, std::string> export_links(
        std::uint64_t, const raster::SetPages&, const raster::CancelCheck&, raster::FailureTitle) override {
        return std::vector<korvel_content::display::ExportArea>{};
    }
    std::expected<void, std::string> ensure_unchanged() override { return {}; }
    std::expected<std::optional<raster::ExportMarks>, std::string> export_marks(std::uint64_t,
                                                                                const raster::SheetRaster&) override {
        return std::nullopt;
    }
    std::string record(const raster::StepFailure&, raster::FailureTitle) override { return "failed"; }

private:
    std::uint32_t width_, height_;
};

// The process id keeps simultaneous runs apart. Within one process a stem gives the same path each
// time.
std::string temporary_path(const char* stem) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder ? folder : "/tmp") + "/" + stem + "-" + std::to_string(::getpid());
}

std::uint64_t run_into_file(const raster::SheetJob& job, GeneratedSource& source, benchmark::State& state) {
    const std::string path = temporary_path("sheet-export");
    // The name is removed right after opening, so the file lasts only as long as its descriptor
    // and a run cut short leaves nothing behind.
    korvel_base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ::unlink(path.c_str());
    pdf::FileSink sink(std::move(fd));
    raster::ExportProgress progress;
    const korvel_content::preparation_budget::PreparationBudget budget(
        korvel_content::reservation::ResourceLedger::unbounded());
    auto ran = raster::run(job, budget, source, sink, {}, progress);
    // The flush has to precede the size reading below, or bytes still held by the sink would not
    // be counted. SkipWithError does not leave the function, so a size is returned after a failure
    // too.
    if (!ran || !sink.flush()) state.SkipWithError("the export failed");
    return static_cast<std::uint64_t>(::lseek(sink.fd(), 0, SEEK_END));
}

void BM_PngExport(benchmark::State& state) {
    GeneratedSource source(png_width, png_height);
    std::uint64_t bytes = 0;
    for (auto _ : state) bytes = run_into_file(raster::SingleSheet{0, raster::ExportFormat::Png}, source, state);
    state.counters["file_bytes"] = static_cast<double>(bytes);
    // Counts raw pixels, 840,000,000 bytes an iteration, not the file's size, so the rate compares
    // directly with pnmtopng's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * png_width * png_height * 3);
}
BENCHMARK(BM_PngExport)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The same pixels, band by band from the same tiles, through a pipe into pnmtopng.
void BM_PnmtopngOfTheSamePixels(benchmark::State& state) {
    const std::string out = temporary_path("pnmtopng");
    const std::string command = "pnmtopng -force > '" + out + "'";  // RGB as the export, no palette or grey
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "w");
        if (!pipe) {
            state.SkipWithError("pnmtopng cannot be started (netpbm)");
            break;
        }
        // Binary PPM header: width, height and a maximum of 255, which means one byte a sample.
        // Bare RGB rows must follow, top to bottom.
        std::fprintf(pipe, "P6\n%u %u\n255\n", png_width, png_height);
        const std::size_t row_bytes = std::size_t{png_width} * 3;
        // PPM wants whole sheet rows, so a band of 40 tiles is put together here before it is
        // written. The buffer is reused for each band.
        std::vector<std::uint8_t> band(row_bytes * 512);
        for (std::uint32_t r = 0; r * 512 < png_height; ++r) {
            const std::uint32_t rows = std::min(512u, png_height - r * 512);
            for (std::uint32_t c = 0; c * 512 < png_width; ++c) {
                const auto t = tile_at(png_width, png_height, c, r);
                for (std::uint32_t y = 0; y < t.height; ++y)
                    std::copy_n(&t.pixels[std::size_t{y} * t.width * 3], std::size_t{t.width} * 3,
                                &band[y * row_bytes + std::size_t{c} * 512 * 3]);
            }
            // The last band writes 176 rows; the buffer beyond them still holds rows of the band
            // before.
            std::fwrite(band.data(), 1, rows * row_bytes, pipe);
        }
        // pclose waits for pnmtopng to exit, which brings the whole encoding into the measured
        // time and completes the file before its size is read.
        if (::pclose(pipe) != 0) state.SkipWithError("pnmtopng failed");
        FILE* written = std::fopen(out.c_str(), "rb");
        if (written) {
            std::fseek(written, 0, SEEK_END);
            bytes = static_cast<std::uint64_t>(std::ftell(written));
            std::fclose(written);
        }
        ::unlink(out.c_str());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * png_width * png_height * 3);
}
// Wall-clock time is needed here: the encoding runs in a child process, which this process's CPU
// time leaves out.
BENCHMARK(BM_PnmtopngOfTheSamePixels)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_PdfSetExport(benchmark::State& state) {
    // The source ignores the sheet number, so all eight sheets show the same pixels.
    GeneratedSource source(set_side, set_side);
    raster::SheetSet set;
    for (std::uint32_t i = 0; i < set_sheets; ++i) set.sheets.push_back({i, "Sheet " + std::to_string(i)});
    std::uint64_t bytes = 0;
    for (auto _ : state) bytes = run_into_file(set, source, state);
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * set_sheets * set_side * set_side * 3);
}
BENCHMARK(BM_PdfSetExport)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void BM_Zlib6OfTheSetsTiles(benchmark::State& state) {
    // Sized for the worst case of a full 786,432-byte tile, so one buffer serves them all.
    std::vector<std::uint8_t> out(compressBound(512 * 512 * 3));
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (std::uint32_t s = 0; s < set_sheets; ++s)
            for (std::uint32_t r = 0; r < set_side / 512; ++r)
                for (std::uint32_t c = 0; c < set_side / 512; ++c) {
                    const auto t = tile_at(set_side, set_side, c, r);
                    // compress2 takes the buffer's capacity in size and leaves the compressed
                    // length there, so it is set again for each tile.
                    uLongf size = out.size();
                    compress2(out.data(), &size, t.pixels.data(), t.pixels.size(), 6);
                    bytes += size;
                    benchmark::DoNotOptimize(out.data());
                }
    }
    state.counters["compressed_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * set_sheets * set_side * set_side * 3);
}
BENCHMARK(BM_Zlib6OfTheSetsTiles)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
