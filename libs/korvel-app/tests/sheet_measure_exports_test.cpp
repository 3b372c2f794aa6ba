// Measurements as export marks: their rows of texts, the label requests of each row, the marks
// of two-point, open and closed measurements on the paper, label placement order, the label
// fonts, and the marks rasterised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "korvel_app/sheet/measure/exports.hpp"
#include "korvel_app/sheet/measure/exports/labels.hpp"

namespace sheet_measure_exports_test {
namespace {

using namespace korvel_app::sheet::measure;
using namespace korvel_app::sheet::measure::exports;
namespace marks = korvel_content::marks;
using labels::Label;
using labels::LabelKind;

// Texts that say which operation made them: lengths in whole millimetres, areas in mm².
class PlainFormat final : public LabelFormat {
public:
    // Input is in metres as a double, so 0.05 m becomes 50.0 and then "s50"; rounding instead of
    // truncating keeps a tiny floating-point error below 50 from giving "s49".
    std::string length(double m) const override { return "s" + std::to_string(std::lround(m * 1000)); }
    std::string total_length(double m) const override { return "t" + std::to_string(std::lround(m * 1000)); }
    // Square metres to square millimetres takes a factor of a million: the 0.0025 m² of the 50 mm
    // square reads "a2500".
    std::string area(double m2) const override { return "a" + std::to_string(std::lround(m2 * 1e6)); }
    std::string angle(double d) const override { return "d" + std::to_string(std::lround(d)); }
};

// One millimetre of paper per source pixel.
const MeasureRaster paper_raster{0.001, 0.001, 1000, 1000};

// The two points are 50 pixels apart, which is 50 mm on paper_raster. The three shapes share their
// first two points, so the same coordinates come back in the tests below.
Measurement two_point() { return {{{10, 10}, {60, 10}}, false}; }
Measurement open_three() { return {{{10, 10}, {60, 10}, {60, 60}}, false}; }
Measurement closed_square() { return {{{10, 10}, {60, 10}, {60, 60}, {10, 60}}, true}; }

// Measures at paper scale, so the texts give sizes on the sheet itself; a test that needs a
// drawing scale calls measurement_rows instead.
MeasurementRow row_of(const Measurement& m) { return measurement_row(m, paper_raster, ScaleChoice::Paper{}, PlainFormat{}); }

using Units = std::vector<std::array<float, 2>>;
// Label units are 0.2 mm and a pixel of paper_raster is 1 mm, hence the factor 5; the half moves
// from the pixel's corner to its centre. The result fits no other raster.
Units units_of(const Measurement& m) {
    Units out;
    for (const MeasurePoint& p : m.points) out.push_back({(p.column + 0.5f) * 5, (p.row + 0.5f) * 5});
    return out;
}

// A file that cannot be opened gives an empty vector, not an error, because the iterator of a
// failed stream is at its end from the start.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A Debian font file, or none when the font package is not installed.
std::optional<std::vector<std::uint8_t>> system_font(const char* path) {
    // An absent file is reported as no value, which lets the font tests skip themselves instead of
    // failing on a machine without the package.
    if (!std::filesystem::exists(path)) return std::nullopt;
    return read_file(path);
}
// The tests rely on what sets these fonts apart: the first is variable, so bold can be a heavier
// weight of the same file, and it has no Thai letters, so they must come from the third.
constexpr const char* inter = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";
constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* thai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";

// Smallest box around the points added. It starts inside out, with the minima at plus infinity and
// the maxima at minus infinity, so the first point sets both ends of both axes.
struct Bounds {
    // The initialisers run in declaration order, so x0 must stay first: the other three are
    // derived from it.
    float x0 = std::numeric_limits<float>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    void add(marks::Point p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // With no points added this is infinity minus infinity, a NaN, and a comparison by EXPECT_NEAR
    // then fails instead of passing by accident.
    float cx() const { return (x0 + x1) / 2; }
    float cy() const { return (y0 + y1) / 2; }
};
// Takes the points of the paths together as one set, so a caller that wants a single ring or glyph
// contour wraps it in a list of one.
Bounds bounds_of(const std::vector<std::vector<marks::Point>>& paths) {
    Bounds b;
    for (const auto& path : paths)
        for (const auto& p : path) b.add(p);
    return b;
}

// The size check has to come first because the loop indexes both lists. Being an ASSERT inside a
// helper, it leaves this function but not the test that called it. Coordinates are in millimetres
// of paper.
void expect_points(const std::vector<marks::Point>& got, const std::vector<marks::Point>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-4) << what << " #" << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-4) << what << " #" << i;
    }
}

