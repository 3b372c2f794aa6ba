// The shell frame over the real application core and a scripted reader: the status line and its
// pieces, the window-wide shortcuts, explore synchronisation, the top bar, the content browser's
// place and the centred box, the browser width's commit, frame preparation, the overview texture
// cache, the logos and the small rules of the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cli/build_info.hpp"
#include "host/callbacks.hpp"
#include "host/record.hpp"
#include "host/services.hpp"
#include "shell_frames.hpp"
#include "ui/browser/textures.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/status.hpp"

namespace {

using namespace shell_test;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using ui::status::SheetStatus;

// A window record that remembers its fullscreen flag.
class FakeWindow final : public host::WindowStateTracker {
public:
    // Geometry is ignored and saving reports success, which leaves the fullscreen flag as the
    // single thing a test can observe.
    void observe(float, float, bool) override {}
    bool fullscreen() const override { return fullscreen_; }
    void set_fullscreen(bool f) override { fullscreen_ = f; }
    std::expected<void, std::string> save() override { return {}; }

private:
    // Starts windowed, so the first F11 must turn it on and the second must turn it off.
    bool fullscreen_ = false;
};

// A tile renderer stand-in that counts what the shell asks of it.
class CountingTiles final : public ui::shell::SheetTiles {
public:
    // Counts all resets, and separately those that also asked for a release: reset(false) raises
    // `resets` alone, reset(true) raises both.
    void reset(bool release) override { ++resets, releases += release; }
    void trim() override { ++trims; }
    void set_pause(bool) override {}
    // The parameter hides the member of the same name, hence the `this->`.
    void set_ring_count(std::uint8_t rings) override { this->rings = rings; }
    bool work_pending() const override { return pending; }
    std::size_t resident_count() const override { return 0; }
    std::optional<SheetStatus> status() const override { return sheet; }
    bool warning() const override { return warn; }
    int resets = 0, releases = 0, trims = 0;
    std::uint8_t rings = 0;
    // These and `sheet` are the test's inputs; the overrides above hand them to the shell
    // unchanged.
    bool pending = false, warn = false;
    std::optional<SheetStatus> sheet;
};

std::string version() { return std::string(cli::build::version); }

// ---- The status line ----

TEST(StatusLine, ChoosesTheFirstStateThatApplies) {
    // Each setup gets a fresh shell and a view it may alter. A `text` that ends in "· " is
    // compared as a prefix, any other text in full.
    struct Case {
        const char* name;
        std::function<void(ShellFrames&, ui::status::StatusView&)> setup;
        std::string text;
        bool warning, error;
    };
    const Failure missing(UserFailure::SourceUnavailable);
    // Read together, the cases give the order of precedence: the home page, a running load, the
    // open picker, an open failure, the window's failure, the state of the sheet's tiles, and
    // finally the version. Most setups make two states true at once, so that the losing one is
    // seen to be ignored.
    const Case cases[] = {
        {"home: the version, even while the picker shows", [](ShellFrames&, auto& v) { v.picker_open = true; }, version(), false, false},
        {"loading after a failed open: the loading label",
         [&](ShellFrames& f, auto&) {
             f.open_catalog();
             f.reader->report_failure(missing);
             f.app().execute(cmd::SelectEntry{1});
             f.app().execute(cmd::ActivateEntry{});
         },
         "Loading \u2068Sheet 1\u2069…", false, false},
        {"the picker outside home wins over an older failure",
         [&](ShellFrames& f, auto& v) {
             f.open_catalog();
             f.reader->report_failure(missing);
             v.picker_open = true;
         },
         "Choose a local VUVe, SketchUp or PDF file…", false, false},
        {"an open failure wins over a viewer warning",
         [&](ShellFrames& f, auto& v) {
             // Both failures are present. The open failure wins and sets both the warning and the
             // error flag, whereas the window's failure in the next case sets the warning alone.
             f.open_catalog();
             f.reader->report_failure(missing);
             v.window_failure = Failure(UserFailure::ViewerFailed);
         },
         "Could not open content · ", true, true},
        {"the window's failure is a viewer warning",
         [](ShellFrames& f, auto& v) {
             f.open_catalog();
             v.window_failure = Failure(UserFailure::StateWrite);
         },
         "Viewer warning · ", true, false},
        {"reduced coverage", [](ShellFrames& f, auto& v) { f.open_sheet(); v.sheet = SheetStatus{SheetStatus::Kind::Reduced, {}}; v.sheet_warning = true; },
         "Reduced detail / memory budget limited; coarser coverage retained", true, false},
        {"still loading", [](ShellFrames& f, auto& v) { f.open_sheet(); v.sheet = SheetStatus{SheetStatus::Kind::Loading, {}}; },
         "Loading plan detail…", false, false},
        {"a failed tile",
         [](ShellFrames& f, auto& v) {
             f.open_sheet();
             v.sheet = SheetStatus{SheetStatus::Kind::Failed, korvel_content::ContentError{korvel_content::ContentErrorKind::Malformed, "bad"}};
             v.sheet_warning = true;
         },
         "Drawing detail unavailable · ", true, false},
        {"every visible tile prepared: the version", [](ShellFrames& f, auto&) { f.open_sheet(); }, version(), false, false},
        {"the model view: the version, whatever the tiles say",
         [](ShellFrames& f, auto& v) {
             // The document holds nothing but a model, and the tile status is set to Loading on
             // purpose: it must not reach the line while a model is on view.
             f.app().execute(cmd::OpenDocumentAt{nullptr, "/p.vuve", {korvel_app::reader::ContentKind::Model, 0}});
             f.reader->finish_open({korvel_app::testing::model_entry("Tower")});
             f.reader->finish_model();
             f.app().execute(cmd::ModelLoaded{});
             v.sheet = SheetStatus{SheetStatus::Kind::Loading, {}};
         },
         version(), false, false},
    };
    for (const auto& c : cases) {
        ShellFrames f;
        ui::status::StatusView view{f.app()};
        view.localization = &*f.host.localization;
        c.setup(f, view);
        // The value is asked for directly, without running a frame, so the view holds just what
        // the setup put there. For the prefix cases the text must also be more than 8 bytes longer
        // than the prefix, so a bare heading without a reason does not pass.
        const auto value = ui::status::status_value(f.ctx(), view);
        // A text ending in "· " is followed by the failure's reason.
        if (c.text.ends_with("· "))
            EXPECT_TRUE(value.text.starts_with(c.text) && value.text.size() > c.text.size() + 8) << c.name << ": " << value.text;
        else
            EXPECT_EQ(value.text, c.text) << c.name;
        EXPECT_EQ(value.warning, c.warning) << c.name;
        EXPECT_EQ(value.error, c.error) << c.name;
    }
}

TEST(StatusLine, TheCacheFigureAndTheReadoutStayOffTheHomePage) {
    ShellFrames f;
    auto settings = f.app().settings;
    settings.show_cache = true;
    settings.show_fps = true;
    f.app().execute(cmd::ApplySettings{settings});
    // The figure is set without its unit; the status line adds the "MiB". Both flags and the
    // figure are in place before the first frame, so the home page is the one thing left that can
    // hide them.
    f.host.cache_figure = ui::status::CacheFigure{"12", "Fully cached"};
    f.run();
    EXPECT_FALSE(f.text_shape("12 MiB"));
    EXPECT_FALSE(f.text_shape("FPS —"));
    EXPECT_TRUE(f.text_shape(version()));

    f.open_sheet();
    auto out = f.run();
    const auto figure = f.text_shape("12 MiB");
    ASSERT_TRUE(figure) << "outside home, with the flag: the figure with its unit";
    const auto readout = f.text_shape("FPS —");
    ASSERT_TRUE(readout) << "no averaged rate yet";
    // The cache figure stands to the left of the frame rate.
    EXPECT_LT(figure->rect.min.x, readout->rect.min.x);
    EXPECT_EQ(out.repaint_delay, Duration::zero()) << "the readout keeps frames coming";
    // Replaces the dash with a rate. The number is wrapped in the same isolates as other inserted
    // values, so the expected text contains them.
    f.host.app->frames_per_second = 59.94;
    f.run();
    EXPECT_TRUE(f.text_shape("FPS \u206859.94\u2069"));

    // The local copy still has the frame rate switched on, so applying it removes the cache figure
    // and must leave the readout in place.
    settings.show_cache = false;
    f.app().execute(cmd::ApplySettings{settings});
    f.run();
    EXPECT_FALSE(f.text_shape("12 MiB")) << "the figure only with the flag";
    EXPECT_TRUE(f.text_shape("FPS \u206859.94\u2069"));
}

TEST(StatusLine, ALongTextKeepsItsWholeTextAsTooltipAndTheBarItsRule) {
    ShellFrames f;
    // At 820 points wide, the 200 letters of the failure below cannot fit into the bar.
    f.screen = Rect{{0, 0}, {820, 640}};
    // Leaves the home page, where the line would show the version instead of the failure.
    f.open_catalog(1);
    Failure long_failure(UserFailure::ExportDestinationExtension, std::string(200, 'x'));
    f.reader->report_failure(long_failure);
    f.run();
    const auto all = f.texts();
    // Searches by the beginning, because the end of the drawn text has been cut off. The bytes
    // checked below are the UTF-8 form of the ellipsis that replaces it.
    auto it = std::find_if(all.begin(), all.end(), [](const Shape& s) { return s.text.starts_with("Could not open"); });
    ASSERT_NE(it, all.end());
    EXPECT_TRUE(it->text.ends_with("\xE2\x80\xA6")) << "cut to the bar";
    const Vec2 over{it->rect.min.x + 20, it->rect.center().y};
    f.run({move_to(over)});
    // A whole second passes on the scripted clock, in addition to the 0.05 of each frame, so the
    // pointer has rested long enough for the tooltip. The frame without events after it gives the
    // tooltip time to be drawn.
    f.time += 1;
    f.run({move_to(over)});
    f.run();
    bool full_text_shown = false;
    // The bar's own text is cut, so a text with all 200 letters can come from the tooltip alone.
    for (const auto& s : f.texts()) full_text_shown = full_text_shown || (s.text.find(std::string(200, 'x')) != std::string::npos && s.text.starts_with("Could"));
    EXPECT_TRUE(full_text_shown) << "the tooltip holds the whole text";
    // The rule spans the full width, the margins included.
    bool rule = false;
    // The top bar has a rule in the same colour. The limit of 600 in a window 640 points high
    // keeps that one out.
    for (const auto& s : f.ctx().shapes())
        if (s.kind == Shape::Line && s.colour == *Colour::from_hex("#CED5DF") && s.rect.min.y > 600) rule = rule || (s.rect.min.x == 0 && s.rect.max.x == 820);
    EXPECT_TRUE(rule);
}

// ---- Shortcuts, Escape and explore mode ----

TEST(ShellShortcuts, FullscreenNeedsAWindowRecord) {
    ShellFrames headless;
    // Starts as true, so the test also fails if the callback never runs. The callback looks at the
    // input after the shell has been laid out, when a consumed key is no longer reported. F11 must
    // be consumed even though there is no window to switch.
    bool left = true;
    headless.run({press(Key::F11)}, [&](Ui& ui) { left = ui.ctx().input().key_pressed(Key::F11); });
    EXPECT_FALSE(left) << "consumed";
    EXPECT_FALSE(headless.host.app->window_state);

    ShellFrames windowed;
    windowed.host.app->window_state = std::make_unique<FakeWindow>();
    windowed.run({press(Key::F11)});
    EXPECT_TRUE(windowed.host.app->window_state->fullscreen());
    windowed.run({press(Key::F11)});
    EXPECT_FALSE(windowed.host.app->window_state->fullscreen());
}

TEST(ShellShortcuts, CtrlOLeavesExploreClosesTheMenuAndAsksForThePickerUnlessItIsOpen) {
    ShellFrames f;
    // Exploring, the menu and the picker are all set by hand, so one key press shows which of them
    // it touches: the first two are ended, and the open picker suppresses a second request.
    f.host.shell.explore.state = ui::shell::explore::exploring;
    f.host.shell.open_dialog = ui::shell::dialog::menu;
    f.host.shell.picker_open = true;
    f.run({press(Key::O, ctrl())});
    EXPECT_EQ(f.host.shell.explore.state, 0);
    EXPECT_EQ(f.host.shell.open_dialog, ui::shell::dialog::none);
    EXPECT_FALSE(f.host.shell.picker_request) << "the picker is already open";

    f.host.shell.picker_open = false;
    f.run({press(Key::O, ctrl())});
    ASSERT_TRUE(f.host.shell.picker_request);
    EXPECT_EQ(f.host.shell.picker_request->title, "Open a local VUVe, SketchUp or PDF file");
    EXPECT_EQ(f.host.shell.picker_request->filter_label, "VUVe, SketchUp and PDF files");

    // With the settings dialog open Ctrl+O does nothing and Escape closes the dialog.
    f.host.shell.picker_request.reset();
    f.host.shell.open_dialog = ui::shell::dialog::settings;
    f.run({press(Key::O, ctrl())});
    EXPECT_FALSE(f.host.shell.picker_request);
    f.run({press(Key::Escape)});
    EXPECT_EQ(f.host.shell.open_dialog, ui::shell::dialog::none);
}

TEST(ShellShortcuts, PausedExploreAsksToResumeThenLeavesAndTheApplicationFollows) {
    ShellFrames f;
    // The state is set on the host's record. The application's own help flags are brought in line
    // with it while a frame runs, so they are read after `run`.
    f.host.shell.explore.state = ui::shell::explore::paused;
    f.run();
    EXPECT_TRUE(f.app().explore_help.help_shown) << "entered (4)";
    EXPECT_TRUE(f.app().explore_help.help_paused) << "paused (7)";
    // Gives the first Escape a title to clear. Leaving from the paused state takes two presses:
    // the first goes from paused to resume_requested, the second from there to off.
    f.host.shell.paused_title = "Exploring · Paused";
    f.run({press(Key::Escape)});
    EXPECT_EQ(f.host.shell.explore.state, ui::shell::explore::resume_requested) << "resume requested (2)";
    EXPECT_FALSE(f.host.shell.paused_title);
    EXPECT_TRUE(f.app().explore_help.help_shown);
    EXPECT_FALSE(f.app().explore_help.help_paused) << "no longer paused (8)";
    f.run({press(Key::Escape)});
    EXPECT_EQ(f.host.shell.explore.state, ui::shell::explore::off);
    EXPECT_FALSE(f.app().explore_help.help_shown) << "left (5)";
}

TEST(ShellShortcuts, EscapeFinallyCancelsDropsThePickerRequestAndResetsTheTiles) {
    ShellFrames f;
    auto tiles = std::make_shared<CountingTiles>();
    // The host and the test share the tiles, so the counters can be read while the host uses them.
    f.host.tiles = tiles;
    f.open_catalog();
    f.app().execute(cmd::SelectEntry{1});
    // Leaves an opening unfinished, because the cancel counted below needs something to cancel.
    f.app().execute(cmd::ActivateEntry{});
    ASSERT_TRUE(f.app().reading().opening);
    f.host.shell.picker_request = platform::picker::OpenDialogRequest{"t", "f"};
    const int before = tiles->resets;
    f.run({press(Key::Escape)});
    EXPECT_EQ(f.reader->cancels, 1u);
    EXPECT_FALSE(f.host.shell.picker_request);
    EXPECT_GT(tiles->resets, before);
}

// ---- Top bar, browser and centred box ----

TEST(TopBar, HomeShowsTheLogoAndTheTitleOnly) {
    ShellFrames f;
    f.run();
    const auto logo = f.node("Tavlix");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->role, Role::Image);
    EXPECT_EQ(logo->rect.size(), (Vec2{106, 30}));
    // The left margin is 24 points. With the logo's 106 points and another gap of 24, the next
    // item begins at 154, which is the sum used for the title below and for the browser toggle in
    // the next test.
    EXPECT_EQ(logo->rect.min.x, 24);
    bool logo_drawn = false;
    for (const auto& s : f.ctx().shapes())
        logo_drawn = logo_drawn || (s.kind == Shape::Image && s.texture == f.host.app->header_logo.light.id() && s.rect == logo->rect);
    EXPECT_TRUE(logo_drawn) << "the light variant";
    EXPECT_FALSE(f.node("Content browser")) << "no toggle at home";
    bool title_region = false;
    // The empty title has no text to search for, so it is recognised by its role, its left edge
    // and its height.
    for (const auto& n : f.ctx().access_records()) title_region = title_region || (n.role == Role::Label && n.rect.min.x == 24 + 106 + 24 && n.rect.height() == 32);
    EXPECT_TRUE(title_region) << "the title keeps its region, empty";
    // The 64-point bar ends in a rule in the border colour.
    bool rule = false;
    for (const auto& s : f.ctx().shapes())
        rule = rule || (s.kind == Shape::Line && s.colour == *Colour::from_hex("#CED5DF") && s.rect.min.y > 63 && s.rect.min.y < 64);
    EXPECT_TRUE(rule);

