// Explore's control, paused dialog, coaching card and help chip; the model help with its
// getting-around card; the Tags panel; the viewing compass. Scripted frames of the whole shell
// over the real application core, with a fake host clock and a scripted UI clock.
#include <gtest/gtest.h>

#include <chrono>

#include "host/gpu.hpp"
#include "korvel_app/application/model_view.hpp"
#include "korvel_base/clock.hpp"
#include "render/model/register.hpp"
#include "shell_frames.hpp"
#include "ui/model/compass.hpp"
#include "ui/model/explore_help.hpp"
#include "ui/model/help.hpp"
#include "ui/model/tags.hpp"
#include "ui/shell/shell.hpp"

namespace model_help_test {
namespace {

using namespace shell_test;
using namespace std::chrono_literals;
namespace compass = ui::model::compass;
namespace help = ui::model::help;
namespace explore_help = ui::model::explore_help;
using korvel_app::settings::CompassDock;
using korvel_app::settings::CompassStyle;

// Drives the whole shell with one model already opened and loaded, frame by frame. A test changes
// state either by executing a command on the application core or by writing into the shell's or
// the core's fields, then calls run() to build a frame from scripted input. Results are read back
// from that frame's text shapes, access nodes and named areas, or from the core's settings and
// state. Changes made between frames show up in those outputs only after another run(), and
// rectangles taken from an earlier frame can be out of date.
struct ModelFrames : ShellFrames {
    std::shared_ptr<render::model::Shown> shown = std::make_shared<render::model::Shown>();
    // The host's clock, advanced by hand. It is separate from `time`, the UI clock in seconds: the
    // chip's dimming is tested with this one, the closing of the model help with `time`.
    std::shared_ptr<korvel_base::FakeClock> clock = std::make_shared<korvel_base::FakeClock>();

    // `geometry` false gives a model that can't be walked: Explore's button is disabled and the
    // coaching has five steps instead of six. `adjust` runs after the two flags are set and before
    // the model is handed over, so it can override them or add tags and views.
    explicit ModelFrames(bool geometry = true, const std::function<void(korvel_app::reader::ResidentModel&)>& adjust = {}) {
        host.clock = clock;
        shown->texture = TextureId{host::gpu::user_texture_base};
        shown->size = {1280, 700};
        // The body captures `this`, so a ModelFrames has to stay at the address where it was
        // constructed.
        host.bodies.model_view = [this](Ui& ui, host::HostUi& h) { render::model::model_view_body(shown, ui, h); };
        // The load is played in its order: the open command, the reader's finished entry, the
        // finished model, then ModelLoaded. The generation is copied last, so that it equals the
        // one these steps leave behind.
        app().execute(cmd::OpenDocumentAt{nullptr, "/p.vuve", {korvel_app::reader::ContentKind::Model, 0}});
        reader->finish_open({korvel_app::testing::model_entry("Tower")});
        auto model = std::make_shared<korvel_app::reader::ResidentModel>();
        model->geometry = geometry;
        model->navigation_data = true;
        if (adjust) adjust(*model);
        reader->finish_model(model);
        app().execute(cmd::ModelLoaded{});
        host.app->model_view.presented_generation = app().reading().load_generation;
        run();
        run();
    }
    ui::model::ExploreState& explore() { return host.shell.explore; }
    // The text as shown, without the isolation marks around formatted arguments.
    static std::string plain(std::string_view text) {
        std::string out(text);
        // After an erase the search goes on at the same position, because the following text has
        // moved down to it; two marks in a row are both removed this way.
        for (const std::string_view mark : {"\u2068", "\u2069"})
            for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark)) out.erase(at, mark.size());
        return out;
    }
    // Compares the whole text, not a part of it: "Mouse" isn't found in "Mouse or arrow keys",
    // which the coaching test relies on.
    bool shows(std::string_view text) const {
        for (const auto& s : host.ui->shapes())
            if (s.kind == Shape::Text && plain(s.text) == text) return true;
        return false;
    }
    // Two frames, so that floating areas sized by their content stand where they stay.
    void settle() {
        run();
        run();
    }
    // A text shape that begins with `prefix`.
    std::optional<Shape> text_starting(std::string_view prefix) const {
        for (const auto& s : host.ui->shapes())
            if (s.kind == Shape::Text && s.text.starts_with(prefix)) return s;
        return std::nullopt;
    }
    // Writes the site directly, without a command. The compass stands only while a north direction
    // is known, so compass tests that need it on screen call this first.
    void north(double degrees = 0) {
        app().sunlight.site.north_known = true;
        app().sunlight.site.north_source_degrees = degrees;
    }
    // Empty when the last frame had no area of that name, which is how the tests tell that a
    // window or the compass is hidden.
    std::optional<Rect> area_rect(std::string_view name) const {
        for (const auto& [spec, id] : host.ui->areas())
            if (spec.name == name) return spec.rect;
        return std::nullopt;
    }
};