// A wrong index or a mark of the other kind throws here, which fails the running test. The lookups
// therefore also check the order of strokes and areas in the list.
const marks::Stroke& stroke(const marks::MarkList& list, std::size_t i) { return std::get<marks::Stroke>(list.marks().at(i)); }
const marks::Area& area(const marks::MarkList& list, std::size_t i) { return std::get<marks::Area>(list.marks().at(i)); }

// ---- Rows ----

TEST(MeasurementRows, TextsFollowTheGeometry) {
    struct Case {
        const char* name;
        Measurement measurement;
        MeasurementRow row;
    };
    // The open path has no area text although measure() does report an area for three open points,
    // that of the triangle they would close. The repeated point keeps its zero-length side as
    // "s0", and its angle stays in the list as an empty entry, so the positions of angles still
    // match their vertices.
    const Case cases[] = {
        {"two points: one side, no total", two_point(), {two_point().points, false, {"s50"}, {}, std::nullopt, std::nullopt}},
        {"open path: no area", open_three(), {open_three().points, false, {"s50", "s50"}, {"d90"}, "t100", std::nullopt}},
        {"closed square", closed_square(),
         {closed_square().points, true, {"s50", "s50", "s50", "s50"}, {"d90", "d90", "d90", "d90"}, "t200", "a2500"}},
        {"repeated point: angle undefined", {{{10, 10}, {10, 10}, {60, 10}}, false},
         {{{10, 10}, {10, 10}, {60, 10}}, false, {"s0", "s50"}, {std::nullopt}, "t50", std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(row_of(c.measurement), c.row) << c.name;

    DrawingMeasurements drawing;
    drawing.measurements = {two_point(), closed_square()};
    drawing.draft = open_three();  // not finished: no row
    // At 1:100 a 50 mm side stands for 5 m, hence "s5000". Rows keep the order of the
    // measurements, with the draft left out of the count.
    const auto rows = measurement_rows(drawing, paper_raster, ScaleChoice::Drawing{100}, PlainFormat{});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].side_texts, std::vector<std::string>{"s5000"});
    // Area grows with the square of the scale: 2500 mm² times 100 times 100 is 25000000 mm².
    EXPECT_EQ(rows[1].area_text, "a25000000");
}

// ---- Label requests ----

std::vector<Label> requests_of(const Measurement& m, std::uint64_t group = 1) {
    // Builds the requests of one row in the order the expected lists use: total, area, sides,
    // angles. The arcs that angle_labels returns are dropped here and checked in the AngleArcs
    // test.
    const MeasurementRow row = row_of(m);
    const Units units = units_of(m);
    const labels::RowPlace place{row, units, polygon_centroid(units), group};
    std::vector<Label> out;
    labels::end_and_area_labels(place, out);
    labels::side_labels(place, out);
    labels::angle_labels(place, out);
    return out;
}

TEST(MeasurementLabels, KindsAnchorsAndDirections) {
    // Component of a unit vector along a diagonal, the direction of a label at a right-angled
    // corner of these shapes.
    const float r = 1 / std::sqrt(2.0f);
    // A push of 30 units along the diagonal moves each axis by about 21.2, so the closed square's
    // total starts from about (31.3, 31.3) instead of (52.5, 52.5).
    const float push = 30 * r;
    struct Expected {
        LabelKind kind;
        std::string text;
        // The total's direction leads away from the centroid. For the open path that is (219.17,
        // 135.83), so the first point (52.5, 52.5) is offset by (−166.67, −83.33), which
        // normalises to (−0.894, −0.447).
        std::array<float, 4> primary;  // point and direction
        // A second place for the total, at the last point of the measurement: pixel (60, 60) for
        // the open path, (10, 60) for the square. The other kinds have none.
        std::optional<std::array<float, 4>> secondary;
    };
    struct Case {
        const char* name;
        Measurement measurement;
        // In the order they are requested. The last case has sides of 5 pixels, which is 5 mm or
        // 25 units and so below the 28 units that 5.6 mm makes; the side texts go but the total
        // and the angle stay.
        std::vector<Expected> labels;
    };
    // Units of 0.2 mm: pixel 10 is at 52.5, pixel 60 at 302.5.
    const Case cases[] = {
        {"two points: its side label only", two_point(), {{LabelKind::Side, "s50", {177.5f, 52.5f, 0, 1}, {}}}},
        {"open path: total from the first point's end, sides outward, one angle",
         open_three(),
         {{LabelKind::Total, "t100", {52.5f, 52.5f, -0.894427f, -0.447214f}, std::array<float, 4>{302.5f, 302.5f, 0.447214f, 0.894427f}},
          {LabelKind::Side, "s50", {177.5f, 52.5f, 0, -1}, {}},
          {LabelKind::Side, "s50", {302.5f, 177.5f, 1, 0}, {}},
          {LabelKind::Angle, "d90", {302.5f, 52.5f, r, -r}, {}}}},
        {"closed square: total pushed 30 units out, area at the centroid, angles at 1, 2, 3, 0",
         closed_square(),
         {{LabelKind::Total, "t200", {52.5f - push, 52.5f - push, -r, -r}, std::array<float, 4>{52.5f - push, 302.5f + push, -r, r}},
          {LabelKind::Area, "a2500", {177.5f, 177.5f, 0, 0}, {}},
          {LabelKind::Side, "s50", {177.5f, 52.5f, 0, -1}, {}},
          {LabelKind::Side, "s50", {302.5f, 177.5f, 1, 0}, {}},
          {LabelKind::Side, "s50", {177.5f, 302.5f, 0, 1}, {}},
          {LabelKind::Side, "s50", {52.5f, 177.5f, -1, 0}, {}},
          {LabelKind::Angle, "d90", {302.5f, 52.5f, r, -r}, {}},
          {LabelKind::Angle, "d90", {302.5f, 302.5f, r, r}, {}},
          {LabelKind::Angle, "d90", {52.5f, 302.5f, -r, r}, {}},
          {LabelKind::Angle, "d90", {52.5f, 52.5f, -r, -r}, {}}}},
        {"sides under 5.6 mm: no side labels, still the total",
         {{{10, 10}, {15, 10}, {15, 15}}, false},
         {{LabelKind::Total, "t10", {52.5f, 52.5f, -0.894427f, -0.447214f}, std::array<float, 4>{77.5f, 77.5f, 0.447214f, 0.894427f}},
          {LabelKind::Angle, "d90", {77.5f, 52.5f, r, -r}, {}}}},
    };
    // Positions run to hundreds of units and get the wider tolerance; direction components lie
    // between −1 and 1 and are held to a tighter one. The area label has the zero direction, which
    // needs no special case here.
    auto near = [](const korvel_app::helpers::Anchor& a, const std::array<float, 4>& e) {
        return std::fabs(a.point[0] - e[0]) < 1e-3 && std::fabs(a.point[1] - e[1]) < 1e-3 &&
               std::fabs(a.direction[0] - e[2]) < 1e-4 && std::fabs(a.direction[1] - e[3]) < 1e-4;
    };
    for (const Case& c : cases) {
        // A group other than the helper's default of 1 shows that the number given in the row's
        // place reaches its labels.
        const auto got = requests_of(c.measurement, 7);
        ASSERT_EQ(got.size(), c.labels.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const Expected& e = c.labels[i];
            EXPECT_EQ(got[i].kind, e.kind) << c.name << " #" << i;
            EXPECT_EQ(got[i].text, e.text) << c.name << " #" << i;
            EXPECT_EQ(got[i].group, 7u) << c.name;
            EXPECT_TRUE(near(got[i].primary, e.primary))
                << c.name << " #" << i << ": " << got[i].primary.point[0] << "," << got[i].primary.point[1] << " → "
                << got[i].primary.direction[0] << "," << got[i].primary.direction[1];
            // An ASSERT, since the next lines dereference both optionals once the expected one is
            // known to be set.
            ASSERT_EQ(got[i].secondary.has_value(), e.secondary.has_value()) << c.name << " #" << i;
            if (e.secondary) {
                EXPECT_TRUE(near(*got[i].secondary, *e.secondary)) << c.name << " #" << i;
            }
        }
    }
}

TEST(MeasurementLabels, AngleArcs) {
    // Vertex (302.5, 52.5): from the edge to the left (π) a quarter turn towards the edge below.
    const MeasurementRow row = row_of(open_three());
    const Units units = units_of(open_three());
    std::vector<Label> out;
    const auto arcs = labels::angle_labels({row, units, polygon_centroid(units), 1}, out);
    ASSERT_EQ(arcs.size(), 1u);
    // Thirteen points make twelve equal steps, 7.5 degrees each for a right angle.
    ASSERT_EQ(arcs[0].size(), 13u);
    // Halfway round, at 45 degrees, a radius of 14 units gives about 9.9 on both axes, so point 6
    // lies near (292.6, 62.4).
    const float d = 14 / std::sqrt(2.0f);
    const std::array<std::array<float, 2>, 3> expected{{{288.5f, 52.5f}, {302.5f - d, 52.5f + d}, {302.5f, 66.5f}}};
    // Start, middle and end of the arc. The middle one is what tells a curve bulging the right way
    // from a straight line between the two ends.
    const std::array<std::size_t, 3> at{0, 6, 12};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(arcs[0][at[k]][0], expected[k][0], 1e-3);
        EXPECT_NEAR(arcs[0][at[k]][1], expected[k][1], 1e-3);
    }
    const labels::AngleMarker marker{{0, 0}, 0, 3.14159265f};
    // Both ends of the range of steps count: 3 to 5 yields the points 3, 4 and 5. A range that
    // starts after its end yields none, and neither does a missing marker, even over the full
    // range 0 to 12.
    EXPECT_EQ(labels::angle_arc(marker, 3, 5).size(), 3u);
    EXPECT_TRUE(labels::angle_arc(marker, 6, 5).empty());
    EXPECT_TRUE(labels::angle_arc(std::nullopt, 0, 12).empty());
}

