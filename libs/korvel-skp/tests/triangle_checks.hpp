#pragma once
// Checks of a triangulation against its polygon: the triangles' areas add up to the outer area
// less the holes, and every triangle's centroid lies inside the outer loop and outside every
// hole. Shared by the generated polygons and the faces of the real files.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "korvel_skp/geometry/triangulation.hpp"

namespace korvel_skp_tests::triangles {

using korvel_skp::geometry::PlanePoint;
using korvel_skp::geometry::Point3;
using korvel_skp::geometry::Triangle;

inline double area(const std::vector<PlanePoint>& loop) {
    double sum = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const PlanePoint& a = loop[i];
        const PlanePoint& b = loop[(i + 1) % loop.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum / 2;
}

inline bool inside(const std::vector<PlanePoint>& loop, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const PlanePoint& a = loop[i];
        const PlanePoint& b = loop[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// A triangle has n - 2 triangles, plus two for every hole.
inline std::size_t expected_triangles(const std::vector<std::vector<PlanePoint>>& loops) {
    std::size_t n = 0;
    for (const auto& loop : loops) n += loop.size();
    return n - 2 + 2 * (loops.size() - 1);
}

// The loops in the plane coordinates the face's triangulation uses.
inline std::vector<std::vector<PlanePoint>> project(const korvel_skp::decode::IdMap<Point3>& vertices,
                                                    const std::vector<std::vector<std::uint64_t>>& loops, const Point3& normal) {
    const auto [u, v] = korvel_skp::geometry::plane_axes(normal);
    std::vector<std::vector<PlanePoint>> out;
    for (const auto& loop : loops) {
        auto& points = out.emplace_back();
        for (const std::uint64_t id : loop) {
            const Point3& p = vertices.at(id);
            points.push_back({id, p[0] * u[0] + p[1] * u[1] + p[2] * u[2], p[0] * v[0] + p[1] * v[1] + p[2] * v[2]});
        }
    }
    return out;
}

// "" when the triangles cover the polygon, else what is wrong.
inline std::string check(const std::vector<std::vector<PlanePoint>>& loops, const std::vector<Triangle>& triangles,
                         double relative_tolerance = 1e-9) {
    std::map<std::uint64_t, PlanePoint> at;
    for (const auto& loop : loops)
        for (const PlanePoint& p : loop) at[p.id] = p;
    double expected = std::abs(area(loops[0]));
    for (std::size_t h = 1; h < loops.size(); ++h) expected -= std::abs(area(loops[h]));
    // A triangle of three (nearly) collinear points has its centroid on the boundary, where the
    // inside test can go either way: only its area counts.
    const double flat = 1e-12 * std::abs(area(loops[0]));
    double covered = 0;
    for (const Triangle& t : triangles) {
        const PlanePoint &a = at.at(t[0]), &b = at.at(t[1]), &c = at.at(t[2]);
        const double twice = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        covered += std::abs(twice) / 2;
        if (std::abs(twice) / 2 <= flat) continue;
        const double cx = (a.x + b.x + c.x) / 3, cy = (a.y + b.y + c.y) / 3;
        if (!inside(loops[0], cx, cy)) return "a centroid outside the outer loop";
        for (std::size_t h = 1; h < loops.size(); ++h)
            if (inside(loops[h], cx, cy)) return "a centroid inside a hole";
    }
    const double scale = std::max(std::abs(area(loops[0])), 1e-300);
    if (std::abs(covered - expected) > relative_tolerance * scale)
        return "area " + std::to_string(covered) + " instead of " + std::to_string(expected);
    return "";
}

}  // namespace korvel_skp_tests::triangles
