// Agents measuring on the displayed drawing: the checks and plans of the measure edits and the
// measurement rows in this process, and the listing and the edits through the real program's
// standard streams on a generated project whose shown drawing publishes 1:100, and on real PDFs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "agent_process.hpp"
#include "control/measurements.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_testkit/layout_builder.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace agent_measure_test {
namespace {

using korvel_base::json::Value;
using korvel_control::measure::MeasureAction;
using korvel_control::measure::Pixel;
using korvel_testkit::TempDir;
using namespace agent_process;
namespace m = korvel_app::sheet::measure;
namespace measurements = control::measurements;
namespace layout = korvel_testkit::layout;
using Edit = m::MeasureEdit;
using Edits = std::vector<Edit>;

// The helpers hand reply fields over as JSON text, so an unquoted number parses as it stands.
// std::stoull throws on text that does not begin with a number, such as null or a quoted string,
// and GoogleTest reports that exception as a failure of the running test.
std::uint64_t number(const std::string& text) { return std::stoull(text); }

// The points are taken by value and moved on, so a temporary list or a std::move of a long one
// costs no second copy.
m::Measurement measurement(std::vector<m::MeasurePoint> points, bool closed = false) {
    return m::Measurement{std::move(points), closed};
}

// Fills one row from x = 0 to 999 and carries on ten rows lower, so no two points coincide and
// neighbours always differ. With the default row, pixel 999 is (999, 5), pixel 1000 is (0, 15) and
// pixel 1023 is (23, 15): even 1025 points stay inside the 1000 × 600 drawing, and a refusal of
// them can only be about their number.
std::vector<Pixel> pixels(std::size_t count, std::uint32_t row = 5) {
    std::vector<Pixel> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({static_cast<std::uint32_t>(i % 1000), row + static_cast<std::uint32_t>(i / 1000) * 10});
    return out;
}

// Success becomes a text of its own, so that accepted and refused edits can be compared in one
// string comparison and a mismatch prints what really came back.
std::string error_of(const std::expected<void, std::string>& r) { return r ? std::string("(accepted)") : r.error(); }

// ---- In process ----

TEST(MeasureChecks, IndicesAreCheckedAgainstTheMeasurementsInTheirOrder) {
    // The four shapes are chosen for their limits: an open line of three points has sides 0 and 1,
    // the triangle also has closing side 2, the pair cannot lose a point and the last measurement
    // cannot gain one.
    m::DrawingMeasurements drawing;
    drawing.measurements = {
        measurement({{0, 0}, {10, 0}, {20, 0}}),         // 0: an open line of three points
        measurement({{0, 0}, {10, 0}, {0, 10}}, true),  // 1: a closed triangle
        measurement({{0, 0}, {5, 5}}),                   // 2: two points
        measurement({}),                                 // 3: 1,024 points, below
    };
    // Fills measurement 3 to exactly the limit. Its points run along row 1, so an insert at (5, 5)
    // lands on no neighbour and must fail on the count alone.
    for (std::uint32_t i = 0; i < 1024; ++i) drawing.measurements[3].points.push_back({i, 1});
    using A = MeasureAction;
    // An empty failure means the edit is accepted. The cases also pin which error wins when
    // several apply: the measurement index comes before the pixel (9 with [5000, 5000]), and the
    // side comes before the count (an open line of 1024 points has sides 0 to 1022, so side 1023
    // is unknown although the line is also full).
    const struct {
        const char* name;
        bool measured;
        A action;
        std::string_view failure;
    } cases[] = {
        {"select none without measurements", false, A{A::Select{std::nullopt}}, ""},
        {"select without measurements", false, A{A::Select{0}}, measurements::texts::unknown_measurement},
        {"select past the last", true, A{A::Select{4}}, measurements::texts::unknown_measurement},
        {"delete past the last", true, A{A::Delete{4}}, measurements::texts::unknown_measurement},
        {"delete", true, A{A::Delete{3}}, ""},
        {"select a point past the last", true, A{A::SelectPoint{0, 3}}, measurements::texts::unknown_point},
        {"move the closed outline's first point onto its last", true, A{A::MovePoint{1, 0, {0, 10}}},
         measurements::texts::lands_on_neighbour},
        {"move the open line's first point onto its last", true, A{A::MovePoint{0, 0, {20, 0}}}, ""},
        {"move onto the next point", true, A{A::MovePoint{0, 1, {20, 0}}}, measurements::texts::lands_on_neighbour},
        {"move a point past the last", true, A{A::MovePoint{0, 3, {1, 1}}}, measurements::texts::unknown_point},
        {"an unknown measurement before an outside pixel", true, A{A::MovePoint{9, 0, {5000, 5000}}},
         measurements::texts::unknown_measurement},
        {"insert into side 2 of an open line of three", true, A{A::InsertPoint{0, 2, {5, 5}}},
         measurements::texts::unknown_side},
        {"insert into the closing side", true, A{A::InsertPoint{1, 2, {5, 5}}}, ""},
        {"insert onto the closing side's end", true, A{A::InsertPoint{1, 2, {0, 0}}},
         measurements::texts::lands_on_neighbour},
        {"insert onto a side's start", true, A{A::InsertPoint{0, 1, {10, 0}}}, measurements::texts::lands_on_neighbour},
        {"insert into a full measurement", true, A{A::InsertPoint{3, 0, {5, 5}}}, "A measurement has at most 1024 points"},
        {"the side before the count", true, A{A::InsertPoint{3, 1023, {5, 5}}}, measurements::texts::unknown_side},
        {"remove from two points", true, A{A::RemovePoint{2, 0}}, measurements::texts::keeps_two},
        {"remove a point past the last", true, A{A::RemovePoint{2, 2}}, measurements::texts::unknown_point},
        {"remove from three points", true, A{A::RemovePoint{0, 1}}, ""},
        {"add without measurements", false, A{A::Add{pixels(3), false, false}}, ""},
        {"clear without measurements", false, A{A::Clear{}}, ""},
        {"calibrate without measurements", false, A{A::Calibrate{{0, 0}, {1, 1}, 1}}, ""},
    };
    // A null pointer stands for a drawing that has no measurements yet. Adding, clearing,
    // calibrating and selecting nothing must still pass then, while selecting index 0 must fail.
    for (const auto& c : cases)
        EXPECT_EQ(error_of(measurements::check_edit(c.measured ? &drawing : nullptr, c.action)),
                  c.failure.empty() ? "(accepted)" : std::string(c.failure))
            << c.name;
}

TEST(MeasurePlans, EditsForEachActionAndTheirRefusals) {
    // 1000 × 600 source pixels of 0.254 mm.
    const measurements::Context context{0, m::MeasureRaster{0.000254, 0.000254, 1000, 600}};
    using A = MeasureAction;
    // An add is planned as one AddPoint for each pixel, in the given order, with at most one
    // closing step after them: Finish ends the line open, Close ends it closed. When both flags
    // are set only Close is planned, so the expected list has 1025 edits and not 1026.
    Edits added;
    for (const Pixel& p : pixels(1024)) added.push_back(Edit::AddPoint{{p[0], p[1]}});
    Edits finished = added;
    finished.push_back(Edit::Finish{});
    Edits closed = added;
    closed.push_back(Edit::Close{});
    // NaN compares false with every bound, so a range test written as "below the least or above
    // the most" would let it through. Infinity passes a plain "greater than zero" test. Both
    // therefore need their own cases.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinite = std::numeric_limits<double>::infinity();
    // The variant's alternative tells what is expected: a list of edits for a plan, a string for a
    // refusal. Edits that name measurement 1 are planned although no measurement is handed over
    // here, because indices are the business of check_edit. For a calibration the pixels are
    // checked before the length. One pixel taken as 1000 m would be 1000 / 0.000254, about
    // 1:3937008, which is beyond the largest scale.
    const struct {
        const char* name;
        A action;
        std::variant<Edits, std::string> planned;
    } cases[] = {
        {"add 1024", A{A::Add{pixels(1024), false, false}}, added},
        {"add and finish", A{A::Add{pixels(1024), true, false}}, finished},
        {"finish and close close", A{A::Add{pixels(1024), true, true}}, closed},
        {"add none", A{A::Add{{}, true, false}}, std::string("Add 1..1024 points")},
        {"add 1025", A{A::Add{pixels(1025), false, false}}, std::string("Add 1..1024 points")},
        {"the first outside pixel", A{A::Add{{{5, 5}, {1000, 7}, {1, 600}}, false, false}},
         std::string("Point [1000, 7] is outside the drawing")},
        {"mode", A{A::Mode{true}}, Edits{Edit::SetActive{true}}},
        {"select none", A{A::Select{std::nullopt}}, Edits{Edit::Select{std::nullopt}}},
        {"select a point", A{A::SelectPoint{1, 2}}, Edits{Edit::SelectPoint{1, 2}}},
        {"move", A{A::MovePoint{1, 2, {999, 599}}}, Edits{Edit::MovePoint{1, 2, {999, 599}}}},
        {"move outside", A{A::MovePoint{1, 2, {999, 600}}}, std::string("Point [999, 600] is outside the drawing")},
        {"insert", A{A::InsertPoint{1, 2, {3, 4}}}, Edits{Edit::InsertPoint{1, 2, {3, 4}}}},
        {"insert outside", A{A::InsertPoint{1, 2, {4294967295u, 0}}},
         std::string("Point [4294967295, 0] is outside the drawing")},
        {"remove", A{A::RemovePoint{1, 2}}, Edits{Edit::RemovePoint{1, 2}}},
        {"delete", A{A::Delete{1}}, Edits{Edit::Delete{1}}},
        {"clear", A{A::Clear{}}, Edits{Edit::Clear{}}},
        {"custom 1", A{A::CustomScale{1}}, Edits{Edit::SetScale{m::ScaleChoice::Custom{1}}}},
        {"custom 1000000", A{A::CustomScale{1'000'000}}, Edits{Edit::SetScale{m::ScaleChoice::Custom{1'000'000}}}},
        {"custom 0.5", A{A::CustomScale{0.5}}, std::string(measurements::texts::custom_scale)},
        {"custom 1000000.5", A{A::CustomScale{1'000'000.5}}, std::string(measurements::texts::custom_scale)},
        {"custom NaN", A{A::CustomScale{nan}}, std::string(measurements::texts::custom_scale)},
        {"calibration without points", A{A::StartCalibration{}}, Edits{Edit::StartCalibration{}}},
        {"calibration with two points", A{A::StartCalibration{{{1, 1}, {9, 1}}}},
         Edits{Edit::StartCalibration{}, Edit::AddPoint{{1, 1}}, Edit::AddPoint{{9, 1}}}},
        {"calibration with three points", A{A::StartCalibration{{{1, 1}, {2, 1}, {3, 1}}}},
         std::string(measurements::texts::calibration_points)},
        {"calibration outside", A{A::StartCalibration{{{1, 1}, {2, 600}}}},
         std::string("Point [2, 600] is outside the drawing")},
        {"cancel calibration", A{A::CancelCalibration{}}, Edits{Edit::CancelCalibration{}}},
        // 100 pixels are 25.4 mm on paper: 2.54 m make 1:100.
        {"calibrate", A{A::Calibrate{{0, 0}, {100, 0}, 2.54}},
         Edits{Edit::StartCalibration{}, Edit::AddPoint{{0, 0}}, Edit::AddPoint{{100, 0}}, Edit::Calibrate{2.54}}},
        {"calibrate between equal pixels", A{A::Calibrate{{5, 5}, {5, 5}, 1}}, std::string(measurements::texts::no_scale)},
        {"calibrate beyond 1:1000000", A{A::Calibrate{{0, 0}, {1, 0}, 1000}}, std::string(measurements::texts::no_scale)},
        {"calibrate below 1:1", A{A::Calibrate{{0, 0}, {100, 0}, 0.0254}}, std::string(measurements::texts::no_scale)},
        {"calibrate with no length", A{A::Calibrate{{0, 0}, {100, 0}, 0}}, std::string(measurements::texts::known_length)},
        {"calibrate with an infinite length", A{A::Calibrate{{0, 0}, {100, 0}, infinite}},
         std::string(measurements::texts::known_length)},
        {"calibrate with NaN", A{A::Calibrate{{0, 0}, {100, 0}, nan}}, std::string(measurements::texts::known_length)},
        {"pixels before the length", A{A::Calibrate{{0, 0}, {1000, 0}, 0}}, std::string("Point [1000, 0] is outside the drawing")},
        {"magnifier", A{A::Magnifier{korvel_control::measure::MagnifierMode::Off}}, Edits{}},
    };
    // The ASSERT lines leave the whole test at the first case whose outcome is of the wrong kind,
    // since reading the edits of a refusal or the error of a plan would be invalid. A plan with
    // wrong contents only fails its own case.
    for (const auto& c : cases) {
        const auto planned = measurements::plan_edits(context, c.action);
        if (const auto* edits = std::get_if<Edits>(&c.planned)) {
            ASSERT_TRUE(planned) << c.name << ": " << planned.error();
            // Compared inside EXPECT_TRUE, so a failure prints the case's name and the number of
            // edits instead of depending on how a list of up to 1025 edits would be printed.
            EXPECT_TRUE(*planned == *edits) << c.name << ": " << planned->size() << " edits";
        } else {
            ASSERT_FALSE(planned) << c.name;
            EXPECT_EQ(planned.error(), std::get<std::string>(c.planned)) << c.name;
        }
    }
}

// The key must be present and hold a number, because neither pointer is tested before it is
// followed. Use it on rows whose shape the test already relies on.
double real(const Value& row, std::string_view key) { return member(&row, key)->if_number()->as_f64(); }
double real_at(const Value& row, std::string_view key, std::size_t i) {
    return (*member(&row, key)->if_array())[i].if_number()->as_f64();
}

TEST(MeasureRows, LengthsAnglesAndAreaAtACustomScale) {
    // A millimetre a source pixel at 1:50: 30 pixels are 1.5 m, 40 pixels 2 m.
    const m::MeasureRaster raster{0.001, 0.001, 1000, 1000};
    // Each source pixel is 0.001 m on paper, so at 1:50 it is 0.05 m in reality. That makes the
    // 3-4-5 triangle below come out as sides of 1.5, 2 and 2.5 m.
    const m::ScaleChoice scale = m::ScaleChoice::Custom{50};
    const Value open = measurements::list(measurement({{0, 0}, {30, 0}, {30, 40}}), raster, scale);
    EXPECT_EQ(text_of(member(&open, "points")), "[[0,0],[30,0],[30,40]]");
    EXPECT_EQ(text_of(member(&open, "closed")), "false");
    EXPECT_EQ(member(&open, "segments_m")->if_array()->size(), 2u);
    EXPECT_NEAR(real_at(open, "segments_m", 0), 1.5, 1e-12);
    EXPECT_NEAR(real_at(open, "segments_m", 1), 2.0, 1e-12);
    EXPECT_NEAR(real(open, "total_m"), 3.5, 1e-12);
    // An open line has an angle only where two segments meet, so three points give one angle, at
    // the middle point. The size is asserted first because the next line reads element 0.
    ASSERT_EQ(member(&open, "angles_deg")->if_array()->size(), 1u);
    EXPECT_NEAR(real_at(open, "angles_deg", 0), 90, 1e-9);
    // A single measurement does not know its place in the drawing. The index belongs to the
    // listing, which is why the expected rows of the next test have it added by hand.
    EXPECT_EQ(member(&open, "index"), nullptr);

    // Closing adds a third segment from the last point back to the first: 50 pixels at 0.05 m are
    // 2.5 m, and the total grows from 3.5 to 6 m.
    const Value closed = measurements::list(measurement({{0, 0}, {30, 0}, {30, 40}}, true), raster, scale);
    EXPECT_EQ(text_of(member(&closed, "closed")), "true");
    ASSERT_EQ(member(&closed, "segments_m")->if_array()->size(), 3u);
    EXPECT_NEAR(real_at(closed, "segments_m", 2), 2.5, 1e-12);
    EXPECT_NEAR(real(closed, "total_m"), 6.0, 1e-12);
    // Angles at points 1, 2 and then 0.
    ASSERT_EQ(member(&closed, "angles_deg")->if_array()->size(), 3u);
    EXPECT_NEAR(real_at(closed, "angles_deg", 0), 90, 1e-9);
    // At point 2 the sides of 40 and 50 pixels meet, so the angle is atan(30 / 40), about 36.87
    // degrees. At point 0 it is atan(40 / 30), about 53.13 degrees, and with the right angle at
    // point 1 the three make 180.
    EXPECT_NEAR(real_at(closed, "angles_deg", 1), std::atan2(30.0, 40.0) * 180 / M_PI, 1e-9);
    EXPECT_NEAR(real_at(closed, "angles_deg", 2), std::atan2(40.0, 30.0) * 180 / M_PI, 1e-9);
    // Half of 1.5 m times 2 m is 1.5 square metres. The scale applies to both directions, so the
    // area grows with its square: 600 square pixels times 0.05 × 0.05.
    EXPECT_NEAR(real(closed, "area_m2"), 1.5, 1e-12);

    // A vertex on its neighbour has no angle, and two points enclose nothing.
    const Value doubled = measurements::list(measurement({{5, 5}, {5, 5}, {9, 9}}), raster, scale);
    // The angle keeps its place in the array as null instead of being left out, so the position of
    // an entry still tells which vertex it belongs to.
    EXPECT_EQ(text_of(member(&doubled, "angles_deg")), "[null]");
    const Value line = measurements::list(measurement({{0, 0}, {30, 0}}), raster, scale);
    EXPECT_EQ(text_of(member(&line, "angles_deg")), "[]");
    EXPECT_EQ(text_of(member(&line, "area_m2")), "null");
}

// The listing's rows are written as text at once: the same text the canonical writer makes of
// each row's values with its index, whatever the values (a missing angle, no area, a length far
// from 1, a degenerate outline).
TEST(MeasureRows, WrittenRowsAreTheCanonicalTextOfEachRow) {
    // A pixel is 1/300 inch, which has no short decimal form, so the lengths come out with many
    // digits and the two ways of writing numbers are really compared.
    const m::MeasureRaster raster{0.0254 / 300, 0.0254 / 300, 5000, 4000};
    m::DrawingMeasurements drawing;
    drawing.measurements = {measurement({{0, 0}, {30, 0}, {30, 40}}, true), measurement({{5, 5}, {5, 5}, {9, 9}}),
                            measurement({{0, 0}, {4999, 3999}}), measurement({{7, 7}, {7, 7}}, true),
                            measurement({{1, 2}, {300, 2}, {300, 900}, {1, 900}, {150, 450}})};
    // Builds the reference text row by row from the single-measurement function. The drawing is
    // captured by reference, so each call sees the measurements as they are at that moment,
    // including the changes made further down.
    auto expected = [&](const m::ScaleChoice& scale) {
        korvel_base::json::Array rows;
        for (std::size_t i = 0; i < drawing.measurements.size(); ++i) {
            auto row = measurements::list(drawing.measurements[i], raster, scale);
            // The index is put in as an unsigned integer, so it is written as 0 and not as 0.0.
            // The comparison is of exact text, where that difference would count.
            row.insert_or_assign("index", static_cast<std::uint64_t>(i));
            rows.push_back(std::move(row));
        }
        return korvel_base::json::to_text(Value(rows));
    };
    // Rows are kept between listings and written anew for a changed measurement, scale or raster.
    const m::ScaleChoice paper = m::ScaleChoice::Paper{}, custom = m::ScaleChoice::Custom{1'000'000};
    // The repeated paper scale asks for rows that have just been written, the custom scale must
    // not get those, and the last paper scale must not get the custom ones.
    for (const m::ScaleChoice& scale : {paper, paper, custom, paper})
        EXPECT_EQ(korvel_base::json::to_text(measurements::rows(drawing, raster, scale)), expected(scale));
    // Both changes are made in place, so the number of measurements and the list that holds them
    // stay the same. Kept rows recognised only by position or count would show the old point or
    // the old open outline here.
    drawing.measurements[2].points[1] = {4000, 10};
    drawing.measurements[4].closed = true;
    EXPECT_EQ(korvel_base::json::to_text(measurements::rows(drawing, raster, paper)), expected(paper));
    // The remaining measurements are unchanged but each now has an index one lower, so a kept row
    // is only right if its index is renewed.
    drawing.measurements.erase(drawing.measurements.begin());
    EXPECT_EQ(korvel_base::json::to_text(measurements::rows(drawing, raster, paper)), expected(paper)) << "indices move up";
    EXPECT_EQ(korvel_base::json::to_text(measurements::rows({}, raster, paper)), "[]");

    // A drawing with many points has its rows written and joined over several threads: the same
    // text, each row in its place.
    drawing.measurements.clear();
    // Forty measurements of 1024 points are 40960 points. Every third, starting with the first, is
    // closed, so rows with and without an area are mixed. The value k enters both coordinates,
    // which makes the measurements differ, so a row joined in the wrong place changes the text.
    for (std::uint32_t k = 0; k < 40; ++k) {
        std::vector<m::MeasurePoint> zigzag;
        // The x coordinate steps by 7 and wraps once at 5000, while y jumps by 300 between
        // neighbours, so the segments have many lengths and real angles. All points stay within
        // the 5000 × 4000 raster.
        for (std::uint32_t i = 0; i < 1024; ++i) zigzag.push_back({(i * 7 + k) % 5000, (k * 2 + (i % 2) * 300 + i / 4) % 4000});
        drawing.measurements.push_back(measurement(std::move(zigzag), k % 3 == 0));
    }
    EXPECT_EQ(korvel_base::json::to_text(measurements::rows(drawing, raster, custom)), expected(custom));
    // Removing the fourth row from the middle keeps indices 0 to 2 and lowers all those after it,
    // unlike the removal of the first row above.
    drawing.measurements.erase(drawing.measurements.begin() + 3);
    EXPECT_EQ(korvel_base::json::to_text(measurements::rows(drawing, raster, custom)), expected(custom));
}

TEST(MeasureRows, ScaleObjectsByKind) {
    // These are comparisons of exact text, so the order of the keys and the form of the numbers
    // are part of what is kept: a published denominator of 100 is written as 100, a custom one as
    // 100.0.
    EXPECT_EQ(korvel_base::json::to_text(measurements::scale_object(m::ScaleChoice::Paper{})), R"({"kind":"paper"})");
    EXPECT_EQ(korvel_base::json::to_text(measurements::scale_object(m::ScaleChoice::Drawing{100})),
              R"({"approximate":false,"denominator":100,"kind":"published"})");
    EXPECT_EQ(korvel_base::json::to_text(measurements::scale_object(m::ScaleChoice::DrawingApproximate{2.5})),
              R"({"approximate":true,"denominator":2.5,"kind":"published"})");
    EXPECT_EQ(korvel_base::json::to_text(measurements::scale_object(m::ScaleChoice::Custom{100})),
              R"({"denominator":100.0,"kind":"custom"})");
}

// ---- Through the real program ----

// "Plan" (shown first) is 10 × 6 inches at 100 dpi, 1000 × 600 source pixels, with one story
// drawing placed at 1:100; "Other" publishes no scale; then a model.
korvel_testkit::Bytes measured_project() {
    namespace writer = korvel_testkit::raster_sheet;
    std::vector<writer::Sheet> sheets{writer::Sheet{.title = "Plan", .paper_width = 10, .paper_height = 6, .levels = {{100}}},
                                      writer::Sheet{.title = "Other", .paper_width = 4, .paper_height = 3, .levels = {{100}}}};
    // The layout is made by a callback that receives the sheet's id, width and height, so the
    // layout text carries the same values as the sheet it belongs to.
    sheets[0].layout = [](const std::string& id, const std::string& w, const std::string& h) {
        layout::Layout plan;
        plan.id = id;
        plan.width = w;
        plan.height = h;
        plan.drawings.resize(1);
        // The factor 0.01 on both axes is 1/100, and 5 and 7 only shift the drawing. It agrees
        // with the scale of 100 set on the view below; change the two together.
        plan.drawings[0].transformation = layout::Transformation{{"0.01,0,0,5", "0,0.01,0,7", "0,0,1,0"}};
        plan.drawings[0].views[0].geometry = layout::Geometry{.type = "Story"};
        plan.drawings[0].views[0].settings_scale = "100";
        return plan.text();
    };
    return writer::bxpk_project(sheets, 1);
}

// That is 0.000254 m, the 0.254 mm of the plans test. At 1:100 one pixel is 0.0254 m in reality,
// which the expected lengths below are built from.
constexpr double pixel_m = 10 * 0.0254 / 1000;  // the paper size of one source pixel

// GoogleTest builds a new fixture for each test, so each starts with its own folder, its own
// session with the program and no measurements. A test must store the result of open_project in
// session_ before it uses the helpers, because listing and measure write that number into their
// requests.
class AgentMeasure : public ::testing::Test {
protected:
    // Opening is only acknowledged at first and goes on as an operation, so its outcome is awaited
    // before the session number is read from the state. Any failure on the way gives 0, which the
    // tests assert against.
    std::uint64_t open_project() {
        korvel_testkit::write_file(dir_ / "measured.vuve", measured_project());
        auto ack = s_.open((dir_ / "measured.vuve").string());
        if (!ack || !ack->result()) return 0;
        auto settled = s_.outcome(number(ack->at("operation")));
        if (!settled || settled->at("status") != R"("settled")") return 0;
        auto state = s_.state();
        return state ? number(state->at("session")) : 0;
    }
    std::optional<Exchange> listing(std::uint64_t occurrence = 0) {
        return s_.query(R"({"op":"measurements","session":)" + std::to_string(session_) + R"(,"occurrence":)" +
                        std::to_string(occurrence) + "}");
    }
    // The action is pasted into the request as it is, so it must be a complete JSON object and not
    // a quoted string.
    std::optional<Exchange> measure(std::string_view action, std::uint64_t occurrence = 0) {
        return s_.mutate(R"({"op":"measure","session":)" + std::to_string(session_) + R"(,"occurrence":)" +
                         std::to_string(occurrence) + R"(,"action":)" + std::string(action) + "}");
    }
    // An accepted edit: its operation settles.
    void accepted(std::string_view action) {
        // An ASSERT in a helper returns from the helper only: the calling test goes on after a
        // failed edit, so the first failure reported is the one to read. The action is cut to 200
        // characters in messages because an add of 1024 points runs to many thousands.
        const auto ack = measure(action);
        ASSERT_TRUE(ack);
        ASSERT_EQ(ack->error(), "(none)") << action.substr(0, 200) << ": " << ack->line;
        EXPECT_EQ(ack->at("status"), R"("queued")");
        // Waiting for the outcome matters: the reply says only that the edit is queued, and a
        // listing asked for before it settles could still show the old measurements.
        const auto done = s_.outcome(number(ack->at("operation")));
        ASSERT_TRUE(done);
        EXPECT_EQ(done->at("status"), R"("settled")") << done->line;
    }
    // A refusal is the answer to the request itself, so there is no operation to wait for. The
    // whole error is compared, category and text together.
    void refused(std::string_view action, std::string_view failure) {
        const auto reply = measure(action);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->error(), error_text("rejected", failure)) << action.substr(0, 200);
    }
    // Finishes the line unless told otherwise. With finish false the points stay in the draft,
    // where a later add continues them; the revision test depends on that.
    static std::string add(const std::vector<Pixel>& points, bool finish = true, bool close = false) {
        std::string text = R"({"kind":"add","points":[)";
        for (std::size_t i = 0; i < points.size(); ++i)
            text += (i ? ",[" : "[") + std::to_string(points[i][0]) + "," + std::to_string(points[i][1]) + "]";
        text += std::string("],\"finish\":") + (finish ? "true" : "false") + ",\"close\":" + (close ? "true" : "false") + "}";
        return text;
    }
    // The listing's measurement rows.
    std::vector<Value> rows() {
        // The rows are returned as copies because the exchange that owns the reply ends with this
        // function.
        const auto listed = listing();
        if (!listed || !listed->result()) return {};
        return *member(listed->result(), "measurements")->if_array();
    }
    std::uint64_t revision() {
        // The revision stands in the envelope of the reply, beside the result and not in it, so it
        // is read from the whole reply.
        const auto state = s_.state();
        return state ? number(text_of(member(&state->reply, "revision"))) : 0;
    }

