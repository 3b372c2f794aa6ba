#pragma once
// Where a click would put a point: onto an existing point within reach, onto a 45° ray from the
// point it follows, or onto the pointer's own pixel. Positions and radii are in source pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "korvel_app/sheet/measure.hpp"

namespace korvel_app::sheet::measure::snap {

struct SnapRequest {
    std::uint32_t width = 0;  // the raster
    std::uint32_t height = 0;
    float x = 0;  // the pointer
    float y = 0;
    float radius = 0;
    bool constrain = false;  // the user locks 45° steps
    bool free = false;       // the user places without snapping
};

// The point the new or moved point follows, the candidates in their order (as runs of points),
// and the point that would close the outline.
struct SnapContext {
    std::optional<MeasurePoint> reference;
    std::vector<std::span<const MeasurePoint>> candidates;
    std::optional<MeasurePoint> closing;
};

// An existing point; `closes` when it is the closing point.
struct Snapped {
    MeasurePoint point;
    bool closes = false;
    bool operator==(const Snapped&) const = default;
};
// A point on a 45° ray from the reference, with the ray's angle in degrees (0, 45, ... 315).
struct Constrained {
    MeasurePoint point;
    double angle = 0;
    bool operator==(const Constrained&) const = default;
};
struct Pixel {
    MeasurePoint point;
    bool operator==(const Pixel&) const = default;
};
using SnapResult = std::variant<Snapped, Constrained, Pixel>;

// The 45° ray (0 to 7, counter-clockwise from the positive x axis) nearest to an angle in
// degrees from 0 to 360; an angle halfway between two rays takes the larger index (modulo 8).
int ray_index(double degrees);

// None when the pointer lies outside the raster and nothing was found.
std::optional<SnapResult> snap_point(const SnapRequest& request, const SnapContext& context);
// The point a click would add to the drawing's draft.
std::optional<SnapResult> snap_draft_point(const DrawingMeasurements& drawing, const SnapRequest& request);
// The position for the point being dragged; none without a drag on a valid measurement.
std::optional<SnapResult> snap_dragged_point(const DrawingMeasurements& drawing, const SnapRequest& request);

}  // namespace korvel_app::sheet::measure::snap