// ---- Marks ----

// Without fonts a label is its capsule and its border ring (no text).
TEST(ExportMarks, TwoPointMeasurement) {
    const auto list = export_measurements(std::vector{row_of(two_point())}, paper_raster, {});
    ASSERT_TRUE(list) << list.error();
    // Halo and outline, two marks for each of the two dots, then capsule and border ring of the
    // one side label. The indices used below depend on this order.
    ASSERT_EQ(list->marks().size(), 8u);
    // Marks are in millimetres and run through pixel centres, so pixel 10 lies at 10.5 mm.
    const std::vector<marks::Point> line{{10.5f, 10.5f}, {60.5f, 10.5f}};
    expect_points(stroke(*list, 0).points, line, "halo");
    // The halo shows 0.3 mm on either side of the 0.4 mm outline, (1.0 − 0.4) / 2. The dots keep
    // the same margin: (1.5 − 0.9) / 2.
    EXPECT_EQ(stroke(*list, 0).width, 1.0f);
    EXPECT_EQ(stroke(*list, 0).colour, colours::white);
    EXPECT_FALSE(stroke(*list, 0).closed);
    expect_points(stroke(*list, 1).points, line, "outline");
    EXPECT_EQ(stroke(*list, 1).width, 0.4f);
    EXPECT_EQ(stroke(*list, 1).colour, colours::orange);
    // A dot is a stroke of a single point whose width is its diameter. Dot p has its halo at 2 +
    // 2p and its core at 3 + 2p, so the halo is painted first and the core stays visible on top.
    for (std::size_t p = 0; p < 2; ++p) {
        expect_points(stroke(*list, 2 + 2 * p).points, {line[p]}, "dot halo");
        EXPECT_EQ(stroke(*list, 2 + 2 * p).width, 1.5f);
        EXPECT_EQ(stroke(*list, 2 + 2 * p).colour, colours::white);
        EXPECT_EQ(stroke(*list, 3 + 2 * p).width, 0.9f);
        EXPECT_EQ(stroke(*list, 3 + 2 * p).colour, colours::orange);
    }
    // The side label: 12 × 17.8 units (default metrics 0.9 and −0.25), 16.9 units below the
    // side's midpoint (177.5, 52.5): x 171.5 to 183.5, y 60.5 to 78.3.
    const marks::Area& capsule = area(*list, 6);
    EXPECT_EQ(capsule.colour, colours::white);
    ASSERT_EQ(capsule.rings.size(), 1u);
    const Bounds box = bounds_of(capsule.rings);
    // Five units make a millimetre, so x 171.5 to 183.5 becomes 34.3 to 36.7, and y 60.5 to 78.3
    // becomes 12.1 to 15.66.
    EXPECT_NEAR(box.x0, 34.3, 1e-4);
    EXPECT_NEAR(box.x1, 36.7, 1e-4);
    EXPECT_NEAR(box.y0, 12.1, 1e-4);
    EXPECT_NEAR(box.y1, 15.66, 1e-4);
    const marks::Area& ring = area(*list, 7);
    EXPECT_EQ(ring.colour, colours::orange);
    // The border is a filled shape with a hole: the first ring is its outer edge, the second the
    // inner one. The inner ring lies 0.2 mm further in, so 34.3 becomes 34.5 and 15.66 becomes
    // 15.46.
    ASSERT_EQ(ring.rings.size(), 2u);
    const Bounds inner = bounds_of({ring.rings[1]});
    EXPECT_NEAR(inner.x0, 34.5, 1e-4);
    EXPECT_NEAR(inner.y1, 15.46, 1e-4);
}

