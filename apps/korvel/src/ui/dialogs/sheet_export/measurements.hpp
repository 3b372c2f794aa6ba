#pragma once
// Measurements in exports: the "Include measurements" option with its note (how many, in which
// unit, at which scale), the preview column with the measurement overlay drawn over the sheet's
// picture, and the label fonts both the overlay and the written file use.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvel_app/sheet/measure/exports.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/dialogs/sheet_export/state.hpp"

namespace ui::sheet_export::measurements {

namespace limits {
inline constexpr std::uint64_t overlay_side = 2048;
inline constexpr float preview_height_share = 0.36f;  // of the screen height
inline constexpr float preview_height = 278;
}  // namespace limits

// The sheets of `sheets` that have finished measurements, in order.
std::vector<std::uint64_t> with_measurements(const korvel_app::application::Application& app,
                                             std::span<const std::uint64_t> sheets);

// The note under the option: for one sheet "3 measurements · Metres (m) · Drawing 1:100", for
// several "On 2 of 4 sheets, each with its own scale and units".
std::string note_text(const tk::Ui& ui, const korvel_app::application::Application& app, const ExportDraft& draft);

// The checkbox and its note, drawn when a sheet to export has measurements.
void option(SheetExportDialog& dialog, const korvel_app::application::Application& app, tk::Ui& ui,
            const ExportDraft& draft);

// The overlay's pixel size for a picture of `points` at `pixels_per_point`: its longer side at
// most 2048, never enlarged, each side at least 1.
std::pair<std::uint64_t, std::uint64_t> overlay_size(tk::Vec2 points, float pixels_per_point);

// The RGBA pixels of the rows' marks over a `width` × `height` picture of the raster's paper.
std::expected<std::vector<std::uint8_t>, std::string> overlay_pixels(
    std::span<const korvel_app::sheet::measure::exports::MeasurementRow> rows,
    const korvel_app::sheet::measure::MeasureRaster& raster,
    const korvel_app::reader::export_::MeasurementSettings& fonts, std::uint64_t width, std::uint64_t height);

// The preview column: the previewed sheet's picture (with the overlay while the option is on)
// and its title under it.
void preview(SheetExportDialog& dialog, DialogEnv& env, tk::Ui& ui, const ExportDraft& draft);

// The label fonts, made once: the UI font, then the 20 fallback fonts, each parsed; a read or
// parse failure is returned and nothing is kept, so the next use tries again.
std::expected<std::shared_ptr<const korvel_app::reader::export_::MeasurementSettings>, std::string> label_font(
    SheetExportDialog& dialog);

}  // namespace ui::sheet_export::measurements
