// The choice name matchers: the background and export format of a request, and the background
// text of a viewpoint's look, which the viewpoint check matches after decoding.

#include "korvel_control/choices.hpp"

#include <gtest/gtest.h>

#include "korvel_control/measure.hpp"
#include "korvel_control/query.hpp"

namespace korvel_control::choices {
namespace choices_test {
namespace {

// Also pins the numbers behind the enumerators: counting from 0 in the order of the names, white,
// black, gray, gradient, sky, the sky background is 4, and png comes after pdf as 1.
TEST(Choices, NamesMatchWholeAndCaseSensitively) {
    EXPECT_EQ(match_background("sky"), Background::Sky);
    EXPECT_EQ(static_cast<int>(*match_background("sky")), 4);
    EXPECT_EQ(match_background("environment"), Background::Environment);
    EXPECT_EQ(match_export_format("pdf"), ExportFormat::Pdf);
    EXPECT_EQ(static_cast<int>(*match_export_format("png")), 1);
    EXPECT_EQ(measure::match_magnifier_mode("off"), measure::MagnifierMode::Off);

    struct Refused {
        korvel_base::json::JsonResult<int> result;
        std::string_view text;
    };
    // The matchers return results of different enum types. Turning each into an int or the same
    // error lets one table hold them all.
    const auto code = [](auto result) -> korvel_base::json::JsonResult<int> {
        if (!result) return std::unexpected(result.error());
        return static_cast<int>(*result);
    };
    // Nothing is trimmed or folded: a capital, a trailing space and an empty name are each
    // refused, with the input quoted unchanged. The wording depends on the list, "`pdf` or `png`"
    // for two names but "one of" for longer ones.
    const Refused refused[] = {
        {code(match_background("Sky")),
         "unknown variant `Sky`, expected one of `white`, `black`, `gray`, `gradient`, `sky`, `environment`"},
        {code(match_background("sky ")),
         "unknown variant `sky `, expected one of `white`, `black`, `gray`, `gradient`, `sky`, `environment`"},
        {code(match_background("")),
         "unknown variant ``, expected one of `white`, `black`, `gray`, `gradient`, `sky`, `environment`"},
        {code(match_export_format("PDF")), "unknown variant `PDF`, expected `pdf` or `png`"},
        {code(measure::match_magnifier_mode("Off")),
         "unknown variant `Off`, expected one of `beside_pointer`, `at_pointer`, `off`"},
    };
    for (const auto& r : refused) {
        // Must be an `ASSERT_`, as it leaves the test before `error()` is called on a result that
        // holds a value.
        ASSERT_FALSE(r.result) << r.text;
        EXPECT_EQ(r.result.error().text(), r.text);
    }
}

// Checks the opposite direction, from enumerator to wire name; a reordered name list would give a
// neighbour's name here.
TEST(Choices, NamesInDeclarationOrder) {
    EXPECT_EQ(name(Background::White), "white");
    EXPECT_EQ(name(Background::Gradient), "gradient");
    EXPECT_EQ(name(ExportFormat::Png), "png");
    EXPECT_EQ(query::name(query::GroupBy::Property), "property");
}

}  // namespace
}  // namespace choices_test
}  // namespace korvel_control::choices
