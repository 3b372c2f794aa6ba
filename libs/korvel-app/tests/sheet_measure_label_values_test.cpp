/*
 * Checks the texts label_values builds from a measured outline, and that measure_item gives the
 * same result as geometry::measure. The formatter tags each value with a letter for its kind and
 * logs it, so a single string shows which formatter method ran and with what rounded value.
 * labels_of chains measuring and labelling with the measurement's own closed flag, while the last
 * case hands label_values a geometry filled in by hand.
 */
#include "korvel_app/sheet/measure/label_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace korvel_app::sheet::measure;

// Records every call, so that the order of the texts can be checked.
class RecordingFormat final : public MeasureTextFormatter {
public:
    // Mutable because the formatter's methods are const, yet each call has to be logged.
    mutable std::vector<std::string> calls;
    // Metres become whole millimetres, so 0.05 gives "s50" and floating-point noise is rounded
    // away.
    std::string length(double m) const override { return note("s" + std::to_string(std::lround(m * 1000))); }
    std::string total_length(double m) const override { return note("t" + std::to_string(std::lround(m * 1000))); }
    std::string area(double m2) const override { return note("a" + std::to_string(std::lround(m2 * 1e6))); }
    std::string angle(double d) const override { return note("d" + std::to_string(std::lround(d))); }

private:
    std::string note(std::string text) const {
        calls.push_back(text);
        return text;
    }
};

// One millimetre of paper per source pixel.
const MeasureRaster paper_raster{0.001, 0.001, 1000, 1000};

MeasurementLabels labels_of(const Measurement& m, const RecordingFormat& format) {
    return label_values(measure_item(m, paper_raster, ScaleChoice::Paper{}), m.closed, format);
}

TEST(MeasurementLabels, ItemsMeasureAsTheGeometryDoes) {
    const Measurement square{{{10, 10}, {60, 10}, {60, 60}, {10, 60}}, true};
    EXPECT_EQ(measure_item(square, paper_raster, ScaleChoice::Paper{}),
              geometry::measure(square.points, true, paper_raster, ScaleChoice::Paper{}));
}

TEST(MeasurementLabels, TextsInTheFixedOrder) {
    RecordingFormat format;
    const auto square = labels_of({{{10, 10}, {60, 10}, {60, 60}, {10, 60}}, true}, format);
    // Sides come first, then corners, then the total (4 × 50) and the area (50 × 50 mm²).
    EXPECT_EQ(format.calls, (std::vector<std::string>{"s50", "s50", "s50", "s50", "d90", "d90", "d90", "d90",
                                                      "t200", "a2500"}));
    EXPECT_EQ(square.segments.size(), 4u);
    EXPECT_EQ(square.total, "t200");
    EXPECT_EQ(square.area, "a2500");
}

TEST(MeasurementLabels, OneSegmentOpenPathsAndPointsWithoutValues) {
    RecordingFormat one;
    const auto segment = labels_of({{{10, 10}, {60, 10}}, false}, one);
    EXPECT_EQ(segment.segments, std::vector<std::string>{"s50"});
    EXPECT_FALSE(segment.total);
    EXPECT_TRUE(segment.points.empty());

    // An open path of three points measures an area for the polygon it would close; it has no
    // area text.
    RecordingFormat open;
    const auto path = labels_of({{{10, 10}, {60, 10}, {60, 60}}, false}, open);
    EXPECT_FALSE(path.area);
    // Two sides of 50 mm; only the middle point has a corner, so there is one angle.
    EXPECT_EQ(path.total, "t100");
    EXPECT_EQ(path.points, (std::vector<std::optional<std::string>>{"d90"}));

    // A point whose angle is undefined (it lies on its neighbour's side) keeps its place.
    geometry::MeasureGeometry measured;
    measured.side_lengths = {0.01, 0.02};
    measured.vertex_angles = {std::nullopt, 45.0};
    measured.length = 0.03;
    RecordingFormat gaps;
    const auto labels = label_values(measured, false, gaps);
    EXPECT_EQ(labels.points, (std::vector<std::optional<std::string>>{std::nullopt, "d45"}));
    // The undefined angle makes no formatter call, yet it still takes an entry in points.
    EXPECT_EQ(gaps.calls, (std::vector<std::string>{"s10", "s20", "d45", "t30"}));
}

}  // namespace