    auto settings = f.app().settings;
    // Goes through the settings command, as a choice made by the user would. The search after it
    // leaves out the rectangle and compares just the texture, since the place was checked above.
    settings.theme = korvel_app::settings::Theme::Dark;
    f.app().execute(cmd::ApplySettings{settings});
    f.run();
    f.run();
    logo_drawn = false;
    for (const auto& s : f.ctx().shapes()) logo_drawn = logo_drawn || (s.kind == Shape::Image && s.texture == f.host.app->header_logo.dark.id());
    EXPECT_TRUE(logo_drawn) << "the dark variant in the dark theme";
}

TEST(TopBar, TheBrowserToggleFlipsTheBrowserAndTheTitleNamesTheSheet) {
    ShellFrames f;
    f.open_sheet();
    f.run();
    const auto toggle = f.node("Content browser");
    ASSERT_TRUE(toggle);
    // With a project open the toggle takes the place where the title begins at home.
    EXPECT_EQ(toggle->rect.min.x, 24 + 106 + 24);
    EXPECT_TRUE(f.text_shape("Tower / Sheet 0"));
    f.run(click(toggle->rect.center()));
    EXPECT_FALSE(f.app().browser_shown) << "54 with false";
    // The rectangle from the first frame can be used again, because hiding the browser does not
    // move the toggle in the top bar.
    f.run(click(toggle->rect.center()));
    EXPECT_TRUE(f.app().browser_shown) << "then true";
}

