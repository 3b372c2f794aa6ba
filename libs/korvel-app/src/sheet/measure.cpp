// The measuring model: the raster record, scale checks, calibration and the one function that
// edits measurements; and the small geometry the overlay and the exports share (centroids,
// vertex angles, hit distances, candidate label boxes).

#include "korvel_app/sheet/measure.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "korvel_app/sheet/measure/edit.hpp"
#include "korvel_app/sheet/measure/geometry.hpp"
#include "korvel_base/vecmath.hpp"

namespace korvel_app::sheet::measure {

namespace {

using Edit = MeasureEdit;

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// NaN fails here too, and so does a side beyond the limit.
bool usable_paper_side(double metres) { return std::isfinite(metres) && metres > 0 && metres <= limits::paper_metres; }

// The pointer is good only until a measurement is added or removed.
Measurement* measurement_at(DrawingMeasurements& d, std::uint64_t m) {
    return m < d.measurements.size() ? &d.measurements[m] : nullptr;
}

// A calibration in progress ends, and its points with it.
void leave_calibration(DrawingMeasurements& d) {
    if (!d.calibrating) return;
    d.draft.reset();
    d.calibrating = false;
}

// ---- One function per edit, in the order of MeasureEdit ----

EditResult set_active(DrawingMeasurements& d, bool active) {
    // Switching on changes nothing in the drawing; `apply_edit` sets the flag in the state.
    if (active) return {};
    // Has to come before `finish_draft`, which would otherwise store the calibration points as a
    // measurement.
    leave_calibration(d);
    return finish_draft(d);
}

EditResult add_point(DrawingMeasurements& d, const MeasureRaster& raster, MeasurePoint p) {
    // A calibration takes two points, and further ones are ignored without a message.
    if (d.calibrating && d.draft && d.draft->points.size() >= 2) return {};
    if (!raster.contains(p)) return refuse(texts::outside);
    // Checked only when a new draft would begin. Calibration points are exempt because they never
    // become a measurement.
    if (!d.draft && !d.calibrating && d.measurements.size() >= limits::measurements)
        return refuse(texts::too_many_measurements);
    if (!d.draft) d.draft = Measurement{};
    auto& points = d.draft->points;
    // A second click on the same pixel adds nothing, so a draft has no side of zero length from
    // it.
    if (!points.empty() && points.back() == p) return {};
    if (points.size() >= limits::points) return refuse(texts::draft_full);
    points.push_back(p);
    d.selection.reset();
    return {};
}

EditResult undo_point(DrawingMeasurements& d) {
    if (!d.draft) return {};
    if (!d.draft->points.empty()) d.draft->points.pop_back();
    // A draft without points is dropped, so a draft kept here has at least one.
    if (d.draft->points.empty()) d.draft.reset();
    return {};
}

EditResult close(DrawingMeasurements& d) {
    if (d.calibrating) return {};
    // Two points can't enclose anything, so such a draft ends as an open line, and a single point
    // is discarded by `finish_draft`.
    if (d.draft) d.draft->closed = d.draft->points.size() >= 3;
    return finish_draft(d);
}

// An index past the end clears the selection, whereas `select_point` refuses it and leaves the
// selection alone.
EditResult select(DrawingMeasurements& d, std::optional<std::uint64_t> m) {
    if (m && *m < d.measurements.size())
        d.selection = MeasureSelection{*m, std::nullopt};
    else
        d.selection.reset();
    return {};
}

EditResult select_point(DrawingMeasurements& d, std::uint64_t m, std::uint64_t p) {
    const auto* measurement = measurement_at(d, m);
    if (!measurement || p >= measurement->points.size()) return refuse(texts::unknown);
    d.selection = MeasureSelection{m, p};
    return {};
}

EditResult move_point(DrawingMeasurements& d, const MeasureRaster& raster, const Edit::MovePoint& e) {
    // All checks come before the write, so a refused move leaves the measurement as it was.
    if (!raster.contains(e.to)) return refuse(texts::outside);
    auto* measurement = measurement_at(d, e.measurement);
    if (!measurement || e.point >= measurement->points.size()) return refuse(texts::unknown);
    if (edit::joins_neighbour(*measurement, e.point, e.to)) return refuse(texts::joins_neighbour);
    measurement->points[e.point] = e.to;
    return {};
}

EditResult remove_point(DrawingMeasurements& d, std::uint64_t m, std::uint64_t p) {
    auto* measurement = measurement_at(d, m);
    if (!measurement || p >= measurement->points.size()) return refuse(texts::unknown);
    // A stored measurement keeps at least two points; removing it altogether is left to
    // `delete_measurement`.
    if (measurement->points.size() < 3) return refuse(texts::keeps_two);
    measurement->points.erase(measurement->points.begin() + static_cast<std::ptrdiff_t>(p));
    // A closed triangle that loses a point becomes an open line.
    if (measurement->points.size() < 3) measurement->closed = false;
    if (d.selection && d.selection->measurement == m && d.selection->point) {
        // The selection follows its point to the new index: with point 3 selected, removing 1
        // makes it 2, and removing 3 leaves the measurement selected without a point.
        auto& selected = *d.selection->point;
        if (selected == p)
            d.selection->point.reset();
        else if (selected > p)
            --selected;
    }
    return {};
}

EditResult drag_to(DrawingMeasurements& d, const MeasureRaster& raster, MeasurePoint q) {
    if (!d.drag) return {};
    if (!raster.contains(q)) return refuse(texts::outside);
    // Looked up again on each move, since the drag holds indexes and not pointers.
    auto* measurement = measurement_at(d, d.drag->measurement);
    if (!measurement || d.drag->point >= measurement->points.size()) return refuse(texts::unknown);
    // Onto a neighbour the point silently stays where it is.
    if (!edit::joins_neighbour(*measurement, d.drag->point, q)) measurement->points[d.drag->point] = q;
    return {};
}

EditResult begin_drag(DrawingMeasurements& d, const MeasureRaster& raster, const Edit::BeginDrag& e) {
    const auto* measurement = measurement_at(d, e.measurement);
    if (!measurement) return refuse(texts::unknown);
    // The copy of the points is taken before any insertion, so `cancel_drag` can restore the shape
    // as it was before the drag.
    PointDrag drag{measurement->points, measurement->closed, e.measurement, e.point};
    if (e.insert) {
        auto inserted = edit::insert_point(d, raster, e.measurement, e.point, e.position);
        if (!inserted) return std::unexpected(std::move(inserted).error());
        // For an insertion `e.point` names the side, so the drag has to follow the index the new
        // point received.
        drag.point = *inserted;
    } else if (e.point >= measurement->points.size()) {
        return refuse(texts::unknown);
    }
    d.selection = MeasureSelection{e.measurement, drag.point};
    // Must be set before the call below, which finds the point to move through `d.drag`.
    d.drag = std::move(drag);
    return drag_to(d, raster, e.position);
}

EditResult cancel_drag(DrawingMeasurements& d) {
    if (!d.drag) return {};
    PointDrag drag = std::move(*d.drag);
    d.drag.reset();
    auto* measurement = measurement_at(d, drag.measurement);
    if (!measurement) return {};
    // Only an insertion makes the measurement longer than the copy: a copy of 3 points against 4
    // now means the dragged point is about to vanish. This has to be read before the points are
    // put back.
    const bool same_points = drag.points.size() >= measurement->points.size();
    measurement->points = std::move(drag.points);
    measurement->closed = drag.closed;
    // A cancelled insertion has taken its point away again: nothing is left to select in it.
    d.selection = MeasureSelection{drag.measurement, same_points ? std::optional(drag.point) : std::nullopt};
    return {};
}

EditResult delete_measurement(DrawingMeasurements& d, std::uint64_t m) {
    if (m >= d.measurements.size()) return {};
    d.measurements.erase(d.measurements.begin() + static_cast<std::ptrdiff_t>(m));
    // Later measurements move down by one, and the selection with them: deleting 2 while 4 is
    // selected leaves 3 selected. The point chosen in it stays.
    if (d.selection) {
        if (d.selection->measurement == m)
            d.selection.reset();
        else if (d.selection->measurement > m)
            --d.selection->measurement;
    }
    return {};
}

// The chosen scale is kept, and so is the calibrating mode, though its points go with the draft.
EditResult clear(DrawingMeasurements& d) {
    d.measurements.clear();
    d.draft.reset();
    d.selection.reset();
    return {};
}

EditResult set_scale(DrawingMeasurements& d, const ScaleChoice& scale) {
    if (const auto* custom = std::get_if<ScaleChoice::Custom>(&scale.value)) {
        // Picking the calibrated value again keeps the calibrated mark; a different denominator
        // drops it. Choosing a paper or drawing scale leaves both the custom value and the mark in
        // place.
        if (!d.custom_scale || *d.custom_scale != custom->denominator) d.calibrated = false;
        d.custom_scale = custom->denominator;
    }
    d.scale = scale;
    return {};
}

EditResult start_calibration(DrawingMeasurements& d) {
    leave_calibration(d);  // starting again begins with no points
    // An ordinary draft is stored first. When the list is full this refuses, the draft is kept and
    // calibration does not begin.
    if (auto finished = finish_draft(d); !finished) return finished;
    d.draft.reset();
    d.selection.reset();
    d.calibrating = true;
    return {};
}

EditResult cancel_calibration(DrawingMeasurements& d) {
    leave_calibration(d);
    return {};
}

// Picks the function by the type of the edit. The last branch takes whatever is not named above
// it, so a new kind of edit needs its own branch before that one. EndDrag has nothing to do here
// because `apply_edit` has already dropped the drag.
EditResult apply(DrawingMeasurements& d, const MeasureRaster& raster, const Edit& edit) {
    return std::visit(
        [&](const auto& e) -> EditResult {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Edit::SetActive>) return set_active(d, e.active);
            else if constexpr (std::is_same_v<E, Edit::AddPoint>) return add_point(d, raster, e.point);
            else if constexpr (std::is_same_v<E, Edit::UndoPoint>) return undo_point(d);
            else if constexpr (std::is_same_v<E, Edit::Finish>) return d.calibrating ? EditResult{} : finish_draft(d);
            else if constexpr (std::is_same_v<E, Edit::Close>) return close(d);
            else if constexpr (std::is_same_v<E, Edit::Select>) return select(d, e.measurement);
            else if constexpr (std::is_same_v<E, Edit::SelectPoint>) return select_point(d, e.measurement, e.point);
            else if constexpr (std::is_same_v<E, Edit::MovePoint>) return move_point(d, raster, e);
            else if constexpr (std::is_same_v<E, Edit::InsertPoint>) {
                auto inserted = edit::insert_point(d, raster, e.measurement, e.side, e.at);
                return inserted ? EditResult{} : std::unexpected(std::move(inserted).error());
            }
            else if constexpr (std::is_same_v<E, Edit::RemovePoint>) return remove_point(d, e.measurement, e.point);
            else if constexpr (std::is_same_v<E, Edit::BeginDrag>) return begin_drag(d, raster, e);
            else if constexpr (std::is_same_v<E, Edit::DragTo>) return drag_to(d, raster, e.position);
            else if constexpr (std::is_same_v<E, Edit::EndDrag>) return {};
            else if constexpr (std::is_same_v<E, Edit::CancelDrag>) return cancel_drag(d);
            else if constexpr (std::is_same_v<E, Edit::Delete>) return delete_measurement(d, e.measurement);
            else if constexpr (std::is_same_v<E, Edit::Clear>) return clear(d);
            else if constexpr (std::is_same_v<E, Edit::SetScale>) return set_scale(d, e.scale);
            else if constexpr (std::is_same_v<E, Edit::StartCalibration>) return start_calibration(d);
            else if constexpr (std::is_same_v<E, Edit::CancelCalibration>) return cancel_calibration(d);
            else return calibrate(d, raster, e.metres);
        },
        edit.value);
}

// Edits that leave a point drag running; every other edit commits it first.
bool keeps_drag(const Edit& edit) {
    // DragTo and CancelDrag need the running drag, and a scale change touches no points.
    // Committing means only dropping the saved copy, as each move has already been written to the
    // measurement.
    return std::holds_alternative<Edit::DragTo>(edit.value) || std::holds_alternative<Edit::CancelDrag>(edit.value) ||
           std::holds_alternative<Edit::SetScale>(edit.value);
}

}  // namespace

