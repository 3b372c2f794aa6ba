// Neighbours, sides and insertion, the project-wide measuring steps and the hit tests.

#include "korvel_app/sheet/measure/edit.hpp"

#include <cmath>
#include <limits>

#include "korvel_app/sheet/measure/geometry.hpp"

namespace korvel_app::sheet::measure::edit {

namespace {

// Points name whole pixels, so half a pixel is added to reach the middle: column 3, row 7 becomes
// (3.5, 7.5).
std::array<double, 2> centre(MeasurePoint p) { return {p.column + 0.5, p.row + 0.5}; }

double distance(std::array<float, 2> position, std::array<double, 2> to) {
    return std::hypot(static_cast<double>(position[0]) - to[0], static_cast<double>(position[1]) - to[1]);
}

// Keeps the first candidate within reach; a later one replaces it only when strictly nearer.
struct Nearest {
    double reach;
    std::optional<std::uint64_t> index;
    double distance = std::numeric_limits<double>::infinity();

    // Candidates may come in any order of distance, but among equals the first one offered stays,
    // so a caller decides ties by the order of its loop.
    void offer(std::uint64_t i, double d) {
        // Written as a negated comparison so that a NaN distance is turned away too.
        if (!(d <= reach)) return;
        if (!index || d < distance) {
            index = i;
            distance = d;
        }
    }
};

// A negative radius counts as 0, which leaves only exact hits.
double reach_of(float radius) { return std::fmax(static_cast<double>(radius), 0.0); }

bool finite(std::array<float, 2> position) { return std::isfinite(position[0]) && std::isfinite(position[1]); }

}  // namespace

// The loop body is empty because the work is done by take_empty itself, which is called again
// until it reports nothing more to take.
void prune(MeasureState& state) {
    while (take_empty(state.drawings)) {
    }
}

// Ends every activity in progress but leaves finished measurements and selections alone.
void stop_all(MeasureState& state) {
    state.active = false;
    for (auto& [key, d] : state.drawings) {
        d.draft.reset();
        d.calibrating = false;
        d.drag.reset();
    }
    // Pruning comes last so that it judges each drawing after its draft and drag are gone.
    prune(state);
}

void clear_all(MeasureState& state) {
    state.drawings.clear();
    state.active = false;
}

// Only a closed outline of more than two points wraps round: with four points, index 0 gives 3,
// while an open line gives nothing. With two points the wrap would name the same point as both
// neighbours. An index past the end has no neighbour.
std::optional<std::uint64_t> previous_neighbour(const Measurement& m, std::uint64_t i) {
    const std::uint64_t n = m.points.size();
    if (i >= n) return std::nullopt;
    if (i > 0) return i - 1;
    if (m.closed && n > 2) return n - 1;
    return std::nullopt;
}

std::optional<std::uint64_t> next_neighbour(const Measurement& m, std::uint64_t i) {
    const std::uint64_t n = m.points.size();
    if (i >= n) return std::nullopt;
    if (i + 1 < n) return i + 1;
    if (m.closed && n > 2) return 0;
    return std::nullopt;
}

// Tells whether point i, if moved to p, would coincide with a point it shares a side with. It is
// false for a lone point or an index out of range, as neither has neighbours.
bool joins_neighbour(const Measurement& m, std::uint64_t i, MeasurePoint p) {
    const auto previous = previous_neighbour(m, i);
    const auto next = next_neighbour(m, i);
    return (previous && m.points[*previous] == p) || (next && m.points[*next] == p);
}

// Four points have four sides when closed and three when open; a single point has none. The empty
// case is handled first because n - 1 would wrap round in unsigned arithmetic.
std::uint64_t side_count(const Measurement& m) {
    const std::uint64_t n = m.points.size();
    if (n == 0) return 0;
    return m.closed && n > 2 ? n : n - 1;
}

// The closing side ends at point 0. The side itself is not checked here, so callers compare it
// with side_count first.
std::uint64_t side_end(const Measurement& m, std::uint64_t side) {
    return side + 1 < m.points.size() ? side + 1 : 0;
}

std::optional<std::array<double, 2>> side_midpoint(const Measurement& m, std::uint64_t side) {
    if (side >= side_count(m)) return std::nullopt;
    const auto a = centre(m.points[side]);
    const auto b = centre(m.points[side_end(m, side)]);
    constexpr double half_max = std::numeric_limits<double>::max() / 2;
    // Adding two values above half the largest double could overflow, so these are halved before
    // the sum; ordinary values are added first and halved once.
    auto mean = [](double x, double y) {
        return std::fabs(x) > half_max || std::fabs(y) > half_max ? x * 0.5 + y * 0.5 : (x + y) * 0.5;
    };
    return std::array<double, 2>{mean(a[0], b[0]), mean(a[1], b[1])};
}

// The fixed point that a dragged point hangs on: the one before it, or the one after it when the
// first point of an open line is dragged. A drag whose measurement no longer exists, or a lone
// point, gives nothing.
std::optional<MeasurePoint> drag_anchor(const DrawingMeasurements& d) {
    if (!d.drag || d.drag->measurement >= d.measurements.size()) return std::nullopt;
    const auto& m = d.measurements[d.drag->measurement];
    auto anchor = previous_neighbour(m, d.drag->point);
    if (!anchor) anchor = next_neighbour(m, d.drag->point);
    if (!anchor) return std::nullopt;
    return m.points[*anchor];
}

// No value means that no calibration is running, whereas an empty list means that it runs but has
// no draft yet.
std::optional<std::vector<MeasurePoint>> calibration_points(const DrawingMeasurements& d) {
    if (!d.calibrating) return std::nullopt;
    return d.draft ? d.draft->points : std::vector<MeasurePoint>{};
}

bool calibration_ready(const DrawingMeasurements& d, const MeasureRaster& raster) {
    if (!d.calibrating || !d.draft || d.draft->points.size() != 2) return false;
    return paper_distance(raster, d.draft->points[0], d.draft->points[1]) > 0;
}

std::expected<std::uint64_t, std::string> insert_point(DrawingMeasurements& d, const MeasureRaster& raster,
                                                       std::uint64_t m, std::uint64_t side, MeasurePoint q) {
    auto refuse = [](std::string_view text) { return std::unexpected(std::string(text)); };
    if (!raster.contains(q)) return refuse(texts::outside);
    // Both indices are checked before points is taken, as the lines below index with them
    // unchecked.
    if (m >= d.measurements.size() || side >= side_count(d.measurements[m])) return refuse(texts::unknown);
    auto& points = d.measurements[m].points;
    if (points.size() >= limits::points) return refuse(texts::measurement_full);
    // A point equal to either end of its side would create a side of no length.
    if (q == points[side] || q == points[side_end(d.measurements[m], side)]) return refuse(texts::joins_neighbour);
    // Every refusal has returned by now, so a refused insertion leaves the drawing unchanged. On
    // the closing side of four points, side 3, the new point goes to index 4, the end of the list.
    const std::uint64_t at = side + 1;
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(at), q);
    // The selection must stay on the same point: after an insertion on side 1, a selected point 2
    // becomes 3, while point 1 keeps its index.
    if (d.selection && d.selection->measurement == m && d.selection->point && *d.selection->point > side)
        ++*d.selection->point;
    return at;
}