TEST(ProjectTitle, KeepsRoomForTheTrailingButtons) {
    ShellFrames f;
    f.open_sheet();
    for (bool reserve : {false, true}) {
        float width = 0;
        f.run({}, [&](Ui& ui) {
            // A row of fixed width makes the result independent of the window: 500 - 32 - 16
            // leaves 452 points for the title, and 412 when 40 are reserved for the buttons.
            ui.child(Rect::from_min_size({0, 0}, {500, 40}), Direction::LeftToRight, [&](Ui& row) {
                ui::shell::project_title(row, *f.host.app, &*f.host.localization, reserve);
                width = row.used_rect().width();
            });
        });
        EXPECT_EQ(width, 500 - 32 - 16 - (reserve ? 40 : 0)) << reserve;
    }
}

TEST(ContentBrowser, TakesAtMostHalfTheWidthAndTheBoxAtMost440) {
    struct Case {
        float screen_width, setting;
        float browser_width;
    };
    // The setting is kept within 240 to 600.
    const Case cases[] = {{1280, 360, 360}, {600, 360, 300}, {1280, 900, 600}, {1000, 550, 500}};
    for (const auto& c : cases) {
        ShellFrames f;
        f.screen = Rect{{0, 0}, {c.screen_width, 800}};
        f.open_catalog();
        auto settings = f.app().settings;
        settings.browser_width = static_cast<std::uint16_t>(c.setting);
        f.app().execute(cmd::ApplySettings{settings});
        Rect browser{};
        // The body records the area it is given. It is inset by 16 points on both sides, so a
        // browser 360 points wide offers 16 to 344.
        f.host.bodies.browser_section = [&](Ui& ui, host::HostUi&) { browser = ui.max_rect(); };
        f.run();
        EXPECT_EQ(browser.min.x, 16) << c.screen_width;
        EXPECT_EQ(browser.max.x, c.browser_width - 16) << c.screen_width;
        EXPECT_EQ(browser.min.y, 64 + 8 + 16) << "below the bar and the item spacing";
        EXPECT_EQ(f.host.shell.viewer_rect.min.x, c.browser_width);
        const auto heading = f.text_shape("Choose a drawing or model");
        ASSERT_TRUE(heading) << c.screen_width;
        // The box is centred in what the browser leaves free. For 1280 and 360 the centre is 820
        // and the box has its full 440 points, so the heading starts at 600. For 600 and 300 just
        // 300 points are left, the box fills them, and the heading starts at 300, directly at the
        // browser's edge.
        const float area_centre = (c.browser_width + c.screen_width) / 2;
        const float box = std::min(c.screen_width - c.browser_width, 440.0f);
        EXPECT_EQ(heading->rect.min.x, area_centre - box / 2) << c.screen_width;
        EXPECT_TRUE(f.text_shape("Choose a drawing or model in the content browser, or open another project file."));
    }
}