    // Must be declared before s_: members are initialised in this order and the session's
    // environment is built from this folder's path. They are destroyed in reverse, so the session
    // ends before its folder goes.
    TempDir dir_;
    // A settings folder of its own: the magnifier preference is saved.
    Session s_{{{"LOCALAPPDATA", (dir_ / "state").string()}}};
    std::uint64_t session_ = 0;
};

TEST_F(AgentMeasure, AFreshDrawingAtItsPublishedScaleAndWhereNothingCanBeMeasured) {
    session_ = open_project();
    ASSERT_NE(session_, 0u);
    const auto fresh = listing();
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->error(), "(none)") << fresh->line;
    // The values are the JSON text of each field, so strings keep their quotes and a missing
    // selection is the text null.
    const struct {
        const char* key;
        std::string value;
    } expected[] = {
        {"active", "false"},
        {"calibrated_from_m", "null"},
        {"draft", "null"},
        {"magnifier", R"("beside_pointer")"},
        {"measurements", "[]"},
        {"occurrence", "0"},
        {"pixels", "[1000,600]"},
        {"scale", R"({"approximate":false,"denominator":100,"kind":"published"})"},
        {"scales",
         R"([{"approximate":false,"denominator":100,"kind":"published"},{"kind":"paper"},{"denominator":100.0,"kind":"custom"}])"},
        {"selected", "null"},
        {"selected_point", "null"},
        {"session", std::to_string(session_)},
        {"unit", R"("regional")"},
        {"warning", "null"},
    };
    for (const auto& e : expected) EXPECT_EQ(fresh->at(e.key), e.value) << e.key;
    // The scale is already applied here: 0.000254 m on paper at 1:100 is 0.0254 m for a pixel,
    // once across and once down.
    const auto& across_down = *member(fresh->result(), "metres_per_source_px")->if_array();
    ASSERT_EQ(across_down.size(), 2u);
    for (const Value& v : across_down) EXPECT_NEAR(v.if_number()->as_f64(), 100 * pixel_m, 1e-15);

    // A two-point line across 100 pixels is 2.54 m at 1:100.
    accepted(add({{0, 0}, {100, 0}}));
    const auto lines = rows();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(real(lines[0], "total_m"), 100 * 100 * pixel_m, 1e-12);
    EXPECT_EQ(text_of(member(&lines[0], "index")), "0");

    // The magnifier is a preference; it changes with no measurement in question.
    accepted(R"({"kind":"magnifier","mode":"off"})");
    // Planning a magnifier action gives no measurement edits, as the plans test shows, yet the
    // request is still queued, settles and changes the setting in the next listing.
    EXPECT_EQ(listing()->at("magnifier"), R"("off")");

    // The session is right but this occurrence is not the one shown. Reading and editing must be
    // refused with the same text.
    const auto other = listing(1);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->error(), error_text("rejected", "Measurements need the active sheet occurrence"));
    const auto other_edit = measure(R"({"kind":"clear"})", 1);
    ASSERT_TRUE(other_edit);
    EXPECT_EQ(other_edit->error(), error_text("rejected", "Measurements need the active sheet occurrence"));
    // The next higher number stands for a session that is not open. The occurrence is a valid one,
    // so only the session can be the cause of the refusal.
    const auto stale = s_.query(R"({"op":"measurements","session":)" + std::to_string(session_ + 1) + R"(,"occurrence":0})");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->error(), error_text("rejected", "Stale document session"));

    // On the home page nothing is measured, not even the drawing that was shown.
    const auto home = s_.mutate(R"({"op":"home"})");
    ASSERT_TRUE(home && home->result()) << (home ? home->line : "");
    // The change of page is an operation too. Without this wait the listing below could still find
    // the drawing.
    ASSERT_TRUE(s_.outcome(number(home->at("operation"))));
    const auto on_home = listing();
    ASSERT_TRUE(on_home);
    EXPECT_EQ(on_home->error(), error_text("rejected", "Open a drawing to measure"));
    refused(add({{1, 1}, {2, 2}}), "Open a drawing to measure");
    s_.finish_and_validate();
}