// ---- Explore ----

TEST(ExploreControl, ButtonRequestsExploreAndTryAgainClearsTheNotice) {
    ModelFrames f;
    // Puts the model help away, which otherwise opens by itself with the model.
    f.app().execute(cmd::NavigationHelp{4});
    f.run();
    const auto button = f.node("Explore");
    ASSERT_TRUE(button) << "the Explore button in the floating navigation";
    EXPECT_TRUE(button->enabled);
    f.explore().notice = ui::model::ExploreNotice{"The pointer could not be captured", std::nullopt};
    // Opens a model panel, so that mode 255 at the end can only come from the Explore request
    // closing it.
    f.app().execute(cmd::SetInspectTool{0});
    f.settle();
    const auto again = f.node("Try again");
    ASSERT_TRUE(again);
    EXPECT_TRUE(f.shows("The pointer could not be captured"));
    // The click only leaves a request in the state. Tests that need Explore under way write
    // `exploring` themselves.
    f.run(click(again->rect.center()));
    EXPECT_EQ(f.explore().state, ui::model::explore::requested);
    EXPECT_FALSE(f.explore().notice);
    EXPECT_EQ(f.app().inspection.mode, 255) << "requesting Explore closes the open model panel";
}

TEST(ExploreControl, DisabledWithoutGeometryOrWhileADialogIsOpen) {
    // Without geometry the button still stands in the navigation, but disabled; the test asserts
    // both.
    ModelFrames bare(false);
    bare.app().execute(cmd::NavigationHelp{4});
    bare.run();
    ASSERT_TRUE(bare.node("Explore"));
    EXPECT_FALSE(bare.node("Explore")->enabled);
    ModelFrames f;
    f.app().execute(cmd::NavigationHelp{4});
    f.host.shell.open_dialog = ui::shell::dialog::about;
    f.settle();
    const auto button = f.node("Explore");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->enabled);
}

TEST(ExploreControl, SpeedReadsFourTimesWhileFastAndGravityIssuesItsCommand) {
    ModelFrames f;
    f.explore().state = ui::model::explore::exploring;
    // While fast, the shown speed is four times the stored one: 1.5 reads as 6, with no trailing
    // ".0". The stored speed stays 1.5.
    f.explore().speed = 1.5f;
    f.app().execute(cmd::NavigationHelp{4});
    f.settle();
    EXPECT_TRUE(f.shows("Speed  1.5 m/s"));
    f.explore().fast = true;
    f.run();
    EXPECT_TRUE(f.shows("Speed  6 m/s"));
    // A single-precision speed reads as its own digits, not as the nearest double's.
    f.explore().fast = false;
    // Widened to double, 1.4f is about 1.39999998, so formatting it as a double could show more
    // digits than the user chose.
    f.explore().speed = 1.4f;
    f.run();
    EXPECT_TRUE(f.shows("Speed  1.4 m/s"));
    EXPECT_FALSE(f.node("Fit")) << "Fit and Reset view stand only while Explore is off";
    const auto gravity = f.node("Gravity");
    ASSERT_TRUE(gravity);
    // Only the flip is compared with the value before, so the test doesn't depend on the setting's
    // default.
    const bool before = f.app().settings.explore_gravity;
    f.run(click(gravity->rect.center()));
    EXPECT_NE(f.app().settings.explore_gravity, before);
}

