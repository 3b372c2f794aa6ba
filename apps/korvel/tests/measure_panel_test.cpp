// The measure panel in scripted frames over the real application core: the state table, the
// panel's size and columns, the scale, units and magnifier choices, the finish buttons, the
// custom scale row, calibration from a known length and the refusal note.
#include "ui/measure/panel.hpp"

#include <gtest/gtest.h>

#include "application_support.hpp"
#include "korvel_app/application/measure.hpp"
#include "measure_l10n.hpp"
#include "shell_frames.hpp"
#include "ui/measure/menus.hpp"
#include "ui/measure/panel_parts.hpp"
#include "ui_frames.hpp"

namespace measure_panel_test {
namespace {

using namespace ui_test;
namespace m = korvel_app::sheet::measure;
namespace am = korvel_app::application::measure;
namespace cmd = korvel_app::application::commands;
using E = m::MeasureEdit;
using korvel_app::application::Command;
using korvel_app::settings::MeasurementUnit;
using m::ScaleChoice;
using ui::measure::MeasurePanelMemory;
using ui::measure::PanelContext;
using measure_test::bare;

m::MeasurePoint p(std::uint32_t column, std::uint32_t row) { return {column, row}; }

// A sheet of 4,200 × 2,970 source pixels on A3 paper (0.1 mm a pixel) on view, and the panel
// over an 800 × 600 viewer.
struct Panel {
    // Holds the application state that the panel reads. Tests change it through edit() or directly
    // through app().
    korvel_app::testing::Session session;
    Frames frames;
    // What the panel remembers from one frame to the next, such as half-typed texts and their
    // invalid marks. It has to outlive the frames.
    MeasurePanelMemory memory;
    std::vector<Rect> rects;
    // What each command carried: its tag, and its edit or settings record.
    struct Issued {
        // Set for every command. The two optional records are filled only for a measure edit or a
        // settings change; any other command is known by its tag alone.
        std::uint8_t tag = 0;
        std::optional<m::MeasureEdit> edit;
        std::optional<korvel_app::settings::Settings> settings;
    };
    std::vector<Issued> issued;
    // The callback only records and applies nothing. Changes that tests find in app() after a
    // click come from panel_host itself. It captures this, so a Panel must stay where it was
    // built, and the members it uses are declared before it.
    PanelContext context{memory, session.app, rects, [this](const Command& c) {
                             Issued record{korvel_app::application::tag(c)};
                             if (const auto* e = std::get_if<cmd::MeasureEdit>(&c)) record.edit = e->edit;
                             if (const auto* a = std::get_if<cmd::ApplySettings>(&c)) record.settings = a->settings;
                             issued.push_back(std::move(record));
                         }};
    Rect viewer{{0, 0}, {800, 600}};
    // The result of the last panel_host call, overwritten in every frame.
    bool shortcuts = false;

