// The measuring model's edits: drafts and limits, points and sides, drags, selection, scales,
// calibration and pruning.

#include "korvel_app/sheet/measure.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "application_support.hpp"
#include "korvel_app/sheet/measure/edit.hpp"

namespace sheet_measure_test {
namespace {

using namespace korvel_app::sheet::measure;
namespace cmd = korvel_app::application::commands;
using E = MeasureEdit;

// 1 mm per source pixel on a 1000 × 800 raster.
const MeasureRaster raster{0.001, 0.001, 1000, 800};

MeasurePoint p(std::uint32_t column, std::uint32_t row) { return {column, row}; }

// The drawing on view of an open project, edited through Application::execute as the panel,
// the canvas and agents do; the refusal is what the application keeps for the panel.
struct Drawing {
    korvel_app::testing::Session s;

    Drawing() {
        s.run(cmd::OpenDocumentAt{nullptr, "/projects/plan.vuve", {korvel_app::reader::ContentKind::Sheet, 0}});
        s.reader->finish_open(korvel_app::testing::sheets(1));
        const korvel_app::sheet::SheetImage image{1000, 800, std::nullopt, std::array<double, 2>{1.0, 0.8}};
        s.reader->finish_sheet(std::make_shared<korvel_app::sheet::SheetTables>(),
                               std::make_shared<korvel_app::sheet::SheetLinks>(), image);
        s.run(cmd::SheetLoaded{});
    }

    MeasureState& state() { return s.app.measurement; }
    EditResult run(const MeasureEdit& edit) {
        s.run(cmd::MeasureEdit{edit});
        if (s.app.measure_message) return std::unexpected(*s.app.measure_message);
        return {};
    }
    void ok(const MeasureEdit& edit) {
        auto result = run(edit);
        ASSERT_TRUE(result) << result.error();
    }
    std::string refused(const MeasureEdit& edit) {
        auto result = run(edit);
        return result ? "accepted" : result.error();
    }
    DrawingMeasurements& d() { return state().drawings.at(0); }
    void draw(std::initializer_list<MeasurePoint> points, bool closed = false) {
        for (auto q : points) ok(E::AddPoint{q});
        ok(closed ? MeasureEdit(E::Close{}) : MeasureEdit(E::Finish{}));
    }
    const std::vector<MeasurePoint>& points(std::size_t m = 0) { return d().measurements.at(m).points; }
};

TEST(MeasureRaster, RefusalsAndScaleRange) {
    EXPECT_EQ(measure_raster(1000, 500, 0.5, 0.25), (MeasureRaster{0.0005, 0.0005, 1000, 500}));
    EXPECT_TRUE(measure_raster(10, 10, 5.08, 5.08));
    EXPECT_TRUE(measure_raster(10, 10, std::numeric_limits<double>::denorm_min(), 1));
    struct Case {
        std::uint32_t width, height;
        double paper_w, paper_h;
        std::string_view text;
    };
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {10, 10, 5.0800001, 1, texts::no_paper_size}, {10, 10, 1, 0, texts::no_paper_size},
        {10, 10, -1, 1, texts::no_paper_size},       {10, 10, nan, 1, texts::no_paper_size},
        {10, 10, 1, inf, texts::no_paper_size},      {0, 10, nan, nan, texts::no_raster_pixels},
        {10, 0, 1, 1, texts::no_raster_pixels},
    };
    for (const auto& c : cases) EXPECT_EQ(measure_raster(c.width, c.height, c.paper_w, c.paper_h).error(), c.text);