double ScaleChoice::factor() const {
    return std::visit(
        [](const auto& kind) -> double {
            using K = std::decay_t<decltype(kind)>;
            // A drawing scale with denominator 0 counts as 1, so lengths don't collapse to zero.
            if constexpr (std::is_same_v<K, Paper>) return 1;
            else if constexpr (std::is_same_v<K, Drawing>) return kind.denominator == 0 ? 1.0 : kind.denominator;
            else return kind.denominator;
        },
        value);
}

std::expected<MeasureRaster, std::string> measure_raster(std::uint32_t width, std::uint32_t height,
                                                         double paper_width_m, double paper_height_m) {
    // Comes before the divisions below, which need both sides above zero.
    if (width == 0 || height == 0) return refuse(texts::no_raster_pixels);
    if (!usable_paper_side(paper_width_m) || !usable_paper_side(paper_height_m)) return refuse(texts::no_paper_size);
    // Metres of paper per pixel, separately for each axis: 0.42 m across 4200 pixels gives 0.0001.
    return MeasureRaster{paper_width_m / width, paper_height_m / height, width, height};
}

bool validate_scale(double denominator) {
    // Both comparisons fail for NaN, so it is refused without a test of its own.
    return denominator >= limits::smallest_scale && denominator <= limits::largest_scale;
}