    // The screen is larger than the viewer, so it is the viewer that limits the panel.
    explicit Panel(std::string_view region = "en-GB") {
        session.open(korvel_app::testing::sheets(2));
        frames.in_english(region);
        frames.screen = Rect{{0, 0}, {1200, 800}};
    }
    auto& app() { return session.app; }
    // Runs on the session and not through the context, so set-up edits never appear in issued.
    // Whatever is found there came from the panel.
    void edit(const m::MeasureEdit& e) { session.run(cmd::MeasureEdit{e}); }
    void edits(std::initializer_list<m::MeasureEdit> list) {
        for (const auto& e : list) edit(e);
    }
    void frame(std::vector<InputEvent> events = {}) {
        // Cleared first because the panel adds its rectangle in each frame; without this, two
        // frames would leave two entries.
        rects.clear();
        frames.run(std::move(events), [&](Ui& root) { shortcuts = ui::measure::panel_host(root, viewer, context); });
    }
    // Every label of the last frame, with the isolation marks taken out.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const auto& n : frames.ctx->access_records()) out.push_back(bare(n.label));
        return out;
    }
    // Whether `text` was painted in the last frame.
    bool painted(std::string_view text) const {
        // Looks at painted shapes, where labels() looks at accessibility records. A label can be
        // in the records without being painted, so the two answers may differ.
        for (const auto& s : frames.ctx->shapes())
            if (s.kind == Shape::Text && bare(s.text) == text) return true;
        return false;
    }
    bool shows(std::string_view text) const {
        // The whole label must match, not a part of it.
        for (const auto& l : labels())
            if (l == text) return true;
        return false;
    }
    std::optional<AccessNode> node(std::string_view text) const {
        // The first record with this label wins. Where two widgets may carry the same text, look
        // the widget up by its id instead.
        for (const auto& n : frames.ctx->access_records())
            if (bare(n.label) == text) return n;
        return std::nullopt;
    }
    std::optional<AccessNode> node(Id id) const {
        for (const auto& n : frames.ctx->access_records())
            if (n.id == id) return n;
        return std::nullopt;
    }
    // Clicks the widget labelled `text` (shown in the last frame) and runs the next frame.
    void click_on(std::string_view text) {
        // The position comes from the last frame, so one must have been run with the widget on
        // view. A failed ASSERT leaves only this helper, and the calling test goes on.
        const auto n = node(text);
        ASSERT_TRUE(n) << text << " among " << testing::PrintToString(labels());
        frame(ui_test::click(n->rect.center()));
    }
    void click_on(Id id) {
        const auto n = node(id);
        ASSERT_TRUE(n) << id.value;
        frame(ui_test::click(n->rect.center()));
    }
    // The measure edits issued since the last call.
    std::vector<m::MeasureEdit> take_edits() {
        // Empties the whole record, so settings commands and others are dropped along with the
        // edits that are returned.
        std::vector<m::MeasureEdit> out;
        for (const auto& c : issued)
            if (c.edit) out.push_back(*c.edit);
        issued.clear();
        return out;
    }
    // Two finished points and a third when `three`, measure mode left as `active`.
    void measured(bool three, bool closed, bool active) {
        // The points are 1,000 pixels apart, 10 cm on this paper; the third lies 500 pixels below
        // the second. Measure mode must be on while points are added, so it is switched off only
        // at the end.
        edits({E::SetActive{true}, E::AddPoint{p(100, 100)}, E::AddPoint{p(1100, 100)}});
        if (three) edit(E::AddPoint{p(1100, 600)});
        if (closed)
            edit(E::Close{});
        else
            edit(E::Finish{});
        if (!active) edit(E::SetActive{false});
    }
};

TEST(MeasurePanel, StateTable) {
    struct Case {
        const char* name;
        std::function<void(Panel&)> setup;
        // Empty means that no panel is shown at all.
        std::optional<ui::measure::MeasurePanelState> state;
        std::vector<std::string> texts;  // shown in the panel
        // Whether the magnifier choice is expected; it is absent once a measurement or a point is
        // selected or being moved.
        bool magnifier = true;
    };
    using S = ui::measure::MeasurePanelState;
    const Case cases[] = {
        {"nothing", [](Panel&) {}, std::nullopt, {}},
        {"placing", [](Panel& t) { t.edit(E::SetActive{true}); }, S::Placing{}, {"Measure", "Done", "Click to place points · Esc finishes", "Shortcuts"}},
        {"drawing", [](Panel& t) { t.edits({E::SetActive{true}, E::AddPoint{p(10, 10)}}); }, S::Drawing{},
         {"Measure", "Done", "Esc finishes · Backspace removes the last point", "1 point", "Finish", "Undo point"}},
        {"selected, measuring off", [](Panel& t) { t.measured(false, false, false); t.edit(E::Select{0}); }, S::Selected{0},
         {"Measurement selected", "Close", "1 segment · Σ 10 cm", "Delete"}, false},
        {"point selected", [](Panel& t) { t.measured(true, true, true); t.edit(E::SelectPoint{0, 0}); }, S::PointSelected{0, 0},
         {"Point selected", "Close", "Point 1 of 3 · 3 segments", "Remove point", "Delete measurement"}, false},
        {"moving a point", [](Panel& t) { t.measured(true, false, true); t.edit(E::BeginDrag{false, 0, 1, p(1100, 100)}); },
         S::MovingPoint{0}, {"Moving a point", "Close", "Delete"}, false},
        {"calibrating, no point", [](Panel& t) { t.edits({E::SetActive{true}, E::StartCalibration{}}); }, S::Calibrating{0},
         {"Measure", "Done", "Calibrate from a length", "Cancel",
          "Step 1 of 2 · Click one end of a length you know, such as a dimension line."}},
        {"calibrating, one point", [](Panel& t) { t.edits({E::SetActive{true}, E::StartCalibration{}, E::AddPoint{p(100, 100)}}); },
         S::Calibrating{1}, {"Step 2 of 2 · Click the other end. Esc cancels."}},
        {"calibrating, two points",
         [](Panel& t) { t.edits({E::SetActive{true}, E::StartCalibration{}, E::AddPoint{p(100, 100)}, E::AddPoint{p(1100, 100)}}); },
         S::Calibrating{2}, {"Enter the real distance between the two points.", "Real length", "m", "Apply"}},
    };
    for (const auto& c : cases) {
        Panel t;
        c.setup(t);
        // Worked out from the application state alone, before any frame has been drawn.
        EXPECT_EQ(ui::measure::panel::panel_state(t.app()), c.state) << c.name;
        t.frame();
        t.frame();
        // One rectangle after two frames, as each frame starts from an empty list.
        EXPECT_EQ(t.rects.size(), c.state ? 1u : 0u) << c.name;
        // The texts must be among those shown; the panel may show others too.
        for (const auto& text : c.texts) EXPECT_TRUE(t.shows(text)) << c.name << ": " << text;
        if (c.state) {
            EXPECT_EQ(t.shows("Magnifier"), c.magnifier) << c.name;
        }
        // Drawing the panel must not issue commands by itself. There was no input, and the set-up
        // edits are not recorded.
        EXPECT_TRUE(t.issued.empty()) << c.name;
    }
}

TEST(MeasurePanel, WidthAndPlace) {
    struct Case {
        float viewer_width;
        float width;
        float left;  // kept 8 points inside the viewer's edge
    };
    // The viewer starts at x = 40. The panel takes its width less 48, held between 160 and 500:
    // 300 gives 252, 207 gives 159 and so 160. It starts 16 points in, at 56. In the 160-point
    // viewer it would then end at 216, past the edge, so it moves left, but no further than 48.
    for (const Case c : {Case{160, 160, 48}, Case{207, 160, 56}, Case{300, 252, 56}, Case{548, 500, 56}, Case{1000, 500, 56}}) {
        Panel t;
        t.viewer = Rect{{40, 30}, {40 + c.viewer_width, 630}};
        t.measured(false, false, false);
        // With measuring off, the selection is what brings the panel up.
        t.edit(E::Select{0});
        t.frame();
        t.frame();
        ASSERT_EQ(t.rects.size(), 1u);
        EXPECT_FLOAT_EQ(t.rects[0].width(), c.width) << c.viewer_width;
        // The top is 16 points below the viewer's top at 30.
        EXPECT_EQ(t.rects[0].min, (Vec2{c.left, 46})) << c.viewer_width;
    }
}

// Opens the drop-down or menu button showing `shown` and picks `entry` in it.
void pick(Panel& t, std::string_view shown, std::string_view entry) {
    // Each click runs a frame, and the second click finds the entry in the records of the first
    // one's frame. The pop-up must therefore be on view as soon as it is clicked open.
    t.click_on(shown);
    t.click_on(entry);
}

TEST(MeasurePanel, UnitPickIssuesOneSettingsRecord) {
    Panel t;
    t.edit(E::SetActive{true});
    t.frame();
    t.frame();
    // A copy of the record before the pick, used to show that nothing but the unit changes and
    // that going back restores it exactly.
    const auto before = t.app().settings;
    // The compact choice shows "Regional"; its pop-up holds the units menu with the resolved unit.
    t.click_on("Regional");
    EXPECT_TRUE(t.shows("Units"));
    pick(t, "Regional (cm, m)", "Metres (m)");
    ASSERT_EQ(t.issued.size(), 1u);
    EXPECT_EQ(t.issued[0].tag, 58);
    auto expected = before;
    expected.measurement_unit = MeasurementUnit::M;
    EXPECT_EQ(t.issued[0].settings, expected);
    // Empties the record so that the next size check counts the second pick alone.
    t.issued.clear();

    // Back to Regional: no unit is stored.
    t.frame();
    t.click_on("Metres (m)");
    // Found by id, because the unit's name now also labels the compact choice that was just
    // clicked.
    t.click_on(Id::from(ui::measure::menus::units_menu_id));
    t.click_on("Regional (cm, m)");
    ASSERT_EQ(t.issued.size(), 1u);
    EXPECT_EQ(t.issued[0].settings, before);
    // Regional is stored as no unit at all, so the application follows the region again instead of
    // a unit fixed at the time of the pick.
    EXPECT_FALSE(t.app().settings.measurement_unit);
}

TEST(MeasurePanel, RegionalUnitOfALowerCaseUsRegion) {
    Panel t("en-us");
    t.edit(E::SetActive{true});
    t.frame();
    t.frame();
    t.click_on("Regional");
    // The resolved unit stands in brackets: feet and inches for this region, although its tag is
    // not in the usual case. The default en-GB panel shows cm and m.
    EXPECT_TRUE(t.shows("Regional (ft-in)"));
}

TEST(MeasurePanel, MagnifierPickKeepsTheRestOfTheSettings) {
    Panel t;
    // A value other than the default. If the pick built a new settings record instead of changing
    // the current one, this unit would be lost and the comparison would fail.
    t.app().settings.measurement_unit = MeasurementUnit::Mm;
    t.edit(E::SetActive{true});
    t.frame();
    t.frame();
    auto expected = t.app().settings;
    pick(t, "Beside pointer", "Off");
    ASSERT_EQ(t.issued.size(), 1u);
    expected.measurement_magnifier = korvel_app::settings::MeasurementMagnifier::Off;
    EXPECT_EQ(t.issued[0].tag, 58);
    EXPECT_EQ(t.issued[0].settings, expected);
}

// Focuses the custom scale field, replaces its text and presses Enter.
void type_scale(Panel& t, std::string_view text) {
    t.click_on(Id::from(ui::measure::custom_scale_id));
    std::vector<InputEvent> typing;
    // Typing an empty text would change nothing, so the old text is removed with Backspace, which
    // relies on the click having selected it.
    if (text.empty())
        typing.push_back(press(Key::Backspace));
    else
        typing.push_back(TextEvent{std::string(text)});
    // Text and Enter go in separate frames, so Enter acts on a field that already holds the new
    // text.
    t.frame(typing);
    t.frame({press(Key::Enter)});
}

TEST(MeasurePanel, CustomScaleRow) {
    Panel t;
    t.edit(E::SetActive{true});
    t.frame();
    t.frame();
    // Choosing Custom gives the field the focus and the scale in force at once.
    pick(t, "Paper 1:1", "Custom");
    // Paper is 1:1, so the custom scale starts from 1 and the drawing's lengths stay as they were.
    EXPECT_EQ(t.take_edits(), (std::vector<m::MeasureEdit>{E::SetScale{ScaleChoice::Custom{1}}}));
    EXPECT_EQ(t.frames.ctx->focused(), Id::from(ui::measure::custom_scale_id));
    EXPECT_EQ(t.memory.custom_scale_text, "1");

    struct Case {
        std::string_view text;
        std::optional<double> accepted;
    };
    // 1 and 1,000,000 are both inside the range, while 0 and 1,000,001 are just outside. One panel
    // goes through all the rows, so a note left by one refusal would show up in the next.
    const Case cases[] = {{"0", std::nullopt}, {"-3", std::nullopt}, {"1000001", std::nullopt}, {"", std::nullopt},
                          {"1000000", 1000000}, {"1", 1}, {"250", 250}};
    for (const auto& c : cases) {
        type_scale(t, c.text);
        const auto edits = t.take_edits();
        if (c.accepted) {
            EXPECT_EQ(edits, (std::vector<m::MeasureEdit>{E::SetScale{ScaleChoice::Custom{*c.accepted}}})) << c.text;
            EXPECT_FALSE(t.memory.custom_scale_invalid) << c.text;
            t.frame();
            EXPECT_EQ(am::scale_on_view(t.app()), ScaleChoice(ScaleChoice::Custom{*c.accepted})) << c.text;
        } else {
            EXPECT_TRUE(edits.empty()) << c.text;
            EXPECT_TRUE(t.memory.custom_scale_invalid) << c.text;
            // The mark is set in the frame of the Enter key; the note is read from the frame after
            // it.
            t.frame();
            EXPECT_TRUE(t.shows("Enter a scale from 1:1 to 1:1,000,000.")) << c.text;
            EXPECT_EQ(t.frames.ctx->focused(), Id::from(ui::measure::custom_scale_id)) << c.text;
            // Typing clears the note.
            t.frame({TextEvent{"7"}});
            EXPECT_FALSE(t.memory.custom_scale_invalid) << c.text;
            // Gives up the typed 7, so the next row starts from a field without an unfinished
            // entry.
            t.frame({press(Key::Escape)});
        }
    }
}

TEST(MeasurePanel, CustomScaleTextKeptWhileFocused) {
    Panel t;
    t.edits({E::SetActive{true}, E::SetScale{ScaleChoice::Custom{100}}});
    t.frame();
    t.frame();
    EXPECT_EQ(t.memory.custom_scale_text, "100");
    EXPECT_FALSE(t.painted("Scale denominator n of 1:n"));  // the hint shows only while the field is empty
    t.click_on(Id::from(ui::measure::custom_scale_id));
    // Typed but not entered, so the scale in force is still 100.
    t.frame({TextEvent{"50"}});
    t.edit(E::SetScale{ScaleChoice::Custom{200}});  // an agent's change
    t.frame();
    // A change from outside must not overwrite what the user is typing. Apply is offered while the
    // text differs from the scale in force.
    EXPECT_EQ(t.memory.custom_scale_text, "50");
    EXPECT_TRUE(t.shows("Apply"));
    // Leaving the field shows the scale in force.
    t.frame(ui_test::click({790, 590}));
    // The click fell in the viewer's bottom right corner, away from the panel, and took the focus
    // from the field. The text is then taken from the scale again, and with nothing left to apply
    // the button goes.
    t.frame();
    EXPECT_EQ(t.memory.custom_scale_text, "200");
    EXPECT_FALSE(t.shows("Apply"));
}

// Calibrating with the two ends `a` and `b` placed and the length step shown.
void at_length_step(Panel& t, m::MeasurePoint a, m::MeasurePoint b) {
    t.edits({E::SetActive{true}, E::StartCalibration{}, E::AddPoint{a}, E::AddPoint{b}});
    t.frame();
    t.frame();
    // The length field takes the focus on its own when the second end is placed, so tests can type
    // at once without a click.
    ASSERT_EQ(t.frames.ctx->focused(), Id::from(ui::measure::calibration_length_id));
}

TEST(MeasurePanel, CalibrationSetsTheCustomScale) {
    struct Case {
        const char* name;
        std::uint32_t paper_pixels;  // 0.1 mm each
        std::string typed;
        std::string preview;
        double scale;
    };
    // The scale is the real length over the length on paper. 1,000 pixels are 0.1 m, and 2.5 / 0.1
    // = 25. 123 pixels are 0.0123 m, and 10 / 0.0123 = 813.008, which is rounded to 813.
    const Case cases[] = {
        {"0.1 m as 2.5 m", 1000, "2.5", "10 cm on paper · sets Custom to 1:25", 25},
        {"0.0123 m as 10 m", 123, "10", "1.2 cm on paper · sets Custom to 1:813", 813},
    };
    for (const auto& c : cases) {
        Panel t;
        at_length_step(t, p(100, 100), p(100 + c.paper_pixels, 100));
        t.frame({TextEvent{c.typed}});
        // The preview is read one frame after the text went in.
        t.frame();
        EXPECT_TRUE(t.shows(c.preview)) << c.name << testing::PrintToString(t.labels());
        t.frame({press(Key::Enter)});
        const auto edits = t.take_edits();
        ASSERT_EQ(edits.size(), 1u) << c.name;
        // The edit carries the real length in metres and not the scale; the scale is worked out
        // when the edit is applied.
        EXPECT_EQ(edits[0], E(E::Calibrate{std::stod(c.typed)})) << c.name;
        EXPECT_EQ(am::scale_on_view(t.app()), ScaleChoice(ScaleChoice::Custom{c.scale})) << c.name;
        EXPECT_TRUE(t.memory.calibration_text.empty()) << c.name;
        t.frame();
        t.frame();
        // Calibrating ends in placing points, with measure mode still on.
        EXPECT_EQ(ui::measure::panel::panel_state(t.app()), ui::measure::MeasurePanelState(ui::measure::MeasurePanelState::Placing{}));
        EXPECT_TRUE(t.shows("Calibrated from " + c.typed + " m")) << c.name;
    }
}

TEST(MeasurePanel, CalibrationRefusesLengthsOutOfRange) {
    // The two ends are 0.1 m apart on paper. 0.05 m would give 1:0.5 and 200,000 m would give
    // 1:2,000,000, both out of range; 0 is not a length, and the last text is not a number.
    for (const std::string typed : {"0.05", "200000", "0", "abc"}) {
        Panel t;
        at_length_step(t, p(100, 100), p(1100, 100));
        t.frame({TextEvent{typed}});
        t.click_on("Apply");
        EXPECT_TRUE(t.take_edits().empty()) << typed;
        EXPECT_TRUE(t.memory.calibration_invalid) << typed;
        t.frame();
        EXPECT_TRUE(t.shows("Enter a length above 0 that gives a scale from 1:1 to 1:1,000,000.")) << typed;
        // The click on Apply took the focus away. It returns to the field with the refused text
        // still in it, ready to be corrected.
        EXPECT_EQ(t.frames.ctx->focused(), Id::from(ui::measure::calibration_length_id)) << typed;
        EXPECT_EQ(t.memory.calibration_text, typed);
    }
}

TEST(MeasurePanel, CalibrationUnitFollowsTheUnitSetting) {
    Panel t;
    t.app().settings.measurement_unit = MeasurementUnit::FtIn;
    at_length_step(t, p(100, 100), p(1100, 100));
    EXPECT_TRUE(t.shows("ft"));
    t.frame({TextEvent{"10"}});
    t.frame({press(Key::Enter)});
    // The typed value is converted before it is issued: 10 ft × 0.3048 = 3.048 m.
    EXPECT_EQ(t.take_edits(), (std::vector<m::MeasureEdit>{E::Calibrate{3.048}}));

    // A unit picked in the drop-down wins over the setting until the calibration ends.
    Panel u;
    u.app().settings.measurement_unit = MeasurementUnit::FtIn;
    at_length_step(u, p(100, 100), p(1100, 100));
    pick(u, "ft", "cm");
    EXPECT_EQ(u.memory.calibration_unit, ui::measure::CalibrationUnit::Centimetres);
    // The drop-down was clicked last, so the field needs the focus again before typing.
    u.click_on(Id::from(ui::measure::calibration_length_id));
    u.frame({TextEvent{"250"}});
    u.frame({press(Key::Enter)});
    // 250 cm are 2.5 m. Read as feet, the same text would have given 76.2.
    EXPECT_EQ(u.take_edits(), (std::vector<m::MeasureEdit>{E::Calibrate{2.5}}));
}

TEST(MeasurePanel, ScaleMenuStartsCalibration) {
    Panel t;
    t.edit(E::SetActive{true});
    t.frame();
    t.frame();
    t.click_on("Paper 1:1");
    // Shows that the menu is open, since the scale in force is still paper and the custom row is
    // not on view.
    EXPECT_TRUE(t.shows("Custom"));
    t.click_on("Calibrate from a length…");
    EXPECT_EQ(t.take_edits(), (std::vector<m::MeasureEdit>{E::StartCalibration{}}));
    t.frame();
    EXPECT_TRUE(t.shows("Calibrate from a length"));
    // Done while calibrating ends measure mode and with it the panel.
    t.click_on("Done");
    // A single edit leaves both calibration and measure mode. With no measurement selected, there
    // is then nothing left for the panel to show.
    EXPECT_EQ(t.take_edits(), (std::vector<m::MeasureEdit>{E::SetActive{false}}));
    t.frame();
    EXPECT_TRUE(t.rects.empty());
}

TEST(MeasurePanel, FinishActions) {
    // Remove point: disabled at two points, enabled at three; a closed triangle opens.
    for (const bool three : {false, true}) {
        Panel t;
        // Two points make an open line, three a closed triangle, so the pass with three also
        // checks that removing a point opens the outline.
        t.measured(three, three, true);
        t.edit(E::SelectPoint{0, 1});
        t.frame();
        t.frame();
        const auto remove = t.node("Remove point");
        ASSERT_TRUE(remove);
        EXPECT_EQ(remove->enabled, three);
        // A disabled button is still found and can be clicked, but the click must have no effect.
        t.click_on("Remove point");
        if (!three) {
            EXPECT_TRUE(t.take_edits().empty());
            continue;
        }
        EXPECT_EQ(t.take_edits(), (std::vector<m::MeasureEdit>{E::RemovePoint{0, 1}}));
        const auto& left = am::current_measurements(t.app())->measurements[0];
        // Two points cannot enclose anything, so the measurement may not stay closed.
        EXPECT_EQ(left.points.size(), 2u);
        EXPECT_FALSE(left.closed);
    }

    // Close during a drag keeps the moved point.
    {
        Panel t;
        t.measured(false, false, true);
        // Set up as edits on the session: the drag is still going on when the panel is drawn, and
        // the point is at its new place but not yet let go.
        t.edits({E::BeginDrag{false, 0, 1, p(1100, 100)}, E::DragTo{p(1500, 900)}});
        t.frame();
        t.frame();
        t.click_on("Close");
        // Clearing the selection is the only command issued, and it must end the drag at the last
        // position instead of returning the point to (1100, 100).
        EXPECT_EQ(t.take_edits(), (std::vector<m::MeasureEdit>{E::Select{std::nullopt}}));
        const auto* drawing = am::current_measurements(t.app());
        EXPECT_FALSE(drawing->drag);
        EXPECT_EQ(drawing->measurements[0].points[1], p(1500, 900));
    }

    // Finish and Undo point on a draft; Delete of the last measurement with measuring off
    // closes the panel.
    {
        Panel t;
        t.edits({E::SetActive{true}, E::AddPoint{p(10, 10)}, E::AddPoint{p(20, 10)}, E::AddPoint{p(30, 40)}});
        t.frame();
        t.frame();
        // Takes the third point off and leaves two, which is still enough for Finish to make a
        // measurement.
        t.click_on("Undo point");
        t.click_on("Finish");
        EXPECT_EQ(t.take_edits(), (std::vector<m::MeasureEdit>{E::UndoPoint{}, E::Finish{}}));
        // Finishing turned the draft into the first measurement. It is selected with measuring
        // off, so deleting it takes away the last reason to show the panel.
        t.edits({E::SetActive{false}, E::Select{0}});
        t.frame();
        t.click_on("Delete");
        EXPECT_EQ(t.take_edits(), (std::vector<m::MeasureEdit>{E::Delete{0}}));
        t.frame();
        EXPECT_TRUE(t.rects.empty());
    }
}

TEST(MeasurePanel, RefusalNote) {
    struct Case {
        std::string_view refusal;
        std::string shown;
    };
    // The three refusals for a full list, a full draft and a full measurement all become this one
    // sentence. The others are shown in their own words.
    const std::string limit = "Measurement limit reached. Finish or delete a measurement first.";
    const Case cases[] = {
        {m::texts::too_many_measurements, limit},
        {m::texts::draft_full, limit},
        {m::texts::measurement_full, limit},
        {m::texts::joins_neighbour, "A point cannot join its neighbour"},
        {m::texts::outside, "Measurement point is outside the drawing"},
    };
    for (const auto& c : cases) {
        Panel t;
        t.edit(E::SetActive{true});
        // Placed directly in the application state, so the note can be tested without having to
        // reach each limit.
        t.app().measure_message = std::string(c.refusal);
        t.frame();
        EXPECT_TRUE(t.shows(c.shown)) << c.refusal;
    }
    // While calibrating the note waits for the next state.
    Panel t;
    // The step texts of the calibration take the note's place; the message stays in the
    // application meanwhile.
    t.edits({E::SetActive{true}, E::StartCalibration{}});
    t.app().measure_message = std::string(m::texts::pick_both_ends);
    t.frame();
    EXPECT_FALSE(t.shows(std::string(m::texts::pick_both_ends)));
}

// The colour a text was painted in during the last frame.
std::optional<Colour> colour_of(const Panel& t, std::string_view text) {
    // The first shape with this text decides. An empty result never equals an expected colour, so
    // a text that was not painted fails the check too.
    for (const auto& s : t.frames.ctx->shapes())
        if (s.kind == Shape::Text && bare(s.text) == text) return s.colour;
    return std::nullopt;
}

TEST(MeasurePanel, NotesInThePaletteColoursOfBothThemes) {
    struct Case {
        Theme theme;
        Colour muted, warning, error;
    };
    const Case cases[] = {
        {Theme::Light, Colour::rgb(0x56, 0x5F, 0x6A), Colour::rgb(0x8C, 0x4B, 0x05), Colour::rgb(0xB5, 0x26, 0x18)},
        {Theme::Dark, Colour::rgb(0xB8, 0xC2, 0xCF), Colour::rgb(0xFF, 0xCA, 0xA2), Colour::rgb(0xFF, 0xB4, 0xA8)},
    };
    for (const auto& c : cases) {
        Panel t;
        // Set before the first frame, so no text is painted in the other theme's colours.
        t.frames.ctx->set_theme(c.theme);
        // A sheet placed at about 1:96.53 is measured at that exact scale.
        t.session.reader->edit().entry_details[0].metadata =
            korvel_app::reader::SheetMetadata{std::nullopt, korvel_app::reader::sheet_scale::Approximate{96.53}};
        t.edit(E::SetActive{true});
        // Puts the warning on view in the same frame as the two muted notes.
        t.app().measure_message = std::string(m::texts::draft_full);
        t.frame();
        EXPECT_EQ(colour_of(t, "Placed at 1:96.53, measured at this exact scale"), c.muted);
        EXPECT_EQ(colour_of(t, "Click to place points · Esc finishes"), c.muted);
        EXPECT_EQ(colour_of(t, "Measurement limit reached. Finish or delete a measurement first."), c.warning);

        // Switching to a custom scale brings up the row whose field type_scale looks for.
        t.edit(E::SetScale{ScaleChoice::Custom{100}});
        t.frame();
        type_scale(t, "0");
        t.frame();
        EXPECT_EQ(colour_of(t, "Enter a scale from 1:1 to 1:1,000,000."), c.error);
    }
}

TEST(MeasurePanel, ShortcutsLinkIsTheResult) {
    Panel t;
    t.edit(E::SetActive{true});
    t.frame();
    t.frame();
    // True only for the frame in which the link is clicked, as each frame overwrites it.
    EXPECT_FALSE(t.shortcuts);
    const auto link = t.node("Shortcuts");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->role, Role::Link);
    t.click_on("Shortcuts");
    EXPECT_TRUE(t.shortcuts);
    // The link issues no command. It is for the caller of panel_host to open the shortcuts, as the
    // shell test below shows.
    EXPECT_TRUE(t.issued.empty());
}