    EXPECT_TRUE(validate_scale(1));
    EXPECT_TRUE(validate_scale(1'000'000));
    EXPECT_FALSE(validate_scale(0.999999));
    EXPECT_FALSE(validate_scale(1'000'000.5));
    EXPECT_FALSE(validate_scale(nan));
}

TEST(MeasureDraft, PointsFinishAndClose) {
    Drawing w;
    w.ok(E::AddPoint{p(1, 1)});
    w.ok(E::AddPoint{p(1, 1)});  // the same pixel twice adds one point
    EXPECT_EQ(w.d().draft->points.size(), 1u);
    w.ok(E::Finish{});  // a one-point draft vanishes, and with it the drawing
    EXPECT_TRUE(w.state().drawings.empty());

    w.draw({p(1, 1), p(5, 1)}, true);  // Close on two points finishes open
    EXPECT_FALSE(w.d().measurements[0].closed);
    w.draw({p(1, 1), p(5, 1), p(5, 5)}, true);
    EXPECT_TRUE(w.d().measurements[1].closed);
    w.ok(E::RemovePoint{1, 0});  // removing a point of the triangle opens it
    EXPECT_FALSE(w.d().measurements[1].closed);
    EXPECT_EQ(w.refused(E::RemovePoint{1, 0}), texts::keeps_two);

    w.ok(E::AddPoint{p(9, 9)});
    w.ok(E::UndoPoint{});  // a draft left empty is dropped
    EXPECT_FALSE(w.d().draft);
    EXPECT_EQ(w.refused(E::AddPoint{p(1000, 0)}), texts::outside);
    EXPECT_EQ(w.refused(E::AddPoint{p(0, 800)}), texts::outside);
}

TEST(MeasureDraft, LimitsOfMeasurementsAndPoints) {
    Drawing w;
    for (std::uint32_t i = 0; i < 256; ++i) w.draw({p(i, 0), p(i, 1)});
    // The 257th is refused when its first point is added, not when it is finished.
    EXPECT_EQ(w.refused(E::AddPoint{p(300, 300)}), texts::too_many_measurements);
    EXPECT_FALSE(w.d().draft);
    // A calibration needs no room for a measurement.
    w.ok(E::StartCalibration{});
    w.ok(E::AddPoint{p(0, 10)});
    w.ok(E::AddPoint{p(10, 10)});
    w.ok(E::Calibrate{2.5});
    EXPECT_EQ(w.d().scale, ScaleChoice(ScaleChoice::Custom{250}));

    // A draft kept while the drawing is full cannot become a measurement: it stays, opened.
    DrawingMeasurements full = w.d();
    full.draft = Measurement{{p(1, 5), p(2, 5), p(3, 6)}, true};
    EXPECT_EQ(finish_draft(full).error(), texts::too_many_measurements);
    EXPECT_EQ(full.draft, (Measurement{{p(1, 5), p(2, 5), p(3, 6)}, false}));

    Drawing long_draft;
    for (std::uint32_t i = 0; i < 1024; ++i) long_draft.ok(E::AddPoint{p(i % 1000, i / 1000)});
    EXPECT_EQ(long_draft.refused(E::AddPoint{p(500, 500)}), texts::draft_full);
    long_draft.ok(E::Finish{});
    EXPECT_EQ(long_draft.points().size(), 1024u);
    EXPECT_EQ(long_draft.refused(E::InsertPoint{0, 0, p(500, 500)}), texts::measurement_full);
}

TEST(MeasurePoints, MovesKeepOffNeighbours) {
    Drawing w;
    w.draw({p(0, 0), p(10, 0), p(10, 10)}, true);
    w.draw({p(0, 20), p(10, 20), p(10, 30)});
    struct Case {
        const char* name;
        E::MovePoint move;
        std::string_view refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"closed: point 0 onto the last", {0, 0, p(10, 10)}, texts::joins_neighbour},
        {"closed: point 0 onto the next", {0, 0, p(10, 0)}, texts::joins_neighbour},
        {"open: point 0 onto the last", {1, 0, p(10, 30)}, ""},
        {"onto itself", {1, 1, p(10, 20)}, ""},
        {"outside before unknown", {5, 9, p(1000, 0)}, texts::outside},
        {"unknown measurement", {5, 0, p(1, 1)}, texts::unknown},
        {"unknown point", {0, 3, p(1, 1)}, texts::unknown},
    };
    for (const auto& c : cases) {
        const auto result = w.run(c.move);
        if (c.refusal.empty())
            EXPECT_TRUE(result) << c.name;
        else
            EXPECT_EQ(result ? "accepted" : result.error(), c.refusal) << c.name;
    }
    EXPECT_EQ(w.points(1), (std::vector{p(10, 30), p(10, 20), p(10, 30)}));
    EXPECT_TRUE(edit::joins_neighbour(w.d().measurements[0], 0, p(10, 10)));
    EXPECT_FALSE(edit::joins_neighbour(w.d().measurements[1], 2, p(10, 30)));  // not a neighbour of itself
}

