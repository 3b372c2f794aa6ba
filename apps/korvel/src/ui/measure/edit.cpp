#include "ui/measure/edit.hpp"

namespace ui::measure::edit {

using korvel_app::sheet::measure::edit::HandleKind;

std::optional<RasterPoint> accept_drag_point(std::optional<RasterPoint> position, const korvel_app::application::measure::MeasurementSet* set,
                                             const DragTarget& target) {
    if (!position) return std::nullopt;
    if (target.kind != HandleKind::Midpoint) return position;
    if (!set || target.measurement >= set->measurements.size()) return std::nullopt;
    const auto& points = set->measurements[target.measurement].points;
    const std::uint64_t n = points.size();
    // A midpoint names a segment from its point to the next; an index past the points names no
    // segment, and an edit for it would insert into a segment that does not exist.
    if (target.point >= n) return std::nullopt;
    if (points[target.point] == *position) return std::nullopt;
    const std::uint64_t next = (target.point + 1) % n;
    if (points[next] == *position) return std::nullopt;
    return position;
}

std::optional<RasterPoint> accept_drag_point(std::optional<RasterPoint> position, const korvel_app::application::Application& app,
                                             const DragTarget& target) {
    return accept_drag_point(position, korvel_app::application::measure::current_measurements(app), target);
}

}  // namespace ui::measure::edit