// Finds the denominator that makes a paper length stand for a real one, both in metres. It is
// empty when the paper length is not positive and finite, or when the scale is outside the limits.
std::optional<double> calibrated_scale(double paper, double real) {
    if (!(std::isfinite(paper) && paper > 0)) return std::nullopt;
    const double f = real / paper;
    // The loops below need a positive, finite f, as a zero would keep the first one running for
    // ever. This check provides that as long as the limits themselves are positive and finite.
    if (!validate_scale(f)) return std::nullopt;
    // Four significant digits: scale f into [1000, 10000) by powers of ten, round, scale back.
    double g = 1;
    if (f < 1000) {
        do g *= 10;
        while (f * g < 1000);
    }
    while (f * g >= 10000) g /= 10;
    // A paper length of 0.05 and a real one of 5.1234 give f = 102.468; g becomes 10, 1024.68
    // rounds to 1025 and the result is 102.5.
    const double r = std::round(f * g) / g;  // halves away from zero
    // Rounding can carry a value near a limit past it; the unrounded scale is used then.
    return validate_scale(r) ? r : f;
}

double paper_distance(const MeasureRaster& raster, MeasurePoint a, MeasurePoint b) {
    const MeasurePoint pair[] = {a, b};
    // Measured at paper scale whatever the drawing's own choice is, since calibration needs the
    // length before any scale.
    return geometry::measure(pair, false, raster, ScaleChoice::Paper{}).length;
}