TEST(ContentBrowser, AFailureGetsARetryAndTheWidthIsCommittedOnceAfterTheDrag) {
    ShellFrames f;
    f.open_catalog();
    f.app().execute(cmd::SelectEntry{2});
    f.app().execute(cmd::SetEntryFailure{Failure(UserFailure::ContentDamaged)});
    f.run();
    EXPECT_TRUE(f.text_shape("Could not open this content"));
    const auto retry = f.node("Try again");
    ASSERT_TRUE(retry);
    f.run(click(retry->rect.center()));
    EXPECT_TRUE(f.app().reading().opening) << "63 retries the selected entry";

    // Set by hand in place of a real drag of the browser's edge. The width is stored when the
    // button goes up, so that a drag over many frames leads to one save.
    f.host.shell.browser_layout_dirty = true;
    const Vec2 p{300, 300};
    f.run({move_to(p), PointerButtonEvent{p, PointerButton::Primary, true, {}}});
    EXPECT_FALSE(f.app().settings_to_save) << "nothing while the button is down";
    f.run({PointerButtonEvent{p, PointerButton::Primary, false, {}}});
    EXPECT_TRUE(f.app().settings_to_save) << "57 with the commit flag stores the view settings";
    // Emptied so that a second commit in the following frame would be noticed.
    f.app().settings_to_save.reset();
    f.run();
    EXPECT_FALSE(f.app().settings_to_save) << "once";
}

