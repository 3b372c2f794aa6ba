// Rows of measurement texts and the marks of a drawing's measurements on its paper: per row the
// shaded area, the outline, the angle arcs and the point dots, then every label placed on the
// label grid and drawn as a capsule with its border ring and glyph outlines.

#include "korvel_app/sheet/measure/exports.hpp"

#include <algorithm>
#include <cmath>

#include "korvel_app/sheet/measure/exports/labels.hpp"
#include "korvel_app/sheet/measure/geometry.hpp"
#include "korvel_app/sheet/measure/label_values.hpp"
#include "korvel_base/result.hpp"

namespace korvel_app::sheet::measure::exports {

namespace marks = korvel_content::marks;
using labels::Label;
using labels::LabelKind;

// Values are measured first and then worded, and the texts are moved into the row while the points
// are copied. The row therefore needs neither the scale nor the format later on.
MeasurementRow measurement_row(const Measurement& measurement, const MeasureRaster& raster, const ScaleChoice& scale,
                               const LabelFormat& format) {
    auto words = label_values(measure_item(measurement, raster, scale), measurement.closed, format);
    return MeasurementRow{.points = measurement.points,
                          .closed = measurement.closed,
                          .side_texts = std::move(words.segments),
                          .angle_texts = std::move(words.points),
                          .total_text = std::move(words.total),
                          .area_text = std::move(words.area)};
}

std::vector<MeasurementRow> measurement_rows(const DrawingMeasurements& drawing, const MeasureRaster& raster,
                                             const ScaleChoice& scale, const LabelFormat& format) {
    // Rows keep the order of the measurements, which later decides both the drawing order and
    // whose labels are placed first.
    std::vector<MeasurementRow> rows;
    rows.reserve(drawing.measurements.size());
    for (const Measurement& m : drawing.measurements) rows.push_back(measurement_row(m, raster, scale, format));
    return rows;
}

namespace {

using Marked = std::expected<void, std::string>;

// The weight belongs to the style because it affects the measured width as well as the glyphs
// drawn.
struct LabelStyle {
    marks::Colour background, border, text;
    bool bold;
};

LabelStyle style_of(LabelKind kind) {
    switch (kind) {
    case LabelKind::Total: return {colours::orange, colours::white, colours::white, true};
    case LabelKind::Area:
    case LabelKind::Side: return {colours::white, colours::orange, colours::slate, false};
    // Angle leaves the switch for the return below it, so the function returns a style on every
    // path.
    case LabelKind::Angle: break;
    }
    return {colours::white, colours::half_orange, colours::slate, false};
}

marks::Point mm(helpers::Point units) { return {units[0] * layout::unit_mm, units[1] * layout::unit_mm}; }

std::vector<marks::Point> mm(std::span<const helpers::Point> units) {
    std::vector<marks::Point> out;
    out.reserve(units.size());
    for (const auto& u : units) out.push_back(mm(u));
    return out;
}

// Having no rings is a success that adds nothing, as happens for a text whose glyphs have no
// contours.
Marked fill(marks::MarkList& list, std::vector<std::vector<marks::Point>> rings, marks::Colour colour) {
    if (rings.empty()) return {};
    return marks::add_mark(list, marks::Area{std::move(rings), colour});
}

// Step 1: pixel centres on the paper, in f64, kept as f32 layout units.
std::vector<helpers::Point> row_units(const MeasurementRow& row, const MeasureRaster& raster) {
    // The scale is in metres per pixel. At 0.0001 m a pixel is 0.1 mm wide, so column 9 lies at
    // 9.5 * 0.1 * 5 = 4.75 layout units.
    const double mm_x = raster.metres_per_pixel_x * 1000, mm_y = raster.metres_per_pixel_y * 1000;
    constexpr double units_per_mm = 5;
    std::vector<helpers::Point> out;
    out.reserve(row.points.size());
    for (const MeasurePoint& p : row.points)
        out.push_back({static_cast<float>((p.column + 0.5) * mm_x * units_per_mm),
                       static_cast<float>((p.row + 0.5) * mm_y * units_per_mm)});
    return out;
}

// Adds the marks of one row and only collects its labels in requests, since they are placed
// together once every row has been handled.
Marked row_marks(const MeasurementRow& row, std::uint64_t group, const MeasureRaster& raster, marks::MarkList& list,
                 std::vector<Label>& requests) {
    const std::vector<helpers::Point> units = row_units(row, raster);
    const std::vector<marks::Point> points = mm(units);
    // The presence of an area text, not the closed flag, decides whether the row is shaded.
    if (row.area_text) TRY(fill(list, {points}, colours::light_orange));
    // A row marked closed with fewer than three points is stroked as an open line.
    const bool closed = row.closed && points.size() >= 3;
    // The white halo is added before the orange line over the same points, so that the line lies
    // on top of it.
    TRY(marks::add_stroke(list, points, layout::outline_halo_mm, colours::white, closed));
    TRY(marks::add_stroke(list, points, layout::outline_mm, colours::orange, closed));

    const labels::RowPlace place{row, units, polygon_centroid(units), group};
    labels::end_and_area_labels(place, requests);
    labels::side_labels(place, requests);
    // This call does two jobs: it appends the angle labels to requests and returns the arcs, which
    // are stroked here.
    for (const auto& arc : labels::angle_labels(place, requests))
        TRY(marks::add_stroke(list, mm(arc), layout::arc_mm, colours::orange, false));

    // A stroke of a single point makes a dot. The dots follow the outline and the arcs in the
    // list, each with its halo first.
    for (const marks::Point& p : points) {
        TRY(marks::add_stroke(list, {p}, layout::dot_halo_mm, colours::white, false));
        TRY(marks::add_stroke(list, {p}, layout::dot_mm, colours::orange, false));
    }
    return {};
}

// Step 6 of placement: the capsule, its border ring and the text.
Marked draw_label(const Label& label, const helpers::Rect& box, float text_em, TextMeasurer& measurer,
                  marks::MarkList& list) {
    const LabelStyle style = style_of(label.kind);
    // Half the height as corner radius turns both ends of the box into half circles.
    const float r = (box.y1 - box.y0) / 2;
    const auto capsule = [&](float inset) {
        // The radius shrinks by the same inset as the box, which keeps the border equally wide
        // round the curves.
        return marks::rounded_rect_outline(mm({box.x0 + inset, box.y0 + inset}), mm({box.x1 - inset, box.y1 - inset}),
                                           (r - inset) * layout::unit_mm);
    };
    std::vector<marks::Point> outer = capsule(0);
    // The outer path is copied here because the border ring below needs it again.
    TRY(fill(list, {outer}, style.background));
    std::vector<marks::Point> inner = capsule(layout::ring);
    // Turned round, the inner path runs against the outer one, which makes it a hole under the
    // nonzero winding rule; otherwise the border would cover the whole capsule.
    std::reverse(inner.begin(), inner.end());
    TRY(fill(list, {std::move(outer), std::move(inner)}, style.border));

    const float text_height = std::max(0.0f, measurer.ascent() - measurer.descent()) * layout::text_size;
    // Centres the text on the box: with a box from 10 to 30 and a text 12 wide, it starts at 20 -
    // 6 = 14.
    const float left = (box.x0 + box.x1) / 2 - text_em * layout::text_size / 2;
    const float top = (box.y0 + box.y1) / 2 - text_height / 2;
    return fill(list, text_outline(measurer, label.text, style.bold, mm({left, top}), layout::text_size * layout::unit_mm),
                style.text);
}

Marked place_labels(std::vector<Label>& requests, TextMeasurer& measurer, marks::MarkList& list) {
    // Lower groups are placed first and, within a group, kinds follow their enum order. The sort
    // is stable, so labels of the same group and kind keep the order in which they were requested.
    std::stable_sort(requests.begin(), requests.end(), [](const Label& a, const Label& b) {
        return a.group != b.group ? a.group < b.group : a.kind < b.kind;
    });
    const float text_height = std::max(0.0f, measurer.ascent() - measurer.descent()) * layout::text_size;
    // One grid serves the labels of all rows, so it must outlive the whole loop.
    helpers::LabelGrid grid;
    for (const Label& label : requests) {
        // Measured with the same weight that draw_label uses; the width is passed on so that box
        // and text agree.
        const float em = text_width(measurer, label.text, style_of(label.kind).bold);
        const helpers::LabelRequest request{em * layout::text_size + layout::box_padding_x,
                                            text_height + layout::box_padding_y, label.primary, label.secondary,
                                            static_cast<std::uint8_t>(label.kind)};
        const auto box = helpers::rect_grid(grid, request);
        // A label for which no box is found is left out without failing the export.
        if (box) TRY(draw_label(label, *box, em, measurer, list));
    }
    return {};
}

}  // namespace

// Works in two passes, first the marks of all rows and then all labels, so every label follows
// every outline in the list. The first failure ends the export and no partial list is returned.
std::expected<marks::MarkList, std::string> export_measurements(std::span<const MeasurementRow> rows,
                                                               const MeasureRaster& raster,
                                                               std::span<const FontBytes> fonts) {
    marks::MarkList list;
    std::vector<Label> requests;
    // Groups count down: three rows get 3, 2 and 1, so the labels of the last row are the first to
    // be placed.
    for (std::size_t i = 0; i < rows.size(); ++i) TRY(row_marks(rows[i], rows.size() - i, raster, list, requests));
    // A single measurer is used for all labels, so a glyph loaded for one is found in the cache by
    // the next.
    TextMeasurer measurer = label_font(fonts);
    TRY(place_labels(requests, measurer, list));
    return list;
}

}  // namespace korvel_app::sheet::measure::exports