TEST(MeasurePoints, InsertingIntoSides) {
    Drawing w;
    w.draw({p(0, 0), p(10, 0), p(10, 10)}, true);
    w.ok(E::SelectPoint{0, 2});
    w.ok(E::InsertPoint{0, 2, p(0, 10)});  // the closing side: after the last point
    EXPECT_EQ(w.points(), (std::vector{p(0, 0), p(10, 0), p(10, 10), p(0, 10)}));
    EXPECT_EQ(w.d().selection, (MeasureSelection{0, 2}));  // at the side's start: not moved
    w.ok(E::InsertPoint{0, 0, p(5, 0)});
    EXPECT_EQ(w.d().selection, (MeasureSelection{0, 3}));
    EXPECT_EQ(w.refused(E::InsertPoint{0, 4, p(0, 0)}), texts::joins_neighbour);  // closing side's end
    EXPECT_EQ(w.refused(E::InsertPoint{0, 5, p(7, 7)}), texts::unknown);
    w.draw({p(0, 50), p(9, 50)});
    EXPECT_EQ(w.refused(E::InsertPoint{1, 1, p(7, 7)}), texts::unknown);  // an open line has one side
    EXPECT_EQ(edit::side_midpoint(w.d().measurements[1], 0), (std::array<double, 2>{5, 50.5}));
    EXPECT_FALSE(edit::side_midpoint(w.d().measurements[1], 1));
}

TEST(MeasureDrag, CommitAndCancel) {
    Drawing w;
    w.draw({p(0, 0), p(10, 0), p(10, 10)}, true);

    // A drag that inserted a point: cancelling takes the point away again.
    w.ok(E::BeginDrag{true, 0, 1, p(12, 5)});
    EXPECT_EQ(w.points(), (std::vector{p(0, 0), p(10, 0), p(12, 5), p(10, 10)}));
    EXPECT_EQ(w.d().selection, (MeasureSelection{0, 2}));
    w.ok(E::DragTo{p(14, 5)});
    w.ok(E::SetScale{ScaleChoice::Paper{}});  // does not end the drag
    w.ok(E::CancelDrag{});
    EXPECT_EQ(w.points(), (std::vector{p(0, 0), p(10, 0), p(10, 10)}));
    EXPECT_EQ(w.d().selection, (MeasureSelection{0, std::nullopt}));
    EXPECT_FALSE(w.d().drag);

    // Moving a point: onto a neighbour it stays; cancelling restores it and keeps it selected.
    w.ok(E::BeginDrag{false, 0, 1, p(20, 0)});
    EXPECT_EQ(edit::drag_anchor(w.d()), p(0, 0));
    w.ok(E::DragTo{p(10, 10)});
    EXPECT_EQ(w.points()[1], p(20, 0));
    w.ok(E::CancelDrag{});
    EXPECT_EQ(w.points()[1], p(10, 0));
    EXPECT_EQ(w.d().selection, (MeasureSelection{0, 1}));

    // Any other edit commits the drag.
    w.ok(E::BeginDrag{false, 0, 0, p(1, 1)});
    EXPECT_EQ(w.refused(E::DragTo{p(2000, 0)}), texts::outside);
    w.ok(E::Select{0});
    w.ok(E::CancelDrag{});
    EXPECT_EQ(w.points()[0], p(1, 1));

    // A failed move at the start of a drag is reported, and the drag stays.
    EXPECT_EQ(w.refused(E::BeginDrag{false, 0, 0, p(5000, 0)}), texts::outside);
    EXPECT_TRUE(w.d().drag);
    EXPECT_EQ(w.refused(E::BeginDrag{true, 0, 0, p(1, 1)}), texts::joins_neighbour);  // no drag begins
    EXPECT_FALSE(w.d().drag);
    EXPECT_EQ(w.refused(E::BeginDrag{false, 3, 0, p(1, 1)}), texts::unknown);
    EXPECT_EQ(w.refused(E::BeginDrag{false, 0, 3, p(1, 1)}), texts::unknown);
}

