// The Light & appearance panel (sunlight options, appearance and viewer lighting, the sky
// preview), the "Sunlight · Live" badge, the Drawing & section panel and the strip of the placed
// drawing: scripted frames of the whole shell over the real application core with a scripted
// model whose publication gives a site and whose scene offers drawings.
#include <gtest/gtest.h>

#include "host/gpu.hpp"
#include "korvel_app/model/scene.hpp"
#include "render/model/register.hpp"
#include "shell_frames.hpp"
#include "ui/model/appearance.hpp"
#include "ui/model/drawing.hpp"
#include "ui/model/resolution.hpp"
#include "ui/model/sky.hpp"
#include "ui/model/sunlight_options.hpp"
#include "ui/shell/viewer.hpp"

namespace model_panels_test {
namespace {

using namespace shell_test;
namespace sun = korvel_app::application::sunlight;
namespace drawing = ui::model::drawing;
using korvel_app::model::drawing::PlaceableDrawing;

// Only the vertical part of the plane's normal is set, and that is what sorts a drawing into plans
// or sections in the row test below: 1.0 and -0.95 come out as plans, 0.89 and 0.0 as sections or
// elevations.
PlaceableDrawing placeable(std::string label, std::uint64_t sheet, double vertical, bool available = true) {
    PlaceableDrawing d;
    d.available = available;
    d.label = std::move(label);
    d.sheet = sheet;
    d.plane.normal = {0, 0, vertical};
    return d;
}

// Opens a model through the same commands the application uses, lets the scripted reader finish
// it, and leaves the shell two frames in. The tests then choose a panel with SetInspectTool, 2 for
// light and appearance, 3 for drawing and section, and draw again before they look at shapes or
// nodes.
struct PanelFrames : ShellFrames {
    std::shared_ptr<render::model::Shown> shown = std::make_shared<render::model::Shown>();

