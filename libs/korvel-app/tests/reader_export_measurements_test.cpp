// The measurement marks an export gets for one sheet: nothing without measurements, the raster's
// and the measuring raster's refusals, the ledger's lease of 40 bytes a mark (or its refusal), and
// the paper size the marks lie on.
#include <gtest/gtest.h>

#include "korvel_app/reader/export/measurements.hpp"

namespace reader_export_measurements_test {
namespace {

using namespace korvel_app;
using reader::export_::AttachedMeasurements;
using reader::export_::measurement_labels;
namespace raster = korvel_content::sheet_raster;
namespace reservation = korvel_content::reservation;
using sheet::measure::exports::MeasurementRow;

// A 1000 × 500 pixel sheet on 0.5 × 0.25 m of paper.
raster::SheetRaster sheet_raster() { return {{{7, 1000, 500}, {8, 500, 250}}, raster::PaperSize{0.5, 0.25}}; }

// A two-point measurement with its side text: without fonts, 8 marks.
MeasurementRow two_point() { return {{{10, 10}, {200, 10}}, false, {"95 mm"}, {}, std::nullopt, std::nullopt}; }

// Pairs rows, keyed by sheet entry, with default settings. The settings pointer is never null
// here, which separates these cases from the one that passes nullptr on purpose.
AttachedMeasurements attached(std::map<std::uint64_t, std::vector<MeasurementRow>> sheets) {
    return {std::make_shared<const reader::export_::MeasurementSettings>(), std::move(sheets)};
}

TEST(SheetMeasurementMarks, NothingToDraw) {
    const auto ledger = reservation::ResourceLedger::default_limited();
    struct Case {
        const char* name;
        std::optional<AttachedMeasurements> measurements;
    };
    const Case cases[] = {
        {"nothing attached", std::nullopt},
        {"no settings", AttachedMeasurements{nullptr, {{3, {two_point()}}}}},
        {"another sheet", attached({{4, {two_point()}}})},
        {"no measurements", attached({{3, {}}})},
    };
    for (const Case& c : cases) {
        // Sheet 3 is the one asked for in each case. Having nothing to draw is a success that
        // holds an empty optional, so the result needs two checks: the first for a refusal, the
        // second for marks.
        const auto labels = measurement_labels(c.measurements, 3, sheet_raster(), ledger);
        ASSERT_TRUE(labels) << c.name << ": " << labels.error();
        EXPECT_FALSE(labels->has_value()) << c.name;
    }
}

TEST(SheetMeasurementMarks, Refusals) {
    const auto ledger = reservation::ResourceLedger::default_limited();
    const auto measurements = std::optional(attached({{3, {two_point()}}}));
    raster::SheetRaster no_paper = sheet_raster();
    // The paper member holds either a size or the reason there is none, and that reason must come
    // back word for word.
    no_paper.paper = std::string("The layout gives no paper size");
    EXPECT_EQ(measurement_labels(measurements, 3, no_paper, ledger).error(), "The layout gives no paper size");

    raster::SheetRaster no_levels = sheet_raster();
    // The paper size stays valid, so the refusal can only come from the missing pixel levels.
    no_levels.levels.clear();
    EXPECT_EQ(measurement_labels(measurements, 3, no_levels, ledger).error(), "Drawing has no raster pixels");

    raster::SheetRaster unusable_paper = sheet_raster();
    // A width of 6 m is a well-formed size that measuring does not accept, so the refusal comes
    // from the measuring raster and not from the sheet's own paper entry.
    unusable_paper.paper = raster::PaperSize{6, 0.25};
    EXPECT_EQ(measurement_labels(measurements, 3, unusable_paper, ledger).error(),
              "Drawing paper size is unavailable for measurement");

    // A ledger without room for 8 × 40 bytes: the marks are dropped with its refusal.
    const reservation::ResourceLedger small(100, 0, false);
    // The eight marks need 8 × 40 = 320 bytes and the ledger has 100.
    const auto refused = measurement_labels(measurements, 3, sheet_raster(), small);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Resource allocation needs ")) << refused.error();
    // The refused request must not leave a partial charge behind.
    EXPECT_EQ(small.snapshot(false)->host_used, 0u);
}

TEST(SheetMeasurementMarks, MarksOnThePaperWithTheirLease) {
    const auto ledger = reservation::ResourceLedger::default_limited();
    auto labels = measurement_labels(attached({{3, {two_point(), two_point()}}}), 3, sheet_raster(), ledger);
    ASSERT_TRUE(labels) << labels.error();
    ASSERT_TRUE(labels->has_value());
    const raster::ExportMarks& marks = **labels;
    // Two measurements of eight marks each give 16, and the lease must cover 16 × 40 = 640 bytes.
    EXPECT_EQ(marks.marks.marks().size(), 16u);
    // The raster states its paper in metres and the marks in millimetres, so 0.5 becomes 500.
    EXPECT_DOUBLE_EQ(marks.width_mm, 500);
    EXPECT_DOUBLE_EQ(marks.height_mm, 250);
    ASSERT_TRUE(marks.lease);
    EXPECT_EQ(marks.lease->host_bytes(), 16u * 40);
    EXPECT_EQ(ledger.snapshot(false)->host_used, 16u * 40);
    // Dropping the result destroys the marks and their lease, which returns the bytes to the
    // ledger. The reference named marks points into this value and must not be used afterwards.
    labels->reset();
    EXPECT_EQ(ledger.snapshot(false)->host_used, 0u);
}

}  // namespace
}  // namespace reader_export_measurements_test