EditResult finish_draft(DrawingMeasurements& d) {
    if (!d.draft) return {};
    Measurement draft = std::move(*d.draft);
    d.draft.reset();
    // A single point is no measurement and is dropped without a message.
    if (draft.points.size() < 2) return {};
    if (d.measurements.size() >= limits::measurements) {
        // The draft goes back so that no points are lost. It is opened again because `close` may
        // have marked it closed before the refusal.
        draft.closed = false;
        d.draft = std::move(draft);
        return refuse(texts::too_many_measurements);
    }
    d.measurements.push_back(std::move(draft));
    return {};
}

EditResult calibrate(DrawingMeasurements& d, const MeasureRaster& raster, double metres) {
    // Every refusal comes before the first change, so the points and the mode survive it and
    // another length can be tried.
    if (!d.calibrating || !d.draft || d.draft->points.size() != 2) return refuse(texts::pick_both_ends);
    const double paper = paper_distance(raster, d.draft->points[0], d.draft->points[1]);
    // Catches two ends with no distance between them, which would leave nothing to divide by.
    if (!(paper > 0)) return refuse(texts::pick_both_ends);
    const auto denominator = calibrated_scale(paper, metres);
    if (!denominator) return refuse(texts::scale_out_of_range);
    d.draft.reset();
    d.calibrating = false;
    // Kept as the custom value as well as the active scale, so that `set_scale` can recognise the
    // same denominator later.
    d.custom_scale = *denominator;
    d.scale = ScaleChoice::Custom{*denominator};
    d.calibrated = true;
    d.calibrated_from = metres;
    return {};
}

