// The reader behind the real application core: opening a generated project, stepping to the next
// sheet and back through the history, and a sheet that cannot be read.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "korvel_app/application/application.hpp"
#include "korvel_app/application/measure.hpp"
#include "korvel_app/sheet/measure/geometry.hpp"
#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace reader_application_test {
namespace {

using namespace korvel_app;
using korvel_testkit::Bytes;
namespace cmd = application::commands;
namespace writer = korvel_testkit::raster_sheet;

// Loads finish only through poll, so the helper keeps calling it, sleeping one millisecond between
// turns, until nothing is pending. 5000 turns give a load at least five seconds. FAIL needs a
// function returning void and leaves only this helper, so the calling test runs on after a
// timeout.
void turn_until_idle(application::Application& app) {
    for (int turn = 0; turn < 5000; ++turn) {
        application::work::poll(app);
        if (!app.reading().load_pending()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the application did not become idle";
}

// Opens the project bytes the way a document is opened in use, as a command carrying a job, and
// returns once the first sheet has loaded or the wait has failed.
application::Application opened(Bytes bytes) {
    auto app = application::Application::create(reader::project_reading());
    // The job keeps its own copy of the bytes, because it may run after execute has returned and
    // must not refer to the parameter.
    app.execute(cmd::OpenDocument{reader::loading::make_open_job([bytes](const std::atomic<bool>&) {
                                      auto document = reader::Document::open(
                                          std::make_shared<korvel_testkit::MemorySource>(bytes), 25'165'824);
                                      // The job has to answer with the application's failure type,
                                      // so a content error is converted here.
                                      if (!document)
                                          return std::expected<reader::Document, failure::Failure>(
                                              std::unexpect, failure::Failure::from_content_error(document.error()));
                                      return std::expected<reader::Document, failure::Failure>(std::move(*document));
                                  }),
                                  "/projects/plan.vuve"});
    turn_until_idle(app);
    return app;
}

TEST(ReaderApplication, OpenStepAndBack) {
    // Eight inches of paper give 800 pixels, against 1000 for the default sheet, which lets the
    // status text show that the step reached another sheet.
    writer::Sheet elevation{.title = "Elevation", .paper_width = 8};
    writer::Sheet damaged{.title = "Damaged"};
    // One picture of the sheet is replaced by plain text. The project still opens, and the damage
    // appears only when this sheet is loaded.
    damaged.replace["0_1_1_1.png"] = korvel_testkit::ascii("not a picture");
    auto app = opened(writer::bxpk_project({writer::Sheet{.title = "Plan"}, elevation, damaged}));
    EXPECT_FALSE(app.home_shown);
    EXPECT_TRUE(app.sheet_on_view());
    EXPECT_EQ(application::status::text(app.status()), "Plan / 1000 x 600 source px / progressive detail");

    // Differs from the fitted view in zoom, center and flag, so its return through the history
    // cannot be confused with a fresh view.
    const sheet::view::SheetView zoomed{2, {40, -30}, false};
    app.execute(cmd::ChangeSheetView{application::sheet_action::Set{zoomed.zoom, zoomed.center, zoomed.fitted}});
    app.execute(cmd::StepSheet{0});
    turn_until_idle(app);
    EXPECT_EQ(app.reading().content_index, 1u);
    EXPECT_EQ(application::status::text(app.status()), "Plan / 800 x 600 source px / progressive detail");
    // A sheet reached by stepping starts fitted and does not inherit the zoom of the one before.
    EXPECT_EQ(app.sheet_view, sheet::view::fit());

    app.execute(cmd::HistoryStep{1});
    turn_until_idle(app);
    EXPECT_EQ(app.reading().content_index, 0u);
    // Going back restores the view along with the sheet, so the view must have been stored when
    // the first sheet was left.
    EXPECT_EQ(app.sheet_view, zoomed);

    // Selecting only marks the entry; activating it starts the load.
    app.execute(cmd::SelectEntry{2});
    app.execute(cmd::ActivateEntry{});
    turn_until_idle(app);
    ASSERT_TRUE(app.reading().last_failure.has_value());
    EXPECT_TRUE(application::status::text(app.status()).starts_with("content.damaged: Damaged: Malformed: "))
        << application::status::text(app.status());
    EXPECT_EQ(app.reading().content_index, 0u);  // the plan stays on view
}

// Measuring reads the paper size from the reader's image record of the sheet on view.
TEST(ReaderApplication, MeasuresOnTheSheetItShows) {
    writer::Sheet unsized{.title = "Unsized"};
    // Text that is not a number makes the paper width unusable while the pixels remain readable.
    unsized.layout_width = "wide";
    auto app = opened(writer::bxpk_project({writer::Sheet{.title = "Plan"}, unsized}));
    const auto drawing = application::measure::require_drawing(app);
    ASSERT_TRUE(drawing) << drawing.error();
    EXPECT_EQ(drawing->raster.width, 1000u);
    EXPECT_NEAR(drawing->raster.metres_per_pixel_x, 0.254 / 1000, 1e-15);  // 10 inches of paper
    // Six inches are 0.1524 m over 600 pixels, the same 0.000254 m per pixel as across the width.
    EXPECT_NEAR(drawing->raster.metres_per_pixel_y, 0.1524 / 600, 1e-15);
    using E = sheet::measure::MeasureEdit;
    // The edits depend on their order: measuring is switched on first, then two points are set,
    // and Finish closes the measurement that is read below.
    for (const E& edit : {E(E::SetActive{true}), E(E::AddPoint{{0, 0}}), E(E::AddPoint{{100, 0}}), E(E::Finish{})})
        app.execute(cmd::MeasureEdit{edit});
    EXPECT_FALSE(app.measure_message);
    const auto* state = application::measure::current_measurements(app);
    ASSERT_TRUE(state);
    const auto g = sheet::measure::geometry::measure(state->measurements.at(0).points, false, drawing->raster,
                                                     application::measure::scale_on_view(app));
    // The points lie 100 pixels apart, and 100 × 0.000254 m is 0.0254 m, one inch on paper.
    EXPECT_NEAR(g.length, 0.0254, 1e-12);

    app.execute(cmd::StepSheet{0});
    turn_until_idle(app);
    // The sheet without a usable width is still shown; only measuring on it is refused.
    ASSERT_EQ(app.reading().content_index, 1u);
    const auto refused = application::measure::require_drawing(app);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid width");  // the reason the reader gives
}

}  // namespace
}  // namespace reader_application_test
