// Where the labels of an exported measurement want to go, and its angle arcs.

#include "korvel_app/sheet/measure/exports/labels.hpp"

#include <cmath>

namespace korvel_app::sheet::measure::exports::labels {

namespace {

constexpr float tiny_edge = 0x1p-23f;  // edges no longer than this have no direction
constexpr float straight = 0.001f;     // |a + b| below this: the two edges run opposite ways
// A whole arc is cut into this many equal steps, so drawing it from step 0 to step 12 yields 13
// points.
constexpr std::uint8_t arc_steps = 12;

Point minus(Point a, Point b) { return {a[0] - b[0], a[1] - b[1]}; }
float length(Point v) { return std::hypot(v[0], v[1]); }

// The unit vector along `v`, or none when it has no length.
std::optional<Point> unit(Point v) {
    const float l = length(v);
    // The negated test also turns away a length that is not a number, which `l <= 0` would let
    // through to the divisions.
    if (!(l > 0) || !std::isfinite(l)) return std::nullopt;
    return Point{v[0] / l, v[1] / l};
}

}  // namespace

// The total gets an anchor at each end of the line, both facing away from the centroid; the area
// sits on the centroid with a zero direction.
void end_and_area_labels(const RowPlace& place, std::vector<Label>& out) {
    const MeasurementRow& row = place.row;
    const auto points = place.points;
    if (row.total_text && !points.empty()) {
        // Beside a vertex that carries an angle label the total moves out of its way.
        const float d = row.angle_texts.size() >= points.size() ? layout::total_push : 0;
        auto at = [&](Point p) {
            static const float diagonal = 1 / std::sqrt(2.0f);
            // A point lying on the centroid has no direction of its own, so a fixed unit diagonal
            // stands in.
            const Point n = unit(minus(p, place.centroid)).value_or(Point{-diagonal, diagonal});
            return Anchor{{p[0] + d * n[0], p[1] + d * n[1]}, n};
        };
        out.push_back({*row.total_text, place.group, LabelKind::Total, at(points.front()), at(points.back())});
    }
    if (row.area_text) out.push_back({*row.area_text, place.group, LabelKind::Area, {place.centroid, {0, 0}}, {}});
}

void side_labels(const RowPlace& place, std::vector<Label>& out) {
    const auto points = place.points;
    const std::size_t n = points.size();
    // The index wraps, so on a closed triangle side 2 runs from point 2 back to point 0.
    for (std::size_t j = 0; j < place.row.side_texts.size() && n > 0; ++j) {
        const Point a = points[j % n], b = points[(j + 1) % n];
        const float dx = b[0] - a[0], dy = b[1] - a[1];
        const float l = std::hypot(dx, dy);
        if (!(l >= layout::side_label_min)) continue;
        Point normal{-dy / l, dx / l};
        const Point mid{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
        const Point outward = minus(mid, place.centroid);
        // Turns the normal away from the centroid. For a side (0,0) to (4,0) with the centroid at
        // (2,3), the normal (0,1) and the outward vector (0,-3) give -3, so it becomes (0,-1).
        if (normal[0] * outward[0] + normal[1] * outward[1] < 0) normal = {-normal[0], -normal[1]};
        out.push_back({place.row.side_texts[j], place.group, LabelKind::Side, {mid, normal}, {}});
    }
}

std::vector<std::vector<Point>> angle_labels(const RowPlace& place, std::vector<Label>& out) {
    std::vector<std::vector<Point>> arcs;
    const auto points = place.points;
    const std::size_t n = points.size();
    if (n == 0) return arcs;
    for (std::size_t k = 0; k < place.row.angle_texts.size(); ++k) {
        if (!place.row.angle_texts[k]) continue;
        // Angle k belongs to point k + 1, the order in which `geometry::measure` lists them: with
        // four points, angle 3 is that of point 0.
        const std::size_t vi = (k + 1) % n;
        const Point v = points[vi], p = points[(vi + n - 1) % n], q = points[(vi + 1) % n];
        const Point to_p = minus(p, v), to_q = minus(q, v);
        const float lp = length(to_p), lq = length(to_q);
        if (!(lp > tiny_edge && lq > tiny_edge && std::isfinite(lp) && std::isfinite(lq))) continue;
        const Point a{to_p[0] / lp, to_p[1] / lp}, b{to_q[0] / lq, to_q[1] / lq};
        const float start = std::atan2(a[1], a[0]);
        // The cross and dot products give the signed turn from `a` to `b`, at most half a circle,
        // so the arc takes the short way round. From (1,0) to (0,1) it is a quarter turn.
        const float sweep = std::atan2(a[0] * b[1] - a[1] * b[0], a[0] * b[0] + a[1] * b[1]);
        arcs.push_back(angle_arc(AngleMarker{v, start, sweep}, 0, arc_steps));

        const Point sum{a[0] + b[0], a[1] + b[1]};
        const float ls = length(sum);
        Point direction{0, 0};
        // `sum` points along the bisector between the two edges; its opposite puts the label
        // across the vertex from the arc. For nearly straight edges the sum vanishes and the
        // direction away from the centroid serves instead.
        if (ls >= straight)
            direction = {-sum[0] / ls, -sum[1] / ls};
        else if (const auto away = unit(minus(v, place.centroid)))
            direction = *away;
        out.push_back({*place.row.angle_texts[k], place.group, LabelKind::Angle, {v, direction}, {}});
    }
    return arcs;
}

// Both `first` and `last` are included, so a part of the arc can be drawn and equal values give
// one point. No marker or a reversed range gives an empty list.
std::vector<Point> angle_arc(const std::optional<AngleMarker>& marker, std::uint8_t first, std::uint8_t last) {
    std::vector<Point> points;
    if (!marker || first > last) return points;
    points.reserve(std::size_t{last} - first + 1);
    // The counter is wider than `last`: an 8-bit one would wrap at 255 and never end the loop.
    for (unsigned i = first; i <= last; ++i) {
        const float angle = marker->start + static_cast<float>(i) * marker->sweep / arc_steps;
        points.push_back({marker->centre[0] + layout::arc_radius * std::cos(angle),
                          marker->centre[1] + layout::arc_radius * std::sin(angle)});
    }
    return points;
}

}  // namespace korvel_app::sheet::measure::exports::labels