TEST(ExportMarks, OpenThreePointMeasurement) {
    const auto list = export_measurements(std::vector{row_of(open_three())}, paper_raster, {});
    ASSERT_TRUE(list) << list.error();
    // Outline (2), the arc, dots (6), then total, two sides and the angle (2 marks each).
    ASSERT_EQ(list->marks().size(), 17u);
    expect_points(stroke(*list, 1).points, {{10.5f, 10.5f}, {60.5f, 10.5f}, {60.5f, 60.5f}}, "outline");
    EXPECT_FALSE(stroke(*list, 1).closed);
    // The arc of the single inner vertex at (60.5, 10.5) mm. Its radius of 14 units is 2.8 mm, so
    // it starts at x 57.7 on the first side and ends at y 13.3 on the second.
    const marks::Stroke& arc = stroke(*list, 2);
    EXPECT_EQ(arc.width, 0.25f);
    EXPECT_EQ(arc.colour, colours::orange);
    ASSERT_EQ(arc.points.size(), 13u);
    EXPECT_NEAR(arc.points.front().x, 57.7, 1e-4);
    EXPECT_NEAR(arc.points.front().y, 10.5, 1e-4);
    EXPECT_NEAR(arc.points.back().x, 60.5, 1e-4);
    EXPECT_NEAR(arc.points.back().y, 13.3, 1e-4);
    EXPECT_FALSE(std::holds_alternative<marks::Area>(list->marks()[0]));  // no area fill
    // The total label (orange, first of the labels) at the first point's end: 17.35 units from
    // (52.5, 52.5) along (−0.894, −0.447), in millimetres (7.397, 8.949).
    const marks::Area& total = area(*list, 9);
    // The total has the colours of the other labels swapped, with an orange capsule. Index 9
    // follows from two outline strokes, one arc and six dots before it.
    EXPECT_EQ(total.colour, colours::orange);
    const Bounds box = bounds_of(total.rings);
    // The tolerance is wider than for the outline points because the expected centre is itself
    // rounded to three decimals.
    EXPECT_NEAR(box.cx(), 7.397, 2e-3);
    EXPECT_NEAR(box.cy(), 8.949, 2e-3);
}

