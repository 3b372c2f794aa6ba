/*
 * Turns the measurements attached to one sheet into marks for its exported page. The raster is
 * measured against its paper first, then the marks are made, and last the memory for their labels
 * is reserved from the ledger.
 */
#include "korvel_app/reader/export/measurements.hpp"

#include <limits>

#include "korvel_content/preparation_budget.hpp"

namespace korvel_app::reader::export_ {

namespace sheet_raster = korvel_content::sheet_raster;

std::expected<std::optional<sheet_raster::ExportMarks>, std::string> measurement_labels(
    const std::optional<AttachedMeasurements>& attached, std::uint64_t entry, const sheet_raster::SheetRaster& raster,
    const korvel_content::reservation::ResourceLedger& ledger) {
    // An empty optional means that there is nothing to draw, which is a success; an error text
    // means that existing measurements could not be drawn.
    if (!attached || !attached->settings) return std::nullopt;
    const auto rows = attached->sheets.find(entry);
    if (rows == attached->sheets.end() || rows->second.empty()) return std::nullopt;
    // Looked at after the rows, so an unknown paper size matters just for sheets that have
    // measurements.
    if (const auto* reason = std::get_if<std::string>(&raster.paper)) return std::unexpected(*reason);

    const auto& paper = std::get<sheet_raster::PaperSize>(raster.paper);
    const sheet_raster::RasterLevel full = raster.levels.empty() ? sheet_raster::RasterLevel{} : raster.levels.front();
    auto measured = sheet::measure::measure_raster(full.width, full.height, paper.width_m, paper.height_m);
    if (!measured) return std::unexpected(std::move(measured.error()));

    auto marks = sheet::measure::exports::export_measurements(rows->second, *measured, attached->settings->files());
    if (!marks) return std::unexpected(std::move(marks.error()));

    const std::uint64_t count = marks->marks().size();
    // The division tests for overflow before multiplying. A wrapped product would reserve too
    // little, so the largest value is asked for instead.
    const std::uint64_t bytes = count > std::numeric_limits<std::uint64_t>::max() / limits::label_bytes
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : count * limits::label_bytes;
    auto lease = korvel_content::preparation_budget::PreparationBudget(ledger).reserve_host(bytes);
    if (!lease) return std::unexpected(lease.error().message);

    // Metres per pixel times pixels gives metres, and 1000 makes them millimetres: 0.0001 * 8410 *
    // 1000 = 841. The lease travels with the marks, so the reservation lasts as long as they do.
    return sheet_raster::ExportMarks{std::move(*marks), measured->metres_per_pixel_x * measured->width * 1000,
                                     measured->metres_per_pixel_y * measured->height * 1000,
                                     std::make_shared<const korvel_content::reservation::Lease>(std::move(*lease))};
}

}  // namespace korvel_app::reader::export_
