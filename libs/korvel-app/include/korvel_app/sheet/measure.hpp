#pragma once
// Geometry shared by the measurements drawn on a sheet and their exported labels.

#include <array>
#include <span>

namespace korvel_app::sheet::measure {

using Point = std::array<float, 2>;

// The area centroid of the closed polygon (the last point joins the first), computed in single
// precision. No points give (0, 0); a polygon whose doubled signed area is below 2^-22 in
// magnitude (collinear or degenerate points) gives the mean of its points.
Point polygon_centroid(std::span<const Point> points);

}  // namespace korvel_app::sheet::measure