TEST_F(AgentMeasure, EditsAsThePanelAndTheMouseMakeThem) {
    session_ = open_project();
    ASSERT_NE(session_, 0u);
    // The most points a measurement has, and one more, which adds nothing.
    accepted(add(pixels(1024)));
    refused(add(pixels(1025)), "Add 1..1024 points");
    // Still one measurement: the refused add of 1025 points left neither a part of itself nor a
    // draft behind.
    auto listed = rows();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(member(&listed[0], "points")->if_array()->size(), 1024u);
    EXPECT_EQ(listing()->at("draft"), "null");

    // The 1024-point line is measurement 0, so the three added here get the indices that the edits
    // below name.
    accepted(add({{10, 10}, {100, 10}, {10, 100}}, true, true));  // 1: finishing and closing close
    accepted(add({{200, 200}, {300, 200}, {400, 250}}));          // 2: an open line
    accepted(add({{500, 500}, {600, 500}}));                      // 3: two points
    listed = rows();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(text_of(member(&listed[1], "closed")), "true");
    EXPECT_EQ(text_of(member(&listed[2], "closed")), "false");

    refused(R"({"kind":"move_point","index":1,"point":0,"to":[10,100]})", "A point cannot land on a neighbouring point");
    accepted(R"({"kind":"move_point","index":2,"point":0,"to":[400,250]})");
    refused(R"({"kind":"insert_point","index":2,"side":2,"at":[50,50]})", "Unknown side index");
    accepted(R"({"kind":"insert_point","index":1,"side":2,"at":[50,50]})");
    refused(R"({"kind":"remove_point","index":3,"point":0})", "A measurement keeps at least two points");
    refused(R"({"kind":"move_point","index":99,"point":0,"to":[5000,5000]})",
            "Unknown measurement index; list measurements first");
    // Side 2 of the triangle runs from its last point back to its first, so the inserted point
    // ends up last in the list. The refused edits must have left no trace in any of the rows.
    listed = rows();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(text_of(member(&listed[1], "points")), "[[10,10],[100,10],[10,100],[50,50]]");
    EXPECT_EQ(text_of(member(&listed[2], "points")), "[[400,250],[300,200],[400,250]]");

    // The order counts: 1000000 is accepted last, and the two refused values after it must leave
    // that scale standing for the check below.
    for (const char* denominator : {"1", "1000000"}) accepted(std::string(R"({"kind":"custom_scale","denominator":)") + denominator + "}");
    for (const char* denominator : {"0.5", "1000000.5"})
        refused(std::string(R"({"kind":"custom_scale","denominator":)") + denominator + "}",
                "Use a custom scale denominator from 1 to 1000000");
    const auto custom = listing();
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->at("scale"), R"({"denominator":1000000.0,"kind":"custom"})");
    // One pixel is 0.000254 m on paper, so at 1:1000000 it measures 254 m.
    EXPECT_NEAR(real_at(*custom->result(), "metres_per_source_px", 0), 1e6 * pixel_m, 1e-9);
    refused(R"({"kind":"calibrate","from":[5,5],"to":[5,5],"metres":1})",
            "The points and length give no scale from 1:1 to 1:1000000");

    // A calibration of 100 pixels as 5.08 m gives 1:200, remembered as the length it came from.
    accepted(R"({"kind":"calibrate","from":[0,0],"to":[100,0],"metres":5.08})");
    // The 100 pixels are 0.0254 m on paper, and 5.08 / 0.0254 = 200. The custom scale set before
    // is replaced.
    const auto calibrated = listing();
    ASSERT_TRUE(calibrated);
    EXPECT_EQ(calibrated->at("scale"), R"({"denominator":200.0,"kind":"custom"})");
    EXPECT_EQ(calibrated->at("calibrated_from_m"), "5.08");
    EXPECT_EQ(calibrated->at("active"), "true");

    accepted(R"({"kind":"select_point","index":1,"point":2})");
    EXPECT_EQ(listing()->at("selected_point"), "2");
    accepted(R"({"kind":"select","index":null})");
    EXPECT_EQ(listing()->at("selected"), "null");
    accepted(R"({"kind":"delete","index":0})");
    EXPECT_EQ(rows().size(), 3u);
    accepted(R"({"kind":"clear"})");
    EXPECT_EQ(rows().size(), 0u);
    s_.finish_and_validate();
}