    // The adjust callback changes the model after the defaults are filled in and before the reader
    // finishes it, so its changes count as part of what the model publishes.
    explicit PanelFrames(std::vector<PlaceableDrawing> drawings = {placeable("Level 1 / Plan", 1, 1)},
                         const std::function<void(korvel_app::reader::ResidentModel&)>& adjust = {}) {
        shown->texture = TextureId{host::gpu::user_texture_base};
        shown->size = {1280, 700};
        // The callback holds this fixture's address and reads shown through it, so the fixture
        // must stay where it was built for as long as frames are drawn.
        host.bodies.model_view = [this](Ui& ui, host::HostUi& h) { render::model::model_view_body(shown, ui, h); };
        app().execute(cmd::OpenDocumentAt{nullptr, "/p.vuve", {korvel_app::reader::ContentKind::Model, 0}});
        auto catalog = korvel_app::testing::sheets(3);
        // The document was opened at model 0, so the model's entry has to lead the catalog. The
        // sheets move up one place behind it.
        catalog.insert(catalog.begin(), korvel_app::testing::model_entry("Tower"));
        reader->finish_open(std::move(catalog));
        auto scene = std::make_shared<korvel_app::model::scene::Scene>();
        scene->drawings = std::move(drawings);
        auto model = std::make_shared<korvel_app::reader::ResidentModel>();
        model->geometry = true;
        model->navigation_data = true;
        model->scene = scene;
        model->lighting.sun = std::array<float, 2>{120, 45};
        model->site.sun.enabled = true;
        // The equator at 15 degrees east. The sun crosses 15 degrees in an hour, which matches the
        // 60 minutes of UTC offset on the next line, so local noon falls near 12:00 and the rise
        // and set times in the tests are round.
        model->site.sun.location = korvel_app::settings::SiteLocation{0.0, 15.0};
        model->site.sun.utc_offset_minutes = 60;
        if (adjust) adjust(*model);
        reader->finish_model(model);
        app().execute(cmd::ModelLoaded{});
        // Marks the opened model as already presented. The generation is read after the opening
        // commands have run, because a number taken earlier could belong to the state before them.
        host.app->model_view.presented_generation = app().reading().load_generation;
        host.shell.choosing_drawing = false;
        // The getting-around card would stand over the panels.
        app().execute(cmd::NavigationHelp{4});
        sun::rebuild_for_shown_model(app());
        // A fixed local time instead of the machine's. The tests that type only a time expect 20
        // March 2026, and this is where that day comes from.
        app().sunlight.frame_local_time = korvel_app::reader::LocalDateTime{2026, 3, 20, 10, 0, 0};
        run();
        run();
    }
    // Dereferences without a check, so the shell must already hold a panel state when a test calls
    // this.
    ui::model::sunlight_options::SunlightPanelState& panel() { return *host.shell.sunlight_panel; }
    ui::model::ShellContext context() { return ui::shell::model_context(host); }
    // Two frames, so that whatever the first one changes while drawing is visible in the shapes
    // and nodes of the second.
    void settle() {
        run();
        run();
    }
    // Formatted messages can wrap inserted values in the invisible direction isolates U+2068 and
    // U+2069, which would defeat a plain comparison. The search restarts from the front after an
    // erase and ends when no mark is left.
    static std::string plain(std::string_view text) {
        std::string out(text);
        for (const std::string_view mark : {"\u2068", "\u2069"})
            for (std::size_t at = out.find(mark); at != std::string::npos; at = out.find(mark)) out.erase(at, mark.size());
        return out;
    }
    // Compares the whole text of a shape, so "Sky" does not match a longer label that contains it.
    // It reads the shapes of the last drawn frame, and a state change needs another frame before
    // it can be seen here.
    bool shows(std::string_view text) const {
        for (const auto& s : host.ui->shapes())
            if (s.kind == Shape::Text && plain(s.text) == text) return true;
        return false;
    }
    // Clicks the middle of the node as the last frame laid it out. A failed ASSERT leaves only
    // this helper, not the test that called it, so the test goes on with nothing pressed.
    void press_node(std::string_view label) {
        const auto n = node(label);
        ASSERT_TRUE(n) << label;
        run(click(n->rect.center()));
    }
    // The instant of a local time at the site (offset 60).
    static std::int64_t local(int y, int m, int d, int h, int min) {
        // With offset 60, 07:00 local is the instant of 06:00 UTC. The optional result is
        // dereferenced unchecked, so pass only dates and times that exist.
        return *korvel_sun::local_to_instant(std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month(m), std::chrono::day(d)},
                                             h, min, 60);
    }
};

// ---- Sunlight options ----

TEST(SunlightOptions, TheSkyBlockShowsOnlyWhenThePreviewSwitchIsOn) {
    EXPECT_EQ(ui::model::sky::preview_flag(true).sky.kind, ui::model::SkyPreviewChoice::Kind::Automatic);
    EXPECT_EQ(ui::model::sky::preview_flag(false).sky.kind, ui::model::SkyPreviewChoice::Kind::Disabled);
    for (const bool on : {false, true}) {
        PanelFrames f;
        // Replaces the whole panel state, standing in for the switch read at start. It has to
        // happen before the frames that draw the panel.
        f.host.shell.sunlight_panel = ui::model::sky::preview_flag(on);
        f.app().execute(cmd::SetInspectTool{2});
        f.settle();
        EXPECT_EQ(f.shows("Sky"), on);
        EXPECT_EQ(f.shows("Automatic"), on);
        // Date is present in both cases. Without this check the off case would also pass if the
        // panel had not been drawn at all.
        ASSERT_TRUE(f.shows("Date"));
    }
}

// The comparison is exact: "true" and a 1 with a leading space leave the preview off, just as an
// unset variable does.
TEST(SunlightOptions, OnlyExactlyOneTurnsTheSkyPreviewOn) {
    struct Case {
        std::optional<std::string_view> value;
        bool on;
    };
    for (const Case c : {Case{std::nullopt, false}, Case{"", false}, Case{"0", false}, Case{"true", false}, Case{" 1", false},
                         Case{"1", true}}) {
        if (c.value)
            setenv("KORVEL_SKY_PREVIEW", std::string(*c.value).c_str(), 1);
        else
            unsetenv("KORVEL_SKY_PREVIEW");
        // The host is built after the variable is set, since the flag is expected to be right as
        // soon as construction is over.
        ShellFrames f;
        EXPECT_EQ(f.host.app->sky_preview, c.on) << (c.value ? *c.value : "unset");
    }
    // The environment belongs to the process, so a value left behind would reach the tests that
    // run later.
    unsetenv("KORVEL_SKY_PREVIEW");
}

TEST(SunlightOptions, PlayWithNoInstantAppliesTheTypedTimeThenStartsThePlayback) {
    PanelFrames f;
    f.app().execute(cmd::SetInspectTool{2});
    f.settle();
    ASSERT_FALSE(f.app().sunlight.instant_utc);
    // Only the time is typed. The day is left to the panel, which takes it from the fixture's
    // local time.
    f.panel().time.time_text = "07:30";
    f.press_node("Play sun playback");
    // The typed date gave the playback its day: it runs from before that day's sunrise.
    EXPECT_TRUE(f.app().sunlight.playback) << "the typed date and time applied, then the playback started";
    ASSERT_TRUE(f.app().sunlight.instant_utc);
    // Sunrise at this site is near 06:00, so a start between 04:00 and 07:00 is tied to the
    // sunrise. The upper bound also shows that the playback did not simply begin at the typed
    // 07:30.
    EXPECT_LT(*f.app().sunlight.instant_utc, PanelFrames::local(2026, 3, 20, 7, 0));
    EXPECT_GT(*f.app().sunlight.instant_utc, PanelFrames::local(2026, 3, 20, 4, 0));
    EXPECT_FALSE(f.app().sunlight.following);
    f.settle();
    // The same control is found under another label once playback runs, so frames must be drawn in
    // between.
    f.press_node("Stop sun playback");
    EXPECT_FALSE(f.app().sunlight.playback);
}

TEST(SunlightOptions, ATypoDuringAFollowedStudyIssuesNothing) {
    PanelFrames f;
    f.app().execute(cmd::SetInspectTool{2});
    // Following begins at the fixture's local time. The instant it yields is saved below and must
    // survive both typing errors unchanged.
    f.app().execute(cmd::Sunlight{korvel_app::application::sunlight_action::Follow{true, *f.app().sunlight.frame_local_time}});
    ASSERT_TRUE(f.app().sunlight.following);
    f.settle();
    const auto before = f.app().sunlight.instant_utc;
    struct Case {
        std::string_view date, time, error;
    };
    const Case cases[] = {
        {"", "25:99", "Enter a valid time, such as "},
        {"not a date", "07:00", "Enter a valid date, such as "},
    };
    for (const Case& c : cases) {
        // An empty date in a case means the panel's own date stays. The cases share one panel and
        // the text is not put back, so a case placed after "not a date" with an empty date would
        // inherit that text.
        if (!c.date.empty()) f.panel().date.text = c.date;
        f.panel().time.time_text = c.time;
        auto context = f.context();
        ui::tooltip::apply_typed_time(context, f.ctx(), 60);
        // Only the start of the message is compared, because the example that follows "such as" is
        // formatted text.
        EXPECT_TRUE(PanelFrames::plain(f.panel().error).starts_with(c.error)) << f.panel().error;
        EXPECT_TRUE(f.app().sunlight.following) << c.time << ": the study keeps following";
        EXPECT_EQ(f.app().sunlight.instant_utc, before);
    }
}

TEST(SunlightOptions, TypedMorningAndEveningTimesPutTheSunAboveAndBelowTheHorizon) {
    PanelFrames f;
    f.app().execute(cmd::SetInspectTool{2});
    f.settle();
    struct Case {
        std::string_view time;
        int hour;
        bool below;
    };
    // At the equator on 20 March the sun rises near 06:00 and sets near 18:00 local time.
    for (const Case c : {Case{"07:00", 7, false}, Case{"19:00", 19, true}}) {
        f.panel().time.time_text = c.time;
        auto context = f.context();
        ui::tooltip::apply_typed_time(context, f.ctx(), 60);
        ASSERT_EQ(f.app().sunlight.instant_utc, PanelFrames::local(2026, 3, 20, c.hour, 0)) << c.time;
        // The typed time sets the instant at once, and the sun's direction is read only after
        // frames have been drawn for it.
        f.settle();
        ASSERT_NE(f.app().sunlight.sun.state, korvel_app::application::SunDirection::None) << c.time;
        // On this date at the equator the sun climbs about 15 degrees an hour, so it stands very
        // roughly 15 degrees up at 07:00 and as far below the horizon at 19:00. Both are well
        // clear of zero, where small corrections could flip the sign.
        EXPECT_EQ(f.app().sunlight.sun.altitude_geometric_degrees < 0, c.below) << c.time;
    }
}

TEST(SunlightOptions, MinuteLabelsFallBackToTheirLiteralsWithoutATable) {
    const localization::dates::TimeTable none;
    // Minutes count from midnight: 810 is 13 times 60 plus 30, and 1439 is the last minute of the
    // day. The first pair spells out its type so that the element type of the list can be deduced.
    for (const auto& [minute, literal] : {std::pair{0, "00:00"}, {720, "12:00"}, {1439, "23:59"}, {810, "13:30"}})
        EXPECT_EQ(ui::model::sunlight_options::minute_label(none, minute, literal), literal);
}

TEST(SunlightOptions, AnotherSunlightGenerationResetsThePanelState) {
    PanelFrames f;
    f.app().execute(cmd::SetInspectTool{2});
    f.settle();
    f.panel().error = "typo";
    f.panel().time.time_text = "09:00";
    f.panel().cached_instant = 5;
    // Raising the number by hand imitates a rebuilt sunlight state. The status_text call below
    // notices the difference and drops the typed text, the error and the cached instant, so asking
    // for the status can change the panel.
    f.app().sunlight.generation += 1;
    ui::model::status_text(f.app(), f.panel());
    EXPECT_TRUE(f.panel().error.empty());
    EXPECT_TRUE(f.panel().time.time_text.empty());
    EXPECT_FALSE(f.panel().cached_instant);
    EXPECT_FALSE(f.panel().playback.available);
}

TEST(SunlightBadge, ShownOnlyWhileFollowingAndPressingItOpensTheSunlightPage) {
    PanelFrames f;
    f.app().sunlight.site.north_known = true;
    f.settle();
    EXPECT_FALSE(f.shows("Sunlight \u00B7 Live"));
    f.app().execute(cmd::Sunlight{korvel_app::application::sunlight_action::Follow{true, *f.app().sunlight.frame_local_time}});
    // Starts from the other tab, so that the 0 expected after the press shows the badge switched
    // it.
    f.host.shell.light_tab = 1;
    f.settle();
    ASSERT_TRUE(f.shows("Sunlight \u00B7 Live"));
    f.press_node("Sunlight \u00B7 Live");
    EXPECT_EQ(f.app().inspection.mode, 2);
    EXPECT_EQ(f.host.shell.light_tab, 0);
    f.settle();
    EXPECT_FALSE(f.shows("Sunlight \u00B7 Live")) << "gone while the panel is open";
}

// ---- Appearance ----

TEST(Appearance, ResetToPublishedIssuesOnlyTheResetAndLit) {
    PanelFrames f;
    f.host.shell.light_tab = 1;
    f.app().execute(cmd::SetInspectTool{2});
    auto changed = f.app().lighting;
    changed.sun_altitude = 12;
    changed.background = 1;
    f.app().execute(cmd::SetLighting{changed});
    f.app().execute(cmd::SetUnlit{true});
    f.settle();
    f.press_node("Reset to published");
    EXPECT_FALSE(f.app().unlit);
    // The fixture publishes 120 and 45 for the sun, so a 12 here could only be left over from the
    // edit above.
    EXPECT_NE(f.app().lighting.sun_altitude, 12);
    EXPECT_NE(f.app().lighting.background, 1);
}

// Tag 25 is SetUnlit, as the std::get below confirms. In these cases 27 stands for the reset and
// 26 for the edited lighting. A reset takes the place of the edit, so 26 and 27 do not appear
// together.
TEST(Appearance, EndOfFrameCommands) {
    using korvel_app::application::Lighting;
    namespace appearance = ui::model::appearance;
    const Lighting current;
    Lighting edited = current;
    edited.sun_altitude = 12;
    const auto tags = [](const std::vector<korvel_app::application::Command>& commands) {
        std::vector<int> out;
        for (const auto& c : commands) out.push_back(korvel_app::application::tag(c));
        return out;
    };
    struct Case {
        std::string_view name;
        bool edit, unlit, reset;
        std::vector<int> tags;
    };
    const Case cases[] = {
        {"reset with a changed field and mode", true, true, true, {27, 25}},
        {"a changed field and mode", true, true, false, {26, 25}},
        {"only the mode", false, true, false, {25}},
        {"nothing", false, false, false, {}},
    };
    for (const Case& c : cases) {
        // The mode before the frame is given as false, so a true in the unlit column is a change
        // of mode. The reset row asks for unlit too, and its command must still carry false.
        const auto commands = appearance::frame_commands(c.edit ? edited : current, c.unlit, current, false, c.reset);
        EXPECT_EQ(tags(commands), c.tags) << c.name;
        if (c.reset) EXPECT_FALSE(std::get<korvel_app::application::commands::SetUnlit>(commands[1]).unlit) << "Lit";
    }
}

// The background list's sixth choice is the model's own environment, by its name, while the
// appearance references one the model lists.
TEST(Appearance, TheModelsNamedEnvironmentIsOfferedWhileTheAppearanceReferencesIt) {
    namespace appearance = ui::model::appearance;
    korvel_app::reader::ResidentModel model;
    model.lighting.environment_images = 2;
    model.lighting.environment_names = {"Overcast", "Studio"};
    korvel_app::application::Lighting lighting;
    // Index 1 counts from zero and means "Studio". It has no effect until the flag set further
    // down says that the index is a reference.
    lighting.environment_image = 1;
    EXPECT_EQ(appearance::named_background(lighting, &model), std::nullopt) << "no reference";
    lighting.environment_image_set = true;
    EXPECT_EQ(appearance::named_background(lighting, &model), std::optional<std::string_view>("Studio"));
    EXPECT_EQ(appearance::named_background(lighting, nullptr), std::nullopt) << "no model";
    // Two names make 0 and 1 the valid indices, so 2 is the first one past the end and must give
    // nothing instead of reading beyond the list.
    lighting.environment_image = 2;
    EXPECT_EQ(appearance::named_background(lighting, &model), std::nullopt) << "outside the model's list";
}

TEST(Appearance, EnvironmentReferencesCompareByIndexOnlyWhenSet) {
    using korvel_app::application::Lighting;
    Lighting a, b;
    // The two indices differ from here on, yet the settings count as equal while neither flag is
    // set.
    b.environment_image = 7;
    EXPECT_FALSE(ui::model::appearance::differs(a, b));
    a.environment_image_set = b.environment_image_set = true;
    EXPECT_TRUE(ui::model::appearance::differs(a, b));
}

// ---- Drawing & section ----

TEST(DrawingRows, NamesNumbersAndOrdersTheRows) {
    // The third value of an expected row is the position in this list, which survives sorting and
    // filtering. Entry 3 is unavailable and drops out, plans come before sections, and entries of
    // one kind keep their order.
    const std::vector<PlaceableDrawing> entries = {
        placeable("Sheet / Section A", 1, 0.89),
        placeable("Sheet / Plan", 1, -0.95),
        placeable("Sheet / Plan", 1, 1.0),
        placeable("Sheet / Hidden", 1, 1.0, false),
        placeable("Sheet / Own", 2, 1.0),
        placeable("Loose / Elevation", 9, 0.0),
    };
    // Names are looked up by sheet number, so three places cover sheets 0 to 2. Sheet 9 has none,
    // and its row falls back to the full label "Loose / Elevation" as its title.
    std::vector<drawing::OccurrenceNames> occurrences(3);
    occurrences[1].title = "Ground floor";
    occurrences[2].second_title = "Roof";
    // An empty reference counts as no reference: the detail stays "Own", without a separator in
    // front.
    occurrences[2].reference = "";
    const auto rows = drawing::placement::rows(entries, occurrences);
    using K = drawing::DrawingKind;
    const std::vector<drawing::DrawingRow> expected = {
        {"Ground floor", "Plan 1", 1, K::Plan},
        {"Ground floor", "Plan 2", 2, K::Plan},
        {"Roof", "Own", 4, K::Plan},
        {"Ground floor", "Section A", 0, K::SectionOrElevation},
        {"Loose / Elevation", "Elevation", 5, K::SectionOrElevation},
    };
    EXPECT_EQ(rows, expected);
    occurrences[1].reference = "A-101";
    EXPECT_EQ(drawing::placement::rows(entries, occurrences)[3].detail, "A-101 \u00B7 Section A");
}

TEST(DrawingStrip, TitleWidthFollowsTheViewerAndKeepsClearOfTheCompass) {
    struct Case {
        float width;
        std::optional<Rect> compass;
        float expected;
    };
    // The cases without a compass fit the viewer's width less 376, held between 48 and 260: 600
    // gives 224, 1000 would give 624 and is cut to 260, and 400 would give 24 and is raised to 48.
    const Case cases[] = {
        {1000, std::nullopt, 260},
        {600, std::nullopt, 224},
        {400, std::nullopt, 48},
        // The heading strip (184 wide) docked lower right: its left edge at 792.
        {1000, Rect{{792, 700}, {976, 760}}, 192},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drawing::strip_title_width(Rect{{0, 0}, {c.width, 800}}, 744.0f, c.compass), c.expected) << c.width;
}

TEST(DrawingStrip, EntryForKeyWithAZeroFindsTheFirstEntryHoldingTheIdentifier) {
    using ui::model::KeyedEntry;
    // Looking up 0, 7 skips the first entry because it is marked empty, then stops at the one
    // whose identifiers include 7, ahead of the later entry keyed exactly 0, 7. A key without a
    // zero, such as 3, 4, is matched by the key itself.
    const std::vector<KeyedEntry> entries = {
        {true, {0, 7}, {7}, "empty"},
        {false, {3, 4}, {1, 2}, "first"},
        {false, {5, 6}, {7, 8}, "holds 7"},
        {false, {0, 7}, {}, "keyed 0, 7"},
    };
    EXPECT_EQ(ui::model::entry_for_key(entries, 0, 7)->label, "holds 7");
    EXPECT_EQ(ui::model::entry_for_key(entries, 3, 4)->label, "first");
    EXPECT_FALSE(ui::model::entry_for_key(entries, 9, 9));
}

TEST(DrawingPanel, PickingARowPlacesItAndThePlacedDrawingShowsItsCardAndStrip) {
    PanelFrames f;
    f.app().execute(cmd::SetInspectTool{3});
    f.settle();
    ASSERT_TRUE(f.shows("Plans"));
    f.press_node("Level 1 / Plan");
    ASSERT_EQ(f.reader->drawing_requests.size(), 1u);
    EXPECT_EQ(f.reader->drawing_requests[0].drawing, 0u);
    // The placement codes follow from the presses in this test: picking a row sends 0, Cut sends 1
    // and Clear sends 2.
    EXPECT_EQ(f.reader->drawing_requests[0].placement, 0);
    // The reader placed it: the card and the strip show it.
    auto model = std::make_shared<korvel_app::reader::ResidentModel>(*f.app().reading().resident_model);
    model->drawing = {0, 0};
    // A changed copy replaces the published model, so anyone still holding the earlier pointer
    // sees no change under them. The scripted reader only records requests, and the test has to
    // publish the result itself.
    f.reader->edit().resident_model = model;
    f.settle();
    EXPECT_TRUE(f.node("Change"));
    EXPECT_TRUE(f.node("Clear drawing & cut"));
    ASSERT_TRUE(f.node("Clear")) << "the strip";
    f.press_node("Cut");
    ASSERT_EQ(f.reader->drawing_requests.size(), 2u);
    EXPECT_EQ(f.reader->drawing_requests[1].placement, 1);
    f.press_node("Clear");
    ASSERT_EQ(f.reader->drawing_requests.size(), 3u);
    EXPECT_EQ(f.reader->drawing_requests[2].placement, 2);
}

TEST(DrawingPanel, AFailedPlacementShowsItsFailureUntilTheNextRequest) {
    PanelFrames f;
    f.app().execute(cmd::SetInspectTool{3});
    // The 0 is the drawing's position in the scene. The message finds the label "Level 1 / Plan"
    // through it.
    f.reader->edit().placement_failure =
        korvel_app::reader::ReadingState::PlacementFailure{0, korvel_app::failure::Failure(korvel_app::failure::UserFailure::ShowIn3dUnavailable)};
    f.settle();
    EXPECT_TRUE(f.shows("Couldn\u2019t place Level 1 / Plan."));
    f.press_node("Level 1 / Plan");
    f.settle();
    // The message goes as soon as another request is made. No result for that request has been
    // published here.
    EXPECT_FALSE(f.shows("Couldn\u2019t place Level 1 / Plan."));
}

TEST(DrawingPanel, WithoutPlaceableDrawingsItExplainsTheRule) {
    PanelFrames f({placeable("Sheet / Tilted", 1, 0.5, false)});
    f.app().execute(cmd::SetInspectTool{3});
    f.settle();
    EXPECT_TRUE(f.shows("No drawing in this project can be placed in this model."));
    EXPECT_FALSE(f.shows("Plans"));
}

TEST(DrawingPanel, ShowZonesIsGreyedOutWhileTheReaderIsBusyAndFollowsThePublishedChoice) {
    // One room volume gives the switch something to show. The default is published as on, while
    // the application's own choice is left untouched.
    PanelFrames f({placeable("Level 1 / Plan", 1, 1)}, [](korvel_app::reader::ResidentModel& m) {
        m.room_volumes.insert(korvel_app::reader::ElementKey{{1}, 0});
        m.room_volumes_shown_by_default = true;
    });
    f.app().execute(cmd::SetInspectTool{3});
    f.settle();
    auto zones = f.node("Show Zones");
    ASSERT_TRUE(zones);
    EXPECT_TRUE(zones->enabled);
    EXPECT_EQ(zones->checked, true) << "the published choice";
    f.reader->edit().queued_request = true;
    f.settle();
    zones = f.node("Show Zones");
    ASSERT_TRUE(zones);
    EXPECT_FALSE(zones->enabled);
    // Clicks the node just fetched, whose place is current. The value 2 checked below is the one
    // that means no choice has been made.
    f.run(click(zones->rect.center()));
    EXPECT_EQ(f.app().room_volumes, 2) << "no choice made while busy";
}

}  // namespace
}  // namespace model_panels_test
