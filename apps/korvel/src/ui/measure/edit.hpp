#pragma once
// The measure panel's check of a dragged point before the edit is sent on.
#include <array>
#include <cstdint>
#include <optional>

#include "korvel_app/application/measure.hpp"
#include "korvel_app/sheet/measure/edit.hpp"

namespace ui::measure::edit {

// A position on the drawing's raster, in raster pixels.
using RasterPoint = std::array<std::int32_t, 2>;
using korvel_app::sheet::measure::edit::DragTarget;

// The position when it may be sent on: always for a point being moved; for a midpoint only when
// it lands on neither end of its segment and the segment exists. None without a position.
std::optional<RasterPoint> accept_drag_point(std::optional<RasterPoint> position, const korvel_app::application::Application& app,
                                             const DragTarget& target);
// The same over a drawing's measurements (none: no drawing open for measuring).
std::optional<RasterPoint> accept_drag_point(std::optional<RasterPoint> position,
                                             const korvel_app::sheet::measure::DrawingMeasurements* drawing,
                                             const DragTarget& target);

}  // namespace ui::measure::edit
