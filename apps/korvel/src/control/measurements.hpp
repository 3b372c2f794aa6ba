#pragma once
// Measuring on the displayed sheet for agents: the listing of everything needed to measure there
// (raster, scales, metres per source pixel, preferences, every measurement with its lengths,
// angles and area) and the edits an agent makes as the measure panel and the mouse do. The
// measure model itself, with its limits, stays with the application; its refusals come back as
// the application's measuring message.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "control/ui_port.hpp"
#include "korvel_app/application/measure.hpp"
#include "korvel_base/json_value.hpp"
#include "korvel_control/command.hpp"

namespace control {
struct ControlState;
}

namespace control::measurements {

namespace texts {
inline constexpr std::string_view stale_session = "Stale document session";
inline constexpr std::string_view not_active_sheet = "Measurements need the active sheet occurrence";
inline constexpr std::string_view unknown_measurement = "Unknown measurement index; list measurements first";
inline constexpr std::string_view unknown_point = "Unknown point index; list measurements first";
inline constexpr std::string_view unknown_side = "Unknown side index";
inline constexpr std::string_view lands_on_neighbour = "A point cannot land on a neighbouring point";
inline constexpr std::string_view keeps_two = "A measurement keeps at least two points";
inline constexpr std::string_view custom_scale = "Use a custom scale denominator from 1 to 1000000";
inline constexpr std::string_view calibration_points = "A calibration has two points";
inline constexpr std::string_view known_length = "Use a known length above 0 metres";
inline constexpr std::string_view no_scale = "The points and length give no scale from 1:1 to 1:1000000";
}  // namespace texts

// The drawing an agent measures on: the displayed sheet's publishing index and its raster record.
using Context = korvel_app::application::measure::Drawing;

// The displayed drawing when `session` is the open document's and `occurrence` the sheet on
// view; else "Stale document session", the application's own reason (such as "Open a drawing to
// measure") or "Measurements need the active sheet occurrence", checked in this order.
std::expected<Context, std::string> resolve(const korvel_app::application::Application& app, std::uint64_t session,
                                            std::uint64_t occurrence);

// A scale as agents read it: {kind "paper"}, {approximate, denominator, kind "published"} (an
// exact denominator as an unsigned integer, an approximate one as a real) or {denominator, kind
// "custom"}.
korvel_base::json::Value scale_object(const korvel_app::sheet::measure::ScaleChoice& scale);

// One measurement row without its index: angles_deg, area_m2, closed, points, segments_m,
// total_m, measured between pixel centres at `scale`; a value that is not finite is null in its
// place.
korvel_base::json::Object list(const korvel_app::sheet::measure::Measurement& measurement,
                               const korvel_app::sheet::measure::MeasureRaster& raster,
                               const korvel_app::sheet::measure::ScaleChoice& scale);

// Drops the rows `rows` kept from the last listing: at most one drawing's (256 measurements of up
// to 1,024 points, some 12 MB of text). The host calls it when the document is closed or replaced.
void forget_rows();

// Every finished measurement's row with its index, the listing's "measurements" array, as the
// canonical writer's text.
korvel_base::json::Value rows(const korvel_app::sheet::measure::DrawingMeasurements& drawing,
                              const korvel_app::sheet::measure::MeasureRaster& raster,
                              const korvel_app::sheet::measure::ScaleChoice& scale);

// The index checks of an action against the drawing's measurements (none when nothing has been
// measured on it).
std::expected<void, std::string> check_edit(const korvel_app::sheet::measure::DrawingMeasurements* drawing,
                                            const korvel_control::measure::MeasureAction& action);

// The measure edits an action means on the drawing's raster, after its pixels, counts, lengths
// and scales were checked. A magnifier change plans none.
std::expected<std::vector<korvel_app::sheet::measure::MeasureEdit>, std::string> plan_edits(
    const Context& context, const korvel_control::measure::MeasureAction& action);

// The arms: a result value, or the failure's message.
std::expected<korvel_base::json::Value, std::string> measurements(const korvel_app::application::Application& app,
                                                                  const korvel_control::Command::Measurements& op);
std::expected<korvel_base::json::Value, std::string> measure(ControlState& control,
                                                             korvel_app::application::Application& app, UiPort& ui,
                                                             const HostRecord& host,
                                                             const korvel_control::Command::Measure& op);

}  // namespace control::measurements