TEST(ExportMarks, ClosedFourPointMeasurement) {
    const auto list = export_measurements(std::vector{row_of(closed_square())}, paper_raster, {});
    ASSERT_TRUE(list) << list.error();
    // Fill, outline (2), four arcs, eight dots, ten labels.
    ASSERT_EQ(list->marks().size(), 35u);
    // The fill is the first mark, so that outline, arcs and dots are painted over it. It moves the
    // index of each later mark up by one compared with an open measurement.
    const marks::Area& fill = area(*list, 0);
    EXPECT_EQ(fill.colour, colours::light_orange);
    ASSERT_EQ(fill.rings.size(), 1u);
    expect_points(fill.rings[0], {{10.5f, 10.5f}, {60.5f, 10.5f}, {60.5f, 60.5f}, {10.5f, 60.5f}}, "fill");
    EXPECT_TRUE(stroke(*list, 1).closed);
    EXPECT_TRUE(stroke(*list, 2).closed);
    for (std::size_t i = 3; i < 7; ++i) EXPECT_EQ(stroke(*list, i).points.size(), 13u);
    // The area label sits on the centroid (35.5, 35.5 mm).
    const marks::Area& area_label = area(*list, 17);
    // Marks 0 to 14 are fill, outline, arcs and dots; the total takes 15 and 16, which leaves 17
    // for the area's capsule.
    EXPECT_EQ(area_label.colour, colours::white);
    EXPECT_NEAR(bounds_of(area_label.rings).cx(), 35.5, 1e-3);
    EXPECT_NEAR(bounds_of(area_label.rings).cy(), 35.5, 1e-3);
}

