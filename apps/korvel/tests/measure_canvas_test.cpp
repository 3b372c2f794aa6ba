// Measuring on the plan canvas in scripted frames over the real application core: the aim rules,
// the arrow-key nudges, the measuring keys, clicks and point drags as the edits they issue, the
// hit at the pointer and the overlay test the sheet items ask.
#include "ui/sheet/plan_canvas_measuring.hpp"

#include <gtest/gtest.h>

#include "application_support.hpp"
#include "host/canvas.hpp"
#include "korvel_app/application/measure.hpp"
#include "shell_frames.hpp"
#include "ui/measure/overlay.hpp"
#include "ui_frames.hpp"

namespace measure_canvas_test {
namespace {

using namespace ui_test;
namespace m = korvel_app::sheet::measure;
namespace am = korvel_app::application::measure;
namespace cmd = korvel_app::application::commands;
namespace measure = ui::measure;
using E = m::MeasureEdit;
using korvel_app::application::Command;
using korvel_app::settings::MeasurementMagnifier;
using measure::AimMode;

m::MeasurePoint p(std::uint32_t column, std::uint32_t row) { return {column, row}; }

TEST(MeasureAim, SlowAimNudgesAndFollowing) {
    const std::array<std::uint32_t, 2> raster{100, 80};
    measure::MeasureAim aim;
    // Alt takes hold at the pointer; 8 points of travel at 1 point per pixel move the aim 1 pixel.
    measure::aim::update(aim, {50, 50}, {40.5f, 30.5f}, 1, true, raster);
    EXPECT_EQ(aim.mode, AimMode::Slow);
    measure::aim::update(aim, {58, 42}, {48.5f, 22.5f}, 1, true, raster);
    EXPECT_DOUBLE_EQ(aim.position[0], 41.5);
    EXPECT_DOUBLE_EQ(aim.position[1], 29.5);
    EXPECT_EQ(measure::aim::point(aim, {0, 0}), (std::array<float, 2>{41.5f, 29.5f}));
    measure::aim::update(aim, {58, 42}, {48.5f, 22.5f}, 1, false, raster);
    EXPECT_EQ(aim.mode, AimMode::Pointer) << "releasing Alt follows the pointer again";

    // Nudges from the following aim stop at the raster's edges.
    struct Nudge {
        m::MeasurePoint start;
        std::array<std::int32_t, 2> step;
        std::array<double, 2> position;
    };
    for (const Nudge& n : {Nudge{p(3, 5), {-10, 0}, {0, 5.5}}, Nudge{p(95, 5), {10, 0}, {99.5, 5.5}}, Nudge{p(3, 5), {0, 1}, {3.5, 6.5}},
                           Nudge{p(3, 78), {0, 10}, {3.5, 79.5}}}) {
        measure::MeasureAim a;
        measure::aim::nudge(a, n.start, {10, 10}, n.step, raster);
        EXPECT_EQ(a.position, n.position) << n.start.column << "," << n.start.row;
        EXPECT_EQ(a.mode, AimMode::Keys);
    }
    // After a nudge a pointer move of 2 points keeps the nudged aim; one of 4 follows.
    measure::MeasureAim nudged;
    measure::aim::nudge(nudged, p(3, 5), {10, 10}, {1, 0}, raster);
    measure::aim::update(nudged, {12, 10}, {0, 0}, 1, false, raster);
    EXPECT_EQ(nudged.mode, AimMode::Keys);
    measure::aim::update(nudged, {14, 10}, {0, 0}, 1, false, raster);
    EXPECT_EQ(nudged.mode, AimMode::Pointer);
    // A nudge during the slow aim keeps it engaged: releasing Alt follows at once.
    measure::MeasureAim slow;
    measure::aim::update(slow, {5, 5}, {5, 5}, 1, true, raster);
    measure::aim::nudge(slow, p(0, 0), {5, 5}, {1, 0}, raster);
    EXPECT_TRUE(slow.engaged);
    measure::aim::update(slow, {5, 5}, {5, 5}, 1, false, raster);
    EXPECT_EQ(slow.mode, AimMode::Pointer);
    // Input that is not a number, or a bad scale, falls back to following.
    measure::MeasureAim bad = nudged;
    bad.mode = AimMode::Keys;
    measure::aim::update(bad, {std::nanf(""), 0}, {0, 0}, 1, false, raster);
    EXPECT_EQ(bad.mode, AimMode::Pointer);
    bad.mode = AimMode::Slow;
    measure::aim::update(bad, {1, 1}, {1, 1}, 0, true, raster);
    EXPECT_EQ(bad.mode, AimMode::Pointer);
}

TEST(MeasureNudges, ArrowPressesBecomeStepsAndLeaveTheRest) {
    Frames f;
    std::vector<std::array<std::int32_t, 2>> steps;
    Modifiers shift;
    shift.shift = true;
    std::vector<InputEvent> left;
    f.run({press(Key::ArrowDown), TextEvent{"x"}, press(Key::ArrowLeft, shift), KeyEvent{Key::ArrowUp, Key::ArrowUp, false, false, {}},
           press(Key::ArrowRight), press(Key::ArrowUp)},
          [&](Ui& ui) {
              measure::precision::take_nudges(ui.ctx().input(), steps);
              left = ui.ctx().input().events();
          });
    EXPECT_EQ(steps, (std::vector<std::array<std::int32_t, 2>>{{0, 1}, {-10, 0}, {1, 0}, {0, -1}}));
    ASSERT_EQ(left.size(), 2u) << "the text and the release stay, in order";
    EXPECT_TRUE(std::holds_alternative<TextEvent>(left[0]));
    EXPECT_FALSE(std::get<KeyEvent>(left[1]).pressed);
}

TEST(MeasurePixels, PixelInImage) {
    EXPECT_FALSE(measure::pixel_in_image({-0.5f, 3}, 3, 4));
    EXPECT_EQ(measure::pixel_in_image({2.9f, 3.1f}, 3, 4), p(2, 3));
    EXPECT_FALSE(measure::pixel_in_image({3.0f, 1}, 3, 4));
    EXPECT_FALSE(measure::pixel_in_image({1, std::numeric_limits<float>::infinity()}, 3, 4));
}

// A sheet of 4,200 × 2,970 pixels fitted into an 872 × 700 canvas: 0.2 points a pixel, the
// drawing's top-left corner at (16, 53). Each frame runs the canvas response, the measuring
// pipeline and then measuring's input, as the host does.
struct Canvas {
    korvel_app::testing::Session session;
    Frames frames;
    measure::MeasureCanvasState state;
    // What each command carried: its edit or its settings record.
    struct Issued {
        std::optional<E> edit;
        std::optional<korvel_app::settings::Settings> settings;
    };
    std::vector<Issued> issued;
    Rect rect{{0, 0}, {872, 700}};
    std::optional<std::pair<m::MeasurePoint, std::uint32_t>> magnifier_asked;
    bool released = false;

