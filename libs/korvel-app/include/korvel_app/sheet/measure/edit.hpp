#pragma once
// Questions about measurements and the project-wide measuring steps: neighbours, side midpoints,
// the drag anchor and calibration points, insertion, the hit tests of the plan canvas, and
// stopping or forgetting all measuring when occurrences change.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/sheet/measure.hpp"

namespace korvel_app::sheet::measure::edit {

// Measure mode off everywhere: every drawing drops its draft and calibration, a drag ends with
// its moved point kept; then drawings with nothing left are removed.
void stop_all(MeasureState& state);
// Forgets every drawing and turns measure mode off (the open document changes or is closed).
void clear_all(MeasureState& state);
// Removes every drawing without measurements, draft, scale choice or calibration.
void prune(MeasureState& state);

// The previous and next neighbours of point `i`: wrapping only in a closed outline of more than
// two points. None for an index outside the measurement.
std::optional<std::uint64_t> previous_neighbour(const Measurement& m, std::uint64_t i);
std::optional<std::uint64_t> next_neighbour(const Measurement& m, std::uint64_t i);
// Whether `p` equals the previous or the next neighbour of point `i`.
bool joins_neighbour(const Measurement& m, std::uint64_t i, MeasurePoint p);

// The number of sides: n − 1 open, n closed (with more than two points).
std::uint64_t side_count(const Measurement& m);
// The point a side ends at: i + 1, or 0 for the closing side.
std::uint64_t side_end(const Measurement& m, std::uint64_t side);
// The midpoint of a side's two pixel centres, none when the side does not exist.
std::optional<std::array<double, 2>> side_midpoint(const Measurement& m, std::uint64_t side);

// While a drag is on and its indices are valid: the previous neighbour of the dragged point,
// else its next one.
std::optional<MeasurePoint> drag_anchor(const DrawingMeasurements& drawing);
// While calibrating: the draft's points (empty without a draft); none otherwise.
std::optional<std::vector<MeasurePoint>> calibration_points(const DrawingMeasurements& drawing);
// Calibrating with exactly two draft points whose paper distance is above 0.
bool calibration_ready(const DrawingMeasurements& drawing, const MeasureRaster& raster);

// Inserts `q` into side `side` of measurement `m`; the new point's index (side + 1) is the result.
std::expected<std::uint64_t, std::string> insert_point(DrawingMeasurements& drawing, const MeasureRaster& raster,
                                                       std::uint64_t m, std::uint64_t side, MeasurePoint q);

// ---- Hit tests (positions and radii in source pixels) ----

// The handle under the pointer: a point of a measurement, the midpoint of one of its sides
// (point index i stands for the side from point i to point i + 1, the closing one included),
// or nothing (what a pointer drag holds on to when the hit test found nothing).
enum class HandleKind : std::uint8_t { Point = 0, Midpoint = 1, Nothing = 2 };

struct DragTarget {
    std::uint64_t measurement = 0;
    HandleKind kind = HandleKind::Nothing;
    std::uint64_t point = 0;  // the point, or the side
    bool operator==(const DragTarget&) const = default;
};

// A point or side midpoint of the selected measurement within `radius` (points first); else,
// with `search_all`, the nearest point of any measurement (the later measurement wins a tie).
// Never of kind Nothing: nothing found is none.
std::optional<DragTarget> hit_test(const DrawingMeasurements& drawing, std::array<float, 2> position, float radius,
                            bool search_all);
// The selected measurement when its outline lies within `radius`; else the nearest outline,
// the later measurement winning a tie.
std::optional<std::uint64_t> nearest_measurement(const DrawingMeasurements& drawing, std::array<float, 2> position,
                                                 float radius);

}  // namespace korvel_app::sheet::measure::edit