TEST(ExportMarks, LabelsOfTheLastMeasurementArePlacedFirst) {
    // Row 0 (group 2): a two-point measurement; row 1 (group 1): the closed square, elsewhere.
    const Measurement far{{{500, 500}, {550, 500}}, false};
    // The two measurements lie far apart on the paper, so their labels do not compete for room and
    // the result shows the order alone.
    const auto list = export_measurements(std::vector{row_of(far), row_of(closed_square())}, paper_raster, {});
    ASSERT_TRUE(list) << list.error();
    // The row marks: 6 of the first row, 15 of the second; then the labels in pairs, whose
    // border rings tell their kinds.
    const std::size_t first_label = 6 + 15;
    std::vector<marks::Colour> rings;
    // Labels come in pairs of capsule and ring, so starting one past the first label and stepping
    // by two reads the rings.
    for (std::size_t i = first_label + 1; i < list->marks().size(); i += 2) rings.push_back(area(*list, i).colour);
    using namespace colours;
    // White is the total, whose capsule is the orange part; then come the area and four sides in
    // orange, four angles in half orange, and last the single side of row 0. Rows are drawn in
    // order but labelled from the last one back.
    const std::vector<marks::Colour> expected{white,       orange,      orange,      orange,      orange,     orange,
                                              half_orange, half_orange, half_orange, half_orange, orange};
    EXPECT_EQ(rings, expected);
    EXPECT_NEAR(bounds_of(area(*list, list->marks().size() - 2).rings).cx(), 525.5, 1e-3);  // the far side label
}

TEST(ExportMarks, MarksLayerRefusalEndsTheExport) {
    // An infinite pixel width makes the x coordinates infinite. The export hands back the message
    // of the marks layer instead of a partial list.
    const MeasureRaster unusable{std::numeric_limits<double>::infinity(), 0.001, 1000, 1000};
    const auto list = export_measurements(std::vector{row_of(two_point())}, unusable, {});
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error(), "Mark coordinates must be finite");
}