TEST(ShellBodies, TheCentralAreaGoesToItsBody) {
    struct Case {
        const char* name;
        std::function<void(ShellFrames&)> setup;
        const char* body;
    };
    const Case cases[] = {
        {"home", [](ShellFrames&) {}, "home"},
        {"sheet", [](ShellFrames& f) { f.open_sheet(); }, "plan"},
        {"opening", [](ShellFrames& f) { f.app().execute(cmd::OpenDocument{nullptr, "/p.vuve"}); f.app().home_shown = false; }, "opening"},
    };
    for (const auto& c : cases) {
        ShellFrames f;
        c.setup(f);
        std::vector<std::string> ran;
        // Pointers to members let one loop install all the recorders. Each recorder copies its
        // name, because the loop's variables end with the iteration, and refers to `ran`, which
        // has to outlive the frame.
        for (auto [name, body] : {std::pair{"home", &ui::shell::ShellBodies::home_page}, std::pair{"plan", &ui::shell::ShellBodies::plan_canvas},
                                  std::pair{"opening", &ui::shell::ShellBodies::opening_progress}})
            f.host.bodies.*body = [&ran, n = std::string(name)](Ui&, host::HostUi&) { ran.push_back(n); };
        f.run();
        // Comparing the whole list proves that the expected body ran exactly once and that neither
        // of the others ran.
        EXPECT_EQ(ran, std::vector<std::string>{c.body}) << c.name;
    }
}