TEST(MeasureSelection, DeleteSelectAndRemove) {
    Drawing w;
    for (std::uint32_t i = 0; i < 4; ++i) w.draw({p(i, 0), p(i, 5), p(i + 5, 5)});
    w.ok(E::SelectPoint{2, 2});
    w.ok(E::Delete{0});  // an earlier one shifts the selection, its point stays
    EXPECT_EQ(w.d().selection, (MeasureSelection{1, 2}));
    w.ok(E::Delete{9});  // past the end: nothing, and no error
    EXPECT_EQ(w.d().measurements.size(), 3u);
    w.ok(E::RemovePoint{1, 0});  // a later selected point moves down
    EXPECT_EQ(w.d().selection, (MeasureSelection{1, 1}));
    w.ok(E::AddPoint{p(50, 50)});
    w.ok(E::AddPoint{p(60, 50)});
    w.ok(E::AddPoint{p(60, 60)});
    w.ok(E::Finish{});
    w.ok(E::SelectPoint{3, 1});
    w.ok(E::RemovePoint{3, 1});  // the selected point itself: its measurement stays selected
    EXPECT_EQ(w.d().selection, (MeasureSelection{3, std::nullopt}));
    w.ok(E::Delete{3});  // the selected one: cleared
    EXPECT_FALSE(w.d().selection);

    w.ok(E::Select{1});
    w.ok(E::Select{7});  // past the end clears, without an error
    EXPECT_FALSE(w.d().selection);
    EXPECT_EQ(w.refused(E::SelectPoint{7, 0}), texts::unknown);
    EXPECT_EQ(w.refused(E::SelectPoint{0, 3}), texts::unknown);
    w.ok(E::Select{2});
    w.ok(E::AddPoint{p(9, 9)});  // a new point clears the selection
    EXPECT_FALSE(w.d().selection);
    w.ok(E::Clear{});
    EXPECT_TRUE(w.state().drawings.empty());
}

