// Lengths, angles and areas of measurements, the exact simplicity test of their outlines and the
// outline distance of the hit tests.

#include "korvel_app/sheet/measure/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvel_app::sheet::measure::geometry {

namespace {

using Wide = __int128;

struct Coordinate {
    double x;
    double y;
};

Coordinate coordinate(MeasurePoint p, const MeasureRaster& raster, double factor) {
    return {(p.column + 0.5) * raster.metres_per_pixel_x * factor, (p.row + 0.5) * raster.metres_per_pixel_y * factor};
}

int sign(Wide v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

Wide dot(MeasurePoint a, MeasurePoint b, MeasurePoint c) {
    // (b − a) · (c − a)
    return Wide(std::int64_t(b.column) - a.column) * (std::int64_t(c.column) - a.column) +
           Wide(std::int64_t(b.row) - a.row) * (std::int64_t(c.row) - a.row);
}

bool within_box(MeasurePoint p, MeasurePoint a, MeasurePoint b) {
    return p.column >= std::min(a.column, b.column) && p.column <= std::max(a.column, b.column) &&
           p.row >= std::min(a.row, b.row) && p.row <= std::max(a.row, b.row);
}

bool opposite(int a, int b) { return (a > 0 && b < 0) || (a < 0 && b > 0); }

// Sides s = (P, Q) and w = (R, S) that share no point cross properly, or one touches the other.
bool sides_meet(MeasurePoint p, MeasurePoint q, MeasurePoint r, MeasurePoint s) {
    const int rsp = orientation(r, s, p);
    const int rsq = orientation(r, s, q);
    const int pqr = orientation(p, q, r);
    const int pqs = orientation(p, q, s);
    if (opposite(rsp, rsq) && opposite(pqr, pqs)) return true;
    return (rsp == 0 && within_box(p, r, s)) || (rsq == 0 && within_box(q, r, s)) ||
           (pqr == 0 && within_box(r, p, q)) || (pqs == 0 && within_box(s, p, q));
}

// Consecutive sides A → B → C fold back when the second runs back along the first.
bool folds_back(MeasurePoint a, MeasurePoint b, MeasurePoint c) { return orientation(b, a, c) == 0 && dot(b, a, c) > 0; }

std::optional<double> angle_at(Coordinate a, Coordinate b, Coordinate c) {
    return vertex_angle({a.x, a.y}, {b.x, b.y}, {c.x, c.y});
}

double segment_distance(double px, double py, std::array<double, 2> a, std::array<double, 2> b) {
    const double dx = b[0] - a[0], dy = b[1] - a[1];
    const double length2 = dx * dx + dy * dy;
    double t = length2 == 0 ? 0 : ((px - a[0]) * dx + (py - a[1]) * dy) / length2;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a[0] + t * dx), py - (a[1] + t * dy));
}

}  // namespace

int orientation(MeasurePoint a, MeasurePoint b, MeasurePoint c) {
    const Wide bx = std::int64_t(b.column) - a.column, by = std::int64_t(b.row) - a.row;
    const Wide cx = std::int64_t(c.column) - a.column, cy = std::int64_t(c.row) - a.row;
    return sign(bx * cy - by * cx);
}

