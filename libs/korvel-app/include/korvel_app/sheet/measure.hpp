#pragma once
// The measuring model of the open project: for every drawing (sheet) measured on, its finished
// measurements, the draft being drawn, the selection, a point drag, the chosen scale and a
// calibration. Points lie on whole source pixels of the drawing's finest raster. Nothing changes
// this state except `apply_edit` and the two project-wide steps of `edit` (stop_all, clear_all).

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_app/helpers.hpp"

namespace korvel_app::sheet::measure {

namespace limits {
inline constexpr std::size_t points = 1024;        // points of one measurement or draft
inline constexpr std::size_t measurements = 256;   // finished measurements of one drawing
inline constexpr double paper_metres = 5.08;       // the largest paper side a drawing may have
inline constexpr double smallest_scale = 1;        // denominators of 1:n accepted from users
inline constexpr double largest_scale = 1'000'000;
}  // namespace limits

// The failure texts of measuring, plain English, shown by the panel and returned to agents.
namespace texts {
inline constexpr std::string_view outside = "Measurement point is outside the drawing";
inline constexpr std::string_view too_many_measurements = "A drawing keeps at most 256 measurements; delete one first";
inline constexpr std::string_view draft_full = "A measurement has at most 1024 points; finish it first";
inline constexpr std::string_view measurement_full = "A measurement has at most 1024 points";
inline constexpr std::string_view unknown = "Unknown measurement or point";
inline constexpr std::string_view joins_neighbour = "A point cannot join its neighbour";
inline constexpr std::string_view keeps_two = "A measurement keeps at least two points";
inline constexpr std::string_view pick_both_ends = "Pick both ends of the known length first";
inline constexpr std::string_view scale_out_of_range = "The length gives a scale outside 1:1 to 1:1,000,000";
inline constexpr std::string_view no_raster_pixels = "Drawing has no raster pixels";
inline constexpr std::string_view no_paper_size = "Drawing paper size is unavailable for measurement";
}  // namespace texts

using EditResult = std::expected<void, std::string>;

// A source pixel: column and row counted from the top-left pixel. It stands for the pixel's
// centre (column + 0.5, row + 0.5).
struct MeasurePoint {
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    bool operator==(const MeasurePoint&) const = default;
};

// What a drawing offers to measuring: paper metres per source pixel and the raster size.
struct MeasureRaster {
    double metres_per_pixel_x = 0;
    double metres_per_pixel_y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const MeasureRaster&) const = default;
    bool contains(MeasurePoint p) const { return p.column < width && p.row < height; }
};

// The scale lengths are given at. The alternative's position is the scale kind (0 to 3).
struct ScaleChoice {
    struct Paper {
        bool operator==(const Paper&) const = default;
    };
    // The drawing's own scale 1:N with a whole N (0 counts as 1).
    struct Drawing {
        std::uint32_t denominator = 1;
        bool operator==(const Drawing&) const = default;
    };
    // The drawing's own scale with a denominator that is not whole.
    struct DrawingApproximate {
        double denominator = 1;
        bool operator==(const DrawingApproximate&) const = default;
    };
    // Typed by the user or set by a calibration.
    struct Custom {
        double denominator = 1;
        bool operator==(const Custom&) const = default;
    };
    using Value = std::variant<Paper, Drawing, DrawingApproximate, Custom>;

    Value value;

    ScaleChoice() = default;
    template <class K>
        requires std::is_constructible_v<Value, K>
    ScaleChoice(K kind) : value(kind) {}  // a kind is a choice

    std::uint8_t kind() const { return static_cast<std::uint8_t>(value.index()); }
    // Lengths on paper are multiplied by this: 1, N (0 as 1) or the real denominator.
    double factor() const;
    bool operator==(const ScaleChoice&) const = default;
};

// A finished measurement has 2 to 1,024 points; `closed` (the outline returns from the last point
// to the first) only with three or more. The draft uses the same record with fewer points.
struct Measurement {
    std::vector<MeasurePoint> points;
    bool closed = false;
    bool operator==(const Measurement&) const = default;
};

