/*
 * Checks the rules of the settings record through values built in memory. Two helpers feed the
 * tests: one turns text into a locale tag, the other builds a record that differs from the
 * defaults in each field. That record and the default one serve as opposite ends, so a field
 * dropped while normalising or merging shows up as an inequality. The tests then follow a record
 * through clamping, derived values, merging of edits and preset classification, and end with the
 * text forms of enumerators and locale tags. Tests share no mutable state and can run in any
 * order.
 */
#include "korvel_app/settings.hpp"

#include <gtest/gtest.h>

#include <string>

#include "korvel_app/settings/storage.hpp"

namespace settings_test {
using namespace korvel_app::settings;
namespace storage = korvel_app::settings::storage;

namespace {

// The parse result is dereferenced unchecked, so callers must pass text that parses; refused texts
// go through check_locale instead.
LocaleTag tag(std::string_view text) { return *storage::parse_locale_tag(text); }

// A record in which every field differs from its default and lies inside the limits.
Settings all_changed() {
    // Starts from the defaults, so a field later added to Settings must also be set here.
    // Otherwise the merge tests below would compare default with default and miss that it is not
    // carried over.
    Settings s;
    s.language = tag("de-CH");
    s.format_locale = tag("fr");
    s.browser_mode = BrowserMode::Thumbnails;
    s.browser_width = 500;
    s.interface_scale = 150;
    s.render_scale = RenderScale::Percent75;
    s.edge_smoothing = EdgeSmoothing::Taa;
    s.texture_resolution = TextureResolution::Half;
    s.glass_reflections = true;
    // An empty optional stands for shadows switched off; there is no enumerator for it.
    s.shadows = std::nullopt;
    s.enhanced_shading = false;
    s.quality_automatic = false;
    s.theme = Theme::Dark;
    s.drawing_background.custom = Rgb{1, 2, 3};
    s.drawing_shadow = {false, 50, 20, 10};
    s.show_cache = true;
    s.prefetch_rings = 4;
    s.disk_cache_enabled = false;
    s.disk_cache_gib = 64;
    s.show_fps = true;
    // 0 lies below the smallest non-zero limit of 10, yet normalising keeps it, so the record
    // still counts as being within the limits.
    s.frame_limit = 0;
    s.section_fill = {true, {9, 8, 7}};
    s.model_optimizations = {false, false, false, false};
    s.drawing_transparency = 100;
    s.measurement_unit = MeasurementUnit::FtIn;
    s.measurement_magnifier = MeasurementMagnifier::Off;
    s.show_link_markers = false;
    s.show_sheet_zones = false;
    s.show_sheet_labels = false;
    s.mouse_sensitivity = 50;
    s.invert_mouse_y = true;
    s.explore_gravity = true;
    s.arrow_keys_walk = true;
    s.compass_style = CompassStyle::ViewCone;
    s.compass_dock = CompassDock::UpperRight;
    s.navigation_help_automatic = false;
    s.explore_coached = true;
    return s;
}

}  // namespace

TEST(SettingsNormalized, ClampsOnlyTheNumberFields) {
    struct Case {
        const char* name;
        void (*change)(Settings&);
        void (*expect)(const Settings&);
    };
    // The interface scale is clamped to 100..200 and rounded down to a step of 25: 130 gives 125
    // and 199 gives 175, not the nearer 200. The frame limit has a gap: 0 stays 0, while 5 is
    // raised to 10.
    const Case cases[] = {
        {"browser width low", [](Settings& s) { s.browser_width = 100; }, [](const Settings& s) { EXPECT_EQ(s.browser_width, 240); }},
        {"browser width high", [](Settings& s) { s.browser_width = 9000; }, [](const Settings& s) { EXPECT_EQ(s.browser_width, 600); }},
        {"scale 130", [](Settings& s) { s.interface_scale = 130; }, [](const Settings& s) { EXPECT_EQ(s.interface_scale, 125); }},
        {"scale 110", [](Settings& s) { s.interface_scale = 110; }, [](const Settings& s) { EXPECT_EQ(s.interface_scale, 100); }},
        {"scale 199", [](Settings& s) { s.interface_scale = 199; }, [](const Settings& s) { EXPECT_EQ(s.interface_scale, 175); }},
        {"scale 50", [](Settings& s) { s.interface_scale = 50; }, [](const Settings& s) { EXPECT_EQ(s.interface_scale, 100); }},
        {"scale 900", [](Settings& s) { s.interface_scale = 900; }, [](const Settings& s) { EXPECT_EQ(s.interface_scale, 200); }},
        {"cache 0", [](Settings& s) { s.disk_cache_gib = 0; }, [](const Settings& s) { EXPECT_EQ(s.disk_cache_gib, 1); }},
        {"cache 65", [](Settings& s) { s.disk_cache_gib = 65; }, [](const Settings& s) { EXPECT_EQ(s.disk_cache_gib, 64); }},
        {"frame limit 0", [](Settings& s) { s.frame_limit = 0; }, [](const Settings& s) { EXPECT_EQ(s.frame_limit, 0); }},
        {"frame limit 5", [](Settings& s) { s.frame_limit = 5; }, [](const Settings& s) { EXPECT_EQ(s.frame_limit, 10); }},
        {"frame limit 241", [](Settings& s) { s.frame_limit = 241; }, [](const Settings& s) { EXPECT_EQ(s.frame_limit, 240); }},
        {"shadow", [](Settings& s) { s.drawing_shadow = {true, 150, 33, 17}; },
         [](const Settings& s) { EXPECT_EQ(s.drawing_shadow, (DrawingShadow{true, 100, 32, 16})); }},
        {"rings", [](Settings& s) { s.prefetch_rings = 5; }, [](const Settings& s) { EXPECT_EQ(s.prefetch_rings, 4); }},
        {"transparency", [](Settings& s) { s.drawing_transparency = 101; }, [](const Settings& s) { EXPECT_EQ(s.drawing_transparency, 100); }},
        {"mouse 0", [](Settings& s) { s.mouse_sensitivity = 0; }, [](const Settings& s) { EXPECT_EQ(s.mouse_sensitivity, 1); }},
        {"mouse 51", [](Settings& s) { s.mouse_sensitivity = 51; }, [](const Settings& s) { EXPECT_EQ(s.mouse_sensitivity, 50); }},
    };
    for (const auto& c : cases) {
        // The check for a stable result below is one line shared by the whole table, so the trace
        // is what tells which case failed there.
        SCOPED_TRACE(c.name);
        Settings s;
        c.change(s);
        Settings n = s.normalized();
        c.expect(n);
        // Normalising twice must equal normalising once, since a record may pass through it
        // repeatedly, as when the derived getters normalise a record that already is.
        EXPECT_EQ(n.normalized(), n);
    }
    // Records already within the limits must come back untouched. The second one also catches a
    // normalisation that resets a switch, colour or enumerator to its default.
    EXPECT_EQ(Settings{}.normalized(), Settings{});
    EXPECT_EQ(all_changed().normalized(), all_changed());
}

TEST(SettingsDerived, MouseFactorAndCacheBytes) {
    Settings s;
    EXPECT_FLOAT_EQ(s.mouse_sensitivity_factor(), 0.002f);
    s.mouse_sensitivity = 50;
    // Both ends of the range fit 0.0002 per step: 50 gives 0.01, and 1 gives 0.0002.
    EXPECT_FLOAT_EQ(s.mouse_sensitivity_factor(), 0.01f);
    s.mouse_sensitivity = 0;  // normalised to 1 first
    EXPECT_FLOAT_EQ(s.mouse_sensitivity_factor(), 0.0002f);
    // The default equals 8 × 2^30 bytes. This and the 64 GiB value below exceed 32 bits, so the
    // multiplication has to be done in a 64-bit type.
    EXPECT_EQ(Settings{}.disk_cache_bytes(), 8'589'934'592u);
    s.disk_cache_gib = 64;
    EXPECT_EQ(s.disk_cache_bytes(), 68'719'476'736u);
    s.disk_cache_gib = 0;
    // 0 GiB is raised to 1 before the conversion, so the result is 2^30 bytes and not an empty
    // cache.
    EXPECT_EQ(s.disk_cache_bytes(), 1u << 30);
}

// The arguments are the changed record first, then the previous one; swapping them would reverse
// which values count as the user's change.
TEST(SettingsMergeChanges, QualityTurnsManualOnlyWhenAnAutomaticFieldChanges) {
    Settings automatic;
    Settings shadows_changed = automatic;
    shadows_changed.shadows = ShadowQuality::Low;
    EXPECT_FALSE(Settings::merge_changes(shadows_changed, automatic).quality_automatic);

    // The theme is not among the fields that automatic quality governs, so changing it leaves the
    // flag set.
    Settings theme_changed = automatic;
    theme_changed.theme = Theme::Dark;
    const Settings merged = Settings::merge_changes(theme_changed, automatic);
    EXPECT_TRUE(merged.quality_automatic);
    EXPECT_EQ(merged.theme, Theme::Dark);

    Settings manual = all_changed();
    Settings chosen_automatic = manual;
    chosen_automatic.quality_automatic = true;
    chosen_automatic.edge_smoothing = EdgeSmoothing::Off;  // differs, but the user just chose automatic
    EXPECT_TRUE(Settings::merge_changes(chosen_automatic, manual).quality_automatic);

    // Only the flag differs here. An explicit switch to manual must survive even though no quality
    // field changed along with it.
    Settings stays_manual = automatic;
    stays_manual.quality_automatic = false;
    EXPECT_FALSE(Settings::merge_changes(stays_manual, automatic).quality_automatic);
}

TEST(SettingsPresets, ClassifiesRecords) {
    auto with = [](RenderScale r, EdgeSmoothing e, TextureResolution t, std::optional<ShadowQuality> sh, bool glass,
                   bool enhanced) {
        Settings s;
        // The flag is set by default and has to be cleared, or the records would not be classified
        // by their six quality fields.
        s.quality_automatic = false;
        s.render_scale = r;
        s.edge_smoothing = e;
        s.texture_resolution = t;
        s.shadows = sh;
        s.glass_reflections = glass;
        s.enhanced_shading = enhanced;
        return s;
    };
    using R = RenderScale;
    using E = EdgeSmoothing;
    using T = TextureResolution;
    using Q = ShadowQuality;
    struct Case {
        const char* name;
        Settings settings;
        QualityPreset expected;
    };
    // A preset matches only when all six fields agree. Balanced with glass reflections turned on
    // differs in one field and is already Custom.
    const Case cases[] = {
        {"automatic", Settings{}, QualityPreset::Automatic},
        {"best", with(R::Percent100, E::Sample8, T::FullSource, Q::VeryHigh, true, true), QualityPreset::Best},
        {"balanced", with(R::Percent100, E::Automatic, T::FullSource, Q::High, false, true), QualityPreset::Balanced},
        {"balanced with glass", with(R::Percent100, E::Automatic, T::FullSource, Q::High, true, true), QualityPreset::Custom},
        {"faster", with(R::Percent75, E::Off, T::Half, Q::Low, false, true), QualityPreset::Faster},
        {"faster without shading", with(R::Percent75, E::Off, T::Half, Q::Low, false, false), QualityPreset::Custom},
        {"fastest", with(R::Percent50, E::Off, T::Quarter, std::nullopt, false, false), QualityPreset::Fastest},
        {"shadows off otherwise best", with(R::Percent100, E::Sample8, T::FullSource, std::nullopt, true, true),
         QualityPreset::Custom},
        {"mixed", with(R::Percent50, E::Taa, T::Half, Q::Ultra, false, true), QualityPreset::Custom},
    };
    for (const auto& c : cases) EXPECT_EQ(settings_flag(c.settings), c.expected) << c.name;
    // Feeds each preset's own row back into the classifier, so the row table and the
    // classification cannot drift apart.
    for (auto preset : {QualityPreset::Best, QualityPreset::Balanced, QualityPreset::Faster, QualityPreset::Fastest}) {
        const PresetRow row = *preset_row(preset);
        const Settings s = with(row.render_scale, row.edge_smoothing, row.texture_resolution, row.shadows,
                                row.glass_reflections, row.enhanced_shading);
        EXPECT_EQ(settings_flag(s), preset);
    }
    EXPECT_FALSE(preset_row(QualityPreset::Custom));
}

// A three-way merge: a value that differs between edited and base wins, otherwise the current one
// is kept. Here the theme comes from the edit, and the frame limit of 60, changed only in current,
// survives.
TEST(SettingsPanelValues, EachSettingDecidedByItself) {
    const Settings base;
    Settings edited = base;
    edited.theme = Theme::Dark;
    Settings current = base;
    current.frame_limit = 60;
    const Settings merged = settings_panel_values(edited, base, current);
    EXPECT_EQ(merged.theme, Theme::Dark);
    EXPECT_EQ(merged.frame_limit, 60);

    // Every field is carried: all edited against an unchanged current gives the edited record,
    // and nothing edited gives the current record.
    EXPECT_EQ(settings_panel_values(all_changed(), base, base), all_changed());
    EXPECT_EQ(settings_panel_values(base, base, all_changed()), all_changed());

    // The drawing-shadow members are decided one by one; the result is normalised.
    Settings shadow_edit = base;
    shadow_edit.drawing_shadow.opacity = 200;
    Settings shadow_current = base;
    shadow_current.drawing_shadow.blur = 30;
    const Settings shadow = settings_panel_values(shadow_edit, base, shadow_current);
    // Opacity 200 comes from the edit and is clamped to 100, blur 30 comes from current, and the
    // other two members keep their defaults.
    EXPECT_EQ(shadow.drawing_shadow, (DrawingShadow{true, 100, 30, 2}));
}

TEST(SettingsTexts, RoundTripEveryEnumerator) {
    for (auto v : {Theme::Light, Theme::Dark, Theme::System}) EXPECT_EQ(parse_theme(text(v)), v);
    // Relies on the enumerators having the consecutive values 0 to 5; a new one needs a higher
    // bound here.
    for (int i = 0; i <= 5; ++i) {
        auto q = static_cast<ShadowQuality>(i);
        EXPECT_EQ(parse_shadow_quality(text(q)), q);
    }
    // A round trip passes with any consistent spelling, so this pins the actual text.
    EXPECT_EQ(text(ShadowQuality::VeryHigh), "very-high");
    // Off is the empty optional, not a quality, so its text must not parse as one. The next check
    // shows that parsing is case-sensitive.
    EXPECT_FALSE(parse_shadow_quality("off"));
    EXPECT_FALSE(parse_shadow_quality("High"));
    EXPECT_EQ(parse_render_scale("75"), RenderScale::Percent75);
    EXPECT_FALSE(parse_render_scale("Automatic"));
    EXPECT_EQ(parse_measurement_unit("ft-in"), MeasurementUnit::FtIn);
    EXPECT_FALSE(parse_measurement_unit("regional"));
}

TEST(LocaleSetting, ChecksTags) {
    // Only lower-case "system" has a special meaning; the other spellings pass as ordinary
    // six-letter tags. The last entry has both subtags at the longest accepted length of 8.
    const std::string_view accepted[] = {"en-US", "de", "zh-Hant-TW", "es-419", "System", "SYSTEM",
                                         "abcdefgh-12345678"};
    for (auto text : accepted) {
        // The result has two layers: the outer one tells whether the text was accepted, the inner
        // one is empty when the system's locale is chosen.
        auto got = storage::check_locale(text);
        ASSERT_TRUE(got) << text;
        ASSERT_TRUE(got->has_value()) << text;
        EXPECT_EQ((*got)->text(), text);
    }
    // 8 letters plus 7 groups of 8 characters, hyphen included, make exactly 64, the longest
    // accepted tag.
    std::string sixty_four = "abcdefgh";
    for (int i = 0; i < 7; ++i) sixty_four += "-1234567";
    ASSERT_EQ(sixty_four.size(), 64u);
    auto whole = storage::check_locale(sixty_four);
    ASSERT_TRUE(whole) << sixty_four;
    EXPECT_EQ((*whole)->text(), sixty_four);

    // Adding "d" to the 64-character tag makes its last subtag 8 long, which is still allowed, so
    // that entry fails on total length alone. The final entry ends in a non-ASCII letter encoded
    // as two UTF-8 bytes.
    const std::string refused[] = {"e", "en-123456789", "en_US", "en-", "-en", "", "en--US", "abcdefghi",
                                   "1a", sixty_four + "d", "en-\xC3\xA9"};
    for (const auto& text : refused) {
        auto got = storage::check_locale(text);
        ASSERT_FALSE(got) << text;
        EXPECT_EQ(got.error(), "Invalid locale tag; use a language tag such as en-US");
    }
    auto system = storage::check_locale("system");
    ASSERT_TRUE(system);
    EXPECT_FALSE(system->has_value());
    EXPECT_EQ(tag("en-US"), tag("en-US"));
    // Tags compare by their exact text, with no case folding, in line with the spelling being kept
    // as entered.
    EXPECT_NE(tag("en-US"), tag("en-us"));
}
}  // namespace settings_test