    Canvas() {
        session.open(korvel_app::testing::sheets(1));
        frames.in_english("en-GB");
        frames.screen = Rect{{0, 0}, {1000, 800}};
    }
    Vec2 at(double column, double row) const { return {static_cast<float>(16 + column * 0.2), static_cast<float>(53 + row * 0.2)}; }
    Vec2 centre_of(m::MeasurePoint q) const { return at(q.column + 0.5, q.row + 0.5); }
    measure::MeasureContext context() {
        return measure::MeasureContext{
            session.app,
            [this](Command c) {
                Issued record;
                if (const auto* e = std::get_if<cmd::MeasureEdit>(&c)) record.edit = e->edit;
                if (const auto* a = std::get_if<cmd::ApplySettings>(&c)) record.settings = a->settings;
                issued.push_back(std::move(record));
                session.run(std::move(c));
            },
            state,
            {4200, 2970},
            [this](m::MeasurePoint q, std::uint32_t r) -> std::optional<measure::MagnifierImage> {
                magnifier_asked = std::pair{q, r};
                return measure::MagnifierImage{TextureId{77}, q};
            },
            [this] { released = true; }};
    }
    void frame(std::vector<InputEvent> events = {}) {
        frames.run(std::move(events), [&](Ui& ui) {
            auto c = context();
            ui.advance_past(rect);
            const Response r = ui.interact(rect, Id::from("plan-canvas"), Sense::click_and_drag());
            ui::plan_canvas::measuring(c, ui, rect, r);
            ui::plan_canvas::measuring_input(c, ui, rect, r);
        });
    }
    // A click well apart in time from the one before, so that two never make a double-click.
    void click_at(Vec2 q) {
        frames.time += 1;
        frame(click(q));
    }
    void edit(const E& e) { session.run(cmd::MeasureEdit{e}); }
    std::vector<E> take_edits() {
        std::vector<E> out;
        for (const auto& c : issued)
            if (c.edit) out.push_back(*c.edit);
        issued.clear();
        return out;
    }
    const m::DrawingMeasurements& drawing() const { return *am::current_measurements(session.app); }
    // A finished measurement through the core, measure mode left as `active`.
    void measured(std::vector<m::MeasurePoint> points, bool active) {
        edit(E::SetActive{true});
        for (auto q : points) edit(E::AddPoint{q});
        edit(E::Finish{});
        if (!active) edit(E::SetActive{false});
    }
};

TEST(MeasureCanvas, KeysAndClicksIssueTheirEdits) {
    Canvas c;
    ASSERT_TRUE(am::require_drawing(c.session.app));
    ASSERT_EQ(am::require_drawing(c.session.app)->raster.width, 4200u);

    c.frame({press(Key::L)});
    EXPECT_TRUE(c.issued.empty()) << "L does nothing while measuring is off";
    c.frames.ctx->modals().push(Id::from("some-dialog"));
    c.frame({press(Key::M)});
    EXPECT_TRUE(c.issued.empty()) << "no measuring key beneath a modal dialog";
    c.frames.ctx->modals().close(Id::from("some-dialog"));
    c.frame({press(Key::M)});
    EXPECT_EQ(c.take_edits(), (std::vector<E>{E::SetActive{true}}));

    // A click places the pixel under the pointer; Space places the aim where the pointer hovers.
    c.click_at(c.centre_of(p(1000, 1000)));
    c.frame({move_to(c.centre_of(p(2000, 1000)))});
    c.frame({press(Key::Space)});
    c.frame({move_to(c.centre_of(p(2000, 2000)))});
    c.frame({press(Key::Enter)});
    // Enter near the first point (within 8 points: 40 pixels) closes the shape.
    c.frame({move_to(c.centre_of(p(1020, 1010)))});
    c.frame({press(Key::Enter)});
    EXPECT_EQ(c.take_edits(), (std::vector<E>{E::AddPoint{p(1000, 1000)}, E::AddPoint{p(2000, 1000)}, E::AddPoint{p(2000, 2000)}, E::Close{}}));
    ASSERT_EQ(c.drawing().measurements.size(), 1u);
    EXPECT_TRUE(c.drawing().measurements[0].closed);

    // L steps the magnifier: at pointer, off, beside pointer, each the whole settings record.
    for (auto want : {MeasurementMagnifier::AtPointer, MeasurementMagnifier::Off, MeasurementMagnifier::BesidePointer}) {
        c.frame({press(Key::L)});
        ASSERT_EQ(c.issued.size(), 1u);
        ASSERT_TRUE(c.issued[0].settings);
        EXPECT_EQ(c.issued[0].settings->measurement_magnifier, want);
        c.issued.clear();
    }

    // A draft and a selection: Backspace undoes the draft's point only.
    c.edit(E::Select{0});
    c.click_at(c.centre_of(p(3000, 500)));
    c.take_edits();
    c.frame({press(Key::Backspace)});
    EXPECT_EQ(c.take_edits(), (std::vector<E>{E::UndoPoint{}}));
    // A double-click finishes and does not also place a point.
    c.click_at(c.centre_of(p(3000, 500)));
    c.click_at(c.centre_of(p(3500, 500)));
    c.frame(click(c.centre_of(p(3500, 500))));
    const auto edits = c.take_edits();
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.back(), E::Finish{});
    EXPECT_EQ(std::count(edits.begin(), edits.end(), E{E::AddPoint{p(3500, 500)}}), 1) << testing::PrintToString(edits.size());
}

TEST(MeasureCanvas, DeleteAndSelectionWithTheToolOff) {
    Canvas c;
    c.measured({p(1000, 1000), p(2000, 1000)}, false);
    c.measured({p(1000, 2000), p(2000, 2000), p(2000, 2500)}, false);
    // Clicks with the tool off: a point 7 points away, an outline, empty paper.
    c.click_at(c.centre_of(p(1000, 1000)) + Vec2{7, 0});
    c.click_at(c.centre_of(p(1500, 1000)) + Vec2{0, 5});
    c.click_at(c.centre_of(p(3000, 200)));
    c.click_at(c.centre_of(p(3000, 200)));
    c.click_at({4, 4});  // inside the canvas, outside the drawing
    EXPECT_EQ(c.take_edits(), (std::vector<E>{E::SelectPoint{0, 0}, E::Select{0}, E::Select{std::nullopt}}));
    EXPECT_FALSE(c.state.claims.click) << "a click outside the drawing is left to the other handlers";
    struct Row {
        const char* what;
        E selection;
        std::vector<E> edits;
    };
    for (const Row& row : {Row{"a point of a 2-point measurement stays", E::SelectPoint{0, 1}, {}},
                           Row{"a point of a 3-point measurement is removed", E::SelectPoint{1, 2}, {E::RemovePoint{1, 2}}},
                           Row{"a selected measurement is deleted", E::Select{0}, {E::Delete{0}}}}) {
        c.edit(row.selection);
        c.frame({press(Key::Delete)});
        EXPECT_EQ(c.take_edits(), row.edits) << row.what;
    }
}

TEST(MeasureCanvas, PointDragsNudgesAndEscape) {
    Canvas c;
    c.measured({p(1000, 1000), p(2000, 1000)}, true);
    // While measuring, the selected measurement's points are the ones that can be dragged.
    c.edit(E::Select{0});
    // A press on the point and a drag: BeginDrag, then DragTo as the pointer moves.
    const Vec2 grab = c.centre_of(p(2000, 1000)) + Vec2{2, 0};
    c.frame({move_to(grab), button_down(grab)});
    c.frame({move_to(grab + Vec2{20, 0})});
    EXPECT_TRUE(c.state.claims.pointer);
    EXPECT_EQ(c.take_edits(), (std::vector<E>{E::BeginDrag{false, 0, 1, p(2000, 1000)}}));
    c.frame({move_to(grab + Vec2{40, 0})});
    EXPECT_EQ(c.take_edits(), (std::vector<E>{E::DragTo{p(2100, 1000)}}));
    // An arrow key during the drag nudges the dragged point by one pixel and does not pan.
    c.frame({press(Key::ArrowRight)});
    EXPECT_TRUE(c.state.claims.keys);
    c.frame();
    EXPECT_EQ(c.take_edits(), (std::vector<E>{E::DragTo{p(2101, 1000)}}));
    // Released off the canvas: the drag still ends with EndDrag.
    c.frame({move_to({950, 750}), button_up({950, 750})});
    EXPECT_EQ(c.take_edits(), (std::vector<E>{E::EndDrag{}}));
    EXPECT_FALSE(c.state.dragging);
    EXPECT_EQ(c.drawing().measurements[0].points[1], p(2101, 1000));

    // A press on a side midpoint inserts; Escape cancels the drag.
    c.edit(E::Select{0});
    const Vec2 mid = c.at(1551, 1000.5);
    c.frame({move_to(mid), button_down(mid)});
    c.frame({move_to(mid + Vec2{0, 20})});
    const auto begun = c.take_edits();
    ASSERT_EQ(begun.size(), 1u);
    const auto* begin = std::get_if<E::BeginDrag>(&begun[0].value);
    ASSERT_TRUE(begin);
    EXPECT_TRUE(begin->insert);
    EXPECT_EQ(begin->point, 0u) << "the side from point 0";
    EXPECT_NEAR(begin->position.column, 1551, 1);
    EXPECT_EQ(begin->position.row, 1000u);
    ASSERT_TRUE(ui::plan_canvas::escape_measuring(c.session.app, [&](Command cm) { c.session.run(std::move(cm)); }));
    EXPECT_FALSE(c.drawing().drag);
    c.frame({button_up(mid + Vec2{0, 20})});
    EXPECT_TRUE(c.take_edits().empty()) << "no EndDrag once the core has no drag";

    // A press on empty paper is not measuring's: the viewer pans.
    const Vec2 paper = c.centre_of(p(3500, 2500));
    c.frame({move_to(paper), button_down(paper)});
    c.frame({move_to(paper + Vec2{30, 0})});
    EXPECT_FALSE(c.state.claims.pointer);
    c.frame({button_up(paper + Vec2{30, 0})});

    // Nudged aim: Shift+arrow moves 10 pixels, the draft snaps within half a pixel only.
    c.frames.time += 1;
    c.frame({move_to(c.centre_of(p(500, 500)))});
    Modifiers shift;
    shift.shift = true;
    c.frame({press(Key::ArrowRight, shift), press(Key::ArrowDown)});
    EXPECT_EQ(c.state.aim.mode, AimMode::Keys);
    c.frame({press(Key::Space)});
    EXPECT_EQ(c.take_edits(), (std::vector<E>{E::AddPoint{p(510, 501)}}));
}

TEST(MeasureCanvas, AltSlowsTheAimAndShowsItsCue) {
    Canvas c;
    c.edit(E::SetActive{true});
    Modifiers alt;
    alt.alt = true;
    // Alt is held from a key event of the frame on; 8 points of travel at 0.2 points a pixel move
    // the aim 0.125 / 0.2 × 8 = 5 pixels instead of 40.
    const Vec2 start = c.centre_of(p(1000, 1000));
    c.frame({move_to(start)});
    c.frame({KeyEvent{Key::F35, Key::F35, false, false, alt}});
    EXPECT_EQ(c.state.aim.mode, AimMode::Slow);
    c.frame({KeyEvent{Key::F35, Key::F35, false, false, alt}, move_to(start + Vec2{8, 0})});
    bool fine = false;
    for (const auto& s : c.frames.ctx->shapes())
        if (s.kind == Shape::Text && s.text == "Fine \u00B7 Alt") fine = true;
    EXPECT_TRUE(fine) << "the slow aim's cue";
    c.frame({press(Key::Space, alt)});
    EXPECT_EQ(c.take_edits(), (std::vector<E>{E::AddPoint{p(1005, 1000)}}));
}

TEST(MeasureCanvas, HitAtPointerAndOverMeasurement) {
    Canvas c;
    c.measured({p(1000, 1000), p(2000, 1000)}, false);
    const measure::ImageRect image{{{16, 53}, {856, 647}}, 4200, 2970};
    const Vec2 near_point = c.centre_of(p(1000, 1000)) + Vec2{7, 0};
    // Mode 2 follows the pointer with 8 points; mode 1 tests the stored point with 0.5 pixels;
    // mode 0 the stored point with 8 points.
    EXPECT_TRUE(measure::hit_at_pointer({2, {0, 0}}, c.drawing(), image, near_point, true));
    EXPECT_FALSE(measure::hit_at_pointer({1, {1001.2f, 1000.5f}}, c.drawing(), image, near_point, true));
    EXPECT_TRUE(measure::hit_at_pointer({1, {1000.7f, 1000.5f}}, c.drawing(), image, near_point, true));
    EXPECT_TRUE(measure::hit_at_pointer({0, {1030.5f, 1000.5f}}, c.drawing(), image, {0, 0}, true));

    c.frame();
    EXPECT_TRUE(ui::plan_canvas::over_measurement(c.state, c.session.app, image, near_point));
    EXPECT_TRUE(ui::plan_canvas::over_measurement(c.state, c.session.app, image, c.centre_of(p(1500, 1000)) + Vec2{0, 5}));
    EXPECT_FALSE(ui::plan_canvas::over_measurement(c.state, c.session.app, image, c.centre_of(p(1500, 1500))));
    ASSERT_FALSE(c.state.label_rects.empty());
    EXPECT_TRUE(ui::plan_canvas::over_measurement(c.state, c.session.app, image, c.state.label_rects[0].rect.center()));

    // A canvas that is not painted (the headless session's) draws no measurement and keeps no
    // label boxes; the points are still found.
    c.frames.run({}, [&](Ui& ui) {
        auto ctx = c.context();
        ctx.painted = false;
        ui.advance_past(c.rect);
        ui::plan_canvas::measuring(ctx, ui, c.rect, ui.interact(c.rect, Id::from("plan-canvas"), Sense::click_and_drag()));
    });
    EXPECT_TRUE(c.frames.ctx->shapes().empty());
    EXPECT_TRUE(c.state.label_rects.empty());
    EXPECT_TRUE(ui::plan_canvas::over_measurement(c.state, c.session.app, image, near_point));
}

TEST(MeasureCanvas, CursorAndMagnifierRequests) {
    Canvas c;
    c.measured({p(1000, 1000), p(2000, 1000)}, true);
    // Beside the pointer the crop has radius 7 around the aim; the crosshair shows.
    FullOutput out = c.frames.run({move_to(c.centre_of(p(3000, 2000)))}, [&](Ui& ui) {
        auto ctx = c.context();
        ui.advance_past(c.rect);
        const Response r = ui.interact(c.rect, Id::from("plan-canvas"), Sense::click_and_drag());
        ui::plan_canvas::measuring(ctx, ui, c.rect, r);
    });
    EXPECT_EQ(out.cursor_icon, CursorIcon::Crosshair);
    ASSERT_TRUE(c.magnifier_asked);
    EXPECT_EQ(c.magnifier_asked->first, p(3000, 2000));
    EXPECT_EQ(c.magnifier_asked->second, 7u);
    // Over a point of the selected measurement: the open hand.
    c.edit(E::Select{0});
    out = c.frames.run({move_to(c.centre_of(p(1000, 1000)))}, [&](Ui& ui) {
        auto ctx = c.context();
        ui.advance_past(c.rect);
        const Response r = ui.interact(c.rect, Id::from("plan-canvas"), Sense::click_and_drag());
        ui::plan_canvas::measuring(ctx, ui, c.rect, r);
    });
    EXPECT_EQ(out.cursor_icon, CursorIcon::Grab);
    // At the pointer: radius 5 and the pointer hidden.
    c.edit(E::SetActive{false});
    c.edit(E::SetActive{true});
    auto settings = c.session.app.settings;
    settings.measurement_magnifier = MeasurementMagnifier::AtPointer;
    c.session.run(cmd::ApplySettings{settings});
    out = c.frames.run({move_to(c.centre_of(p(3000, 2000)))}, [&](Ui& ui) {
        auto ctx = c.context();
        ui.advance_past(c.rect);
        const Response r = ui.interact(c.rect, Id::from("plan-canvas"), Sense::click_and_drag());
        ui::plan_canvas::measuring(ctx, ui, c.rect, r);
    });
    EXPECT_EQ(out.cursor_icon, CursorIcon::None);
    EXPECT_EQ(c.magnifier_asked->second, 5u);
    // Measuring off releases the magnifier.
    c.edit(E::SetActive{false});
    c.released = false;
    c.frame();
    EXPECT_TRUE(c.released);
}

// Through the shell (without a tile renderer, so only the input runs): measuring takes the drag
// and the arrows before the viewer, which then neither pans with the drag nor with the keys.
TEST(MeasureCanvas, TheViewerLeavesMeasuringItsInput) {
    shell_test::ShellFrames f;
    f.host.bodies.plan_canvas = host::canvas::plan_canvas_body;
    f.open_sheet();
    f.run();
    f.run(shell_test::click(f.host.shell.viewer_rect.center()));
    ASSERT_EQ(f.ctx().focused(), Id::from("plan-canvas"));
    for (const E& e : {E{E::SetActive{true}}, E{E::AddPoint{p(1000, 1000)}}, E{E::AddPoint{p(3000, 1000)}}, E{E::Finish{}}, E{E::Select{0}}})
        f.app().execute(cmd::MeasureEdit{e});
    f.run();
    const auto view = f.app().sheet_view;
    const auto& image = *f.app().reading().sheet_image;
    const auto placed = ui::plan_canvas::placement(view, {static_cast<float>(image.width), static_cast<float>(image.height)},
                                                   f.host.shell.viewer_rect, 1);
    const auto raster = am::require_drawing(f.app())->raster;
    const Vec2 point{placed.min[0] + 3000.5f / raster.width * (placed.max[0] - placed.min[0]),
                     placed.min[1] + 1000.5f / raster.height * (placed.max[1] - placed.min[1])};
    f.run({shell_test::move_to(point), ui_test::button_down(point)});
    f.run({shell_test::move_to(point + Vec2{30, 20})});
    f.run({shell_test::move_to(point + Vec2{60, 40})});
    EXPECT_TRUE(am::current_measurements(f.app())->drag) << "the press on the point began its drag";
    f.run({ui_test::button_up(point + Vec2{60, 40})});
    f.run();
    EXPECT_FALSE(am::current_measurements(f.app())->drag) << "the release ended it";
    EXPECT_EQ(f.app().sheet_view, view) << "the drag held the point, not the sheet";
    f.run({shell_test::press(Key::ArrowLeft)});
    EXPECT_EQ(f.app().sheet_view, view) << "the arrows nudge the aim while measuring";
}

}  // namespace
}  // namespace measure_canvas_test
