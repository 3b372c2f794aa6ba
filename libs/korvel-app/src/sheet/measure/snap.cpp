// Snapping the pointer to existing points, 45° rays and pixels.

#include "korvel_app/sheet/measure/snap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korvel_app/sheet/measure/edit.hpp"

namespace korvel_app::sheet::measure::snap {

namespace {

constexpr double degrees_per_radian = 57.29577951308232;
constexpr double largest_index = 4294967295.0;

struct Direction {
    int column;
    int row;
};
// Counter-clockwise on screen from the positive x axis; rows grow downwards.
constexpr Direction directions[8] = {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}};

std::array<double, 2> centre(MeasurePoint p) { return {p.column + 0.5, p.row + 0.5}; }

std::optional<MeasurePoint> pointer_pixel(const SnapRequest& r) {
    // Negative and non-finite positions must be refused before the casts below, which are
    // undefined for values an unsigned index cannot hold.
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || r.x < 0 || r.y < 0) return std::nullopt;
    const double column = std::floor(static_cast<double>(r.x));
    const double row = std::floor(static_cast<double>(r.y));
    if (column >= largest_index || row >= largest_index) return std::nullopt;
    // The raster is half open: at width 100, x = 99.9 is column 99 and x = 100 lies outside.
    if (column >= r.width || row >= r.height) return std::nullopt;
    return MeasurePoint{static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row)};
}

// The most steps the reference can take along one axis direction and stay in the raster.
double room(int step, std::uint32_t at, std::uint32_t size) {
    // Comparing first keeps the unsigned subtraction from wrapping when the reference lies outside
    // the raster. Size 100 at index 97 leaves 2 steps.
    if (step > 0) return size > at ? static_cast<double>(size - 1 - at) : 0.0;
    if (step < 0) return at;
    // An axis the ray does not move along sets no limit, so it drops out of the minimum in
    // `constrain`.
    return std::numeric_limits<double>::infinity();
}

// Picks the ray nearest to the pointer's angle, projects the pointer onto it and rounds to whole
// pixel steps, so the result lies exactly on the ray.
std::optional<Constrained> constrain(const SnapRequest& r, MeasurePoint reference) {
    const auto l = centre(reference);
    const double dx = static_cast<double>(r.x) - l[0];
    const double dy = static_cast<double>(r.y) - l[1];
    if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
    // `dy` is negated because rows grow downwards while the angle is counted counter-clockwise.
    double a = std::fmod(std::atan2(-dy, dx) * degrees_per_radian, 360.0);
    if (a < 0) a += 360.0;
    const int k = ray_index(a);
    const Direction d = directions[k];
    // Dividing by the squared step length (1 or 2) counts steps, not pixels. With dx = 5 and dy =
    // -3 the ray is {1, -1} and (5 + 3) / 2 gives 4 steps.
    double steps = std::round((dx * d.column + dy * d.row) / (d.column * d.column + d.row * d.row));
    // At least one step, so the reference itself is never the answer; the cap by the raster has to
    // come after, and where it leaves no room there is no constrained point.
    steps = std::max(steps, 1.0);
    steps = std::min({steps, room(d.column, reference.column, r.width), room(d.row, reference.row, r.height)});
    if (!(steps > 0)) return std::nullopt;
    const auto s = static_cast<std::int64_t>(steps);
    return Constrained{MeasurePoint{static_cast<std::uint32_t>(reference.column + s * d.column),
                                    static_cast<std::uint32_t>(reference.row + s * d.row)},
                       45.0 * k};
}

// The distance from a pixel centre to the ray from the reference's centre through the
// constrained point's centre (never capped at the constrained point).
double ray_distance(std::array<double, 2> c, MeasurePoint reference, MeasurePoint through) {
    const auto l = centre(reference);
    const auto m = centre(through);
    const double mx = m[0] - l[0], my = m[1] - l[1];
    const double length2 = mx * mx + my * my;
    double t = length2 == 0 ? 0 : ((c[0] - l[0]) * mx + (c[1] - l[1]) * my) / length2;
    // A centre behind the reference is measured to the reference itself, since the ray does not
    // extend backwards.
    t = std::max(t, 0.0);
    return std::hypot(c[0] - (l[0] + t * mx), c[1] - (l[1] + t * my));
}

}  // namespace

