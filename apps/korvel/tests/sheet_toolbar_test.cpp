// Scripted frames of the sheet toolbar: each control's command and enablement, the compact row
// with its "More" menu, the zoom readout and the toggles' tooltips.
#include "ui/sheet/toolbar.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/services/navigation.hpp"
#include "shell_frames.hpp"
#include "ui_frames.hpp"

namespace sheet_toolbar_test {
namespace {

namespace surround = ui::plan_surround;
namespace commands = korvel_app::application::commands;
namespace sheet_action = korvel_app::application::sheet_action;
using korvel_app::application::Command;
using namespace ui_test;

// No test here uploads a texture under this id. The expectations use the picture's size alone,
// 1000 by 500 pixels.
constexpr TextureId picture_texture{77};

TEST(SheetToolbar, ZoomReadoutText) {
    struct Case {
        float percent;
        const char* plain;
    };
    // The text is rounded to one decimal, and a decimal of zero is dropped: 100 / 6 gives 16.7,
    // while 800 stays "800% px" rather than "800.0% px". Thousands are not grouped in this plain
    // form, so 1234.56 becomes "1234.6% px".
    const Case cases[] = {{12.5f, "12.5% px"}, {100.0f / 6, "16.7% px"}, {100.0f / 3, "33.3% px"},
                          {800, "800% px"},    {100, "100% px"},         {1234.56f, "1234.6% px"}};
    for (const auto& c : cases) EXPECT_EQ(surround::zoom_percent_text(c.percent), c.plain);
    // The region chooses the number format while the words stay English: de-DE turns the decimal
    // point into a comma and en-US groups the thousands. With a null localization the readout
    // falls back to the plain form above.
    const auto german = english("de-DE");
    ASSERT_TRUE(german);
    EXPECT_EQ(surround::zoom_readout(german.get(), 12.5f), "12,5% px");
    EXPECT_EQ(surround::zoom_readout(english("en-US").get(), 1234.56f), "1,234.6% px");
    EXPECT_EQ(surround::zoom_readout(nullptr, 12.5f), "12.5% px");

    // 100 × the effective zoom: at 1:1 it reads 100 whatever the display scaling.
    const Rect canvas = Rect::from_min_size({0, 0}, {832, 632});
    EXPECT_FLOAT_EQ(surround::zoom_percent({1, {0, 0}, false}, {1000, 500}, canvas, 1.5f), 100);
    EXPECT_FLOAT_EQ(surround::zoom_percent({8, {0, 0}, false}, {1000, 500}, canvas, 1), 800);
    // The default view fits the picture, so here the display scale does count. The expected 120 is
    // 100 × 0.8 × 1.5: at 0.8 points per picture pixel the 1000 pixels take 800 of the canvas's
    // 832 points, and the 1.5 pixels per point make that 1.2 screen pixels for one picture pixel.
    EXPECT_FLOAT_EQ(surround::zoom_percent({}, {1000, 500}, canvas, 1.5f), 120);
}

TEST(SheetToolbar, CompactAtTwelveHundredPoints) {
    // Either limit alone makes the row compact. A width of exactly 1200 still counts as compact,
    // whereas a height of exactly 720 does not; 719 does, even at 1600 points wide.
    EXPECT_TRUE(surround::is_compact(1200, 900));
    EXPECT_FALSE(surround::is_compact(1201, 720));
    EXPECT_TRUE(surround::is_compact(1600, 719));
}

// The context points at this object's own `picture` and `focus_canvas`, and its callback captures
// `this`. A copied or moved Toolbar would still refer to the old one, so construct it where it is
// used.
struct Toolbar {
    Frames f;
    ui::plan_canvas::SheetPicture picture{picture_texture, {1000, 500}};
    surround::ToolbarContext context;
    std::vector<Command> issued;
    // Set by the toolbar through the context's pointer and never cleared by this fixture, so a
    // true value means that some earlier frame asked for the focus.
    bool focus_canvas = false;