struct MeasureSelection {
    std::uint64_t measurement = 0;
    std::optional<std::uint64_t> point;
    bool operator==(const MeasureSelection&) const = default;
};

// The dragged measurement as it was when the drag began, and what is dragged.
struct PointDrag {
    std::vector<MeasurePoint> points;
    bool closed = false;
    std::uint64_t measurement = 0;
    std::uint64_t point = 0;
    bool operator==(const PointDrag&) const = default;
};

// The state of one drawing.
struct DrawingMeasurements {
    std::optional<MeasureSelection> selection;
    std::optional<double> custom_scale;  // the last custom denominator
    std::optional<MeasureRaster> raster;  // passed with the last edit
    bool calibrated = false;              // the custom denominator came from a calibration
    double calibrated_from = 0;           // the real length of that calibration, metres
    std::vector<Measurement> measurements;
    std::optional<Measurement> draft;
    std::optional<PointDrag> drag;
    std::optional<ScaleChoice> scale;  // none: the default choice
    bool calibrating = false;          // the draft collects the two ends of a known length
    bool operator==(const DrawingMeasurements&) const = default;
};

// Every drawing that has something to keep, by its sheet publishing index, and measure mode.
struct MeasureState {
    std::map<std::uint64_t, DrawingMeasurements> drawings;
    bool active = false;
    bool operator==(const MeasureState&) const = default;
};

// One edit. The alternatives keep their order: other parts of the system number them by
// position + 2 (SetActive 2, AddPoint 3, ... Calibrate 21).
struct MeasureEdit {
    struct SetActive { bool active = false; bool operator==(const SetActive&) const = default; };
    struct AddPoint { MeasurePoint point; bool operator==(const AddPoint&) const = default; };
    struct UndoPoint { bool operator==(const UndoPoint&) const = default; };
    struct Finish { bool operator==(const Finish&) const = default; };
    struct Close { bool operator==(const Close&) const = default; };
    struct Select { std::optional<std::uint64_t> measurement; bool operator==(const Select&) const = default; };
    struct SelectPoint {
        std::uint64_t measurement = 0;
        std::uint64_t point = 0;
        bool operator==(const SelectPoint&) const = default;
    };
    struct MovePoint {
        std::uint64_t measurement = 0;
        std::uint64_t point = 0;
        MeasurePoint to;
        bool operator==(const MovePoint&) const = default;
    };
    struct InsertPoint {
        std::uint64_t measurement = 0;
        std::uint64_t side = 0;
        MeasurePoint at;
        bool operator==(const InsertPoint&) const = default;
    };
    struct RemovePoint {
        std::uint64_t measurement = 0;
        std::uint64_t point = 0;
        bool operator==(const RemovePoint&) const = default;
    };
    // `point` is the side to insert into when `insert` is set.
    struct BeginDrag {
        bool insert = false;
        std::uint64_t measurement = 0;
        std::uint64_t point = 0;
        MeasurePoint position;
        bool operator==(const BeginDrag&) const = default;
    };
    struct DragTo { MeasurePoint position; bool operator==(const DragTo&) const = default; };
    struct EndDrag { bool operator==(const EndDrag&) const = default; };
    struct CancelDrag { bool operator==(const CancelDrag&) const = default; };
    struct Delete { std::uint64_t measurement = 0; bool operator==(const Delete&) const = default; };
    struct Clear { bool operator==(const Clear&) const = default; };
    struct SetScale { ScaleChoice scale; bool operator==(const SetScale&) const = default; };
    struct StartCalibration { bool operator==(const StartCalibration&) const = default; };
    struct CancelCalibration { bool operator==(const CancelCalibration&) const = default; };
    struct Calibrate { double metres = 0; bool operator==(const Calibrate&) const = default; };

