// Measuring through Application::execute: which drawing can be measured, the scales a sheet
// offers and the one in effect, the cancel key, and measuring across navigation.

#include "korvel_app/application/measure.hpp"

#include <gtest/gtest.h>

#include "application_support.hpp"

namespace application_measure_test {
using namespace korvel_app;
using namespace korvel_app::testing;

namespace {

namespace m = korvel_app::sheet::measure;
using E = m::MeasureEdit;
using m::MeasureEdit;
using m::ScaleChoice;
namespace am = korvel_app::application::measure;

// Takes the column before the row, in raster pixels counted from zero. On the 4200 pixel wide
// sheet used here, column 4200 is already refused as outside.
m::MeasurePoint p(std::uint32_t column, std::uint32_t row) { return {column, row}; }

// The catalog order fixes the indices used below: sheets 0 and 1, then the model at 2. Opening
// leaves sheet 0 on view, so edits made right after construction go to drawing 0.
struct MeasureSession : Session {
    MeasureSession() {
        auto catalog = sheets(2);
        catalog.push_back(model_entry("Tower"));
        open(std::move(catalog));
    }

    void edit(const MeasureEdit& e) { run(cmd::MeasureEdit{e}); }
    void edits(std::initializer_list<MeasureEdit> list) {
        for (const auto& e : list) edit(e);
    }
    // Writes into the reader's state without running a command and replaces the entry's whole
    // metadata. The application has to see the new scale at its next query, which the tests use to
    // change a scale under a stored choice.
    void publish(std::uint64_t sheet, reader::SheetScale scale) {
        reader->edit().entry_details[sheet].metadata = reader::SheetMetadata{std::nullopt, scale};
    }
    // Loads entry 1 with the given image and with empty tables and links. The reader has to finish
    // the sheet before SheetLoaded runs, because that command makes the application take over the
    // result.
    void show_image(sheet::SheetImage image) {
        run(cmd::SelectEntry{1});
        run(cmd::ActivateEntry{});
        reader->finish_sheet(std::make_shared<sheet::SheetTables>(), std::make_shared<sheet::SheetLinks>(), image);
        run(cmd::SheetLoaded{});
    }
    // Dereferences without a check, so call it only when the drawing on view has stored
    // measurements. After a refused edit, or on a sheet never measured, current_measurements gives
    // nothing.
    const m::DrawingMeasurements& current() { return *am::current_measurements(app); }
};

TEST(MeasureAccess, WhichDrawingCanBeMeasured) {
    MeasureSession s;
    const auto drawing = am::require_drawing(s.app);
    ASSERT_TRUE(drawing);
    // The raster holds the paper size per pixel: 0.42 / 4200 and 0.297 / 2970 both come to 0.0001,
    // followed by the pixel counts.
    EXPECT_EQ(*drawing, (am::Drawing{0, m::MeasureRaster{0.42 / 4200, 0.297 / 2970, 4200, 2970}}));

    struct Case {
        const char* name;
        sheet::SheetImage image;
        std::string_view refusal;
    };
    auto image = [](std::uint32_t w, std::uint32_t h, std::optional<std::array<double, 2>> paper,
                    std::optional<std::string> note = std::nullopt) {
        return sheet::SheetImage{w, h, std::nullopt, paper, std::move(note)};
    };
    // A note from the reader takes the place of the general text when the paper size is absent.
    // The last case has a usable paper size, so only the zero width can cause its refusal.
    const Case cases[] = {
        {"the reader's reason", image(100, 100, std::nullopt, "Layout metadata unavailable"),
         "Layout metadata unavailable"},
        {"no paper size and no reason", image(100, 100, std::nullopt), m::texts::no_paper_size},
        {"paper too large", image(100, 100, std::array<double, 2>{5.09, 1}), m::texts::no_paper_size},
        {"no raster pixels", image(0, 100, std::array<double, 2>{1, 1}), m::texts::no_raster_pixels},
    };
    for (const auto& c : cases) {
        s.show_image(c.image);
        EXPECT_EQ(am::require_drawing(s.app).error(), c.refusal) << c.name;
        // An edit is refused with the same text that require_drawing gives, and it must leave no
        // stored entry behind for the sheet.
        s.edit(E::AddPoint{p(1, 1)});
        EXPECT_EQ(s.app.measure_message, c.refusal) << c.name;
        EXPECT_FALSE(am::current_measurements(s.app));
    }

    // A model on view, and the home page.
    s.show_model(2);
    EXPECT_EQ(am::require_drawing(s.app).error(), am::texts::open_a_drawing);
    EXPECT_EQ(am::scale_on_view(s.app), ScaleChoice(ScaleChoice::Paper{}));
    // Without a drawing the choices are the same two as for a sheet that publishes no scale, so
    // callers still get a list with a default at its front.
    EXPECT_EQ(am::scale_choices(s.app), (std::vector<ScaleChoice>{ScaleChoice::Paper{}, ScaleChoice::Custom{1}}));
    s.run(cmd::ShowHome{});
    s.edit(E::SetActive{true});
    EXPECT_EQ(s.app.measure_message, am::texts::open_a_drawing);
    EXPECT_FALSE(s.app.measurement.active);
    s.app.measurement.active = true;  // left on by a drawing shown before
    s.edit(E::SetActive{false});      // switching off always succeeds
    EXPECT_FALSE(s.app.measure_message);
    EXPECT_FALSE(s.app.measurement.active);
}

TEST(MeasureAccess, EditsThroughTheCommand) {
    MeasureSession s;
    // Set by hand so that there is a link choice for SetActive to end.
    s.app.link_choice = LinkChoice{{0}, 0};
    s.edit(E::SetActive{true});
    EXPECT_TRUE(s.app.measurement.active);
    EXPECT_FALSE(s.app.link_choice);  // measuring ends the link choice
    // Three points and Close give one closed measurement. A message left after this would mean
    // that one of the four edits was refused.
    s.edits({E::AddPoint{p(10, 10)}, E::AddPoint{p(110, 10)}, E::AddPoint{p(110, 110)}, E::Close{}});
    EXPECT_FALSE(s.app.measure_message);
    ASSERT_EQ(s.current().measurements.size(), 1u);
    EXPECT_TRUE(s.current().measurements[0].closed);
    // Valid columns end before the raster width of 4200, so this is the first column outside.
    s.edit(E::AddPoint{p(4200, 0)});
    EXPECT_EQ(s.app.measure_message, m::texts::outside);
    s.edit(E::Select{0});
    EXPECT_FALSE(s.app.measure_message);  // cleared by the next success
}

TEST(MeasureAccess, ScaleChoicesOfASheet) {
    using Exact = reader::sheet_scale::Exact;
    using Approximate = reader::sheet_scale::Approximate;
    struct Case {
        const char* name;
        reader::SheetScale published;
        std::vector<ScaleChoice> choices;
    };
    // The vectors are compared in order. A published scale comes first and also fills in the
    // custom choice, as 1:100 gives Custom{100}. Exact{0} is still offered as published, but the
    // custom choice falls back to 1. The approximate scales 0.5 and 2,000,000 are left out
    // altogether.
    const Case cases[] = {
        {"nothing published", reader::sheet_scale::None{}, {ScaleChoice::Paper{}, ScaleChoice::Custom{1}}},
        {"mixed scales", reader::sheet_scale::Mixed{}, {ScaleChoice::Paper{}, ScaleChoice::Custom{1}}},
        {"1:100", Exact{100}, {ScaleChoice::Drawing{100}, ScaleChoice::Paper{}, ScaleChoice::Custom{100}}},
        {"Drawing 1:0", Exact{0}, {ScaleChoice::Drawing{0}, ScaleChoice::Paper{}, ScaleChoice::Custom{1}}},
        {"approximately 96.53", Approximate{96.53},
         {ScaleChoice::DrawingApproximate{96.53}, ScaleChoice::Paper{}, ScaleChoice::Custom{96.53}}},
        {"approximately 0.5", Approximate{0.5}, {ScaleChoice::Paper{}, ScaleChoice::Custom{1}}},
        {"approximately 2,000,000", Approximate{2e6}, {ScaleChoice::Paper{}, ScaleChoice::Custom{1}}},
    };
    for (const auto& c : cases) {
        MeasureSession s;
        s.publish(0, c.published);
        EXPECT_EQ(am::scale_choices(s.app), c.choices) << c.name;
        EXPECT_EQ(am::scale_on_view(s.app), c.choices.front()) << c.name;  // the first is the default
    }
}

TEST(MeasureAccess, TheScaleInEffect) {
    MeasureSession s;
    s.publish(0, reader::sheet_scale::Exact{100});
    s.edit(E::SetScale{ScaleChoice::Drawing{200}});  // not offered
    EXPECT_EQ(s.app.measure_message, am::texts::scale_unavailable);
    // A refused scale must not create an entry for the drawing either.
    EXPECT_FALSE(am::current_measurements(s.app));
    s.edit(E::SetScale{ScaleChoice::DrawingApproximate{100}});  // another kind with the same number
    EXPECT_EQ(s.app.measure_message, am::texts::scale_unavailable);
    s.edit(E::SetScale{ScaleChoice::Paper{}});
    EXPECT_EQ(am::scale_on_view(s.app), ScaleChoice(ScaleChoice::Paper{}));
    s.edit(E::SetScale{ScaleChoice::Drawing{100}});
    EXPECT_EQ(am::scale_on_view(s.app), ScaleChoice(ScaleChoice::Drawing{100}));

    // The sheet now publishes another scale: the stored choice no longer matches.
    s.publish(0, reader::sheet_scale::Exact{50});
    // The stored Drawing{100} is matched against the published scale when it is asked for. It no
    // longer fits, so the first choice, Drawing{50}, applies without any edit.
    EXPECT_EQ(am::scale_on_view(s.app), ScaleChoice(ScaleChoice::Drawing{50}));
    // A custom scale is used even when the sheet publishes one, and is offered as stored.
    s.edit(E::SetScale{ScaleChoice::Custom{47.5}});
    EXPECT_FALSE(s.app.measure_message);
    EXPECT_EQ(am::scale_on_view(s.app), ScaleChoice(ScaleChoice::Custom{47.5}));
    // The last choice carries the stored 47.5 and not the published 50, so the user's own number
    // is not lost from the list.
    EXPECT_EQ(am::scale_choices(s.app).back(), ScaleChoice(ScaleChoice::Custom{47.5}));
    // sheet_scale takes the sheet's index, so it also answers for a sheet that is not on view.
    EXPECT_EQ(am::sheet_scale(s.app, 0), ScaleChoice(ScaleChoice::Custom{47.5}));
    EXPECT_EQ(am::sheet_scale(s.app, 1), ScaleChoice(ScaleChoice::Paper{}));  // nothing stored there
}

TEST(MeasureAccess, SheetMeasurementsForExports) {
    MeasureSession s;
    s.edit(E::SetScale{ScaleChoice::Custom{250}});
    EXPECT_FALSE(am::sheet_measurements(s.app, 0));  // a scale alone gives an export nothing
    // Finish turns the two-point draft into an open measurement, which is what an export can use.
    s.edits({E::AddPoint{p(0, 0)}, E::AddPoint{p(100, 0)}, E::Finish{}});
    const auto rows = am::sheet_measurements(s.app, 0);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->measurements->measurements.size(), 1u);
    // Compared before moving to another sheet, because require_drawing describes the drawing on
    // view while sheet_measurements goes by index.
    EXPECT_EQ(rows->raster, am::require_drawing(s.app)->raster);
    EXPECT_EQ(rows->scale, ScaleChoice(ScaleChoice::Custom{250}));
    s.show_sheet(1);  // another sheet: the first one's measurements stay available
    EXPECT_TRUE(am::sheet_measurements(s.app, 0));
    EXPECT_FALSE(am::sheet_measurements(s.app, 1));