// The entry point for edits: it refreshes the drawing's raster, commits a running drag where
// needed, applies the edit and prunes the state. A key not seen before gets a new drawing.
EditResult apply_edit(MeasureState& state, std::uint64_t key, const MeasureRaster& raster, const MeasureEdit& edit) {
    auto& drawing = state.drawings[key];
    drawing.raster = raster;
    // Done before the edit runs, so that a BeginDrag sets up its own drag after the old one is
    // gone.
    if (!keeps_drag(edit)) drawing.drag.reset();
    EditResult result = apply(drawing, raster, edit);
    // The active flag follows accepted edits only. Switching off with a draft that can't be stored
    // is refused, and measuring stays on with the draft in place.
    if (result) {
        if (const auto* set = std::get_if<Edit::SetActive>(&edit.value)) state.active = set->active;
        if (std::holds_alternative<Edit::StartCalibration>(edit.value)) state.active = true;
    }
    // Runs after refused edits too.
    edit::prune(state);
    return result;
}

// ---- Centroid ----

namespace {
inline constexpr float degenerate_area = 0x1p-22f;
}

// The cross products add up to twice the signed area, so the usual divisor of six areas is three
// times that sum. For the unit square the sum is 2, the x total is 3 and x comes out as 3 / 6 =
// 0.5. The direction of the outline doesn't matter, as the signs cancel.
Point polygon_centroid(std::span<const Point> points) {
    const std::size_t n = points.size();
    if (n == 0) return {0, 0};
    auto cross = [&](std::size_t i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % n];
        return korvel_base::vecmath::cross_2d(a[0], a[1], b[0], b[1]);
    };
    // Negative zero is the start that leaves any first term unchanged, even another negative zero.
    float area = -0.0f;
    for (std::size_t i = 0; i < n; ++i) area += cross(i);
    // Points on a line or nearly so would mean dividing by almost nothing, so the plain mean of
    // the points is used.
    if (std::fabs(area) < degenerate_area) {
        float x = -0.0f, y = -0.0f;
        for (const Point& p : points) {
            x += p[0];
            y += p[1];
        }
        const auto count = static_cast<float>(n);
        return {x / count, y / count};
    }
    float x = -0.0f, y = -0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % n];
        const float c = cross(i);
        x += (a[0] + b[0]) * c;
        y += (a[1] + b[1]) * c;
    }
    const float divisor = 3 * area;
    return {x / divisor, y / divisor};
}

// The angle between the two sides at the vertex, from 0 to 180 degrees, whichever way they turn:
// sides towards (1, 0) and (0, 1) from the origin give 90.
std::optional<double> vertex_angle(std::array<double, 2> previous, std::array<double, 2> vertex,
                                   std::array<double, 2> next) {
    constexpr double degrees_per_radian = 57.29577951308232;
    const double ux = previous[0] - vertex[0], uy = previous[1] - vertex[1];
    const double vx = next[0] - vertex[0], vy = next[1] - vertex[1];
    const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
    // A neighbour on the vertex itself leaves no direction to measure.
    if (!(lengths > 0)) return std::nullopt;
    // Rounding can push the cosine just past 1 or -1, where acos gives NaN; the clamp prevents
    // that.
    return std::acos(std::clamp((ux * vx + uy * vy) / lengths, -1.0, 1.0)) * degrees_per_radian;
}