TEST(MeasurePanel, ShownOverTheSheetInTheShell) {
    shell_test::ShellFrames shell;
    shell.open_sheet();
    shell.run();
    // With measuring off and nothing selected, the shell has no floating panel.
    EXPECT_TRUE(shell.host.shell.floating_rects.empty());
    shell.app().execute(cmd::MeasureEdit{E::SetActive{true}});
    shell.run();
    shell.run();
    ASSERT_EQ(shell.host.shell.floating_rects.size(), 1u);
    // The same 16-point inset as in the panel's own test, here measured from the viewer rectangle
    // the shell worked out.
    EXPECT_EQ(shell.host.shell.floating_rects[0].min, (shell.host.shell.viewer_rect.min + Vec2{16, 16}));
    EXPECT_TRUE(shell.text_shape("Measure"));
    // The Shortcuts link opens the shortcuts dialog.
    const auto link = shell.node("Shortcuts");
    ASSERT_TRUE(link);
    shell.run(shell_test::click(link->rect.center()));
    EXPECT_EQ(shell.host.shell.open_dialog, ui::shell::dialog::shortcuts);
    EXPECT_EQ(shell.host.shell.shortcuts_group, 2);  // "Measurement"
}

// Escape in the panel's custom scale field ends the typing there; the next one ends measuring.
TEST(MeasurePanel, EscapeGoesToTheFocusedFieldFirst) {
    shell_test::ShellFrames shell;
    shell.open_sheet();
    shell.app().execute(cmd::MeasureEdit{E::SetActive{true}});
    // A custom scale is needed for the field to exist; on paper there is no such row to focus.
    shell.app().execute(cmd::MeasureEdit{E::SetScale{ScaleChoice::Custom{100}}});
    shell.run();
    shell.run();
    const Id field = Id::from(ui::measure::custom_scale_id);
    std::optional<AccessNode> node;
    for (const auto& n : shell.ctx().access_records())
        if (n.id == field) node = n;
    ASSERT_TRUE(node) << "the custom scale row is shown";
    shell.run(shell_test::click(node->rect.center()));
    shell.run();
    ASSERT_EQ(shell.ctx().focused(), field);
    // Escape has two possible takers here, the focused field and measure mode. The field must use
    // it up, or one key press would end both.
    shell.run({shell_test::press(Key::Escape)});
    EXPECT_TRUE(shell.app().measurement.active) << "the field took Escape";
    EXPECT_NE(shell.ctx().focused(), field);
    shell.run({shell_test::press(Key::Escape)});
    // One more frame before the state is read.
    shell.run();
    EXPECT_FALSE(shell.app().measurement.active) << "then Escape ends measuring";
}