TEST(ExploreControl, ADroppedRequestNeitherStartsNorResumesAndEndsTheFasterMovement) {
    namespace explore = ui::model::explore;
    // State before and after drop_request(). A pending start falls back to off and a pending
    // resume to paused; the three settled states stay as they are. `fast` is cleared in all five
    // cases, also while exploring.
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {explore::off, explore::off},
        {explore::requested, explore::off},
        {explore::resume_requested, explore::paused},
        {explore::exploring, explore::exploring},
        {explore::paused, explore::paused},
    };
    for (const auto& [before, after] : cases) {
        ui::model::ExploreState state;
        state.state = before;
        state.fast = true;
        state.drop_request();
        // Converted to int because a std::uint8_t would be streamed as a character.
        EXPECT_EQ(state.state, after) << int(before);
        EXPECT_FALSE(state.fast) << int(before);
    }
}

TEST(ExploreHelp, ChipDimsAfterMovingForOneAndAHalfSeconds) {
    ModelFrames f;
    // With the default settings the coaching card appears on entering Explore; marking it as done
    // leaves the chip to be tested.
    auto coached = f.app().settings;
    coached.explore_coached = true;
    f.app().execute(cmd::ApplySettings{coached});
    f.explore().state = ui::model::explore::exploring;
    f.run();
    // Reads the colour of the chip's "H" from the latest frame, so it has to be called again after
    // each run().
    const auto h = [&] {
        for (const auto& s : f.ctx().shapes())
            if (s.kind == Shape::Text && s.text == "H") return s.colour;
        return Colour{};
    };
    EXPECT_TRUE(f.shows("Help"));
    EXPECT_EQ(h().a, 255) << "standing still";
    f.explore().moving_since = f.clock->now();
    // 1400 ms is 100 ms short of the limit: the chip is still opaque, and the frame must ask for a
    // repaint within those 100 ms. Without that request, steady movement with no input would bring
    // no frame to dim it.
    f.clock->advance(1400ms);
    const auto out = f.run();
    EXPECT_EQ(h().a, 255) << "the first 1.5 s of movement";
    ASSERT_TRUE(out.repaint_delay);
    EXPECT_LE(*out.repaint_delay, std::chrono::nanoseconds(100ms)) << "a frame asked for when the 1.5 s are reached";
    // Now 1600 ms of movement, past the limit. The expected alpha is 255 × 0.35 = 89.25, cut to
    // 89.
    f.clock->advance(200ms);
    f.run();
    EXPECT_EQ(h().a, static_cast<std::uint8_t>(255 * 0.35f)) << "35 % once moving 1.5 s";
    // Standing still is the absence of a start time; the very next frame is opaque again.
    f.explore().moving_since.reset();
    f.run();
    EXPECT_EQ(h().a, 255);
}

TEST(ExploreHelp, PausedDialogTakesEAndHAndEscape) {
    struct Case {
        InputEvent key;
        std::uint8_t state;
    };
    // E leaves Explore, while H and Escape ask to resume it. Each key gets a fresh shell, since
    // the key before has already changed the state. The notice is checked only for the two
    // resuming keys, which must clear it.
    for (const Case& c : {Case{press(Key::E), ui::model::explore::off}, Case{press(Key::H), ui::model::explore::resume_requested},
                          Case{press(Key::Escape), ui::model::explore::resume_requested}}) {
        ModelFrames f;
        f.explore().state = ui::model::explore::paused;
        f.explore().notice = ui::model::ExploreNotice{"Pointer released", std::nullopt};
        f.run();
        EXPECT_TRUE(f.shows("Exploring · Paused"));
        EXPECT_TRUE(f.shows("Pointer released"));
        EXPECT_TRUE(f.shows("Forward")) << "the legend columns as help rows";
        f.run({c.key});
        EXPECT_EQ(f.explore().state, c.state) << key_name(std::get<KeyEvent>(c.key).key);
        if (c.state == ui::model::explore::resume_requested) EXPECT_FALSE(f.explore().notice);
    }
}

