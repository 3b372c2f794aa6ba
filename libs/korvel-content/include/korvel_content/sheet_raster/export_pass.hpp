#pragma once
// One sheet as a PNG picture of its full first raster level, RGB at 8 bits, with its marks drawn
// into the pixels. The picture is assembled in bands of 512 rows from the sheet's tiles, the
// marks are painted onto each band, and the band's rows go to the encoder at once: memory holds
// one band, never the picture.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "korvel_base/io.hpp"
#include "korvel_content/sheet_pdf/output.hpp"
#include "korvel_content/sheet_raster.hpp"
#include "korvel_content/sheet_raster/export_source.hpp"

namespace korvel_content::sheet_raster {

namespace texts {
inline constexpr std::string_view export_canceled = "Export canceled";
}  // namespace texts

// Writes the picture to `sink`. A cancellation before a tile or a row is an error of kind
// Interrupted with "Export canceled"; a tile that cannot be had is recorded and its text comes
// back; after any error the sink holds a partial picture. Progress counts tiles; the caller has
// set its total.
std::expected<void, korvel_base::IoError> export_pass(const TileGrid& grid, sheet_pdf::OutputSink& sink,
                                                      const ExportMarks* marks, const ReadingContext& reading,
                                                      const CancelCheck& cancelled, ExportProgress& progress);

// Paints the marks onto the band of tile row `tile_row`: `band` holds its rows, the grid's
// width each. Marks in paper millimetres land on W / (paper width) pixels per millimetre across
// and H / (paper height) down.
std::expected<void, korvel_base::IoError> draw_marks_on_band(const TileGrid& grid, std::span<std::uint8_t> band,
                                                             const ExportMarks& marks, std::uint32_t tile_row);

}  // namespace korvel_content::sheet_raster
