/*
 * Writes a sheet as a PNG while holding just one row of tiles in memory. For each tile row,
 * export_pass fetches the tiles, copies them side by side into a shared band, has
 * draw_marks_on_band paint over the joined pixels, and feeds the band to the encoder line by line.
 * The order matters: marks may cross tile borders, so they wait until the band is complete, and
 * encoded lines cannot be changed afterwards.
 */
#include "korvel_content/sheet_raster/export_pass.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "korvel_base/result.hpp"
#include "png_encoder.hpp"

namespace korvel_content::sheet_raster {

namespace {

using korvel_base::fail;
using korvel_base::IoError;

IoError canceled() { return IoError::of_kind(korvel_base::IoErrorKind::Interrupted, std::string(texts::export_canceled)); }

}  // namespace

// The scales are pixels per millimetre of the whole sheet, not of the band: 3000 pixels over 300
// mm give 10. The band's first pixel row goes along as an offset. tile_row must be below
// grid.rows, or the unsigned subtraction wraps.
std::expected<void, IoError> draw_marks_on_band(const TileGrid& grid, std::span<std::uint8_t> band,
                                                const ExportMarks& marks, std::uint32_t tile_row) {
    const auto scale_x = static_cast<float>(grid.width / marks.width_mm);
    const auto scale_y = static_cast<float>(grid.height / marks.height_mm);
    const std::uint32_t top = tile_edge * tile_row;
    const std::uint32_t rows = std::min(grid.height - top, tile_edge);
    auto canvas = marks::raster::check_canvas(band, grid.width, rows, marks::raster::PixelFormat::Rgb, scale_x,
                                              scale_y, static_cast<float>(top));
    if (!canvas) return fail(IoError::other(std::move(canvas.error())));
    marks::raster::rasterize(marks.marks, *canvas);
    return {};
}

std::expected<void, IoError> export_pass(const TileGrid& grid, sheet_pdf::OutputSink& sink, const ExportMarks* marks,
                                         const ReadingContext& reading, const CancelCheck& cancelled,
                                         ExportProgress& progress) {
    const std::size_t row_bytes = std::size_t{grid.width} * 3;
    std::vector<std::uint8_t> band;
    try {
        // Allocated once at the height of a full tile row and reused for the rest, the last of
        // which may be shorter.
        band.resize(row_bytes * std::min(grid.height, tile_edge));
    } catch (const std::bad_alloc& e) {
        return fail(IoError::other(std::string("Cannot reserve the picture band: ") + e.what()));
    }

    auto encoder = TRY(png_encoder::RowEncoder::start(sink, grid.width, grid.height));

    const auto is_cancelled = [&] { return cancelled && cancelled(); };
    for (std::uint32_t r = 0; r < grid.rows; ++r) {
        for (std::uint32_t c = 0; c < grid.columns; ++c) {
            if (is_cancelled()) return fail(canceled());
            auto tile = reading.source.export_tile(reading.entry, reading.raster, c, r, reading.title);
            if (!tile) return fail(IoError::other(std::move(tile.error())));
            // The copy below trusts the tile's size, so a mismatch has to stop the export before
            // memcpy could run past the band or the tile.
            if (auto checked = check_tile(grid, c, r, *tile); !checked)
                return fail(IoError::other(std::move(checked.error())));
            const std::size_t tile_row_bytes = std::size_t{tile->width} * 3;
            for (std::uint32_t j = 0; j < tile->height; ++j)
                std::memcpy(&band[j * row_bytes + std::size_t{tile_edge} * c * 3], &tile->pixels[j * tile_row_bytes],
                            tile_row_bytes);
            progress.done.store(r * grid.columns + c + 1);
        }
        // The last tile row can be shorter than the band. Lines below it still hold the previous
        // tile row, so neither the marks nor the encoder may see them.
        const std::uint32_t rows = tile_size(grid, 0, r).second;
        if (marks) TRY(draw_marks_on_band(grid, std::span(band).first(rows * row_bytes), *marks, r));
        for (std::uint32_t j = 0; j < rows; ++j) {
            if (is_cancelled()) return fail(canceled());
            TRY(encoder.write_row(&band[j * row_bytes]));
        }
    }
    return encoder.finish();
}

}  // namespace korvel_content::sheet_raster