    // Starts with every control available, so that a test needs to change just the flag it is
    // about.
    Toolbar() {
        f.in_english();
        f.screen = Rect::from_min_size({0, 0}, {1400, 600});
        context.picture = &picture;
        context.canvas = Rect::from_min_size({0, 40}, {1400, 560});
        context.measure_usable = true;
        context.has_zones = context.has_labels = true;
        context.can_step_previous = context.can_step_next = true;
        // Commands are recorded and not carried out. The context therefore stays as the test set
        // it, and a toggle clicked twice would issue the same command twice.
        context.issue = [this](Command c) { issued.push_back(std::move(c)); };
        context.focus_canvas = &focus_canvas;
    }
    FullOutput frame(std::vector<InputEvent> events = {}) {
        return f.run(std::move(events), [&](Ui& ui) { surround::toolbar(context, ui); });
    }
    // Clicks the control labelled `label` (drawn in the last frame); the commands of that frame.
    std::vector<Command> click_on(std::string_view label) {
        // The position comes from the last frame's records, so at least one frame must have run
        // before a click. A missing label is reported with EXPECT because ASSERT cannot be used in
        // a function that returns a value.
        const auto node = f.node(label);
        EXPECT_TRUE(node) << label;
        if (!node) return {};
        issued.clear();
        frame(click(node->rect.center()));
        auto out = std::move(issued);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly before the
        // next frame adds to it.
        issued.clear();
        return out;
    }
};

TEST(SheetToolbar, EachControlIssuesItsCommand) {
    Toolbar t;
    // The toggles send the opposite of what the context says. Measuring is on and the zones are
    // hidden, so the expected commands below are SetActive{false} and ShowSheetZones{true}; the
    // labels keep their default and are expected to be switched off.
    t.context.measuring = true;
    t.context.show_zones = false;
    t.frame();
    // The zoom steps carry the viewport they were issued for, so it is computed here from the same
    // picture size and canvas as the toolbar receives.
    const auto viewport = ui::plan_canvas::viewport_of(t.picture.size, t.context.canvas, 1);
    struct Case {
        const char* label;
        Command expected;
    };
    // In both kinds of step, direction 1 goes back or out and direction 0 goes forward or in.
    const Case cases[] = {
        {"Previous sheet", commands::StepSheet{1}},
        {"Next sheet", commands::StepSheet{0}},
        {"Fit", commands::ChangeSheetView{sheet_action::Fit{}}},
        {"Pixel 1:1", commands::ChangeSheetView{sheet_action::OneToOne{}}},
        {"Zoom out", commands::ChangeSheetView{sheet_action::Step{1, viewport}}},
        {"Zoom in", commands::ChangeSheetView{sheet_action::Step{0, viewport}}},
        {"Measure (M)", commands::MeasureEdit{korvel_app::sheet::measure::MeasureEdit{
                            korvel_app::sheet::measure::MeasureEdit::SetActive{false}}}},
        {"Zones", commands::ShowSheetZones{true}},
        {"Labels", commands::ShowSheetLabels{false}},
    };
    for (const auto& c : cases) {
        const auto issued = t.click_on(c.label);
        ASSERT_EQ(issued.size(), 1u) << c.label;
        // The tag tells just which command was issued. The blocks below compare the payload, and
        // each of them is skipped when the command is of another kind.
        EXPECT_EQ(korvel_app::application::tag(issued[0]), korvel_app::application::tag(c.expected)) << c.label;
        if (auto* step = std::get_if<commands::StepSheet>(&issued[0]))
            EXPECT_EQ(step->direction, std::get<commands::StepSheet>(c.expected).direction) << c.label;
        if (auto* change = std::get_if<commands::ChangeSheetView>(&issued[0])) {
            const auto& expected = std::get<commands::ChangeSheetView>(c.expected).action;
            // This has to stop the test on a mismatch, because the std::get on the expected action
            // below would throw if it held another alternative.
            ASSERT_EQ(change->action.index(), expected.index()) << c.label;
            if (auto* step = std::get_if<sheet_action::Step>(&change->action)) {
                EXPECT_EQ(step->direction, std::get<sheet_action::Step>(expected).direction) << c.label;
                EXPECT_EQ(step->viewport, viewport) << c.label;
            }
        }
        if (auto* zones = std::get_if<commands::ShowSheetZones>(&issued[0])) EXPECT_TRUE(zones->shown);
        if (auto* labels = std::get_if<commands::ShowSheetLabels>(&issued[0])) EXPECT_FALSE(labels->shown);
        if (auto* edit = std::get_if<commands::MeasureEdit>(&issued[0]))
            EXPECT_EQ(std::get<korvel_app::sheet::measure::MeasureEdit::SetActive>(edit->edit.value).active, false);
    }
    EXPECT_TRUE(t.focus_canvas);
}

TEST(SheetToolbar, DisabledControlsIssueNothing) {
    struct Case {
        const char* name;
        std::function<void(surround::ToolbarContext&)> change;
        const char* label;
    };
    const Case cases[] = {
        {"first sheet", [](auto& c) { c.can_step_previous = false; }, "Previous sheet"},
        {"last sheet", [](auto& c) { c.can_step_next = false; }, "Next sheet"},
        {"measuring unusable", [](auto& c) { c.measure_usable = false; }, "Measure (M)"},
        {"no picture: fit", [](auto& c) { c.picture = nullptr; }, "Fit"},
        {"no picture: zoom in", [](auto& c) { c.picture = nullptr; }, "Zoom in"},
    };
    for (const auto& c : cases) {
        Toolbar t;
        // The change is made before the first frame, so the control is never drawn enabled. It
        // must still have a node, since disabled is not the same as absent; the click then lands
        // on that node and must issue nothing.
        c.change(t.context);
        t.frame();
        const auto node = t.f.node(c.label);
        ASSERT_TRUE(node) << c.name;
        EXPECT_FALSE(node->enabled) << c.name;
        EXPECT_TRUE(t.click_on(c.label).empty()) << c.name;
    }
    // Without a picture the readout is left out.
    Toolbar t;
    t.context.picture = nullptr;
    t.frame();
    for (const auto& s : t.f.ctx->shapes()) EXPECT_FALSE(s.kind == Shape::Text && s.text.ends_with("% px")) << s.text;
}

// The texts shown in the last frame.
std::vector<std::string> texts(const Frames& f) {
    std::vector<std::string> out;
    for (const auto& s : f.ctx->shapes())
        if (s.kind == Shape::Text) out.push_back(s.text);
    return out;
}

bool shows(const Frames& f, std::string_view text) {
    const auto all = texts(f);
    return std::find(all.begin(), all.end(), text) != all.end();
}

TEST(SheetToolbar, TooltipsOfTogglesAndOfAnUnavailableStep) {
    Toolbar t;
    // A disabled step still answers to hovering, and its tooltip gives the reason instead of the
    // action.
    t.context.can_step_previous = false;
    t.frame();
    auto rest_on = [&](std::string_view label) {
        const auto node = t.f.node(label);
        EXPECT_TRUE(node) << label;
        if (!node) return;
        // A tooltip appears after the pointer has rested for a while, so the same position is
        // repeated over 40 frames.
        for (int i = 0; i < 40; ++i) t.frame({move_to(node->rect.center())});
    };
    rest_on("Zones");
    EXPECT_TRUE(shows(t.f, "Show or hide zone marks (Z)"));
    rest_on("Labels");
    EXPECT_TRUE(shows(t.f, "Show or hide plan and section label marks (L)"));
    rest_on("Previous sheet");
    EXPECT_TRUE(shows(t.f, "No previous sheet in this direction"));
}

TEST(SheetToolbar, TogglesOnlyForWhatTheSheetHas) {
    Toolbar t;
    t.context.has_zones = false;
    t.context.has_labels = false;
    t.frame();
    EXPECT_FALSE(t.f.node("Zones"));
    EXPECT_FALSE(t.f.node("Labels"));
    // The row is rebuilt from the context in each frame, so a changed flag shows in the next one.
    // Turning on the labels alone also proves that the two toggles do not depend on each other.
    t.context.has_labels = true;
    t.frame();
    EXPECT_FALSE(t.f.node("Zones"));
    EXPECT_TRUE(t.f.node("Labels"));
}

TEST(SheetToolbar, CompactRowMovesStepsAndPixelIntoTheMoreMenu) {
    Toolbar t;
    // The screen stays 1400 points wide: the toolbar obeys the flag and does not measure the width
    // itself.
    t.context.compact = true;
    t.frame();
    for (const char* label : {"Previous sheet", "Next sheet", "Pixel 1:1"}) EXPECT_FALSE(t.f.node(label)) << label;
    for (const char* label : {"Fit", "Zoom in", "Zones", "Labels"}) EXPECT_TRUE(t.f.node(label)) << label;
    EXPECT_TRUE(shows(t.f, "More"));

    // Opens the menu by its id instead of by a click. The frame after it is needed because the
    // entries have no nodes until the open menu has been drawn.
    t.f.ctx->open_combo(Id::from("plan-more"), true);
    t.frame();
    for (const char* label : {"Previous sheet", "Next sheet", "Pixel 1:1"}) {
        const auto node = t.f.node(label);
        ASSERT_TRUE(node) << label;
        // The fixed width of 220 points shows that these are menu entries and not the row's
        // buttons come back.
        EXPECT_FLOAT_EQ(node->rect.width(), 220) << label;
    }
    const auto issued = t.click_on("Pixel 1:1");
    ASSERT_EQ(issued.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<sheet_action::OneToOne>(std::get<commands::ChangeSheetView>(issued[0]).action));
    // Choosing an entry must close the menu, which is checked after one more frame.
    t.frame();
    EXPECT_FALSE(t.f.ctx->combo_open(Id::from("plan-more")));
}

}  // namespace

// The toolbar as the shell shows it in the floating navigation over a sheet: its enablement from
// the open project, its commands carried out by the application.
TEST(SheetToolbar, InTheShellOverTheSheetOnView) {
    shell_test::ShellFrames f;
    // The toolbar reaches the shell through this body, so it has to be installed before the first
    // frame.
    f.host.bodies.navigation_content = host::services::navigation_content;
    f.run();
    EXPECT_FALSE(f.node("Fit")) << "no toolbar without a sheet on view";

    f.open_sheet();
    f.run();
    f.run();
    const auto previous = f.node("Previous sheet");
    const auto next = f.node("Next sheet");
    ASSERT_TRUE(previous && next) << "1280 points wide: not compact";
    EXPECT_FALSE(previous->enabled) << "the first of three sheets";
    EXPECT_TRUE(next->enabled);
    const auto readout_before = f.app().sheet_view;
    ASSERT_TRUE(readout_before.fitted);
    const auto zoom_in = f.node("Zoom in");
    ASSERT_TRUE(zoom_in);
    f.run(shell_test::click(zoom_in->rect.center()));
    f.run();
    EXPECT_FALSE(f.app().sheet_view.fitted) << "the zoom step reached the application";

    // At 1200 points the row is compact: the sheet steps move into the "More" menu.
    f.screen = Rect::from_min_size({0, 0}, {1200, 800});
    f.run();
    f.run();
    EXPECT_FALSE(f.node("Previous sheet"));
    EXPECT_TRUE(f.node("More"));
    EXPECT_TRUE(f.node("Zoom out"));
}
}  // namespace sheet_toolbar_test