TEST(ExploreCoaching, StepsCountSixOrFiveAndTheLastHasNoEscapePart) {
    ModelFrames f;
    f.explore().state = ui::model::explore::exploring;
    f.run();
    f.run();
    EXPECT_TRUE(f.shows("1 of 6"));
    EXPECT_TRUE(f.shows("Move"));
    EXPECT_TRUE(f.text_starting("H or ? for help · "));
    // The look-around step's text follows the arrow keys' setting.
    f.app().execute(cmd::ExploreHelp{0});
    f.run();
    EXPECT_TRUE(f.shows("2 of 6"));
    EXPECT_TRUE(f.shows("Mouse or arrow keys"));
    auto walk = f.app().settings;
    // With gravity on and the arrow keys set to walk, those keys no longer look around, so the
    // step names the mouse alone.
    walk.explore_gravity = true;
    walk.arrow_keys_walk = true;
    f.app().execute(cmd::ApplySettings{walk});
    f.run();
    EXPECT_TRUE(f.shows("Mouse"));
    EXPECT_FALSE(f.shows("Mouse or arrow keys"));

    ModelFrames flying(false);
    flying.explore().state = ui::model::explore::exploring;
    flying.run();
    // Finishing steps 0 to 3 without a frame in between leaves the fifth and last one, whose help
    // line ends without the " · " and the part after it.
    for (std::uint8_t step = 0; step < 4; ++step) flying.app().execute(cmd::ExploreHelp{step});
    flying.run();
    EXPECT_TRUE(flying.shows("5 of 5")) << "no gravity step without walking";
    EXPECT_TRUE(flying.shows("H or ? for help"));
    EXPECT_FALSE(flying.text_starting("H or ? for help · "));
}

TEST(ExploreCoaching, CardWidthsAndPlaceBelowAnUpperLeftCompass) {
    // The width is the given room less 32: 200 gives 168 and 100 gives 68. For 20 the result would
    // be -12 and is held at 0.
    EXPECT_EQ(explore_help::hint_width(200), 168);
    EXPECT_EQ(explore_help::hint_width(100), 68);
    EXPECT_EQ(explore_help::hint_width(20), 0);
    const Rect view{{100, 100}, {1100, 700}};
    // The card stands 16 inside the view's upper left corner. A compass in that corner pushes it
    // to 16 below the compass's lower edge, 224 + 16 = 240, and leaves its x alone.
    EXPECT_EQ(explore_help::hint_position(view, std::nullopt), (Vec2{116, 116}));
    EXPECT_EQ(explore_help::hint_position(view, Rect{{124, 124}, {196, 224}}), (Vec2{116, 240}));
    EXPECT_EQ(explore_help::hint_position(view, Rect{{1000, 124}, {1072, 224}}), (Vec2{116, 116})) << "a compass on the right";

    // The same rule in the running shell, measured against the compass rectangle the shell itself
    // reports.
    ModelFrames f;
    f.north();
    auto upper = f.app().settings;
    upper.compass_dock = CompassDock::UpperLeft;
    f.app().execute(cmd::ApplySettings{upper});
    f.explore().state = ui::model::explore::exploring;
    f.run();
    f.run();
    ASSERT_TRUE(f.host.shell.compass_rect);
    const auto card = f.area_rect("explore-hint");
    ASSERT_TRUE(card);
    EXPECT_EQ(card->min.y, f.host.shell.compass_rect->max.y + 16);
}

// ---- Model help ----

TEST(ModelHelp, WindowWidthHidesBelow480AndGivesWayToACompass) {
    const Rect narrow{{0, 0}, {495, 600}};
    EXPECT_LT(help::window_width(narrow, {247.5f, 500}, std::nullopt), help::narrowest);
    const Rect wide{{0, 0}, {1400, 700}};
    // The view has ample room on both sides of the anchor at 700, so the width stops at its upper
    // limit.
    EXPECT_EQ(help::window_width(wide, {700, 600}, std::nullopt), help::widest);
    // A compass beside the anchor, reaching below the middle: the room up to it less 16.
    EXPECT_EQ(help::window_width(Rect{{0, 0}, {1000, 700}}, {500, 600}, Rect{{760, 500}, {832, 600}}), 2 * (760 - 16 - 500));
}