TEST(MeasureMenus, ShortcutsRowColumn) {
    struct Case {
        float available;
        float column;
    };
    // The caption gets the available width less 96 points, but at least 96: 400 gives 304, 192
    // gives exactly 96, and 150 would give 54 and is raised to 96. The link may then reach past
    // the available width.
    for (const Case c : {Case{150, 96}, Case{192, 96}, Case{400, 304}}) {
        Frames f;
        f.in_english();
        Response link;
        f.run([&](Ui& root) {
            root.child(Rect{{0, 0}, {c.available, 600}}, Direction::TopDown,
                       [&](Ui& ui) { link = ui::measure::menus::shortcuts_row(ui, {"Click to place points", Colour::rgb(0, 0, 0)}); });
        });
        // The link follows the caption column and the item spacing.
        EXPECT_FLOAT_EQ(link.rect.min.x, c.column + 8) << c.available;
        EXPECT_EQ(f.node("Shortcuts")->role, Role::Link);
    }
}

TEST(MeasureMenus, ScaleMenuCurrentText) {
    using ui::measure::menus::ScaleMenuEntry;
    // In doubles 0.1 + 0.2 is 0.30000000000000004, not 0.3. The cases use this to show that an
    // entry is matched by its exact value and not by one that is nearly equal.
    const std::vector<ScaleMenuEntry> entries = {{"Paper 1:1", ScaleChoice::Paper{}}, {"Custom", ScaleChoice::Custom{0.1 + 0.2}}};
    struct Case {
        const char* name;
        ScaleChoice current;
        // A text supplied by the caller, shown in place of the matching entry's text. Without it,
        // a scale that matches no entry reads Unavailable.
        std::optional<std::string> given;
        std::string shown;
    };
    const Case cases[] = {
        {"paper", ScaleChoice::Paper{}, std::nullopt, "Paper 1:1"},
        {"same bits", ScaleChoice::Custom{0.1 + 0.2}, std::nullopt, "Custom"},
        {"last bit differs", ScaleChoice::Custom{0.3}, std::nullopt, "Unavailable"},
        {"the panel's text", ScaleChoice::Custom{0.3}, "Custom 1:0.3", "Custom 1:0.3"},
    };
    for (const auto& c : cases) {
        Frames f;
        f.in_english();
        f.run([&](Ui& ui) { ui::measure::menus::scale_menu(ui, 200, entries, {c.given, c.current}); });
        // The box's label is its current text, so finding it by the expected text is already the
        // check.
        const auto combo = f.node(c.shown);
        ASSERT_TRUE(combo) << c.name;
        EXPECT_EQ(combo->role, Role::ComboBox) << c.name;
    }
}

}  // namespace
}  // namespace measure_panel_test
