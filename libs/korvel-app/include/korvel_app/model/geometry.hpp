#pragma once
// Small pieces of 3D arithmetic shared by picking and walking collision: where a ray meets a
// triangle, and the point of a triangle nearest to a point. Single precision throughout, in
// whatever frame the caller's triangles are in.

#include <array>
#include <optional>

namespace korvel_app::model::geometry {

using Vec3 = std::array<float, 3>;
// The corners A, B and C, one after the other.
using Triangle = std::array<Vec3, 3>;

// The ray parameter t at which origin + t · direction meets the triangle (Möller–Trumbore), or
// none: a ray within the triangle's plane (the determinant at most 2^-23 · |AB| · |AC|), one
// passing outside it, one pointing away, and every ray against a degenerate triangle miss. A
// ray starting on the triangle meets it at 0. Edges and corners count as inside.
std::optional<float> ray_triangle(const Triangle& triangle, const Vec3& origin, const Vec3& direction);

// The point of the triangle nearest to `point`: a corner, a point of an edge, or a point inside.
Vec3 closest_on_triangle(const Triangle& triangle, const Vec3& point);

}  // namespace korvel_app::model::geometry