TEST(ModelHelp, CardTitleColumnsAndSeparators) {
    // The first three entries are the gestures done. The fourth is 1 for a help that opened by
    // itself and 2 for one opened with the button; with 2, even three done gestures keep the
    // ordinary title.
    EXPECT_EQ(help::card_title({1, 1, 1, 1}), "ui-you-re-set");
    EXPECT_EQ(help::card_title({1, 1, 0, 1}), "ui-getting-around-in-3d");
    EXPECT_EQ(help::card_title({1, 1, 1, 2}), "ui-getting-around-in-3d") << "unknown progress";
    // Three columns of 100 and two gaps of 16 fill 332. Each separator is in the middle of its
    // gap: 100 + 8 = 108 and 216 + 8 = 224.
    const auto layout = help::column_layout(332);
    EXPECT_EQ(layout.column, 100);
    EXPECT_EQ(layout.separators, (std::array<float, 2>{108, 224}));
}

TEST(ModelHelp, CardShowsFAndRWithoutExploreAndDismissGivesTwo) {
    ModelFrames f(false);
    f.run();
    ASSERT_TRUE(f.shows("Getting around in 3D"));
    EXPECT_TRUE(f.shows("Lost the model?"));
    EXPECT_TRUE(f.shows("Fit"));
    EXPECT_TRUE(f.shows("Reset view"));
    EXPECT_FALSE(f.text_shape("E")) << "no Explore row without Explore";
    // Dismissing closes this help only; whether help opens automatically is a separate setting and
    // must not change.
    const bool setting = f.app().settings.navigation_help_automatic;
    const auto dismiss = f.node("Dismiss");
    ASSERT_TRUE(dismiss);
    f.run(click(dismiss->rect.center()));
    EXPECT_FALSE(help::is_open(f.app()));
    EXPECT_EQ(f.app().settings.navigation_help_automatic, setting);
}

TEST(ModelHelp, ClosesFourSecondsAfterTheThirdGestureUnlessHovered) {
    ModelFrames f;
    f.run();
    ASSERT_TRUE(help::is_open(f.app()));
    // The time limit applies only to a help that opened by itself, so the test first makes sure of
    // that.
    ASSERT_EQ(f.app().navigation_help.progress[3], 1);
    for (korvel_app::camera::Operation op :
         {korvel_app::camera::Operation{korvel_app::camera::Orbit{0.1f, 0}}, korvel_app::camera::Operation{korvel_app::camera::Pan{0.1f, 0}},
          korvel_app::camera::Operation{korvel_app::camera::Zoom{1.25f}}})
        f.app().execute(cmd::MoveCamera{1.6f, op});
    f.run();
    EXPECT_TRUE(f.shows("You’re set"));
    const auto window = f.area_rect("model-help");
    ASSERT_TRUE(window);
    // Hovering restarts the time.
    f.time += 3.0;
    f.run({move_to(window->center())});
    f.time += 3.0;
    f.run({move_to({5, 5})});
    EXPECT_TRUE(help::is_open(f.app())) << "3 s since the hover";
    f.time += 1.5;
    const auto out = f.run();
    EXPECT_FALSE(help::is_open(f.app()));
    (void)out;
}

TEST(ModelHelp, ButtonOpenedHelpNeverClosesByItselfAndFocusReturnsToTheButton) {
    ModelFrames f;
    f.app().execute(cmd::NavigationHelp{4});
    f.run();
    const auto button = f.node("Model controls");
    ASSERT_TRUE(button);
    f.run(click(button->rect.center()));
    EXPECT_EQ(f.app().navigation_help.progress, (std::array<std::uint8_t, 4>{0, 0, 0, 2}));
    // All three gestures are marked as done, the condition that would start the closing time, but
    // the 2 is kept. After 10 s, well past four, the help must still be open.
    f.app().navigation_help.progress = {1, 1, 1, 2};
    f.run();
    f.time += 10;
    f.run();
    f.run();
    EXPECT_TRUE(help::is_open(f.app())) << "opened with the button";
    const auto dismiss = f.node("Dismiss");
    ASSERT_TRUE(dismiss);
    f.run(click(dismiss->rect.center()));
    // Focus is read one frame after the window has gone, when the button stands in its place
    // again.
    f.run();
    EXPECT_FALSE(help::is_open(f.app()));
    EXPECT_EQ(f.ctx().focused(), Id::from("model-help-button"));
}