TEST(MeasureCalibration, ScalesAndRefusals) {
    EXPECT_EQ(calibrated_scale(0.01, 2.5), 250);
    EXPECT_EQ(calibrated_scale(1, 1234.56), 1235);
    EXPECT_EQ(calibrated_scale(1, 99.994), 99.99);
    EXPECT_EQ(calibrated_scale(1, 1.00004), 1);
    EXPECT_EQ(calibrated_scale(1, 123456.7), 123500);
    EXPECT_FALSE(calibrated_scale(1, 0.5));
    EXPECT_FALSE(calibrated_scale(1, 2'000'000));
    EXPECT_FALSE(calibrated_scale(0, 5));
    EXPECT_FALSE(calibrated_scale(1, std::nan("")));

    Drawing w;
    w.state().active = false;
    w.ok(E::StartCalibration{});
    EXPECT_TRUE(w.state().active);
    EXPECT_EQ(w.refused(E::Calibrate{2.5}), texts::pick_both_ends);
    w.ok(E::AddPoint{p(0, 0)});
    w.ok(E::AddPoint{p(10, 0)});  // 10 mm apart on paper
    w.ok(E::AddPoint{p(20, 0)});  // a third is ignored
    w.ok(E::Finish{});             // ignored while calibrating
    w.ok(E::Close{});
    EXPECT_EQ(edit::calibration_points(w.d()), (std::vector{p(0, 0), p(10, 0)}));
    EXPECT_TRUE(edit::calibration_ready(w.d(), raster));
    EXPECT_EQ(w.refused(E::Calibrate{0.005}), texts::scale_out_of_range);     // 1:0.5
    EXPECT_EQ(w.refused(E::Calibrate{20'000}), texts::scale_out_of_range);    // 1:2,000,000
    EXPECT_TRUE(w.d().calibrating);
    w.ok(E::Calibrate{2.5});
    const auto& d = w.d();
    EXPECT_FALSE(d.calibrating);
    EXPECT_FALSE(d.draft);
    EXPECT_EQ(d.custom_scale, 250);
    EXPECT_EQ(d.scale, ScaleChoice(ScaleChoice::Custom{250}));
    EXPECT_TRUE(d.calibrated);
    EXPECT_EQ(d.calibrated_from, 2.5);
    EXPECT_FALSE(edit::calibration_points(d));

    w.ok(E::SetScale{ScaleChoice::Custom{250}});  // the same denominator keeps the calibration
    EXPECT_TRUE(w.d().calibrated);
    w.ok(E::SetScale{ScaleChoice::Custom{300}});
    EXPECT_FALSE(w.d().calibrated);

    w.ok(E::StartCalibration{});
    w.ok(E::AddPoint{p(3, 3)});
    EXPECT_FALSE(edit::calibration_ready(w.d(), raster));
    w.ok(E::SetActive{false});  // leaving measuring drops the calibration and its points
    EXPECT_FALSE(w.d().calibrating);
    EXPECT_FALSE(w.d().draft);
    EXPECT_FALSE(w.state().active);
}

// Several drawings at once: only the model itself edits drawings other than the one on view.
TEST(MeasureState, PruningAndProjectWideSteps) {
    MeasureState state;
    auto run = [&](std::uint64_t key, const MeasureEdit& edit) { return apply_edit(state, key, raster, edit); };
    ASSERT_TRUE(run(7, E::AddPoint{p(1, 1)}));
    ASSERT_TRUE(run(3, E::SetScale{ScaleChoice::Paper{}}));
    EXPECT_EQ(state.drawings.size(), 2u);
    // A failed edit on a third drawing still prunes; drawing 7's one-point draft stays.
    EXPECT_EQ(run(9, E::SelectPoint{0, 0}).error(), texts::unknown);
    EXPECT_EQ(state.drawings.size(), 2u);
    EXPECT_FALSE(state.drawings.contains(9));

    ASSERT_TRUE(run(7, E::AddPoint{p(5, 1)}));
    ASSERT_TRUE(run(7, E::Finish{}));
    ASSERT_TRUE(run(7, E::BeginDrag{false, 0, 1, p(8, 8)}));
    ASSERT_TRUE(run(7, E::AddPoint{p(20, 20)}));  // commits the drag, starts a draft
    ASSERT_TRUE(run(7, E::BeginDrag{false, 0, 0, p(2, 2)}));
    state.active = true;
    edit::stop_all(state);  // drafts and calibrations go, dragged points stay where they are
    EXPECT_FALSE(state.active);
    const auto& seven = state.drawings.at(7);
    EXPECT_EQ(seven.measurements[0].points, (std::vector{p(2, 2), p(8, 8)}));
    EXPECT_FALSE(seven.draft);
    EXPECT_FALSE(seven.drag);
    ASSERT_TRUE(run(3, E::StartCalibration{}));
    edit::stop_all(state);
    EXPECT_TRUE(state.drawings.contains(3));  // its scale choice is still kept
    ASSERT_TRUE(run(3, E::Clear{}));
    ASSERT_TRUE(run(7, E::Clear{}));  // nothing left on 7, and 3 keeps only its scale
    EXPECT_EQ(state.drawings.size(), 1u);
    ASSERT_TRUE(run(7, E::SetActive{true}));
    EXPECT_FALSE(state.drawings.contains(7));
    edit::clear_all(state);
    EXPECT_TRUE(state.drawings.empty());
    EXPECT_FALSE(state.active);
}

TEST(MeasureState, EditCodesFollowTheTable) {
    EXPECT_EQ(MeasureEdit(E::SetActive{}).code(), 2u);
    EXPECT_EQ(MeasureEdit(E::AddPoint{}).code(), 3u);
    EXPECT_EQ(MeasureEdit(E::Finish{}).code(), 5u);
    EXPECT_EQ(MeasureEdit(E::Select{}).code(), 7u);
    EXPECT_EQ(MeasureEdit(E::CancelDrag{}).code(), 15u);
    EXPECT_EQ(MeasureEdit(E::SetScale{}).code(), 18u);
    EXPECT_EQ(MeasureEdit(E::CancelCalibration{}).code(), 20u);
    EXPECT_EQ(MeasureEdit(E::Calibrate{}).code(), 21u);
    EXPECT_EQ(ScaleChoice(ScaleChoice::Drawing{0}).factor(), 1);
    EXPECT_EQ(ScaleChoice(ScaleChoice::Drawing{50}).factor(), 50);
    EXPECT_EQ(ScaleChoice(ScaleChoice::DrawingApproximate{96.5}).factor(), 96.5);
}

}  // namespace
}  // namespace sheet_measure_test
