#pragma once
// The label requests of one exported measurement row: where its total, area, side and angle
// labels want to go on the paper, and the angle arcs. Positions are in layout units (0.2 mm),
// y downwards.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korvel_app/helpers.hpp"
#include "korvel_app/sheet/measure/exports.hpp"

namespace korvel_app::sheet::measure::exports::labels {

using helpers::Anchor;
using helpers::Point;

enum class LabelKind : std::uint8_t { Total = 0, Area = 1, Side = 2, Angle = 3 };

// One label. Labels are placed by (group, kind) ascending: the last measurement of a drawing has
// group 1 and is placed first.
struct Label {
    std::string text;
    std::uint64_t group = 0;
    LabelKind kind = LabelKind::Total;
    Anchor primary;
    std::optional<Anchor> secondary;
    bool operator==(const Label&) const = default;
};

// A row as the labels see it: its points in units and the centroid of the polygon through them.
struct RowPlace {
    const MeasurementRow& row;
    std::span<const Point> points;
    Point centroid{};
    std::uint64_t group = 0;
};

// The total label (at the first point's end, else the last's) and the area label (at the centroid).
void end_and_area_labels(const RowPlace& place, std::vector<Label>& out);
// One label beside each side of at least 5.6 mm, on its outer side.
void side_labels(const RowPlace& place, std::vector<Label>& out);
// One label inside each defined angle, and the arcs that mark the angles.
std::vector<std::vector<Point>> angle_labels(const RowPlace& place, std::vector<Label>& out);

// An angle marker: the arc of radius 14 units around `centre` from `start` through `sweep`
// (radians).
struct AngleMarker {
    Point centre{};
    float start = 0;
    float sweep = 0;
};
// The marker's points for the steps `first` to `last` (twelve steps span the sweep); none when
// `first` lies above `last` or there is no marker.
std::vector<Point> angle_arc(const std::optional<AngleMarker>& marker, std::uint8_t first, std::uint8_t last);

}  // namespace korvel_app::sheet::measure::exports::labels