TEST(ModelHelp, HiddenWithItsButtonInANarrowViewAndEscapeClosesIt) {
    ModelFrames f;
    // At this width neither the window nor its button is laid out, yet the help stays open in the
    // core's state. That is why it comes back when the view is widened, with no command in
    // between.
    f.screen = {{0, 0}, {420, 800}};
    f.run();
    f.run();
    EXPECT_FALSE(f.area_rect("model-help"));
    EXPECT_FALSE(f.node("Model controls"));
    f.run({press(Key::Escape)});
    EXPECT_TRUE(help::is_open(f.app())) << "a help hidden as too narrow keeps Escape for others";
    f.screen = {{0, 0}, {1280, 800}};
    f.run();
    f.run();
    EXPECT_TRUE(f.area_rect("model-help"));
    // With a panel and the help both open, one Escape closes one thing: first the help, leaving
    // mode 0, then the panel, giving 255.
    f.app().execute(cmd::SetInspectTool{0});
    f.run({press(Key::Escape)});
    EXPECT_FALSE(help::is_open(f.app()));
    EXPECT_EQ(f.app().inspection.mode, 0) << "the next Escape reaches the model panels";
    f.run({press(Key::Escape)});
    EXPECT_EQ(f.app().inspection.mode, 255);
}

// ---- Tags ----

TEST(TagsPanel, UntaggedFirstOnceTheScenesNoteAndOneCommandPerChange) {
    const korvel_app::application::Application::TagRecord record{{"Walls", "Layer0", "Roof"}, 1};
    // Each row keeps the tag's index in the model's own list, not its place in the panel. The
    // untagged entry, index 1, moves to the front and takes the given label in place of "Layer0".
    // Without such an entry the list keeps its order and gets no extra row.
    EXPECT_EQ(ui::model::tag_rows(record, "Untagged"),
              (std::vector<ui::model::TagRow>{{"Untagged", 1}, {"Walls", 0}, {"Roof", 2}}));
    EXPECT_EQ(ui::model::tag_rows({{"Walls", "Roof"}, std::nullopt}, "Untagged"),
              (std::vector<ui::model::TagRow>{{"Walls", 0}, {"Roof", 1}}));

    for (const bool scenes : {false, true}) {
        ModelFrames f(true, [&](korvel_app::reader::ResidentModel& m) {
            m.tags = {"Walls", "Layer0", "Roof"};
            m.tag_table.untagged = 1;
            m.tag_table.group_tags = {{0}, {1}, {2}};
            // One view in the model is enough for the note about scenes to appear.
            if (scenes) m.views.push_back({.name = "Front"});
        });
        f.app().execute(cmd::NavigationHelp{4});  // the help window would lie over the panel
        f.app().execute(cmd::SetInspectTool{4});
        f.settle();
        EXPECT_TRUE(f.node("Untagged"));
        EXPECT_FALSE(f.node("Layer0"));
        EXPECT_EQ(f.shows("Scenes of this model can change which tags are shown."), scenes);
        const auto roof = f.node("Roof");
        ASSERT_TRUE(roof);
        EXPECT_EQ(roof->checked, std::optional<bool>(true));
        f.run(click(roof->rect.center()));
        // The set holds the index of the tag just switched off, 2 for "Roof". Switching it on
        // again empties the set, so no entry is left over for a shown tag.
        EXPECT_EQ(korvel_app::application::element_query_for_tags(f.app()), (std::set<std::uint64_t>{2}));
        f.run();
        EXPECT_EQ(f.node("Roof")->checked, std::optional<bool>(false));
        f.run(click(f.node("Roof")->rect.center()));
        EXPECT_TRUE(korvel_app::application::element_query_for_tags(f.app()).empty());
    }
}

// ---- Compass ----

