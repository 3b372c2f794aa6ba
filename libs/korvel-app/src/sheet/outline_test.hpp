#pragma once
// The point-in-outline test that elements, link markers and link regions share, over any points
// with `x` and `y`, in double precision, the last edge closing back to the first.
//
// An edge whose line passes within max(L1 length, 1) × 1e-4 of the point (in the cross-product
// measure) counts as touching it. A convex outline holds the point when every other edge sees it
// on the same side; any other outline holds it when it touches an edge or an even number of
// edges lies to its left (even-odd crossings), which the edge-by-edge test would get wrong in
// the inner corner of an L-shaped room.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "korvel_base/vecmath.hpp"

namespace korvel_app::sheet::outline_test {

inline constexpr double edge_tolerance = 1e-4;

struct Edge {
    double ax, ay, bx, by;
    double cross(double px, double py) const { return korvel_base::vecmath::cross_2d(bx - ax, by - ay, px - ax, py - ay); }
    double tolerance() const { return std::max(std::fabs(bx - ax) + std::fabs(by - ay), 1.0) * edge_tolerance; }
};

template <class Points>
Edge edge(const Points& points, std::size_t i) {
    const auto& a = points[i];
    const auto& b = points[(i + 1) % points.size()];
    return Edge{static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(b.x), static_cast<double>(b.y)};
}

// Whether every corner turns the same way (straight corners and repeated points aside).
template <class Points>
bool is_convex(const Points& points) {
    int turn = 0;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Edge e = edge(points, i);
        const Edge f = edge(points, (i + 1) % n);
        const double cross = (e.bx - e.ax) * (f.by - f.ay) - (e.by - e.ay) * (f.bx - f.ax);
        if (cross == 0 || std::isnan(cross)) continue;
        const int side = cross > 0 ? 1 : -1;
        if (turn == 0) turn = side;
        else if (side != turn) return false;
    }
    return true;
}

template <class Points>
bool convex_contains(const Points& points, double px, double py) {
    int side = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Edge e = edge(points, i);
        const double cross = e.cross(px, py);
        if (std::fabs(cross) <= e.tolerance()) continue;
        const int s = cross > 0 ? 1 : -1;
        if (side == 0) side = s;
        else if (s != side) return false;
    }
    return true;
}

template <class Points>
bool crossing_contains(const Points& points, double px, double py) {
    bool inside = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Edge e = edge(points, i);
        const double tolerance = e.tolerance();
        if (std::fabs(e.cross(px, py)) <= tolerance) {
            // On the edge's line: on the edge itself when within its extent.
            const double slack = tolerance / std::max(std::hypot(e.bx - e.ax, e.by - e.ay), 1.0);
            if (px >= std::min(e.ax, e.bx) - slack && px <= std::max(e.ax, e.bx) + slack &&
                py >= std::min(e.ay, e.by) - slack && py <= std::max(e.ay, e.by) + slack)
                return true;
        }
        if ((e.ay > py) != (e.by > py)) {
            const double x = e.ax + (py - e.ay) * (e.bx - e.ax) / (e.by - e.ay);
            if (px < x) inside = !inside;
        }
    }
    return inside;
}

template <class Points>
bool contains(const Points& points, double px, double py) {
    return is_convex(points) ? convex_contains(points, px, py) : crossing_contains(points, px, py);
}

}  // namespace korvel_app::sheet::outline_test
