#include "ui/measure/edit.hpp"

namespace ui::measure::edit {

using korvel_app::sheet::measure::MeasurePoint;
using korvel_app::sheet::measure::edit::HandleKind;

namespace {

bool same(const MeasurePoint& point, const RasterPoint& position) {
    return position[0] >= 0 && position[1] >= 0 && point.column == static_cast<std::uint32_t>(position[0]) &&
           point.row == static_cast<std::uint32_t>(position[1]);
}

}  // namespace

std::optional<RasterPoint> accept_drag_point(std::optional<RasterPoint> position,
                                             const korvel_app::sheet::measure::DrawingMeasurements* drawing,
                                             const DragTarget& target) {
    if (!position) return std::nullopt;
    if (target.kind != HandleKind::Midpoint) return position;
    if (!drawing || target.measurement >= drawing->measurements.size()) return std::nullopt;
    const auto& points = drawing->measurements[target.measurement].points;
    const std::uint64_t n = points.size();
    // A midpoint names a segment from its point to the next; an index past the points names no
    // segment, and an edit for it would insert into a segment that does not exist.
    if (target.point >= n) return std::nullopt;
    if (same(points[target.point], *position)) return std::nullopt;
    const std::uint64_t next = (target.point + 1) % n;
    if (same(points[next], *position)) return std::nullopt;
    return position;
}

std::optional<RasterPoint> accept_drag_point(std::optional<RasterPoint> position, const korvel_app::application::Application& app,
                                             const DragTarget& target) {
    return accept_drag_point(position, korvel_app::application::measure::current_measurements(app), target);
}

}  // namespace ui::measure::edit
