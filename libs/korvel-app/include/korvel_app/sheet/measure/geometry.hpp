#pragma once
// A measurement's pixel points as real-world quantities at a scale: side lengths, total length,
// vertex angles and, for an outline that does not cross itself, the enclosed area. The panel,
// the overlay, calibration, exports and agents all measure with this one function.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvel_app/sheet/measure.hpp"

namespace korvel_app::sheet::measure::geometry {

struct MeasureGeometry {
    bool has_area = false;  // the closed outline is simple and encloses more than nothing
    double area = 0;        // square metres, meaningful only with `has_area`
    std::vector<double> side_lengths;                // metres, in side order
    std::vector<std::optional<double>> vertex_angles;  // degrees, 0 to 180; empty where undefined
    double length = 0;                               // metres, the sum of the sides
    bool operator==(const MeasureGeometry&) const = default;
};

MeasureGeometry measure(std::span<const MeasurePoint> points, bool closed, const MeasureRaster& raster,
                        const ScaleChoice& scale);

// The sign (1, -1 or 0) of (b − a) × (c − a), exact for any pixel indices.
int orientation(MeasurePoint a, MeasurePoint b, MeasurePoint c);

// Whether the closed polygon through all points (three or more) neither touches nor crosses
// itself and has no side of zero length; exact on the pixel indices.
bool is_simple(std::span<const MeasurePoint> points);

// The distance from `position` to the outline through the points' pixel centres (the closing side
// only when closed with more than two points); infinite without points.
double outline_distance(std::span<const MeasurePoint> points, bool closed, std::array<float, 2> position);

}  // namespace korvel_app::sheet::measure::geometry