// ---- Preparation, indicators and repaints ----

TEST(FramePreparation, ResetsTheTilesOncePerNewDocumentAndFollowsTheRings) {
    ShellFrames f;
    auto tiles = std::make_shared<CountingTiles>();
    f.host.tiles = tiles;
    f.run();
    // The frames before the document may already have asked for a release, so later counts are
    // taken relative to this one.
    const int at_start = tiles->releases;
    f.open_sheet();
    f.run();
    f.run();
    EXPECT_EQ(tiles->releases, at_start + 1) << "one reset in the first frame of the new document";
    // Opening the same path again counts as a new document and brings another release.
    f.open_sheet();
    f.run();
    EXPECT_EQ(tiles->releases, at_start + 2);
    EXPECT_EQ(tiles->rings, 2);
    EXPECT_GT(tiles->trims, 0);
}

TEST(FramePreparation, AnIdleApplicationAsksForNoFrames) {
    ShellFrames f;
    f.run();
    // The first frame is not judged, as it may still ask for a follow-up. An empty delay in the
    // second one means that no further frame is wanted, which is different from a delay of zero,
    // meaning at once.
    auto out = f.run();
    EXPECT_FALSE(out.repaint_delay) << "idle at home";
    auto tiles = std::make_shared<CountingTiles>();
    // Pending tiles ask for the next frame within 16 ms, about one frame at 60 Hz. They are
    // switched off again before the open below, so the zero delay there has the load as its cause.
    tiles->pending = true;
    f.host.tiles = tiles;
    out = f.run();
    ASSERT_TRUE(out.repaint_delay);
    EXPECT_LE(*out.repaint_delay, std::chrono::milliseconds(16));
    tiles->pending = false;
    f.app().execute(cmd::OpenDocument{nullptr, "/p.vuve"});
    out = f.run();
    EXPECT_EQ(out.repaint_delay, Duration::zero()) << "a load is pending";
}

TEST(OverviewTextures, UploadsEachRevisionOnceAndRetriesAfter100ms) {
    ShellFrames f;
    ui::browser::textures::TextureCache cache;
    // Three bytes per pixel: 4 × 4 × 3 is 48. The second input is a single row of 1025 pixels,
    // which the cache turns down further on.
    render::sheets::overview::OverviewInput small{4, 4, std::vector<std::uint8_t>(48, 9)};
    render::sheets::overview::OverviewInput wide{1025, 1, std::vector<std::uint8_t>(1025 * 3, 9)};
    const ui::browser::textures::PreviewKey key{1, 7};
    TextureId first{};
    auto out = f.run({}, [&](Ui& ui) {
        const auto* entry = ui::browser::textures::overview_texture(cache, key, ui::browser::textures::Preview{small, 3}, ui.ctx());
        ASSERT_TRUE(entry);
        first = entry->texture.texture.id();
        // The same key and revision must return the very same entry, hence the comparison of
        // pointers. Without a preview the answer is null, even though the key is in the cache.
        EXPECT_EQ(ui::browser::textures::overview_texture(cache, key, ui::browser::textures::Preview{small, 3}, ui.ctx()), entry);
        EXPECT_FALSE(ui::browser::textures::overview_texture(cache, key, std::nullopt, ui.ctx()));
    });
    EXPECT_EQ(f.ctx().textures().count("overview"), 1u) << "no second upload";
    f.run({}, [&](Ui& ui) {
        // A newer revision under the same key replaces the entry instead of adding one. The new
        // texture has another id, and the count after the frame shows that the old one is gone.
        const auto* entry = ui::browser::textures::overview_texture(cache, key, ui::browser::textures::Preview{small, 4}, ui.ctx());
        ASSERT_TRUE(entry);
        EXPECT_NE(entry->texture.texture.id(), first);
    });
    EXPECT_EQ(f.ctx().textures().count("overview"), 1u) << "the older revision's texture is released";
    out = f.run({}, [&](Ui& ui) {
        // Another key is used, so a refused input would show up as a second entry if it were
        // stored. The cache stays at one, and the frame asks to be repeated after 100 ms for
        // another attempt.
        EXPECT_FALSE(ui::browser::textures::overview_texture(cache, {1, 8}, ui::browser::textures::Preview{wide, 1}, ui.ctx()));
    });
    EXPECT_EQ(cache.size(), 1u);
    ASSERT_TRUE(out.repaint_delay);
    EXPECT_EQ(*out.repaint_delay, std::chrono::milliseconds(100));
}