// The remainder folds the last half sector onto ray 0: 350 / 45 rounds to 8, which becomes 0.
int ray_index(double degrees) { return static_cast<int>(std::llround(degrees / 45.0) % 8); }  // halves away from zero

// In order of preference the result is the nearest candidate in reach, the constrained point, then
// the pixel under the pointer. A free request skips straight to the pixel.
std::optional<SnapResult> snap_point(const SnapRequest& request, const SnapContext& context) {
    const auto pixel = pointer_pixel(request);
    if (request.free) {
        if (!pixel) return std::nullopt;
        return Pixel{*pixel};
    }
    std::optional<Constrained> constrained;
    if (request.constrain && context.reference) constrained = constrain(request, *context.reference);

    // `fmax` also turns a radius that is not a number into 0, leaving only exact hits.
    const double reach = std::fmax(static_cast<double>(request.radius), 0.0);
    const double x = request.x, y = request.y;
    std::optional<MeasurePoint> best;
    double best_distance = 0;
    for (const auto run : context.candidates) {
        for (const MeasurePoint& candidate : run) {
            const auto c = centre(candidate);
            const double d = std::hypot(x - c[0], y - c[1]);
            if (!(d <= reach)) continue;
            // Under a constraint a candidate must be near the ray as well as the pointer, so
            // snapping does not pull the side off its direction by more than the radius.
            if (constrained && !(ray_distance(c, *context.reference, constrained->point) <= reach)) continue;
            // The strict comparison lets the earliest candidate win a tie, so the order of the
            // runs matters.
            if (!best || d < best_distance) {
                best = candidate;
                best_distance = d;
            }
        }
    }
    if (best) return Snapped{*best, context.closing && *context.closing == *best};
    if (constrained) return *constrained;
    if (pixel) return Pixel{*pixel};
    return std::nullopt;
}

std::optional<SnapResult> snap_draft_point(const DrawingMeasurements& drawing, const SnapRequest& request) {
    SnapContext context;
    for (const auto& m : drawing.measurements) context.candidates.emplace_back(m.points);
    if (drawing.draft && !drawing.draft->points.empty()) {
        const auto& points = drawing.draft->points;
        // The draft's last point is the reference of the new side and is left out as a candidate;
        // a draft of one point adds an empty run.
        context.candidates.emplace_back(points.data(), points.size() - 1);
        context.reference = points.back();
        // Closing takes three points already placed, the fewest that enclose an outline.
        if (points.size() >= 3) context.closing = points.front();
    }
    return snap_point(request, context);
}

std::optional<SnapResult> snap_dragged_point(const DrawingMeasurements& drawing, const SnapRequest& request) {
    if (!drawing.drag || drawing.drag->measurement >= drawing.measurements.size()) return std::nullopt;
    const std::uint64_t dragged_measurement = drawing.drag->measurement;
    const std::uint64_t dragged = drawing.drag->point;
    const auto& measurement = drawing.measurements[dragged_measurement];
    const auto previous = edit::previous_neighbour(measurement, dragged);
    const auto next = edit::next_neighbour(measurement, dragged);

    // The dragged measurement without the dragged point and its neighbours, in point order.
    std::vector<MeasurePoint> others;
    others.reserve(measurement.points.size());
    // A missing neighbour is an empty optional, which equals no index and so excludes nothing.
    for (std::uint64_t i = 0; i < measurement.points.size(); ++i)
        if (i != dragged && i != previous && i != next) others.push_back(measurement.points[i]);

    SnapContext context;
    for (std::uint64_t m = 0; m < drawing.measurements.size(); ++m) {
        if (m == dragged_measurement)
            context.candidates.emplace_back(others);
        else
            context.candidates.emplace_back(drawing.measurements[m].points);
    }
    // The side from the previous point sets the ray; the next point is used only where there is no
    // previous one.
    if (previous)
        context.reference = measurement.points[*previous];
    else if (next)
        context.reference = measurement.points[*next];
    return snap_point(request, context);
}

}  // namespace korvel_app::sheet::measure::snap
