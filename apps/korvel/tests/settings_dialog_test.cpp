// The settings dialog in the shell's frames: opening, Apply and its three-way merge, Restore all
// defaults, the clear-cache question with Escape and the focus, the tabs' rows (presets, mouse
// sensitivity, edge smoothing, follow theme, storage, the regional example), and the host's
// cache maintenance behind the Storage tab.
#include <gtest/gtest.h>

#include <thread>

#include "disk_cache_fixture.hpp"
#include "host/services.hpp"
#include "korvel_app/settings/storage.hpp"
#include "shell_frames.hpp"
#include "ui/dialogs/settings/dialog.hpp"
#include "ui/dialogs/settings/rows.hpp"
#include "ui/dialogs/settings/tabs.hpp"
#include "ui_frames.hpp"

namespace settings_dialog_test {
namespace {

using namespace shell_test;
namespace s = korvel_app::settings;
namespace st = ui::settings;
using st::QualityPreset;

// Drives the settings dialog through whole shell frames. The node and text queries read what the
// last run() drew, so a test that changes the draft or the host state directly needs another run()
// before it looks at a button or a text.
struct SettingsFrames : ShellFrames {
    st::SettingsDialog& dialog() { return host.settings_dialog; }
    // Opens the dialog and lets the card settle where it is centred.
    void open(std::optional<std::uint8_t> tab = std::nullopt, bool measure = false) {
        ui::shell::open_settings(host, tab);
        // open_settings raises a Measure request. Dropping it before the first frame keeps the
        // host from starting a job, so a usage figure that a test has put in
        // cache_maintenance.state.outcome stays in place. Pass measure = true to let the real
        // measurement run.
        if (!measure) dialog().maintenance_request = st::MaintenanceRequest::None;
        run();
        run();
    }
    bool is_open() const { return host.shell.open_dialog == ui::shell::dialog::settings; }
    // Clicks the centre of the node as last drawn, then runs one more frame so that later checks
    // see the result. The ASSERT returns only from this helper: when the label is missing, the
    // test is marked failed but carries on with its next line.
    void press_on(std::string_view label) {
        const auto n = node(label);
        ASSERT_TRUE(n) << label;
        run(click(n->rect.center()));
        run();
    }
    // False means either disabled or not drawn at all. Where the difference matters, assert
    // node(label) first, as the Storage test does for its clear button.
    bool enabled(std::string_view label) const {
        const auto n = node(label);
        return n && n->enabled;
    }
    // Looks for the part inside one drawn text at a time. Words drawn as separate texts have to be
    // asked for separately, as with "0.00" and "GiB used".
    bool shows_text(std::string_view part) const {
        for (const auto& shape : texts())
            if (shape.text.find(part) != std::string::npos) return true;
        return false;
    }
    // Starts from the app's current settings and sends the command straight to the app, going
    // round the dialog. With the dialog open, this is how a test makes the current settings differ
    // from the ones the draft started from.
    void apply_elsewhere(const std::function<void(s::Settings&)>& change) {
        s::Settings next = app().settings;
        change(next);
        app().execute(cmd::ApplySettings{next});
    }
};

TEST(SettingsDialog, OpeningCommitsThePendingDrawingStyleAndKeepsTheTab) {
    SettingsFrames f;
    f.host.shell.drawing_style_pending = true;
    f.dialog().tab = st::tab::advanced;
    ui::shell::open_settings(f.host, std::nullopt);
    EXPECT_FALSE(f.host.shell.drawing_style_pending);
    EXPECT_EQ(f.dialog().tab, st::tab::advanced) << "the menu keeps the tab last shown";
    EXPECT_EQ(f.dialog().maintenance_request, st::MaintenanceRequest::Measure);
    EXPECT_TRUE(f.is_open());
    // An explicit tab replaces the remembered one, while nullopt above left Advanced in place.
    ui::shell::open_settings(f.host, st::tab::models);
    EXPECT_EQ(f.dialog().tab, st::tab::models) << "the appearance panel's link opens Models";
}

TEST(SettingsDialog, ApplyIsEnabledByAChangeAndMergesWithChangesMadeElsewhere) {
    SettingsFrames f;
    f.open();
    EXPECT_TRUE(f.shows_text("Settings"));
    EXPECT_FALSE(f.enabled("Apply"));
    f.dialog().draft.theme = s::Theme::Dark;
    // The measurement unit changes from a sheet panel while the dialog is open.
    f.apply_elsewhere([](s::Settings& next) { next.measurement_unit = s::MeasurementUnit::Mm; });
    f.run();
    ASSERT_TRUE(f.enabled("Apply"));
    f.press_on("Apply");
    EXPECT_EQ(f.app().settings.theme, s::Theme::Dark);
    // The draft still holds the unit it was opened with. Writing the whole draft back would undo
    // the change made meanwhile, so Apply may carry over only what the draft changed against its
    // base, here the theme.
    EXPECT_EQ(f.app().settings.measurement_unit, s::MeasurementUnit::Mm);
    EXPECT_TRUE(f.is_open()) << "Apply keeps the dialog open";
    EXPECT_FALSE(f.enabled("Apply"));
    f.press_on("Close");
    EXPECT_FALSE(f.is_open());
}

TEST(SettingsDialog, RestoreAllDefaultsRestoresExactlyTheListedKeys) {
    s::Settings edited;
    edited.theme = s::Theme::Dark;
    edited.frame_limit = 144;
    edited.section_fill.color = {1, 2, 3};
    edited.compass_style = s::CompassStyle::ViewCone;
    edited.measurement_unit = s::MeasurementUnit::FtIn;
    edited.drawing_transparency = 70;
    edited.browser_width = 500;
    edited.quality_automatic = false;
    const s::Settings restored = st::restore_defaults(edited);
    // Built from plain defaults plus the five values that must survive. Theme, frame limit and the
    // automatic quality flag are left at their defaults. Comparing whole structs also catches a
    // field that restore_defaults resets or keeps by mistake, so a new setting that should survive
    // has to be copied here too.
    s::Settings expected;
    expected.section_fill = edited.section_fill;
    expected.compass_style = edited.compass_style;
    expected.measurement_unit = edited.measurement_unit;
    expected.drawing_transparency = 70;
    expected.browser_width = 500;
    EXPECT_EQ(restored, expected);

    // Then Apply sends the whole working copy even when nothing differs.
    st::SettingsDialog dialog;
    // No base is set yet. In that state apply_record yields a record, and Apply is enabled, even
    // though draft and current settings are equal.
    dialog.draft = s::Settings{};
    EXPECT_TRUE(st::apply_record(dialog, s::Settings{}));
    EXPECT_TRUE(st::apply_enabled(dialog, s::Settings{}));
    // With a base present, the same equal settings give nothing to apply.
    dialog.base = s::Settings{};
    EXPECT_FALSE(st::apply_record(dialog, s::Settings{}));

    SettingsFrames f;
    f.open();
    f.press_on("Restore all defaults");
    // Restore all defaults empties the base, which is the state tested above. The Apply that
    // follows fills it again, and the draft notice goes away with it.
    EXPECT_FALSE(f.dialog().base);
    EXPECT_TRUE(f.shows_text("Defaults restored in draft."));
    EXPECT_TRUE(f.enabled("Apply"));
    f.press_on("Apply");
    EXPECT_TRUE(f.dialog().base);
    EXPECT_FALSE(f.shows_text("Defaults restored in draft."));
}

TEST(SettingsDialog, EscapeClosesTheQuestionFirstAndGivesTheFocusBack) {
    SettingsFrames f;
    // 2^30 bytes, or 1 GiB. Any usage above zero will do, because the clear button is disabled at
    // zero.
    f.host.cache_maintenance.state.outcome = std::uint64_t{1} << 30;
    f.open(st::tab::storage);
    ASSERT_TRUE(f.enabled("Clear cache…"));
    f.press_on("Clear cache…");
    EXPECT_EQ(f.dialog().confirm, st::Confirm::Open);
    ASSERT_TRUE(f.node("Cancel"));
    EXPECT_TRUE(f.node("Cancel")->focused) << "the question opens on the harmless choice";
    EXPECT_TRUE(f.shows_text("This runs immediately, separately from Apply."));
    // Each Escape gets its own frame: the first closes only the question, the second the dialog.
    f.run({press(Key::Escape)});
    EXPECT_EQ(f.dialog().confirm, st::Confirm::Closed);
    EXPECT_TRUE(f.is_open());
    // The focus goes back to the button that opened the question, not to the start of the dialog.
    EXPECT_EQ(f.ctx().focused(), Id::from("settings-clear-cache"));
    f.run({press(Key::Escape)});
    EXPECT_FALSE(f.is_open());
}

TEST(SettingsDialog, PresetsOfTheModelsTab) {
    struct Case {
        const char* name;
        s::Settings start;
        QualityPreset chosen;
        std::optional<QualityPreset> device;
        QualityPreset shown;
        s::RenderScale scale;
    };
    s::Settings best;
    // Best is built through choose_preset itself, so the cases below start from a complete preset
    // rather than from hand-set fields.
    best = st::choose_preset(best, QualityPreset::Best, std::nullopt);
    // The last two cases check that nothing moves: Automatic without a matched device preset, and
    // Custom, which is no preset to choose, both leave Best at 100 %. Automatic with a Faster
    // device is shown as Automatic, not as Faster.
    const Case cases[] = {
        {"Balanced from Automatic", s::Settings{}, QualityPreset::Balanced, std::nullopt, QualityPreset::Balanced, s::RenderScale::Percent100},
        {"Automatic on a Faster device", best, QualityPreset::Automatic, QualityPreset::Faster, QualityPreset::Automatic,
         s::RenderScale::Automatic},
        {"Automatic with no matched preset", best, QualityPreset::Automatic, std::nullopt, QualityPreset::Best, s::RenderScale::Percent100},
        {"Custom cannot be chosen", best, QualityPreset::Custom, std::nullopt, QualityPreset::Best, s::RenderScale::Percent100},
    };
    for (const auto& c : cases) {
        const s::Settings out = st::choose_preset(c.start, c.chosen, c.device);
        EXPECT_EQ(s::settings_flag(out), c.shown) << c.name;
        EXPECT_EQ(out.render_scale, c.scale) << c.name;
    }
    // Automatic takes its detail values from the device's preset, here half textures and low
    // shadows from Faster, while the render scale stays Automatic as in the table.
    const s::Settings automatic = st::choose_preset(best, QualityPreset::Automatic, QualityPreset::Faster);
    EXPECT_EQ(automatic.texture_resolution, s::TextureResolution::Half);
    EXPECT_EQ(automatic.shadows, s::ShadowQuality::Low);
    const s::Settings balanced = st::choose_preset(s::Settings{}, QualityPreset::Balanced, std::nullopt);
    EXPECT_EQ(balanced.edge_smoothing, s::EdgeSmoothing::Automatic);
    EXPECT_EQ(balanced.shadows, s::ShadowQuality::High);

    // 75 % under Best shows Custom with its option and note; Extreme under an 8192 limit notes it.
    SettingsFrames f;
    // Best has to be the app's setting before the dialog opens, so that the draft starts from it
    // and no Custom note shows at first.
    f.apply_elsewhere([&](s::Settings& next) { next = best; });
    f.open(st::tab::models);
    EXPECT_FALSE(f.shows_text("Set by the choices below"));
    f.dialog().draft.render_scale = s::RenderScale::Percent75;
    f.run();
    f.run();
    // settings_flag works out the preset from the values. One choice that departs from Best is
    // enough to make it Custom; nobody sets Custom directly.
    EXPECT_EQ(s::settings_flag(f.dialog().draft), QualityPreset::Custom);
    EXPECT_TRUE(f.shows_text("Custom"));
    EXPECT_TRUE(f.shows_text("Set by the choices below and in Advanced."));
    f.host.app->max_texture_side = 8192;
    f.dialog().draft.shadows = s::ShadowQuality::Extreme;
    f.run();
    EXPECT_TRUE(f.shows_text("8,192"));
    // The limit is still 8192, so the note depends on the chosen shadow quality as well as on the
    // device.
    f.dialog().draft.shadows = s::ShadowQuality::High;
    f.run();
    EXPECT_FALSE(f.shows_text("GPU limit"));
}

TEST(SettingsDialog, MouseSensitivityAndEdgeSmoothingOptions) {
    struct Case {
        double shown;
        std::optional<std::uint8_t> stored;
    };
    // The stored value is ten times the shown one, rounded and held to 1 to 50: 7 gives 70 and
    // becomes 50, while 0 and -3 become 1. The half matters: 2.25 gives 22.5 and must store 22,
    // where std::round would give 23; 2.26 gives 22.6 and stores 23. NaN and infinity store
    // nothing, so infinity is not clamped to 50.
    const Case cases[] = {{2.24, 22}, {7, 50}, {0, 1}, {2.25, 22}, {2.26, 23}, {-3, 1}, {std::nan(""), std::nullopt},
                          {INFINITY, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(st::mouse_sensitivity_from(c.shown), c.stored) << c.shown;

    using E = s::EdgeSmoothing;
    // Automatic, Off, Smaa and Taa are offered whatever the flags say. The middle flag alone adds
    // Sample4.
    EXPECT_EQ(st::edge_smoothing_options({false, true, false}, E::Automatic), (std::vector<E>{E::Automatic, E::Off, E::Smaa, E::Taa, E::Sample4}));
    EXPECT_EQ(st::edge_smoothing_options({false, true, false}, E::Sample8),
              (std::vector<E>{E::Automatic, E::Off, E::Smaa, E::Taa, E::Sample4, E::Sample8}))
        << "a stored 8× stays visible";
    // A stored sample count is not kept when no flag is set: Sample2 is missing here, although
    // Sample8 stayed in the list above.
    EXPECT_EQ(st::edge_smoothing_options({false, false, false}, E::Sample2), (std::vector<E>{E::Automatic, E::Off, E::Smaa, E::Taa}));
    // Four fixed choices plus one for each of the three flags.
    EXPECT_EQ(st::edge_smoothing_options({true, true, true}, E::Off).size(), 7u);
}

TEST(SettingsDialog, FollowThemeOffStoresTheThemePageColour) {
    for (auto [theme, expected] : {std::pair{s::Theme::Dark, s::Rgb{0x2D, 0x31, 0x35}}, std::pair{s::Theme::Light, s::Rgb{0xF3, 0xF3, 0xF6}}}) {
        SettingsFrames f;
        f.apply_elsewhere([&](s::Settings& next) { next.theme = theme; });
        f.open(st::tab::drawings);
        f.press_on("Follow theme");
        // An empty custom colour means the page follows the theme. The first press fills it with
        // the theme's own page colour, so the page looks the same at that moment; the second press
        // empties it again. The ASSERT protects the dereference below.
        ASSERT_TRUE(f.dialog().draft.drawing_background.custom);
        EXPECT_EQ(*f.dialog().draft.drawing_background.custom, expected);
        EXPECT_TRUE(f.shows_text(st::rows::hex_text(expected)));
        EXPECT_TRUE(f.shows_text("Background color"));
        f.press_on("Follow theme");
        EXPECT_FALSE(f.dialog().draft.drawing_background.custom);
    }
}

TEST(SettingsDialog, StorageUsageTextsAndTheClearButton) {
    struct Case {
        std::uint64_t bytes;
        const char* figure;
    };
    // The figure is cut off, not rounded: 1'073'741'823 is one byte short of 1 GiB and shows 0.99
    // instead of 1.00. 1'610'612'736 is 1.5 times 2^30. The shift by 30 needs the 64-bit type,
    // since 12 GiB does not fit in 32 bits.
    const Case figures[] = {{0, "0.00"}, {1'073'741'823, "0.99"}, {1'610'612'736, "1.50"}, {std::uint64_t{12} << 30, "12.00"}};
    for (const auto& c : figures) EXPECT_EQ(st::usage_gib_text(c.bytes), c.figure) << c.bytes;

    SettingsFrames f;
    f.host.cache_maintenance.state.outcome = 0;
    f.open(st::tab::storage);
    EXPECT_TRUE(f.shows_text("0.00") && f.shows_text("GiB used"));
    ASSERT_TRUE(f.node("Clear cache…"));
    EXPECT_FALSE(f.enabled("Clear cache…")) << "nothing to clear";
    // The dialog stays open: a new outcome in the host's state reaches the figure and the button
    // in the next frame.
    f.host.cache_maintenance.state.outcome = 1'610'612'736;
    f.run();
    EXPECT_TRUE(f.shows_text("1.50"));
    EXPECT_TRUE(f.enabled("Clear cache…"));
    // Turning the disk cache off disables the limit row at once.
    f.dialog().draft.disk_cache_enabled = false;
    f.run();
    EXPECT_TRUE(f.shows_text("Existing files are retained while disk caching is disabled."));
}

TEST(SettingsDialog, RegionalExampleChangesOnlyAfterApply) {
    SettingsFrames f;
    f.open(st::tab::general);
    EXPECT_TRUE(f.shows_text("12,345.67"));
    f.dialog().draft.format_locale = *s::storage::check_locale("de-DE");
    f.run();
    EXPECT_TRUE(f.shows_text("12,345.67")) << "the example shows the format in effect";
    f.press_on("Apply");
    f.run();
    EXPECT_TRUE(f.shows_text("12.345,67"));
}

TEST(SettingsDialog, LanguageValueText) {
    struct Case {
        std::optional<std::string> stored;
        std::string shown;
    };
    // A regional tag shows the name of its language, so de-AT reads as Deutsch. A tag that
    // check_locale accepts but that has no known name, xx, is shown as it is. With nothing stored,
    // the text passed in by the caller appears.
    const Case cases[] = {{std::nullopt, "System default"}, {"de", "Deutsch"}, {"de-AT", "Deutsch"}, {"xx", "xx"}};
    for (const auto& c : cases) {
        s::Settings draft;
        if (c.stored) draft.language = *s::storage::check_locale(*c.stored);
        EXPECT_EQ(st::language_value_text(draft, "System default"), c.shown) << c.stored.value_or("none");
    }
}

TEST(SettingsDialog, NoteIndentFollowsTheControlColumn) {
    // From a width of 480 the indent is 0.43 of the width plus 8, rounded to 1/32: 206.4 + 8 =
    // 214.4, times 32 is 6860.8, rounded to 6861, which gives 214.40625. Below 480 there is no
    // indent.
    EXPECT_EQ(st::rows::note_indent(480), 214.40625f);
    EXPECT_EQ(st::rows::note_indent(479), 0);
    EXPECT_EQ(st::rows::note_indent(700), std::round((0.43f * 700 + 8) * 32) / 32);
}

TEST(SettingsDialog, ClearingEmptiesThePreparedCacheFolder) {
    disk_cache_fixture::Folder folder;
    folder.place("a.ktx2", 4096);
    folder.place("b.ktx2", 4096);
    SettingsFrames f;
    // Has to be in place before the dialog opens, because the Measure request raised on opening
    // works on this cache.
    f.host.disk_cache = folder.cache();
    // Runs frames until no request waits and no job's receiver is held. Both are checked because a
    // request stands for a while before the host turns it into a job. The sleep gives the job
    // time, and the cap of 2000 rounds turns a stuck job into a failed check instead of a hang.
    // The last frame draws the final state.
    auto settle = [&] {
        for (int i = 0; i < 2000 && (f.host.cache_maintenance.receiver || f.dialog().maintenance_request != st::MaintenanceRequest::None); ++i) {
            f.run();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        f.run();
    };
    f.open(st::tab::storage, true);
    settle();
    ASSERT_TRUE(f.dialog().storage.usage);
    // The two placed files of 4096 bytes each.
    EXPECT_EQ(*f.dialog().storage.usage, 8192u);
    EXPECT_TRUE(f.dialog().storage.location);
    f.press_on("Clear cache…");
    // The question's button, whatever the settings dialog shows under it.
    f.press_on("Clear cache");
    EXPECT_EQ(f.dialog().confirm, st::Confirm::Closed);
    settle();
    EXPECT_TRUE(f.dialog().storage.cleared);
    // Counts the files in the folder itself, so the dialog's own report is not the only evidence
    // of clearing.
    EXPECT_EQ(folder.files(), 0u);
    EXPECT_TRUE(f.shows_text("Cache cleared. Drawing tiles will regenerate as needed."));
}

TEST(SettingsDialog, TheQuestionTakesAPressAndReleaseInSeparateFrames) {
    SettingsFrames f;
    f.host.cache_maintenance.state.outcome = 4096;
    f.open(st::tab::storage);
    f.press_on("Clear cache…");
    f.run();
    const auto button = f.node("Clear cache");
    ASSERT_TRUE(button);
    const Vec2 at = button->rect.center();
    // Move, press and release each get a frame, unlike press_on, which sends its click in a single
    // run. The question has to stay open and keep track of the press from one frame to the next.
    f.run({move_to(at)});
    f.run({PointerButtonEvent{at, PointerButton::Primary, true, {}}});
    f.run({PointerButtonEvent{at, PointerButton::Primary, false, {}}});
    EXPECT_EQ(f.dialog().confirm, st::Confirm::Closed);
    // The request outlives the frame of the release; the host picks it up in the following one.
    EXPECT_EQ(f.dialog().maintenance_request, st::MaintenanceRequest::Clear);
    f.run();
    EXPECT_EQ(f.dialog().maintenance_request, st::MaintenanceRequest::None) << "taken by the host in the next frame";
}

TEST(SettingsDialog, ARequestMeetingARunningJobWaitsForIt) {
    SettingsFrames f;
    // The test keeps the sending end, so the host sees a job that stays unfinished until a report
    // is sent below.
    auto [tx, rx] = korvel_base::Channel<runtime::launch::MaintenanceReport>::one_slot();
    f.host.cache_maintenance.receiver = std::move(rx);
    f.host.cache_maintenance.state.running = true;
    f.dialog().maintenance_request = st::MaintenanceRequest::Clear;
    f.run();
    EXPECT_EQ(f.dialog().maintenance_request, st::MaintenanceRequest::Clear) << "kept while the job runs";
    EXPECT_TRUE(f.dialog().storage.busy);
    (void)tx.try_send(runtime::launch::MaintenanceReport{});
    // This one frame both takes the report, which ends the old job, and starts the request that
    // was waiting.
    f.run();
    EXPECT_EQ(f.dialog().maintenance_request, st::MaintenanceRequest::None) << "started once the job ended";
    // Without a disk cache the started run records why it cannot run.
    EXPECT_EQ(f.dialog().storage.failure, std::optional<std::string>(runtime::launch::texts::storage_unavailable));
}

TEST(SettingsRows, TwoColumnRowAndTheShadowNote) {
    ui_test::Frames f;
    f.in_english();
    f.run([&](ui::tk::Ui& ui) {
        ui.vertical([&](ui::tk::Ui& col) {
            ui::settings::two_column_row(col, "Cache", "1.2 GB");
            ui::settings::shadow_limit_note(col, 2048);
        });
    });
    const auto texts_shown = f.texts();
    // The row draws two texts and the note one, so index 2 below is the note.
    ASSERT_EQ(texts_shown.size(), 3u);
    EXPECT_NE(texts_shown[2].find("2,048"), std::string::npos) << texts_shown[2];
    const auto value = f.node("1.2 GB");
    ASSERT_TRUE(value);
    // The value column starts at 0.54 of a width of 800, that is at 432, give or take one.
    EXPECT_NEAR(value->rect.min.x, 800 * 0.54f, 1);
}

}  // namespace
}  // namespace settings_dialog_test