// An edit that fails after others were applied keeps them, opens no operation and still moves
// the revision on, so that a cut-out with the measurements drawn in is made anew.
TEST_F(AgentMeasure, AFailureAfterAppliedEditsAdvancesTheRevision) {
    session_ = open_project();
    ASSERT_NE(session_, 0u);
    accepted(add({{1, 1}, {900, 500}}));
    // Left unfinished on purpose: the 1000 points form a draft with room for 24 more.
    accepted(add(pixels(1000), false));
    // The rectangle is the whole drawing and the size a quarter of it each way, so the
    // measurements lie inside the picture wherever they are.
    const std::string cut = R"({"op":"cutout","session":)" + std::to_string(session_) +
                            R"(,"occurrence":0,"rect":[0,0,1000,600],"size":[250,150],"measurements":true})";
    int loading = 0;
    const auto first = s_.until_ready(cut, &loading);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->error(), "(none)") << first->line.substr(0, 300);
    // Only the finished line is drawn. The draft of 1000 points does not count until it becomes a
    // measurement.
    EXPECT_EQ(first->at("measurements_drawn"), "1");
    loading = 0;
    ASSERT_TRUE(s_.until_ready(cut, &loading));
    EXPECT_EQ(loading, 0) << "the same cut-out at the same revision is the picture already made";

    // Taken just before the failing edit, to serve both as the value to exceed and as the outdated
    // revision sent below.
    const std::uint64_t before = revision();
    // Thirty points are a valid number for one add, so the request passes planning and fails only
    // while it is applied: 24 points bring the draft from 1000 to 1024 and the next one is
    // refused.
    std::vector<Pixel> more;
    for (std::uint32_t i = 0; i < 30; ++i) more.push_back({100 + i, 300});
    refused(add(more, false), "A measurement has at most 1024 points; finish it first");
    const auto draft = listing();
    ASSERT_TRUE(draft);
    // The applied points stay, there is no rollback. A client that simply repeats the refused
    // request would not start from the state it had before.
    EXPECT_EQ(member(member(draft->result(), "draft"), "points")->if_array()->size(), 1024u);
    EXPECT_GT(revision(), before);
    // A request can name the revision it was made for. Even a plain reading of the state is
    // refused when that revision has passed, so the failed edit is visible to a client that holds
    // the old number.
    const auto pinned = s_.ask(R"({"api":1,"revision":)" + std::to_string(before) + R"(,"command":{"op":"state"}})");
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->error(), error_text("rejected", "Stale state revision; inspect state"));
    loading = 0;
    const auto remade = s_.until_ready(cut, &loading);
    ASSERT_TRUE(remade);
    EXPECT_GE(loading, 1) << "the cut-out is made again for the new revision";

    // Leaving measure mode finishes the draft: the cut-out draws its 24 new points with it.
    accepted(R"({"kind":"mode","active":false})");
    // The draft becomes the second row with all 1024 points, including those left by the refused
    // add.
    const auto finished = rows();
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(member(&finished[1], "points")->if_array()->size(), 1024u);
    const auto drawn = s_.until_ready(cut);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->at("measurements_drawn"), "2");
    // The rectangle and size are the same as for the first picture, so the difference comes from
    // the measurement drawn in addition.
    EXPECT_NE(drawn->at("png_base64"), first->at("png_base64"));
    s_.finish_and_validate();
}