std::optional<DragTarget> hit_test(const DrawingMeasurements& d, std::array<float, 2> position, float radius,
                            bool search_all) {
    if (!finite(position) || !std::isfinite(radius)) return std::nullopt;
    const double reach = reach_of(radius);
    const std::array<double, 2> at{position[0], position[1]};
    if (d.selection && d.selection->measurement < d.measurements.size()) {
        const std::uint64_t m = d.selection->measurement;
        const auto& measurement = d.measurements[m];
        // A point of the selected measurement wins over a midpoint even if the midpoint is nearer;
        // midpoints are tried only when no point is in reach.
        if (const auto point = hit_distance(at, measurement.points, reach))
            return DragTarget{m, HandleKind::Point, point->index};
        Nearest midpoint{reach};
        for (std::uint64_t s = 0; s < side_count(measurement); ++s)
            midpoint.offer(s, distance(position, *side_midpoint(measurement, s)));
        if (midpoint.index) return DragTarget{m, HandleKind::Midpoint, *midpoint.index};
    }
    if (!search_all) return std::nullopt;
    std::optional<DragTarget> best;
    double best_distance = std::numeric_limits<double>::infinity();
    // Runs from the last measurement to the first and replaces only on a strictly smaller
    // distance, so a later measurement wins a tie. Only points are searched here, not midpoints.
    for (std::uint64_t m = d.measurements.size(); m-- > 0;) {
        const auto point = hit_distance(at, d.measurements[m].points, reach);
        if (point && (!best || point->distance < best_distance)) {
            best = DragTarget{m, HandleKind::Point, point->index};
            best_distance = point->distance;
        }
    }
    return best;
}

std::optional<std::uint64_t> nearest_measurement(const DrawingMeasurements& d, std::array<float, 2> position,
                                                 float radius) {
    if (!finite(position) || !std::isfinite(radius)) return std::nullopt;
    const double reach = reach_of(radius);
    auto outline = [&](std::uint64_t m) {
        return geometry::outline_distance(d.measurements[m].points, d.measurements[m].closed, position);
    };
    // The selected measurement keeps the hit whenever it is within reach, even if another outline
    // is nearer.
    if (d.selection && d.selection->measurement < d.measurements.size() && outline(d.selection->measurement) <= reach)
        return d.selection->measurement;
    Nearest best{reach};
    // Offered from last to first, so at equal distance the later measurement is chosen.
    for (std::uint64_t m = d.measurements.size(); m-- > 0;) best.offer(m, outline(m));
    return best.index;
}

}  // namespace korvel_app::sheet::measure::edit