    using Value = std::variant<SetActive, AddPoint, UndoPoint, Finish, Close, Select, SelectPoint, MovePoint,
                               InsertPoint, RemovePoint, BeginDrag, DragTo, EndDrag, CancelDrag, Delete, Clear,
                               SetScale, StartCalibration, CancelCalibration, Calibrate>;
    Value value;

    template <class K>
        requires std::is_constructible_v<Value, K>
    MeasureEdit(K kind) : value(std::move(kind)) {}  // every kind is an edit

    // The edit's number as other parts of the system give it: 2 (SetActive) to 21 (Calibrate).
    std::uint64_t code() const { return value.index() + 2; }
    bool operator==(const MeasureEdit&) const = default;
};

// The raster record of a drawing, or "Drawing has no raster pixels" (tested first) or "Drawing
// paper size is unavailable for measurement" (a paper side not a positive finite number of at
// most 5.08 metres).
std::expected<MeasureRaster, std::string> measure_raster(std::uint32_t width, std::uint32_t height,
                                                         double paper_width_m, double paper_height_m);

// Whether 1 <= denominator <= 1,000,000 (false for NaN).
bool validate_scale(double denominator);

// The custom denominator a calibration of `paper` metres on paper as `real` metres gives:
// real / paper rounded to four significant digits, or none when the ratio lies outside 1 to
// 1,000,000 or either length is unusable.
std::optional<double> calibrated_scale(double paper, double real);

// The distance on paper, in metres, between two points' pixel centres.
double paper_distance(const MeasureRaster& raster, MeasurePoint a, MeasurePoint b);

// Applies one edit to drawing `key` with its raster, then removes every drawing that has nothing
// left to keep. The error text reaches the panel and agents unchanged.
EditResult apply_edit(MeasureState& state, std::uint64_t key, const MeasureRaster& raster, const MeasureEdit& edit);

// Turns the drawing's draft into its last finished measurement: no draft does nothing, fewer than
// two points are discarded, and with 256 measurements the draft stays (opened) and the call fails.
EditResult finish_draft(DrawingMeasurements& drawing);

// Sets the custom scale from the two calibration points and a real length in metres.
EditResult calibrate(DrawingMeasurements& drawing, const MeasureRaster& raster, double metres);

// ---- Geometry shared by the measurements drawn on a sheet and their exported labels ----

using Point = std::array<float, 2>;

// The area centroid of the closed polygon (the last point joins the first), computed in single
// precision. No points give (0, 0); a polygon whose doubled signed area is below 2^-22 in
// magnitude (collinear or degenerate points) gives the mean of its points.
Point polygon_centroid(std::span<const Point> points);

// The angle at `vertex` between the edges to its two neighbours, in degrees (0 to 180): none when
// either edge has no length.
std::optional<double> vertex_angle(std::array<double, 2> previous, std::array<double, 2> vertex,
                                   std::array<double, 2> next);

// The position nearest to `point` whose pixel centre (position + 0.5) lies within `radius`, with
// its distance; the earliest one among equals. None when no position is that near.
struct Hit {
    std::uint64_t index = 0;
    double distance = 0;
    bool operator==(const Hit&) const = default;
};
std::optional<Hit> hit_distance(std::array<double, 2> point, std::span<const MeasurePoint> positions, double radius);

// Takes out the first drawing, in key order, that keeps nothing: no measurements, no draft, no
// scale choice and not calibrating. None when every drawing keeps something.
std::optional<std::pair<std::uint64_t, DrawingMeasurements>> take_empty(
    std::map<std::uint64_t, DrawingMeasurements>& drawings);

// The candidate boxes of a label in order of preference: four around each anchor that has a
// direction (nearest first, the second one behind the anchor), five stacked on an anchor without
// one, the primary anchor's first; at most ten. The measuring overlay also lays out its cue strip
// with them.
std::vector<helpers::Rect> cue_geometry(const helpers::LabelRequest& request);

}  // namespace korvel_app::sheet::measure