    // The rows an export attaches: sheets without measurements have none.
    struct Lengths final : sheet::measure::MeasureTextFormatter {
        std::string length(double m) const override { return std::to_string(std::lround(m)) + " m"; }
        std::string total_length(double m) const override { return length(m); }
        std::string area(double m2) const override { return std::to_string(m2); }
        std::string angle(double d) const override { return std::to_string(d); }
    };
    const std::vector<std::uint64_t> sheets{0, 1};
    const auto attached = am::export_rows(s.app, sheets, Lengths{});
    // Both sheets are asked for, but the result has an entry only for sheet 0.
    ASSERT_EQ(attached.size(), 1u);
    ASSERT_EQ(attached.at(0).size(), 1u);
    EXPECT_EQ(attached.at(0)[0].points, (std::vector{p(0, 0), p(100, 0)}));
    // An open line of two points has a single side, hence one text.
    EXPECT_EQ(attached.at(0)[0].side_texts.size(), 1u);
}

// cancel_edit only says which edit the key stands for and changes nothing itself; the test runs
// the answer as a command. Repeated presses undo one layer at a time, from the draft or drag
// through the selection to measure mode itself.
TEST(MeasureAccess, WhatTheCancelKeyMeans) {
    MeasureSession s;
    EXPECT_FALSE(am::cancel_edit(s.app));  // measuring off: nothing
    s.edit(E::SetActive{true});
    s.edits({E::AddPoint{p(0, 0)}, E::AddPoint{p(50, 0)}, E::AddPoint{p(50, 50)}});
    // An unfinished draft of three points is finished by the key, not thrown away.
    EXPECT_EQ(am::cancel_edit(s.app), MeasureEdit(E::Finish{}));
    s.edit(E::Finish{});
    // Moves point 1 of measurement 0 from (50, 0) to (60, 0) and leaves the drag open, so the
    // cancel below has a position to restore.
    s.edit(E::BeginDrag{false, 0, 1, p(60, 0)});
    EXPECT_EQ(am::cancel_edit(s.app), MeasureEdit(E::CancelDrag{}));  // puts the point back
    s.edit(*am::cancel_edit(s.app));
    EXPECT_EQ(s.current().measurements[0].points[1], p(50, 0));
    EXPECT_EQ(am::cancel_edit(s.app), MeasureEdit(E::Select{0}));  // the point, then the measurement
    s.edit(*am::cancel_edit(s.app));
    EXPECT_EQ(am::cancel_edit(s.app), MeasureEdit(E::Select{std::nullopt}));
    s.edit(*am::cancel_edit(s.app));
    // Nothing is selected any more at this stage. Calibration is therefore what the key ends
    // first, and measure mode only after it.
    s.edit(E::StartCalibration{});
    EXPECT_EQ(am::cancel_edit(s.app), MeasureEdit(E::CancelCalibration{}));
    s.edit(*am::cancel_edit(s.app));
    EXPECT_EQ(am::cancel_edit(s.app), MeasureEdit(E::SetActive{false}));

    // While a document is opening the key means nothing here.
    s.run(cmd::OpenDocument{nullptr, "/projects/annex.vuve"});
    // Forced on so that the empty answer below comes from the pending open and not from measuring
    // being off.
    s.app.measurement.active = true;
    EXPECT_FALSE(am::cancel_edit(s.app));
}

TEST(MeasureAccess, NavigationStopsAndClearsMeasuring) {
    MeasureSession s;
    s.edit(E::SetActive{true});
    // Leaves one finished measurement and one draft with a single point, so the test can tell
    // which of them survives the move.
    s.edits({E::AddPoint{p(0, 0)}, E::AddPoint{p(50, 0)}, E::Finish{}, E::AddPoint{p(9, 9)}});
    s.show_sheet(1);  // activating another sheet ends measure mode and the draft
    EXPECT_FALSE(s.app.measurement.active);
    // The entry for sheet 0 must stay in the map; only its draft goes.
    ASSERT_TRUE(s.app.measurement.drawings.contains(0));
    EXPECT_FALSE(s.app.measurement.drawings.at(0).draft);
    EXPECT_FALSE(am::current_measurements(s.app));
    s.show_sheet(0);  // back again: the finished measurement is still there
    EXPECT_EQ(s.current().measurements.size(), 1u);

    s.edit(E::AddPoint{p(5000, 0)});
    // Makes sure there is a refusal to forget, since the check after opening would otherwise prove
    // nothing.
    ASSERT_TRUE(s.app.measure_message);
    s.open(sheets(2));  // another document forgets every drawing and the refusal
    EXPECT_TRUE(s.app.measurement.drawings.empty());
    EXPECT_FALSE(s.app.measure_message);
}

}  // namespace
}  // namespace application_measure_test