bool is_simple(std::span<const MeasurePoint> points) {
    const std::size_t n = points.size();
    auto end_of = [n](std::size_t side) { return side + 1 < n ? side + 1 : 0; };
    for (std::size_t s = 0; s < n; ++s)
        if (points[s] == points[end_of(s)]) return false;
    // Consecutive sides share a point: they only must not fold back onto each other (side n − 1
    // and side 0 share point 0).
    for (std::size_t s = 0; s < n; ++s)
        if (folds_back(points[s], points[end_of(s)], points[end_of(end_of(s))])) return false;

    // Every other pair of sides must neither cross nor touch. Both need the two sides' bounding
    // boxes to overlap, so a sweep over the sides ordered by their left edge meets only the pairs
    // that can, and the result is the same as testing every pair.
    struct Box {
        std::uint32_t left, right, top, bottom;
    };
    std::vector<Box> boxes(n);
    std::vector<std::size_t> order(n);
    for (std::size_t s = 0; s < n; ++s) {
        const MeasurePoint a = points[s], b = points[end_of(s)];
        boxes[s] = {std::min(a.column, b.column), std::max(a.column, b.column), std::min(a.row, b.row),
                    std::max(a.row, b.row)};
        order[s] = s;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return boxes[a].left < boxes[b].left; });
    auto consecutive = [n](std::size_t a, std::size_t b) {
        const std::size_t low = std::min(a, b), high = std::max(a, b);
        return high == low + 1 || (low == 0 && high == n - 1);
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t s = order[i];
        for (std::size_t j = i + 1; j < n && boxes[order[j]].left <= boxes[s].right; ++j) {
            const std::size_t w = order[j];
            if (boxes[w].top > boxes[s].bottom || boxes[w].bottom < boxes[s].top || consecutive(s, w)) continue;
            if (sides_meet(points[s], points[end_of(s)], points[w], points[end_of(w)])) return false;
        }
    }
    return true;
}

MeasureGeometry measure(std::span<const MeasurePoint> points, bool closed, const MeasureRaster& raster,
                        const ScaleChoice& scale) {
    MeasureGeometry g;
    const std::size_t n = points.size();
    if (n == 0) {
        g.length = -0.0;
        return g;
    }
    const double factor = scale.factor();
    std::vector<Coordinate> at;
    at.reserve(n);
    for (const auto& p : points) at.push_back(coordinate(p, raster, factor));

    const bool wraps = closed && n > 2;
    const std::size_t sides = wraps ? n : n - 1;
    g.side_lengths.reserve(sides);
    double length = -0.0;
    for (std::size_t i = 0; i < sides; ++i) {
        const Coordinate& a = at[i];
        const Coordinate& b = at[i + 1 < n ? i + 1 : 0];
        const double side = std::hypot(b.x - a.x, b.y - a.y);
        g.side_lengths.push_back(side);
        length += side;
    }
    g.length = length;

    if (n >= 3) {
        g.vertex_angles.reserve(wraps ? n : n - 2);
        for (std::size_t i = 1; i + 1 < n; ++i) g.vertex_angles.push_back(angle_at(at[i - 1], at[i], at[i + 1]));
        if (wraps) {
            g.vertex_angles.push_back(angle_at(at[n - 2], at[n - 1], at[0]));
            g.vertex_angles.push_back(angle_at(at[n - 1], at[0], at[1]));
        }
        if (is_simple(points)) {
            double sum = -0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const Coordinate& a = at[i];
                const Coordinate& b = at[i + 1 < n ? i + 1 : 0];
                sum += (a.x * b.y - b.x * a.y) * 0.5;
            }
            const double area = std::fabs(sum);
            g.has_area = area > 0;
            if (g.has_area) g.area = area;
        }
    }
    return g;
}

double outline_distance(std::span<const MeasurePoint> points, bool closed, std::array<float, 2> position) {
    const std::size_t n = points.size();
    if (n == 0) return std::numeric_limits<double>::infinity();
    const double px = position[0], py = position[1];
    auto centre = [](MeasurePoint p) { return std::array<double, 2>{p.column + 0.5, p.row + 0.5}; };
    if (n == 1) {
        const auto c = centre(points[0]);
        return std::hypot(px - c[0], py - c[1]);
    }
    const std::size_t sides = closed && n > 2 ? n : n - 1;
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < sides; ++i) {
        const double d = segment_distance(px, py, centre(points[i]), centre(points[i + 1 < n ? i + 1 : 0]));
        if (d < nearest) nearest = d;  // a side whose distance is not a number lowers nothing
    }
    return nearest;
}

}  // namespace korvel_app::sheet::measure::geometry