TEST(ExportMarks, RasterisedOnAndOffTheMarks) {
    const auto list = export_measurements(std::vector{row_of(two_point())}, paper_raster, {});
    ASSERT_TRUE(list);
    // 100 × 100 mm of paper at 10 pixels per millimetre over black.
    std::vector<std::uint8_t> pixels(1000 * 1000 * 3, 0);
    const auto canvas = marks::raster::check_canvas(pixels, 1000, 1000, marks::raster::PixelFormat::Rgb, 10, 10, 0);
    ASSERT_TRUE(canvas);
    marks::raster::rasterize(*list, *canvas);
    // Three bytes per pixel and rows of 1000 pixels without padding, so pixel (x, y) starts at
    // byte (y × 1000 + x) × 3.
    auto at = [&](std::size_t x, std::size_t y) {
        const std::uint8_t* p = &pixels[(y * 1000 + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const std::array<int, 3> orange{194, 65, 12}, white{255, 255, 255}, black{0, 0, 0};
    struct Case {
        const char* name;
        std::size_t x, y;
        std::array<int, 3> colour;
    };
    // Ten pixels make a millimetre. Pixel (300, 108) has its centre at y 10.85 mm, 0.35 mm from
    // the line at 10.5: past the outline's half width of 0.2 but within the halo's 0.5. Colours
    // are compared exactly, so a new sample should keep clear of the edges of shapes.
    const Case cases[] = {
        {"on the line", 300, 105, orange},
        {"in its halo", 300, 108, white},
        {"beside the halo", 300, 112, black},
        {"on a dot", 105, 105, orange},
        {"in a dot's halo, before the line starts", 105, 99, white},
        {"inside the side label", 355, 138, white},
        {"on the label's border ring", 343, 138, orange},
        {"far away", 500, 500, black},
    };
    for (const Case& c : cases) EXPECT_EQ(at(c.x, c.y), c.colour) << c.name;
}

// ---- Fonts ----

TEST(LabelFonts, MetricsWeightsAndFallbacks) {
    const auto inter_bytes = system_font(inter);
    const auto thai_bytes = system_font(thai);
    // Both fonts are needed for the fallback checks, so one missing package skips the whole test,
    // the parts without fonts included.
    if (!inter_bytes || !thai_bytes) GTEST_SKIP() << "the Inter and Noto font packages are not installed";
    const std::vector<std::uint8_t> broken{'O', 'T', 'T', 'O', 0, 1, 2, 3, 4, 5, 6, 7};

    const std::vector<FontBytes> none;
    // An empty list is valid: the metrics take fixed defaults, the text has no width and no
    // outline. The mark tests above count on this when they export without fonts.
    auto defaults = label_font(none);
    EXPECT_EQ(defaults.readable_fonts(), 0u);
    EXPECT_FLOAT_EQ(defaults.ascent(), 0.9f);
    EXPECT_FLOAT_EQ(defaults.descent(), -0.25f);
    EXPECT_EQ(text_width(defaults, "12.5 m", false), 0);
    EXPECT_TRUE(text_outline(defaults, "12.5 m", false, {0, 0}, 2.4f).empty());

    const std::vector<FontBytes> only_broken{broken};
    // Unreadable bytes are passed over rather than refused, and the outcome is the same as for an
    // empty list.
    EXPECT_EQ(label_font(only_broken).readable_fonts(), 0u);
    EXPECT_FLOAT_EQ(label_font(only_broken).ascent(), 0.9f);

    // The first readable font gives the metrics (Inter: 2728 and −680 of 2816).
    const std::vector<FontBytes> list{broken, *inter_bytes, *thai_bytes};
    auto measurer = label_font(list);
    // The broken entry stands first and is not counted. It does not hold the place of the first
    // font either, as the metrics below are Inter's, about 0.969 and −0.241, and not the defaults.
    EXPECT_EQ(measurer.readable_fonts(), 2u);
    EXPECT_NEAR(measurer.ascent(), 2728.0 / 2816, 1e-6);
    EXPECT_NEAR(measurer.descent(), -680.0 / 2816, 1e-6);

    // Weight 600 for bold on the variable font.
    const float regular = text_width(measurer, "12.5 m", false);
    // Measured between two regular widths of the same text, so the last check would also notice if
    // bold glyphs replaced the regular ones in the cache.
    const float bold = text_width(measurer, "12.5 m", true);
    EXPECT_GT(regular, 2.0f);
    EXPECT_GT(bold, regular);
    EXPECT_EQ(text_width(measurer, "12.5 m", false), regular);  // cached glyphs measure the same

    // Characters the first font lacks come from the next one that maps them.
    const std::vector<FontBytes> thai_only{*thai_bytes};
    auto thai_measurer = label_font(thai_only);
    const char* ko_kai = "\u0E01";
    // Widths are fractions of the font size, so glyphs of fonts with different design grids can
    // simply be added up. The font is chosen per character, not for the text as a whole.
    EXPECT_FLOAT_EQ(text_width(measurer, std::string("A") + ko_kai, false),
                    text_width(measurer, "A", false) + text_width(thai_measurer, ko_kai, false));
}

TEST(LabelFonts, NarrowNoBreakSpaceDrawnAsASpace) {
    const auto thai_bytes = system_font(thai);
    if (!thai_bytes) GTEST_SKIP() << "the Noto font package is not installed";
    // This font maps U+0020 and U+00A0 but not U+202F.
    const std::vector<FontBytes> list{*thai_bytes};
    auto measurer = label_font(list);
    // The escape takes exactly four hex digits, so the three zeros after it are ordinary text and
    // both strings have the same visible characters.
    const std::string narrow = "1\u202F000 m", plain = "1 000 m";
    EXPECT_FLOAT_EQ(text_width(measurer, narrow, false), text_width(measurer, plain, false));
    const auto a = text_outline(measurer, narrow, false, {5, 5}, 2.4f);
    const auto b = text_outline(measurer, plain, false, {5, 5}, 2.4f);
    EXPECT_EQ(a, b);
    // Two empty outlines would also be equal; this shows that the digits were really drawn.
    EXPECT_FALSE(a.empty());
}

TEST(LabelFonts, UnmappedCharactersUseGlyphZeroOfTheFirstReadableFont) {
    const auto dejavu_bytes = system_font(dejavu);
    if (!dejavu_bytes) GTEST_SKIP() << "the DejaVu font package is not installed";
    const std::vector<FontBytes> list{*dejavu_bytes};
    auto measurer = label_font(list);
    const char* private_use = "\uE000";  // not in the font
    // Glyph zero is a font's sign for a missing character. An unmapped character thus takes up
    // room and is seen, instead of vanishing from a measured value.
    EXPECT_GT(text_width(measurer, private_use, false), 0.3f);
    EXPECT_FALSE(text_outline(measurer, private_use, false, {0, 0}, 2.4f).empty());
    // Bytes that are not UTF-8 are read as U+FFFD.
    EXPECT_FLOAT_EQ(text_width(measurer, "\xFF", false), text_width(measurer, "\uFFFD", false));
}

TEST(LabelFonts, OutlinesSitOnTheBaselineAndAdvance) {
    const auto inter_bytes = system_font(inter);
    if (!inter_bytes) GTEST_SKIP() << "the Inter font package is not installed";
    const std::vector<FontBytes> list{*inter_bytes};
    auto measurer = label_font(list);
    const float size = 2.4f;
    const marks::Point top_left{10, 20};
    // The position given is the top left of the text, with y growing downwards, so the baseline
    // lies one ascent lower: with Inter 20 + 2.4 × 0.96875 = 22.325.
    const float baseline = 20 + size * measurer.ascent();
    const auto one = text_outline(measurer, "H", false, top_left, size);
    ASSERT_FALSE(one.empty());
    const Bounds h = bounds_of(one);
    EXPECT_NEAR(h.y1, baseline, 1e-3);  // H stands on the baseline
    EXPECT_GT(h.y0, 20.0f);             // below the top
    EXPECT_GT(h.x0, 10.0f);
    const auto two = text_outline(measurer, "HH", false, top_left, size);
    // The second H repeats the contours of the first. That makes the last contour of each text the
    // same part of the letter, so their left edges differ by exactly one advance.
    ASSERT_EQ(two.size(), 2 * one.size());
    const float advance = text_width(measurer, "H", false) * size;
    EXPECT_NEAR(bounds_of({two.back()}).x0, bounds_of({one.back()}).x0 + advance, 1e-3);
}

}  // namespace
}  // namespace sheet_measure_exports_test