TEST(Compass, HeadingTexts) {
    ModelFrames f;
    // Degrees are rounded to whole numbers and padded to three places, so the text keeps its
    // layout while turning. 359.6 rounds to 360 and wraps to 0. 22.5 is the border between N and
    // NE and belongs to NE. Without a heading only a dash remains.
    EXPECT_EQ(compass::heading_text(f.ctx(), 44.6), " 45° NE");
    EXPECT_EQ(compass::heading_text(f.ctx(), 359.6), "  0° N");
    EXPECT_EQ(compass::heading_text(f.ctx(), 22.5), " 23° NE");
    EXPECT_EQ(compass::heading_text(f.ctx(), 180.0), "180° S");
    EXPECT_EQ(compass::heading_text(f.ctx(), std::nullopt), "—");
}

TEST(Compass, DocksAndTheQuadrantRule) {
    const Rect v{{100, 50}, {1100, 650}};
    // A needle face is 72 by 100, a heading strip 184 wide, and their distances from the view's
    // edges differ. The view starts at y 50, so an upper dock lies at 50 + 24 = 74.
    EXPECT_EQ(compass::dock_position(v, CompassStyle::Needle, CompassDock::LowerRight), (Vec2{1100 - 24 - 72, 650 - 108 - 100}));
    EXPECT_EQ(compass::dock_position(v, CompassStyle::HeadingStrip, CompassDock::UpperRight), (Vec2{1100 - 80 - 184, 74}));
    // The rectangle passed last occupies the corner down to y 110; the compass moves to 8 below
    // it, 118.
    EXPECT_EQ(compass::dock_position(v, CompassStyle::Needle, CompassDock::UpperLeft, Rect{{124, 74}, {400, 50 + 60}}).y, 50 + 68);
    // A needle-sized rectangle around a centre. The view's middle is (600, 350), and the quadrant
    // is judged by where the rectangle's centre lies; ties go right and down.
    const auto centred_at = [](Vec2 c) { return Rect{{c.x - 36, c.y - 50}, {c.x + 36, c.y + 50}}; };
    EXPECT_EQ(compass::quadrant(v, centred_at({600, 100})), CompassDock::UpperRight) << "on the vertical centre line: right";
    EXPECT_EQ(compass::quadrant(v, centred_at({200, 350})), CompassDock::LowerLeft) << "on the horizontal centre line: lower";
    EXPECT_EQ(compass::quadrant(v, centred_at({200, 349})), CompassDock::UpperLeft);
    // The colour channels are scaled together with alpha: at 60 %, 3, 110 and 120 become 2, 66 and
    // 72, and 255 becomes 153.
    EXPECT_EQ(compass::at_opacity(Colour::rgb(0x03, 0x6E, 0x78), 60), (Colour{2, 66, 72, 153}));
}

TEST(Compass, HeadingStripLabelsAtZeroAndTen) {
    ModelFrames f;
    const Rect r{{0, 0}, {184, 44}};
    // At heading 10 north lies 10° left of the centre, still too near for its label, while NE at
    // 35° right and NW at 55° left must both fit on the strip.
    for (const double h : {0.0, 10.0}) {
        std::vector<std::string> labels;
        f.run({}, [&](Ui& ui) {
            compass::directions(ui.painter(), ui.ctx(), r, CompassStyle::HeadingStrip, h, compass::colours(false));
        });
        for (const auto& s : f.ctx().shapes())
            if (s.kind == Shape::Text && s.rect.max.x <= 184 && s.rect.max.y <= 44 && s.rect.min.x >= 0) labels.push_back(s.text);
        const auto has = [&](std::string_view t) { return std::find(labels.begin(), labels.end(), t) != labels.end(); };
        EXPECT_TRUE(has("NE")) << h;
        EXPECT_TRUE(has("NW")) << h;
        EXPECT_FALSE(has("N")) << h << ": north near the centre stays unlabelled";
    }
}

