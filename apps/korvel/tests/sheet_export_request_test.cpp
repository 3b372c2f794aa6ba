// Export requests of an open project through the export job and the agents' start: the sheet job
// a request asks for, a set written by the job's worker body, a PNG exported on the agents'
// thread, and a file changed under an export.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "korvel_app/application/application.hpp"
#include "korvel_app/application/measure.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/png_pixels.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/testkit.hpp"
#include "sheet_export/request.hpp"

namespace sheet_export_request_test {
namespace {

using korvel_app::application::Application;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
namespace export_ = korvel_app::reader::export_;
namespace job_ns = platform::export_job;
namespace raster = korvel_content::sheet_raster;
namespace writer = korvel_testkit::raster_sheet;

// Opens a two-sheet project from memory before each test. GoogleTest builds a new fixture object
// per test, so a source marked as changed or a measurement added in one test does not reach the
// next. The source is a member because the open job shares it and a test can alter it after the
// project is open.
struct OpenProject : ::testing::Test {
    std::shared_ptr<korvel_testkit::MemorySource> source = std::make_shared<korvel_testkit::MemorySource>(
        writer::bxpk_project({{.title = "Plan", .paper_width = 2, .paper_height = 1.2, .levels = {{100}}},
                              {.title = "Roof", .paper_width = 3, .paper_height = 1.2, .levels = {{100}}}}));
    Application app = Application::create(korvel_app::reader::project_reading());
    korvel_testkit::TempDir dir;

