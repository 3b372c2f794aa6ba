#include <gtest/gtest.h>

#include "korvel_app/reader/export.hpp"
#include "korvel_testkit/export_reads.hpp"

namespace {

namespace export_ = korvel_app::reader::export_;
namespace raster = korvel_content::sheet_raster;
namespace pdf = korvel_content::sheet_pdf;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using korvel_testkit::export_reads::ScriptedReads;
using korvel_testkit::sheet_pattern::sheet;
using Kind = raster::GeometryError::Kind;

TEST(ReaderExport, GeometryFailures) {
    EXPECT_EQ(export_::geometry_failure({Kind::NoRaster, {}}), Failure(UserFailure::ExportNothing));
    EXPECT_EQ(export_::geometry_failure({Kind::TooManyTiles, {}}), Failure(UserFailure::LimitTooLarge));
    EXPECT_EQ(export_::geometry_failure({Kind::PaperTooLarge, {}}), Failure(UserFailure::LimitTooLarge));
    EXPECT_EQ(export_::geometry_failure({Kind::NoPaperSize, "the layout has no size"}).fmt(),
              "export.no_paper_size: the layout has no size");
}

TEST(ReaderExport, SheetMetadata) {
    ScriptedReads reads;
    reads.sheets[1] = {sheet(1000, 600, 0.42, 0.297)};
    reads.sheets[2] = {sheet(65 * 512, 64 * 512)};
    reads.sheets[3] = {sheet(100, 100)};
    reads.sheets[3].raster.paper = std::string("no layout");
    reads.sheets[4] = {sheet(100, 100)};
    reads.sheets[4].raster_failure = Failure::with_detail(UserFailure::SourceChanged, "changed");

    auto page = export_::sheet_metadata(reads, 1);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->tiles, 4u);
    EXPECT_DOUBLE_EQ(page->geometry.width_mm, 420);
    EXPECT_EQ(page->geometry.width, 1000u);
    EXPECT_EQ(export_::sheet_metadata(reads, std::nullopt).error(), Failure(UserFailure::ExportNothing));
    EXPECT_EQ(export_::sheet_metadata(reads, 2).error(), Failure(UserFailure::LimitTooLarge));
    EXPECT_EQ(export_::sheet_metadata(reads, 3).error().fmt(), "export.no_paper_size: no layout");
    EXPECT_EQ(export_::sheet_metadata(reads, 4).error().fmt(), "source.changed: changed");
}

TEST(ReaderExport, TheFirstFailureIsTheExportsAndCarriesTheTitle) {
    ScriptedReads reads;
    export_::RecordedSource source(reads);
    EXPECT_EQ(source.record(raster::MarksUnavailable{"no label font"}, "A-101 Plan"),
              "limit.resource: A-101 Plan: no label font");
    EXPECT_EQ(source.record(raster::NothingToExport{}, std::nullopt), "export.nothing");
    EXPECT_EQ(source.record(korvel_content::ContentError(korvel_content::ContentErrorKind::ResourceLimit, "full"),
                            std::nullopt),
              "limit.resource: ResourceLimit: full");
    EXPECT_EQ(source.recorder().later(), 2u);
    EXPECT_EQ(source.failure_of({false, "ignored"}).fmt(), "limit.resource: A-101 Plan: no label font");
    // Once taken, a run without a recorded failure is not saved, with the run's text.
    EXPECT_EQ(source.failure_of({false, "Cannot write PDF: disk full"}).fmt(),
              "export.not_saved: Cannot write PDF: disk full");
    EXPECT_EQ(source.failure_of({true, "PDF export canceled"}), Failure(UserFailure::Cancelled));
}

TEST(ReaderExport, SetRunReportsTheFailedSheet) {
    ScriptedReads reads;
    reads.sheets[1] = {sheet(512, 512)};
    reads.sheets[2] = {sheet(512, 512)};
    reads.sheets[2].tile_failures.emplace(std::pair{0u, 0u}, Failure::with_detail(UserFailure::SourceChanged, "moved"));
    export_::RecordedSource source(reads);
    pdf::MemorySink sink;
    raster::ExportProgress progress;
    const korvel_content::preparation_budget::PreparationBudget budget(
        korvel_content::reservation::ResourceLedger::unbounded());
    auto ran = raster::run(raster::SheetSet{{{1, "A-101 Plan"}, {2, "A-102 Section"}}}, budget, source, sink, {},
                           progress);
    ASSERT_FALSE(ran);
    EXPECT_EQ(source.failure_of(ran.error()).fmt(), "source.changed: A-102 Section: moved");
    EXPECT_EQ(progress.done, 1u);
}

}  // namespace
