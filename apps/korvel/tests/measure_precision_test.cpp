// Number rules of measured values: decimals, units by choice, and the region's unit system.
#include "ui/measure/precision.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace measure_precision_test {
namespace {

using namespace ui::measure;
using U = ValueUnit;

// Each row gives a value, the most decimals it may keep and the expected text. Trailing zeros are
// dropped, so 12.5 at three decimals stays "12.5", and a value that rounds to nothing reads "0"
// without a sign.
TEST(MeasurePrecision, DecimalTexts) {
    struct Case {
        double x;
        std::uint32_t decimals;
        std::string_view text;
    };
    // Ties go away from zero: 2.25 is exact in binary and still becomes 2.3, where rounding half
    // to even would give 2.2.
    const Case cases[] = {
        {2.25, 1, "2.3"},  {1234.5678, 3, "1234.568"}, {0.0004, 3, "0"},   {-0.0001, 1, "0"},
        {7, 0, "7"},       {12.5, 3, "12.5"},          {3, 3, "3"},        {-2.45, 1, "-2.5"},
        {1e21, 3, "1000000000000000000000"},  // never an exponent
        {std::numeric_limits<double>::infinity(), 1, "inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(decimal_text(c.x, c.decimals), c.text) << c.x;
    // Scaling 1e306 by 1000 for three decimals would pass the largest double, about 1.8e308. The
    // size check expects the 307 digits of the whole number.
    EXPECT_EQ(decimal_text(1e306, 3).size(), 307u);  // too large to scale: written whole, not as infinity
}

TEST(MeasurePrecision, LengthsAreasAndAngles) {
    using Pair = std::pair<MeasureValue, MeasureValue>;
    struct Case {
        double metres;
        UnitChoice choice;
        LengthValue value;
    };
    const double nan = std::nan("");
    // Auto turns to metres at 0.9995, which reads 1 at three decimals, while 0.99949 is still 99.9
    // cm. Negative, NaN and infinite lengths become 0 in the unit the choice leads to. One metre
    // is 39.37 inches, so feet and inches give 3 ft (36 in) and 3.4 in.
    const Case lengths[] = {
        {0.5, UnitChoice::Auto, MeasureValue{"50", U::Centimetre}},
        {1, UnitChoice::Auto, MeasureValue{"1", U::Metre}},
        {1234.5, UnitChoice::Auto, MeasureValue{"1234.5", U::Metre}},
        {0.99949, UnitChoice::Auto, MeasureValue{"99.9", U::Centimetre}},
        {0.9995, UnitChoice::Auto, MeasureValue{"1", U::Metre}},
        {-1, UnitChoice::Auto, MeasureValue{"0", U::Centimetre}},
        {nan, UnitChoice::Auto, MeasureValue{"0", U::Centimetre}},
        {std::numeric_limits<double>::infinity(), UnitChoice::Metres, MeasureValue{"0", U::Metre}},
        {1, UnitChoice::FeetInches, Pair{{"3", U::Foot}, {"3.4", U::Inch}}},
        {0.3048, UnitChoice::FeetInches, Pair{{"1", U::Foot}, {"0", U::Inch}}},
        {0.30467, UnitChoice::FeetInches, Pair{{"1", U::Foot}, {"0", U::Inch}}},  // 11.995 in rounds up first
        {0, UnitChoice::FeetInches, Pair{{"0", U::Foot}, {"0", U::Inch}}},
        {1, UnitChoice::Inches, MeasureValue{"39.4", U::Inch}},
        {1, UnitChoice::Millimetres, MeasureValue{"1000", U::Millimetre}},
        {12.3456, UnitChoice::Millimetres, MeasureValue{"12346", U::Millimetre}},
        {12.3456, UnitChoice::Metres, MeasureValue{"12.346", U::Metre}},
    };
    for (const auto& c : lengths) EXPECT_EQ(length_value(c.metres, c.choice), c.value) << c.metres;

    struct Area {
        double square_metres;
        UnitChoice choice;
        MeasureValue value;
    };
    // The same 0.9995 threshold separates square centimetres from square metres. Areas have fewer
    // units than lengths: Inches falls back to square feet with two decimals, and Millimetres to
    // square metres with three.
    const Area areas[] = {
        {0.5, UnitChoice::Auto, {"5000", U::SquareCentimetre}},
        {2, UnitChoice::Auto, {"2", U::SquareMetre}},
        {0.9995, UnitChoice::Auto, {"1", U::SquareMetre}},
        {1, UnitChoice::FeetInches, {"10.76", U::SquareFoot}},
        {1, UnitChoice::Inches, {"10.76", U::SquareFoot}},
        {1.2346, UnitChoice::Millimetres, {"1.235", U::SquareMetre}},
        {-3, UnitChoice::Auto, {"0", U::SquareCentimetre}},
    };
    for (const auto& c : areas) EXPECT_EQ(area_value(c.square_metres, c.choice), c.value) << c.square_metres;

    // Angles keep one decimal, so 89.96 rounds to 90.0 and loses its zero.
    EXPECT_EQ(angle_value(89.96), (MeasureValue{"90", U::Degree}));
    EXPECT_EQ(angle_value(-0.04), (MeasureValue{"0", U::Degree}));  // never minus zero
    EXPECT_EQ(angle_value(200.04), (MeasureValue{"200", U::Degree}));  // not clamped
}

TEST(MeasurePrecision, UnitsOfRegions) {
    EXPECT_EQ(unit_for_region(std::nullopt), UnitChoice::Auto);
    // Region codes match in either case.
    for (std::string_view imperial : {"US", "us", "LR", "Mm"}) EXPECT_EQ(unit_for_region(imperial), UnitChoice::FeetInches);
    // A longer code such as "USA" must not match by its first two letters, and an empty one counts
    // as metric.
    for (std::string_view metric : {"GB", "DE", "USA", "U", ""}) EXPECT_EQ(unit_for_region(metric), UnitChoice::Auto);

    using korvel_app::settings::MeasurementUnit;
    // A missing setting stays Regional, to be resolved later against a region, whereas AutoMetric
    // fixes metric units.
    EXPECT_EQ(unit_choice(std::nullopt), UnitChoice::Regional);
    EXPECT_EQ(unit_choice(MeasurementUnit::AutoMetric), UnitChoice::Auto);
    EXPECT_EQ(unit_choice(MeasurementUnit::FtIn), UnitChoice::FeetInches);
    EXPECT_EQ(unit_choice(MeasurementUnit::In), UnitChoice::Inches);
}

}  // namespace
}  // namespace measure_precision_test