    void SetUp() override {
        app.execute(korvel_app::application::commands::OpenDocument{
            korvel_app::reader::loading::make_open_job(
                [source = source](const std::atomic<bool>&) -> std::expected<korvel_app::reader::Document, Failure> {
                    auto document = korvel_app::reader::Document::open(source, 25'165'824);
                    if (!document) return std::unexpected(Failure::from_content_error(document.error()));
                    return std::move(*document);
                }),
            "/projects/Tower.vuve"});
        // Loading ends only through poll, which has to be called from this thread. The turn limit
        // turns a load that hangs into a failure after some seconds instead of a test that never
        // ends.
        for (int turn = 0; turn < 5000 && app.reading().load_pending(); ++turn) {
            korvel_app::application::work::poll(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A fatal failure in SetUp keeps the test body from running, so the tests may rely on an
        // open project. It catches a failed load as well as one that ran out of turns.
        ASSERT_TRUE(app.sheet_on_view());
    }
    // Valid only while a project is open, since it dereferences the application's reader. The cast
    // to a reference throws for another kind of reader instead of giving null.
    const korvel_app::reader::ProjectReader& reader() const {
        return dynamic_cast<const korvel_app::reader::ProjectReader&>(*app.reader);
    }
};

TEST_F(OpenProject, TheSheetJobOfARequest) {
    // The second argument is the sheet's index and the third picks the format: 1 gives PNG here, 0
    // gives PDF below.
    const auto png = sheet_export::sheet_job(*export_::request_for_sheet(reader(), 1, 1));
    ASSERT_TRUE(std::holds_alternative<raster::SingleSheet>(png));
    EXPECT_EQ(std::get<raster::SingleSheet>(png).entry, 1u);
    EXPECT_EQ(std::get<raster::SingleSheet>(png).format, raster::ExportFormat::Png);
    const auto pdf = sheet_export::sheet_job(*export_::request_for_sheet(reader(), 0, 0));
    EXPECT_EQ(std::get<raster::SingleSheet>(pdf).format, raster::ExportFormat::Pdf);

    // With nullopt in place of a list of sheets, the request covers the whole project, and the job
    // then carries both bookmarks and links.
    const auto set = sheet_export::sheet_job(*export_::request_for_sheets(reader(), std::nullopt));
    ASSERT_TRUE(std::holds_alternative<raster::SheetSet>(set));
    const auto& sheets = std::get<raster::SheetSet>(set);
    ASSERT_EQ(sheets.sheets.size(), 2u);
    EXPECT_EQ(sheets.sheets[1].entry, 1u);
    EXPECT_EQ(sheets.sheets[1].title, "Roof");
    EXPECT_TRUE(sheets.bookmarks);
    EXPECT_TRUE(sheets.links.has_value());
}

TEST_F(OpenProject, TheExportJobWritesASetThroughTheWorkerBody) {
    job_ns::ExportJob<export_::ExportRequest> job(sheet_export::request_worker(std::nullopt));
    auto request = export_::request_for_sheets(reader(), std::nullopt);
    ASSERT_TRUE(request);
    // Read up front because every poll below has to be told which document is open.
    const std::uint64_t document = request->document_id();
    // start_worker returns the first status and the caller stores it in the job; the loop below
    // depends on that, as it runs only while the status is Running.
    job.current = job_ns::start_worker(job, *request, {dir / "Tower.pdf", std::nullopt});
    EXPECT_EQ(job.current, job_ns::ExportStatus(job_ns::phase::Running{0, 2, true, false}));
    // The loop also ends when the export fails or the turns run out. The comparison after it
    // accepts only Finished with the requested path, so both show up as failures.
    for (int turn = 0; turn < 5000 && std::holds_alternative<job_ns::phase::Running>(job_ns::status(job)); ++turn) {
        job_ns::poll(job, document);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(job_ns::status(job), job_ns::ExportStatus(job_ns::phase::Finished{dir / "Tower.pdf"}));
    const auto bytes = korvel_testkit::read_file(dir / "Tower.pdf");
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "%PDF-1.7");
}

TEST_F(OpenProject, AgentExportsRunTheSameBodyOnTheirThread) {
    auto progress = std::make_shared<job_ns::ExportProgress>();
    auto started = sheet_export::start_request_export(*korvel_base::system_spawner(),
                                                      std::string(sheet_export::agent_export_thread),
                                                      *export_::request_for_sheet(reader(), 1, 1),
                                                      {dir / "Roof.png", std::nullopt}, std::nullopt, progress);
    ASSERT_TRUE(started);
    auto ended = started->join();
    // There are two layers to check: the outer one tells whether the thread ended properly, the
    // inner one holds the export's path or its failure. The message reads the inner error only
    // when the outer layer has a value.
    ASSERT_TRUE(ended && *ended) << (ended && !*ended ? ended->error().fmt() : "fault");
    EXPECT_EQ(**ended, dir / "Roof.png");
    EXPECT_TRUE(std::filesystem::exists(dir / "Roof.png"));

    // A file changed under the export fails it and leaves no file.
    source->set_changed(true);
    auto changed = sheet_export::start_request_export(*korvel_base::system_spawner(),
                                                      std::string(sheet_export::agent_export_thread),
                                                      *export_::request_for_sheet(reader(), 0, 0),
                                                      {dir / "Plan.pdf", std::nullopt}, std::nullopt, progress);
    // Starting still succeeds; the refusal arrives only through join, as an inner error on a
    // thread that ended normally.
    ASSERT_TRUE(changed);
    auto refused = changed->join();
    ASSERT_TRUE(refused);
    ASSERT_FALSE(*refused);
    EXPECT_EQ(refused->error().code, UserFailure::SourceChanged);
    EXPECT_FALSE(std::filesystem::exists(dir / "Plan.pdf"));
}

TEST_F(OpenProject, APngExportDrawsTheSheetsMeasurements) {
    // A measurement along source row 60 of the Plan (200 × 120 pixels, 0.254 mm each).
    using korvel_app::sheet::measure::MeasureEdit;
    // The edits must run in this order: measuring is switched on, two points are placed and the
    // line is finished. It runs level from x 20 to x 180, so column 100 is its middle.
    for (const MeasureEdit& e : {MeasureEdit(MeasureEdit::SetActive{true}), MeasureEdit(MeasureEdit::AddPoint{{20, 60}}),
                                 MeasureEdit(MeasureEdit::AddPoint{{180, 60}}), MeasureEdit(MeasureEdit::Finish{})})
        app.execute(korvel_app::application::commands::MeasureEdit{e});
    // The wording of the label does not matter to this test, which compares pixels on the line and
    // away from the label, so plain numbers will do.
    struct Texts final : korvel_app::sheet::measure::MeasureTextFormatter {
        std::string length(double m) const override { return std::to_string(m); }
        std::string total_length(double m) const override { return std::to_string(m); }
        std::string area(double m2) const override { return std::to_string(m2); }
        std::string angle(double d) const override { return std::to_string(d); }
    };
    const std::vector<std::uint64_t> sheets{0, 1};
    auto rows = korvel_app::application::measure::export_rows(app, sheets, Texts{});
    // Rows were asked for two sheets, but only the Plan has a measurement, and the Roof adds no
    // empty row.
    ASSERT_EQ(rows.size(), 1u);

    // Exports the Plan as PNG, with measurements if given, and reads the pixels back. It checks
    // with EXPECT because an ASSERT returns without a value and would not compile in a lambda that
    // returns an image.
    auto exported = [&](std::optional<export_::SheetMeasurements> measurements, const char* name) {
        auto request = *export_::request_for_sheet(reader(), 0, 1);
        if (measurements)
            request = std::move(request).with_measurements(std::make_shared<const export_::MeasurementSettings>(),
                                                           std::move(*measurements));
        auto started = sheet_export::start_request_export(
            *korvel_base::system_spawner(), std::string(sheet_export::agent_export_thread), std::move(request),
            {dir / name, std::nullopt}, std::nullopt, std::make_shared<job_ns::ExportProgress>());
        EXPECT_TRUE(started);
        auto ended = started->join();
        EXPECT_TRUE(ended && *ended) << (ended && !*ended ? ended->error().fmt() : "fault");
        return korvel_testkit::png::read_rgba(dir / name);
    };
    // The application already holds the measurement at this point, yet this export is made without
    // it: measurements get into the picture through the request alone.
    const auto plain = exported(std::nullopt, "plain.png");
    const auto measured = exported(std::move(rows), "measured.png");
    ASSERT_TRUE(plain && measured);
    // A width of 200 means one image pixel per source pixel, so the coordinates of the measurement
    // can be used directly in the checks below.
    ASSERT_EQ(measured->width, 200u);
    auto at = [](const korvel_testkit::png::Image& image, std::uint32_t x, std::uint32_t y) {
        // Pixels lie row by row with four bytes each: (100, 60) starts at (60 * 200 + 100) * 4 =
        // 48400. The fourth byte, alpha, is left out of the comparison.
        const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(*measured, 100, 60), (std::array<int, 3>{194, 65, 12}));  // on the line
    // Guards against a sheet that has the line's colour at this spot anyway, where the check above
    // would pass with nothing drawn.
    EXPECT_NE(at(*plain, 100, 60), at(*measured, 100, 60));
    // These rows are 50, 20 and 40 pixels from the line in the same column. Equal pixels there
    // show that the drawing did not repaint or shift the rest of the sheet.
    for (const std::uint32_t y : {10u, 40u, 100u})  // away from the line and its label
        EXPECT_EQ(at(*measured, 100, y), at(*plain, 100, y)) << y;
}

}  // namespace
}  // namespace sheet_export_request_test
