// What lies under the pointer: points and side midpoints of the selected measurement, points of
// any measurement, and the nearest outline.

#include "korvel_app/sheet/measure/edit.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sheet_measure_edit_test {
namespace {

using namespace korvel_app::sheet::measure;
using namespace korvel_app::sheet::measure::edit;
using Kind = HandleKind;
using Hit = DragTarget;

MeasurePoint p(std::uint32_t column, std::uint32_t row) { return {column, row}; }

DrawingMeasurements two_lines() {
    DrawingMeasurements d;
    d.measurements.push_back({{p(0, 0), p(10, 0), p(10, 10)}, true});
    d.measurements.push_back({{p(20, 0), p(30, 0)}, false});
    return d;
}

TEST(MeasureHitTest, SelectedMeasurementFirst) {
    auto d = two_lines();
    d.selection = MeasureSelection{0, std::nullopt};
    struct Case {
        std::array<float, 2> at;
        float radius;
        bool search_all;
        std::optional<Hit> hit;
    };
    const Case cases[] = {
        {{10.5f, 1.0f}, 2, true, Hit{0, Kind::Point, 1}},
        // A point within reach wins over a nearer midpoint.
        {{7.0f, 0.5f}, 3.6f, false, Hit{0, Kind::Point, 1}},
        {{5.5f, 1.0f}, 2, false, Hit{0, Kind::Midpoint, 0}},
        {{5.5f, 5.5f}, 1, false, Hit{0, Kind::Midpoint, 2}},  // the closing side
        // A point of the selected one within reach beats a nearer point of another.
        {{20.0f, 0.5f}, 15, true, Hit{0, Kind::Point, 1}},
        {{25.5f, 0.5f}, 1, false, std::nullopt},  // the other line's midpoint is never looked at
        {{25.5f, 0.5f}, 6, true, Hit{1, Kind::Point, 0}},
        {{NAN, 0.5f}, 6, true, std::nullopt},
        {{25.5f, 0.5f}, INFINITY, true, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hit_test(d, c.at, c.radius, c.search_all), c.hit) << c.at[0] << ", " << c.at[1];
}

TEST(MeasureHitTest, TiesAcrossMeasurementsGoToTheLaterOne) {
    DrawingMeasurements d;
    d.measurements.push_back({{p(0, 0), p(9, 0)}, false});
    d.measurements.push_back({{p(0, 2), p(9, 2)}, false});
    EXPECT_EQ(hit_test(d, {0.5f, 1.5f}, 2, true), (Hit{1, Kind::Point, 0}));
    EXPECT_EQ(hit_test(d, {0.5f, 1.4f}, 2, true), (Hit{0, Kind::Point, 0}));  // strictly nearer
    EXPECT_EQ(hit_test(d, {0.5f, 1.5f}, -4, true), std::nullopt);             // a negative radius is 0

    EXPECT_EQ(nearest_measurement(d, {5.0f, 1.5f}, 1), 1u);
    EXPECT_EQ(nearest_measurement(d, {5.0f, 1.4f}, 1), 0u);
    d.selection = MeasureSelection{0, std::nullopt};
    EXPECT_EQ(nearest_measurement(d, {5.0f, 1.5f}, 1), 0u);  // the selected one within reach wins the tie
    EXPECT_EQ(nearest_measurement(d, {5.0f, 4.0f}, 1), std::nullopt);
}

}  // namespace
}  // namespace sheet_measure_edit_test
