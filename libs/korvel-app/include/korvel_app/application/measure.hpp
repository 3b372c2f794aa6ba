#pragma once
// Measuring as the application sees it: whether the sheet on view can be measured and at which
// raster, its measurements, the scale in effect and the scales it offers, what a sheet gives an
// export, which edit the cancel key means, and the handler of the MeasureEdit command.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_app/reader/export/measurements.hpp"
#include "korvel_app/sheet/measure.hpp"

namespace korvel_app::application::measure {

namespace texts {
inline constexpr std::string_view open_a_drawing = "Open a drawing to measure";
inline constexpr std::string_view scale_unavailable = "This scale is not available for the drawing";
}  // namespace texts

// The drawing to measure: the sheet's publishing index and its raster record.
struct Drawing {
    std::uint64_t key = 0;
    sheet::measure::MeasureRaster raster;
    bool operator==(const Drawing&) const = default;
};

// The sheet on view with its raster record, or why it cannot be measured.
std::expected<Drawing, std::string> require_drawing(const Application& app);

// The measurements of the sheet on view, or nothing when it cannot be measured or the measuring
// state holds nothing for it.
const sheet::measure::DrawingMeasurements* current_measurements(const Application& app);

// The scale in effect for sheet `sheet`: a stored custom scale; a stored paper or drawing scale
// the sheet still offers; else the first offered (the sheet's own scale when it publishes a usable
// one, else paper).
sheet::measure::ScaleChoice sheet_scale(const Application& app, std::uint64_t sheet);
// The scale in effect for the sheet on view; paper when no sheet is shown.
sheet::measure::ScaleChoice scale_on_view(const Application& app);
// The scales the sheet on view offers, in menu order: its own scale (when published), paper,
// and a custom scale.
std::vector<sheet::measure::ScaleChoice> scale_choices(const Application& app);

// What a sheet contributes to an export: its measurements with their raster and scale.
struct SheetMeasurements {
    const sheet::measure::DrawingMeasurements* measurements = nullptr;
    sheet::measure::MeasureRaster raster;
    sheet::measure::ScaleChoice scale;
};
// None unless the sheet has at least one finished measurement and a stored raster.
std::optional<SheetMeasurements> sheet_measurements(const Application& app, std::uint64_t sheet);
// The rows of every listed sheet that has measurements, with the texts of `format`, as an export
// carries them.
reader::export_::SheetMeasurements export_rows(const Application& app, std::span<const std::uint64_t> sheets,
                                               const sheet::measure::MeasureTextFormatter& format);

// The edit the cancel key (Esc) means while measuring, or nothing.
std::optional<sheet::measure::MeasureEdit> cancel_edit(const Application& app);

// Carries out MeasureEdit (tag 37): the edit's refusal, or none, ends up in `measure_message`.
void edit(Application& app, const sheet::measure::MeasureEdit& edit);

}  // namespace korvel_app::application::measure
