// Texts of measured values in English, in a region with a decimal comma, and without any
// installed localisation.
#include "ui/measure/values.hpp"

#include <gtest/gtest.h>

#include "measure_l10n.hpp"
#include "ui_frames.hpp"

namespace measure_values_test {
namespace {

using namespace ui::measure;
using measure_test::bare;
using measure_test::Store;
using korvel_app::sheet::measure::geometry::MeasureGeometry;

TEST(MeasureValues, EnglishTexts) {
    const auto us = Store::region("en-US");
    struct Case {
        std::string text;
        std::string_view expected;
    };
    // Lengths and areas pass through the regional grouping, scales do not. An approximate scale is
    // rounded to a whole number, 96.53 to 97, and capped at 4294967295, the largest 32-bit
    // unsigned value. A custom scale keeps as many digits as its double needs, and a placed scale
    // has two fixed decimals, so 100 reads 100.00.
    const Case cases[] = {
        {length_text(us, 0.5, UnitChoice::Auto), "50 cm"},
        {length_text(us, 1234.5, UnitChoice::Auto), "1,234.5 m"},  // values are grouped
        {length_text(us, 1, UnitChoice::Millimetres), "1,000 mm"},
        {length_text(us, 1, UnitChoice::FeetInches), "3 ft 3.4 in"},
        {area_text(us, 0.5, UnitChoice::Auto), "Area 5,000 cm\u00B2"},
        {area_text(us, 1, UnitChoice::FeetInches), "Area 10.76 ft\u00B2"},
        {value_text(us, angle_value(89.96)), "90\u00B0"},
        {scale_text(us, ScaleChoice::Drawing{1000}), "Drawing 1:1000"},  // scales never are
        {scale_text(us, ScaleChoice::Drawing{0}), "Drawing 1:0"},
        {scale_text(us, ScaleChoice::DrawingApproximate{96.53}), "Drawing \u2248 1:97"},
        {scale_text(us, ScaleChoice::DrawingApproximate{1e12}), "Drawing \u2248 1:4294967295"},
        {scale_text(us, ScaleChoice::Custom{250}), "Custom 1:250"},
        {scale_text(us, ScaleChoice::Custom{47.5}), "Custom 1:47.5"},
        {scale_text(us, ScaleChoice::Custom{1000.0 / 21}), "Custom 1:47.61904761904762"},
        {scale_text(us, ScaleChoice::Custom{123456}), "Custom 1:123456"},
        {scale_text(us, ScaleChoice::Paper{}), "Paper 1:1"},
        {placed_scale_text(us, 100), "Placed at 1:100.00, measured at this exact scale"},
        {placed_scale_text(us, 12345.678), "Placed at 1:12345.68, measured at this exact scale"},
    };
    // The expected texts hold no isolation marks, so bare() takes them out of the result before
    // comparing.
    for (const auto& c : cases) EXPECT_EQ(bare(c.text), c.expected);
    // The number keeps its isolation marks inside the message.
    EXPECT_EQ(value_text(us, MeasureValue{"12", ValueUnit::Metre}), "\u206812\u2069 m");
    // A symbol asked for by itself comes without a number or marks around it.
    EXPECT_EQ(unit_symbol(us, ValueUnit::Millimetre), "mm");
    EXPECT_EQ(unit_symbol(us, ValueUnit::SquareMetre), "m\u00B2");
    EXPECT_EQ(unit_symbol(us, ValueUnit::Degree), "\u00B0");
}

TEST(MeasureValues, DecimalCommaRegion) {
    // The region changes the number's separators while the words stay English. The scale 12500 has
    // no dot, yet the length 1234.5 gets one, so the rule that scales are not grouped holds here
    // too.
    const auto de = Store::region("de-DE");
    EXPECT_EQ(bare(scale_text(de, ScaleChoice::Custom{47.5})), "Custom 1:47,5");
    EXPECT_EQ(bare(scale_text(de, ScaleChoice::Drawing{12500})), "Drawing 1:12500");
    EXPECT_EQ(bare(length_text(de, 1234.5, UnitChoice::Metres)), "1.234,5 m");
    EXPECT_EQ(bare(placed_scale_text(de, 96.5)), "Placed at 1:96,50, measured at this exact scale");
}

TEST(MeasureValues, SummariesAndTheExportFormatter) {
    const auto gb = Store::region("en-GB");
    MeasureGeometry g;
    // The sides add up to 12.4, the same as the length set below, which keeps the geometry
    // consistent for the summary.
    g.side_lengths = {3, 3.4, 3, 3};
    g.length = 12.4;
    g.has_area = true;
    g.area = 9.61;
    // The first part is a message id with its count, followed by the total length and the area,
    // joined by middle dots.
    EXPECT_EQ(bare(summary_text(gb, {"ui-measure-points", 4}, g, UnitChoice::Metres)),
              "4 points \u00B7 \u03A3 12.4 m \u00B7 Area 9.61 m\u00B2");
    // An empty geometry leaves out both the length and the area, so the count stands alone and
    // takes its singular form.
    EXPECT_EQ(bare(summary_text(gb, {"ui-measure-segments", 1}, MeasureGeometry{}, UnitChoice::Metres)), "1 segment");

    // Regional resolves through the region of the installed format.
    const TextFormatter british(gb, UnitChoice::Regional);
    EXPECT_EQ(bare(british.length(1)), "1 m");
    EXPECT_EQ(bare(british.total_length(0.5)), "\u03A3 50 cm");
    EXPECT_EQ(bare(british.area(2)), "Area 2 m\u00B2");
    EXPECT_EQ(bare(british.angle(45.04)), "45\u00B0");
    const auto us = Store::region("en-US");
    const TextFormatter american(us, UnitChoice::Regional);
    EXPECT_EQ(bare(american.length(1)), "3 ft 3.4 in");
    EXPECT_EQ(bare(american.area(1)), "Area 10.76 ft\u00B2");
    // An explicit choice wins over the region: the same US store that gives feet and inches above
    // gives millimetres here.
    EXPECT_EQ(bare(TextFormatter(us, UnitChoice::Millimetres).length(1)), "1,000 mm");

    // Made over a UI context's view of its store, which is gone once the formatter is made, as the
    // export dialog makes it; it keeps the localisation of that moment.
    ui_test::Frames frames;
    frames.in_english("en-US");
    const TextFormatter from_context(ui::ContextLocalization(*frames.ctx), UnitChoice::Millimetres);
    // The localisation is taken away before the formatter is first used. Had the formatter looked
    // at the context again, the number below would come out ungrouped, as 1000 mm.
    ui::store_localization(*frames.ctx, nullptr);
    EXPECT_EQ(bare(from_context.length(1)), "1,000 mm");
    EXPECT_EQ(bare(from_context.angle(45.04)), "45\u00B0");

    const std::vector<ScaleChoice> choices = {ScaleChoice::Drawing{50}, ScaleChoice::Paper{}, ScaleChoice::Custom{50}};
    const auto rows = scale_rows(gb, choices);
    // Stop here on a wrong size, since the rows are indexed below.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(bare(rows[0].label), "Drawing 1:50");
    EXPECT_EQ(rows[1].label, "Paper 1:1");
    // The custom row shows its name without the ratio, unlike the drawing row; the ratio of 50
    // survives in the row's choice, which the next check compares.
    EXPECT_EQ(rows[2].label, "Custom");
    EXPECT_EQ(rows[2].choice, choices[2]);
}

TEST(MeasureValues, WithoutALocalisation) {
    // A default-made store holds no localisation, so the texts come from built-in forms and carry
    // no isolation marks, which is why bare() is absent from these checks.
    const Store none;
    EXPECT_EQ(length_text(none, 1234.5, UnitChoice::Auto), "1234.5 m");  // the plain number
    EXPECT_EQ(scale_text(none, ScaleChoice::Custom{47.5}), "Custom 1:47.5");
    EXPECT_EQ(summary_text(none, {"ui-measure-points", 1}, MeasureGeometry{}, UnitChoice::Auto), "1 point");
    EXPECT_EQ(unit_symbol(none, ValueUnit::Centimetre), "cm");
    // With no region to ask, Regional ends up as the metric Auto.
    EXPECT_EQ(TextFormatter(none, UnitChoice::Regional).length(1), "1 m");

    // Every message has the English catalog's form, with the plain number in it.
    const auto english = Store::region("en-GB");
    // Runs one call against both stores. The left side is compared as it is, so a mark in the
    // plain form would fail. The numbers passed in are all below 1000, because grouping would make
    // the two sides differ.
    auto same = [&](auto&& text) { EXPECT_EQ(text(none), bare(text(english))); };
    // The units are walked by their numeric values 0 to 8; a unit with a higher value is not
    // covered until this bound is raised.
    for (std::uint8_t unit = 0; unit <= 8; ++unit)
        same([&](const Store& s) { return value_text(s, MeasureValue{"12.5", static_cast<ValueUnit>(unit)}); });
    same([](const Store& s) { return area_text(s, 2, UnitChoice::Metres); });
    same([](const Store& s) { return scale_text(s, ScaleChoice::Paper{}); });
    same([](const Store& s) { return scale_text(s, ScaleChoice::Drawing{50}); });
    same([](const Store& s) { return scale_text(s, ScaleChoice::DrawingApproximate{50.2}); });
    same([](const Store& s) { return scale_text(s, ScaleChoice::Custom{50.5}); });
    same([](const Store& s) { return placed_scale_text(s, 50.25); });
    same([](const Store& s) { return scale_rows(s, {ScaleChoice::Custom{2}}).front().label; });
    MeasureGeometry g;
    g.side_lengths = {2};
    g.length = 2;
    // Counts 1 and 2 reach the singular and plural forms of both messages.
    for (std::uint64_t n : {1, 2})
        for (std::string_view id : {"ui-measure-points", "ui-measure-segments"})
            same([&](const Store& s) { return summary_text(s, {id, n}, g, UnitChoice::Metres); });
}

TEST(MeasureValues, PlainFormsLongerThanTheRegionalLimit) {
    const auto us = Store::region("en-US");
    // The double nearest 1e200 is written with 200 digits: the regional formatter refuses more
    // than 128 bytes, and the plain text, ungrouped, stays.
    const std::string scale = bare(scale_text(us, ScaleChoice::Custom{1e200}));
    // The prefix is measured separately, leaving exactly 200 for the digits.
    EXPECT_EQ(scale.size(), std::string_view("Custom 1:").size() + 200);
    EXPECT_EQ(scale.find(','), std::string::npos);
    const std::string length = bare(length_text(us, 1e200, UnitChoice::Metres));
    EXPECT_EQ(length.size(), 200 + std::string_view(" m").size());
    EXPECT_EQ(length.find(','), std::string::npos);
    // 101 digits still fit, and are grouped.
    EXPECT_EQ(bare(length_text(us, 1e100, UnitChoice::Metres)).substr(0, 8), "10,000,0");
}

TEST(MeasureValues, UnitSymbolsAndValues) {
    ui_test::Frames f;
    f.in_english();
    using U = ui::measure::ValueUnit;
    const std::pair<U, const char*> symbols[] = {{U::Millimetre, "mm"}, {U::Centimetre, "cm"}, {U::Metre, "m"},
                                                 {U::Foot, "ft"}, {U::Inch, "in"}, {U::SquareCentimetre, "cm\xC2\xB2"},
                                                 {U::SquareMetre, "m\xC2\xB2"}, {U::SquareFoot, "ft\xC2\xB2"}};
    // These calls take the UI context in place of a store and must give the same symbols.
    for (auto [unit, symbol] : symbols) EXPECT_EQ(ui::measure::unit_symbol(*f.ctx, unit), symbol);
    // The literal is split after \xA8 because a hex escape takes in all hex digits that follow, so
    // "12" would otherwise become part of it. The value is passed as finished text.
    EXPECT_EQ(ui::measure::format_value(*f.ctx, U::Millimetre, "12"), "\xE2\x81\xA8" "12\xE2\x81\xA9 mm") << "the value stays isolated";
    EXPECT_EQ(ui::measure::measure_unit(ui::measure::CalibrationUnit::Inches), U::Inch);
    EXPECT_EQ(ui::measure::measure_unit(ui::measure::CalibrationUnit::Feet), U::Foot);
}

}  // namespace
}  // namespace measure_values_test