std::optional<Hit> hit_distance(std::array<double, 2> point, std::span<const MeasurePoint> positions, double radius) {
    std::optional<Hit> nearest;
    for (std::uint64_t i = 0; i < positions.size(); ++i) {
        // Distances go to the middle of the pixel, so (3.5, 2.5) is exactly on column 3, row 2.
        const double d = std::hypot(point[0] - (positions[i].column + 0.5), point[1] - (positions[i].row + 0.5));
        if (!(d <= radius)) continue;
        // The radius itself still counts as a hit, and among equal distances the earlier position
        // wins.
        if (!nearest || d < nearest->distance) nearest = Hit{i, d};
    }
    return nearest;
}

// Removes one drawing per call, the one with the lowest key that has no measurements, draft, scale
// or calibration, and hands it over with its key. Calling until it returns nothing removes them
// all.
std::optional<std::pair<std::uint64_t, DrawingMeasurements>> take_empty(
    std::map<std::uint64_t, DrawingMeasurements>& drawings) {
    for (auto it = drawings.begin(); it != drawings.end(); ++it) {
        const DrawingMeasurements& d = it->second;
        if (!d.measurements.empty() || d.draft || d.scale || d.calibrating) continue;
        // Moved out before the erase, which ends the life of the map's own copy.
        auto taken = std::make_pair(it->first, std::move(it->second));
        drawings.erase(it);
        return taken;
    }
    return std::nullopt;
}

// ---- Candidate label boxes ----

namespace {

using helpers::Rect;

Rect centred(helpers::Point c, float w, float h) { return {c[0] - w / 2, c[1] - h / 2, c[0] + w / 2, c[1] + h / 2}; }

void candidates_of(const helpers::Anchor& anchor, float w, float h, bool droppable, std::vector<Rect>& out) {
    const auto [px, py] = anchor.point;
    const auto [nx, ny] = anchor.direction;
    const bool directed = std::isfinite(nx) && std::isfinite(ny) && (nx != 0 || ny != 0);
    if (directed) {
        // How far the box reaches along the direction: its width for a horizontal one, its height
        // for a vertical one.
        const float f = std::fabs(nx) * w + std::fabs(ny) * h;
        // Half that reach plus 8 leaves a gap of 8 between the anchor and the box, for a direction
        // of length 1.
        const float g = f / 2 + 8;
        const float behind = droppable ? g + 16 : g;
        // For a box 40 wide and direction (1, 0) the centres lie at 28, -28, 72 and 116, or -44 in
        // place of -28 for the droppable kind. The boxes on the forward side are 4 apart.
        for (const float t : {g, -behind, f + 4 + g, 2 * (f + 4) + g}) out.push_back(centred({px + nx * t, py + ny * t}, w, h));
        return;
    }
    // Without a usable direction the boxes stack around the anchor with gaps of 4: a height of 10
    // gives offsets 0, 14, -14, 28 and -28.
    const float s = h + 4;
    for (const float t : {0.0f, s, -s, 2 * s, -2 * s}) out.push_back(centred({px, py + t}, w, h));
}

}  // namespace

std::vector<Rect> cue_geometry(const helpers::LabelRequest& request) {
    std::vector<Rect> out;
    // An anchor gives at most five boxes, so two anchors never need more than this.
    out.reserve(10);
    const bool droppable = request.kind == helpers::droppable_kind;
    // Boxes of the primary anchor come before those of the secondary one.
    candidates_of(request.primary, request.width, request.height, droppable, out);
    if (request.secondary) candidates_of(*request.secondary, request.width, request.height, droppable, out);
    return out;
}

}  // namespace korvel_app::sheet::measure
