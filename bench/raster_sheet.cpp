// Raster sheets: every tile of a generated 8,000 × 6,000 sheet (192 tiles of 512 pixels, the
// last row 368 high) read and decoded through the raster sheet reader, beside libpng's
// simplified API decoding the same tile bytes; and the reconciliation of a page of 4,096 tiles.
// Throughput is in decoded pixels per second (items). Run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N to interleave.
#include <benchmark/benchmark.h>

#include "korvel_testkit/image_reference.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_vuve/bxcn.hpp"
#include "korvel_vuve/project.hpp"
#include "korvel_vuve/raster/extents.hpp"
#include "korvel_vuve/raster/sheets.hpp"

namespace {

using korvel_testkit::Bytes;
namespace writer = korvel_testkit::raster_sheet;

// The project shares ownership of the same source; the separate pointer keeps its concrete type at
// hand for reading members directly.
struct Opened {
    std::shared_ptr<korvel_testkit::MemorySource> source;
    korvel_vuve::VuveProject project;
};

// Failure throws instead of returning an error, so callers can use the result unchecked. The
// source is held by shared_ptr in both fields and therefore lives as long as either copy.
Opened open_project(const Bytes& bytes) {
    auto source = std::make_shared<korvel_testkit::MemorySource>(bytes);
    auto opened = korvel_vuve::bxcn::open_source(*source);
    if (!opened) throw std::runtime_error(opened.error().diagnostic_text());
    return {source, korvel_vuve::VuveProject{.source = source, .opened = std::move(*opened)}};
}

// Opened once and shared by the two tile benchmarks, so both decode the same tiles. 80 × 60 at 100
// DPI gives 8,000 × 6,000 pixels; 8,000 / 512 rounds up to 16 columns, the last 320 pixels wide,
// and 6,000 / 512 to 12 rows.
Opened& large_sheet() {
    static Opened opened = open_project(writer::bxpk_project(
        {writer::Sheet{.paper_width = 80, .paper_height = 60, .levels = {{.dpi = 100}}, .thumbnails = false}}));
    return opened;
}

// 48,000,000 pixels for one pass over the sheet; it must follow the paper size and DPI in
// large_sheet.
constexpr double sheet_pixels = 8000.0 * 6000.0;

void BM_EveryTile_RasterReader(benchmark::State& state) {
    auto& opened = large_sheet();
    // Only checked, before the timing, so that a sheet whose levels cannot be read ends the
    // benchmark with its own message.
    const auto levels = korvel_vuve::raster::sheet_levels(opened.project, 0);
    if (!levels) {
        state.SkipWithError(levels.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        // The bounds are the 12 rows and 16 columns that large_sheet yields, and have to change
        // with it. The call takes the column before the row.
        for (std::uint32_t row = 0; row < 12; ++row)
            for (std::uint32_t column = 0; column < 16; ++column) {
                auto tile = korvel_vuve::raster::read_occurrence_tile(opened.project, 0, 0, column, row);
                if (!tile) {
                    state.SkipWithError(tile.error().message.c_str());
                    return;
                }
                benchmark::DoNotOptimize(tile->pixels.data());
            }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sheet_pixels));
}
BENCHMARK(BM_EveryTile_RasterReader)->Unit(benchmark::kMillisecond);

// The PNG bytes are gathered before the loop, so this times decoding alone, while the raster
// reader's figure also includes finding and reading each tile.
void BM_EveryTile_LibpngSimplified(benchmark::State& state) {
    auto& opened = large_sheet();
    std::vector<Bytes> tiles;
    // Tiles are picked by name, in the 0_1_COLUMN_ROW.png pattern that the reconciliation
    // benchmark below also uses.
    for (const auto& member : opened.project.opened.members)
        if (member.path.size() == 2 && member.path[1].ends_with(".png") && member.path[1].starts_with("0_1_")) {
            auto bytes = korvel_vuve::source::read_member_bytes(*opened.source, member, 1 << 21);
            if (!bytes) {
                state.SkipWithError("tile unreadable");
                return;
            }
            tiles.push_back(std::move(*bytes));
        }
    // 16 × 12 tiles. Any other count would mean that the pixels credited per iteration no longer
    // match the tiles decoded.
    if (tiles.size() != 192) {
        state.SkipWithError("unexpected tile count");
        return;
    }
    for (auto _ : state) {
        for (const Bytes& tile : tiles) {
            auto decoded = korvel_testkit::image_reference::png_simplified(tile);
            if (!decoded) {
                state.SkipWithError("libpng refused a tile");
                return;
            }
            benchmark::DoNotOptimize(decoded->pixels.data());
        }
    }
    // The same pixel count per iteration as the raster reader, which makes the two rates directly
    // comparable.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sheet_pixels));
}
BENCHMARK(BM_EveryTile_LibpngSimplified)->Unit(benchmark::kMillisecond);

// A page of 64 × 64 tiles (32,768 pixels a side at 1 DPI); every tile but the corner one, whose
// header the reconciliation reads, is a few stand-in bytes.
void BM_Reconcile4096Tiles(benchmark::State& state) {
    // 32,768 / 512 gives exactly 64 tiles a side, with no partial row or column.
    writer::Sheet sheet{.paper_width = 32768, .paper_height = 32768, .levels = {{.dpi = 1}}, .thumbnails = false};
    for (std::uint32_t row = 0; row < 64; ++row)
        for (std::uint32_t column = 0; column < 64; ++column)
            if (column != 63 || row != 63)
                sheet.replace["0_1_" + std::to_string(column) + "_" + std::to_string(row) + ".png"] = Bytes(8, 7);
    // Opening the project and locating its sheet package happen once, ahead of the loop, so only
    // reconcile is timed.
    auto opened = open_project(writer::bxpk_project({sheet}));
    const auto package = korvel_vuve::raster::sheet_package(opened.project, 0);
    if (!package) {
        state.SkipWithError(package.error().message.c_str());
        return;
    }
    for (auto _ : state) {
        auto reconciled =
            korvel_vuve::raster::extents::reconcile(opened.project, 0, package->package, package->page, package->identity);
        // Demands all 64 × 64 tiles, so a pass that stopped early or dropped tiles cannot be
        // reported as a fast one.
        if (!reconciled || reconciled->tiles.size() != 4096) {
            state.SkipWithError("page did not reconcile whole");
            return;
        }
        benchmark::DoNotOptimize(reconciled->tiles.size());
    }
}
BENCHMARK(BM_Reconcile4096Tiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