TEST(Compass, ShownWithNorthDraggedDocksAndMenuChangesTheStyle) {
    ModelFrames f;
    f.run();
    EXPECT_FALSE(f.area_rect("viewing-compass")) << "no north direction";
    f.north(30);
    f.run();
    f.run();
    const auto face = f.ctx().access_records();
    const auto label = std::find_if(face.begin(), face.end(), [](const AccessNode& n) { return n.label.starts_with("Viewing compass "); });
    ASSERT_NE(label, face.end());
    const Rect at = label->rect;
    const Rect v = f.host.shell.viewer_rect;
    ASSERT_TRUE(f.host.shell.compass_rect);
    EXPECT_EQ(f.host.shell.compass_rect->min, compass::dock_position(v, CompassStyle::Needle, CompassDock::LowerRight));
    // The context menu: no "Reset position" in the lower right.
    f.run({move_to(at.center()), PointerButtonEvent{at.center(), PointerButton::Secondary, true, {}},
           PointerButtonEvent{at.center(), PointerButton::Secondary, false, {}}});
    f.run();
    EXPECT_TRUE(f.shows("Heading strip"));
    EXPECT_FALSE(f.shows("Reset position"));
    const auto strip = f.text_shape("Heading strip");
    f.run(click(strip->rect.center()));
    EXPECT_EQ(f.app().settings.compass_style, CompassStyle::HeadingStrip);
    f.run();
    EXPECT_FALSE(f.shows("Rotating dial")) << "the menu closes on a pick";
    // A drag to the upper left docks it there.
    const auto node = [&] {
        for (const auto& n : f.ctx().access_records())
            if (n.label.starts_with("Viewing compass ")) return n.rect;
        return Rect{};
    };
    Vec2 p = node().center();
    f.run({move_to(p), PointerButtonEvent{p, PointerButton::Primary, true, {}}});
    // The pointer travels in six frames. At i = 6 the terms in p cancel and it stands exactly at
    // `end`, where the button is then released.
    for (int i = 1; i <= 6; ++i) f.run({move_to({p.x - (p.x - v.min.x - 150) * i / 6, p.y - (p.y - v.min.y - 100) * i / 6})});
    EXPECT_TRUE(f.host.shell.compass_drag) << "dragging";
    const Vec2 end{v.min.x + 150, v.min.y + 100};
    f.run({PointerButtonEvent{end, PointerButton::Primary, false, {}}});
    // Releasing ends the drag and stores the dock for the quadrant the compass was dropped in,
    // here the upper left.
    EXPECT_FALSE(f.host.shell.compass_drag);
    EXPECT_EQ(f.app().settings.compass_dock, CompassDock::UpperLeft);
    f.run();
    f.run({move_to(node().center()), PointerButtonEvent{node().center(), PointerButton::Secondary, true, {}},
           PointerButtonEvent{node().center(), PointerButton::Secondary, false, {}}});
    f.run();
    const auto reset = f.text_shape("Reset position");
    ASSERT_TRUE(reset) << "offered away from the lower right";
    // Resetting returns the dock to the lower right, the position in which the menu had no such
    // entry.
    f.run(click(reset->rect.center()));
    EXPECT_EQ(f.app().settings.compass_dock, CompassDock::LowerRight);
}

TEST(Compass, NothingInteractiveDuringExplore) {
    ModelFrames f;
    f.north();
    f.explore().state = ui::model::explore::exploring;
    f.run();
    f.run();
    Rect at;
    for (const auto& n : f.ctx().access_records())
        if (n.label.starts_with("Viewing compass ")) at = n.rect;
    // `at` keeps its initial value if no compass node is found, so this also proves that the
    // compass is still displayed during Explore.
    ASSERT_TRUE(at.is_positive());
    f.run({move_to(at.center()), PointerButtonEvent{at.center(), PointerButton::Secondary, true, {}},
           PointerButtonEvent{at.center(), PointerButton::Secondary, false, {}}});
    f.run();
    EXPECT_FALSE(f.shows("Heading strip")) << "no menu";
    const Vec2 p = at.center();
    f.run({PointerButtonEvent{p, PointerButton::Primary, true, {}}});
    f.run({move_to({p.x - 200, p.y - 200})});
    // Checked while the button is still down, because a drag that had started would show only
    // until the release.
    EXPECT_FALSE(f.host.shell.compass_drag);
    f.run({PointerButtonEvent{{p.x - 200, p.y - 200}, PointerButton::Primary, false, {}}});
    EXPECT_EQ(f.app().settings.compass_dock, CompassDock::LowerRight);
}

}  // namespace
}  // namespace model_help_test
