#pragma once
// The measurements an export draws: the label fonts and each sheet's rows of measurement texts,
// made on the frame loop and attached to the export, and the marks of one sheet made from them on
// the export thread, leased from the reader's ledger while the export holds them.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/sheet/measure/exports.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_content/sheet_raster.hpp"
#include "korvel_content/sheet_raster/export_source.hpp"

namespace korvel_app::reader::export_ {

namespace limits {
inline constexpr std::uint64_t label_bytes = 40;  // leased for each mark of a sheet's measurements
}  // namespace limits

using MeasurementSettings = sheet::measure::exports::LabelFonts;
// The rows of every sheet with measurements, by catalog entry.
using SheetMeasurements = std::map<std::uint64_t, std::vector<sheet::measure::exports::MeasurementRow>>;

struct AttachedMeasurements {
    std::shared_ptr<const MeasurementSettings> settings;
    SheetMeasurements sheets;
};

// Nothing when nothing is attached or the sheet has no measurements. Otherwise the sheet's marks
// on its paper with their lease, or why not: the raster's own reason for having no paper size,
// the measuring raster's refusal, the marks layer's refusal or the ledger's.
std::expected<std::optional<korvel_content::sheet_raster::ExportMarks>, std::string> measurement_labels(
    const std::optional<AttachedMeasurements>& attached, std::uint64_t entry,
    const korvel_content::sheet_raster::SheetRaster& raster, const korvel_content::reservation::ResourceLedger& ledger);

}  // namespace korvel_app::reader::export_