// ---- Real files ----

// The page size in points of page 1 as pdfinfo gives it, or nothing.
std::optional<std::array<double, 2>> pdfinfo_size(const std::filesystem::path& file) {
    // Only page 1 is asked for, the path is quoted so that spaces in it hold, and error messages
    // are dropped. A file that pdfinfo cannot read then simply gives no matching line and ends as
    // no size.
    const std::string command = "pdfinfo -f 1 -l 1 '" + file.string() + "' 2> /dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    pclose(pipe);
    std::smatch m;
    // With a page range pdfinfo puts the page number into the line, as in "Page    1 size: 612 x
    // 792 pts", hence the 1 in the pattern. A paper name after the size does no harm, since the
    // pattern is searched for and need not match the whole line.
    if (!std::regex_search(text, m, std::regex(R"(Page +1 size: +([0-9.]+) x ([0-9.]+) pts)"))) return std::nullopt;
    return std::array<double, 2>{std::stod(m[1].str()), std::stod(m[2].str())};
}

// Every real PDF shown at its first page: the listing's raster is the page's, and a line between
// the first and the last pixel measures the page's diagonal between those pixels' centres, or
// both fail with the same text. A SketchUp model is nothing to measure.
TEST(AgentMeasureRealFiles, EveryPdfMeasuresOnPaperAndSketchUpModelsDoNot) {
    const auto root = korvel_testkit::real_fixtures();
    if (!root) GTEST_SKIP() << "no real files (KORVEL_REAL_FIXTURES or ../shared/fixtures/real)";
    const bool pdfinfo = std::system("command -v pdfinfo > /dev/null 2>&1") == 0;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(*root / "pdf"))
        if (e.path().extension() == ".pdf") files.push_back(e.path());
    // A directory is listed in no particular order. Sorting makes the output and the sequence of
    // files opened in the one session the same from run to run.
    std::sort(files.begin(), files.end());
    // One model is enough and the first one found is taken. It is appended after the sorting, so
    // it is opened after all the PDFs.
    if (std::filesystem::is_directory(*root / "skp"))
        for (const auto& e : std::filesystem::directory_iterator(*root / "skp"))
            if (e.path().extension() == ".skp") {
                files.push_back(e.path());
                break;
            }
    TempDir dir;
    Session s({{"LOCALAPPDATA", (dir / "state").string()}});
    const std::regex source_size("drawing's ([0-9]+) \u00D7 ([0-9]+) source pixels");
    std::size_t measured = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto ack = s.open(file.string());
        ASSERT_TRUE(ack);
        ASSERT_EQ(ack->error(), "(none)") << ack->line;
        auto done = s.outcome(number(ack->at("operation")));
        ASSERT_TRUE(done);
        // A file whose opening ends in another status is passed over, as there is no drawing to
        // ask about.
        if (done->at("status") != R"("settled")") continue;
        auto state = s.state();
        ASSERT_TRUE(state);
        // The session and occurrence are kept as the JSON text they arrived in and go back into
        // the requests unchanged, without being parsed.
        const std::string session = state->at("session");
        const std::string occurrence = text_of(member(member(state->result(), "view"), "occurrence"));
        const std::string at = R"("session":)" + session + R"(,"occurrence":)" + occurrence;
        const auto listed = s.query(R"({"op":"measurements",)" + at + "}");
        ASSERT_TRUE(listed);
        if (file.extension() == ".skp") {
            EXPECT_EQ(listed->error(), error_text("rejected", "Open a drawing to measure"));
            std::cout << file.filename().string() << ": nothing to measure\n";
            continue;
        }
        if (listed->error() != "(none)") {
            // A page that cannot be measured says why, the same for the listing and the edits.
            const auto line = s.mutate(R"({"op":"measure",)" + at + R"(,"action":{"kind":"add","points":[[0,0],[1,1]],"finish":true}})");
            ASSERT_TRUE(line);
            EXPECT_EQ(line->error(), listed->error());
            std::cout << file.filename().string() << ": " << listed->error() << "\n";
            continue;
        }
        // The raster, from the refusal of a cut-out beyond it.
        auto beyond = s.until_ready(R"({"op":"cutout",)" + at + R"(,"rect":[0,0,4294967295,4294967295]})");
        ASSERT_TRUE(beyond);
        std::smatch m;
        const std::string refusal = beyond->error();
        ASSERT_TRUE(std::regex_search(refusal, m, source_size)) << refusal;
        const std::uint32_t width = static_cast<std::uint32_t>(std::stoul(m[1].str()));
        const std::uint32_t height = static_cast<std::uint32_t>(std::stoul(m[2].str()));
        EXPECT_EQ(listed->at("pixels"), "[" + std::to_string(width) + "," + std::to_string(height) + "]");
        EXPECT_EQ(listed->at("scale"), R"({"kind":"paper"})");

        // Pixels count from zero, so the last one is one less than the width and the height. The
        // full size itself would be refused as outside the drawing.
        const std::string corner = "[" + std::to_string(width - 1) + "," + std::to_string(height - 1) + "]";
        const auto diagonal = s.mutate(R"({"op":"measure",)" + at + R"(,"action":{"kind":"add","points":[[0,0],)" +
                                       corner + R"(],"finish":true}})");
        ASSERT_TRUE(diagonal);
        ASSERT_EQ(diagonal->error(), "(none)") << diagonal->line;
        const auto after = s.query(R"({"op":"measurements",)" + at + "}");
        ASSERT_TRUE(after && after->result());
        // A new measurement is appended, so the diagonal is the last row even if the file already
        // had others. The reference points into the reply held by after, which must stay alive
        // while it is used.
        const auto& rows = *member(after->result(), "measurements")->if_array();
        ASSERT_FALSE(rows.empty());
        const double total = real(rows.back(), "total_m");
        // Without pdfinfo, or without a size from it, the file has still been checked for its
        // pixels, its scale and an accepted edit. Only the comparison of lengths is left out.
        if (!pdfinfo) continue;
        const auto points = pdfinfo_size(file);
        if (!points) continue;
        // The page as shown: its sides in the raster's orientation.
        double across = (*points)[0] / 72 * 0.0254, down = (*points)[1] / 72 * 0.0254;
        // On a page turned by a quarter the size from pdfinfo can be upright while the raster lies
        // on its side. Swapping when the longer sides disagree brings both into one orientation.
        if ((across > down) != (width > height)) std::swap(across, down);
        // From the centre of the first pixel to that of the last there are width - 1 steps, not
        // width. For 1000 pixels that is 999/1000 of the side, a difference as large as the
        // tolerance below.
        const double expected = std::hypot(across * (width - 1) / width, down * (height - 1) / height);
        EXPECT_NEAR(total, expected, expected * 1e-3) << width << " x " << height;
        std::cout << file.filename().string() << ": " << width << " x " << height << ", diagonal " << total << " m\n";
        ++measured;
    }
    // Files can leave the loop early in several ways, so without this count a run in which no
    // length was compared would pass unnoticed.
    EXPECT_TRUE(!pdfinfo || measured > 0) << "no PDF page was measured";
    s.finish_and_validate();
}

}  // namespace
}  // namespace agent_measure_test