// ---- The logos and the small rules ----

TEST(Logos, FollowTheDisplayScaleWithinItsLimits) {
    struct Case {
        float ppp;
        std::pair<std::uint16_t, std::uint16_t> header, about;
    };
    // The header logo is 106 by 30 points and the about logo twice that, each multiplied by the
    // display scale: 1.5 gives 159 by 45. The scale is kept within 0.5 to 8, so 0.25 yields 53 by
    // 15 and 12 yields 848 by 240. A scale that is not a number counts as 1.
    const Case cases[] = {
        {1.5f, {159, 45}, {318, 90}},
        {0.25f, {53, 15}, {106, 30}},
        {12, {848, 240}, {1696, 480}},
        {std::numeric_limits<float>::quiet_NaN(), {106, 30}, {212, 60}},
    };
    for (const auto& c : cases) {
        auto ctx = Context::create();
        ctx->set_renderer(false);
        RawInput raw;
        raw.native_pixels_per_point = c.ppp;
        // The logos are loaded inside a frame, because the scale they follow arrives with that
        // frame's input.
        ctx->begin_frame(std::move(raw));
        auto header = host::ui::load_logo(*ctx, host::ui::header_logo_size, "tavlix-header", "tavlix-header-dark");
        auto about = host::ui::load_logo(*ctx, host::ui::about_logo_size, "tavlix-about", "tavlix-about-dark");
        ctx->end_frame();
        ASSERT_TRUE(header && about) << c.ppp;
        EXPECT_EQ(std::pair(header->pixel_width, header->pixel_height), c.header) << c.ppp;
        EXPECT_EQ(std::pair(about->pixel_width, about->pixel_height), c.about) << c.ppp;
        EXPECT_EQ(ctx->textures().size(header->dark.id()), (std::pair<std::uint32_t, std::uint32_t>(c.header.first, c.header.second)));
        EXPECT_EQ(ctx->textures().options(about->light.id()), (TextureOptions{true, true, false}));
        // The width in points stays the same at every scale; just the pixel size follows the
        // display.
        EXPECT_EQ(header->width, 106);
    }
}

TEST(ShellRules, CompactToolRail) {
    EXPECT_TRUE(ui::shell::compact_tool_rail(1200, 1000));
    EXPECT_FALSE(ui::shell::compact_tool_rail(1201, 720));
    // The height may be fractional: 719.5 is already below the limit of 720, while 720 itself is
    // not. The width limit of 1200 is inclusive.
    EXPECT_TRUE(ui::shell::compact_tool_rail(1201, 719.5f));
    EXPECT_FALSE(ui::shell::compact_tool_rail(1920, 1000));
}

TEST(ShellRules, RenderTargetSize) {
    struct Case {
        Vec2 area;
        float ppp;
        std::uint8_t setting;
        float adaptive;
        std::pair<std::uint32_t, std::uint32_t> size;
    };
    // The size is area × pixels per point × scale. For setting 2 that is 1000 × 2 × 0.75 = 1500.
    // The adaptive 0.6 is passed in the fixed cases as well and must be ignored there; setting 0
    // is the one that uses it. In the last row 1e9 × 8 would exceed 32 bits and is capped instead
    // of wrapping round.
    const Case cases[] = {
        {{1000, 600}, 2, 1, 0.6f, {2000, 1200}},  // 100 %
        {{1000, 600}, 2, 2, 0.6f, {1500, 900}},   // 75 %
        {{1000, 600}, 2, 3, 0.6f, {1000, 600}},   // 50 %
        {{1000, 600}, 1, 0, 0.6f, {600, 360}},    // automatic: the adaptive scale
        {{0, 0.2f}, 1, 1, 1, {1, 1}},             // at least one pixel
        {{1e9f, 10}, 8, 1, 1, {4294967295u, 80}}, // within 32 bits
    };
    for (const auto& c : cases) EXPECT_EQ(ui::shell::render_target_size(c.area, c.ppp, c.setting, c.adaptive), c.size) << c.area.x;
}

TEST(ShellRules, MultisampleCountFromTheEdgeSmoothingSetting) {
    using korvel_app::settings::EdgeSmoothing;
    struct Case {
        EdgeSmoothing setting;
        // Support for 2, 4 and 8 samples, in this order.
        std::array<bool, 3> support;
        std::uint32_t samples;
    };
    const std::array<bool, 3> all{true, true, true}, up_to_4{true, true, false}, two{true, false, false}, none{false, false, false};
    // An unsupported count falls back to the next lower supported one, and to 1 if there is none:
    // Sample8 gives 4 when support ends at 4, and Sample4 gives 2. Automatic stops at 4 even where
    // 8 is available. Smaa and Taa use a single sample whatever the support.
    const Case cases[] = {
        {EdgeSmoothing::Automatic, all, 4}, {EdgeSmoothing::Automatic, two, 2}, {EdgeSmoothing::Automatic, none, 1},
        {EdgeSmoothing::Off, all, 1},       {EdgeSmoothing::Sample2, all, 2},   {EdgeSmoothing::Sample2, none, 1},
        {EdgeSmoothing::Sample4, two, 2},   {EdgeSmoothing::Sample8, all, 8},   {EdgeSmoothing::Sample8, up_to_4, 4},
        {EdgeSmoothing::Sample8, none, 1},  {EdgeSmoothing::Smaa, all, 1},      {EdgeSmoothing::Taa, all, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::services::multisample_count(c.setting, c.support), c.samples) << static_cast<int>(c.setting);
}

TEST(WindowFrame, StartsFromTheThemesBackground) {
    ShellFrames f;
    auto out = f.run();
    EXPECT_EQ(out.clear, Colour::rgb(255, 255, 255));
    auto settings = f.app().settings;
    settings.theme = korvel_app::settings::Theme::Dark;
    f.app().execute(cmd::ApplySettings{settings});
    // A single frame is enough: the clear colour already follows the theme in the first frame
    // after the command.
    out = f.run();
    EXPECT_EQ(out.clear, *Colour::from_hex("#282A2D"));
}

TEST(HostCallbacks, RepeatableAndConsumedForms) {
    auto ctx = Context::create();
    ctx->set_renderer(false);
    auto frame = [&] {
        ctx->begin_frame({});
        return ctx->end_frame();
    };
    host::services::RepaintCallback repaint(ctx->repaint_handle());
    frame();
    // Two calls before a frame merge into one request, which the next frame reports as a delay of
    // zero.
    repaint();
    repaint();
    EXPECT_EQ(frame().repaint_delay, Duration::zero());
    // Calling the callback as an rvalue fires it one last time and releases what it holds. Using
    // it again afterwards is deliberate: it must do nothing and not crash.
    std::move(repaint)();
    EXPECT_EQ(frame().repaint_delay, Duration::zero());
    repaint();  // released: nothing is asked for
    EXPECT_FALSE(frame().repaint_delay);

    int posted = 0;
    host::WakeEventLoop wake([&] { ++posted; });
    wake();
    wake();
    // The same rule for the event loop: two ordinary calls and the consuming one make three posts,
    // and the fourth call adds none.
    std::move(wake)();
    wake();
    EXPECT_EQ(posted, 3);
}

}  // namespace

// The shell's back and forward shortcuts are the history controls': Alt+Left is left alone while
// measuring, the pointer's back button still steps.
TEST(ShellHistory, ShortcutsFollowTheHistoryControls) {
    ShellFrames f;
    f.open_sheet();
    // A second sheet is opened and loaded completely, so that the history has an earlier place to
    // return to. Without it both shortcuts would do nothing and the first expectation would prove
    // nothing.
    f.app().execute(cmd::SelectEntry{1});
    f.app().execute(cmd::ActivateEntry{});
    f.reader->finish_sheet();
    f.app().execute(cmd::SheetLoaded{});
    f.run();
    ASSERT_TRUE(f.app().history.can_go_back());
    Modifiers alt;
    alt.alt = true;
    f.app().measurement.active = true;
    const auto position = f.app().history.current;
    // A step can show in three ways: the position has moved, a transition is under way, or content
    // is being opened. All three are checked, since a step that has to load its target need not
    // have moved the position yet.
    auto stepped = [&] { return f.app().history.current != position || !f.app().history.transition.idle() || f.app().reading().opening; };
    f.run({press(Key::ArrowLeft, alt)});
    EXPECT_FALSE(stepped()) << "measuring keeps Alt+Left";
    // Measuring is still active here, so the pointer's button is shown to work under the same
    // condition that holds back the key.
    f.run({PointerButtonEvent{{600, 400}, PointerButton::Back, true, {}}, PointerButtonEvent{{600, 400}, PointerButton::Back, false, {}}});
    EXPECT_TRUE(stepped()) << "the pointer's back button still steps";
}
