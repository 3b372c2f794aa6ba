/*
 * Draws the contents of the settings tabs, one function per tab, from the working copy in
 * env.dialog.draft. Rows edit that copy in place while they are drawn, so a condition tested after
 * a row already sees the choice made in the same frame, and the order of rows and tests matters.
 * Enumerations pass through the drop-downs as bytes and are cast back afterwards. The Storage tab
 * also reads the cache status and leaves a request or an opening question in the dialog state; it
 * does no maintenance work itself.
 */
#include "ui/dialogs/settings/tabs.hpp"

#include <chrono>

#include "korvel_app/application/sunlight.hpp"
#include "korvel_app/settings/storage.hpp"
#include "korvel_l10n/dates.hpp"
#include "korvel_l10n/regional.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/collapsible_section.hpp"
#include "korvel_ui/focus_ring.hpp"
#include "korvel_ui/form_controls/choice_dropdown.hpp"
#include "korvel_ui/form_controls/labelled_row.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/dialogs/buttons.hpp"
#include "ui/dialogs/settings/rows.hpp"

namespace ui::settings {

namespace {

namespace s = korvel_app::settings;
using form_controls::SettingOption;
using localization::UiMessage;

std::string message(const tk::Ui& ui, std::string_view id) { return text(ui, UiMessage::text(id)); }

template <class E>
std::uint8_t byte(E e) {
    return static_cast<std::uint8_t>(e);
}

// A choice row over an enumeration kept as its byte.
template <class E>
void enum_row(tk::Ui& ui, std::string_view label, std::span<const SettingOption<std::uint8_t>> options, E& field, E reset) {
    // The drop-down works on a byte, so the field is copied out and cast back after the row,
    // whether or not it changed. The option bytes must therefore equal the enumerators of E: a
    // wrong byte in a table would silently select another value.
    std::uint8_t value = byte(field);
    rows::choice_row<std::uint8_t>(ui, label, options, value, byte(reset));
    field = static_cast<E>(value);
}

// The drop-down of a locale row: "System default", then the named tags.
void locale_choice(tk::Ui& ui, std::string_view id, std::string value_text, std::span<const std::pair<std::string_view, std::string_view>> entries,
                   s::LocaleSetting& field, std::string_view label_message) {
    const std::string system = text(ui, UiMessage(localization::message::SystemDefault{}));
    form_controls::RowList<s::LocaleSetting> list;
    list.option(system, std::nullopt);
    for (const auto& [tag, name] : entries) {
        // A tag that the check refuses, or turns into no locale, gets no entry. An entry without a
        // locale would mean the same as "System default", which is already first in the list.
        auto checked = s::storage::check_locale(tag);
        if (!checked || !*checked) continue;
        list.option(std::string(name), *checked);
    }
    list.id = tk::Id::from(id);
    // 40 points are kept free for the reset button that follows: a column of 300 points gives a
    // list of 260, and a very narrow one still gets 40.
    list.width = std::max(ui.available().width() - 40, 40.0f);
    // Two levels of optional are in play. The outer one is empty when nothing was picked in this
    // frame; the inner one is empty when "System default" was picked. Testing only the outer level
    // lets that choice clear the field instead of being taken for no choice.
    std::optional<s::LocaleSetting> picked;
    ui.scope([&](tk::Ui& scope) { picked = form_controls::choice_dropdown(scope, form_controls::DropdownRequest<s::LocaleSetting>{value_text, list, field}); });
    if (picked) field = *picked;
    form_controls::reset_field_labelled(ui, field, std::nullopt, message(ui, label_message));
}

const SettingOption<std::uint8_t> theme_options[] = {{0, "ui-light"}, {1, "ui-dark"}, {2, "ui-system"}};
const SettingOption<std::uint16_t> scale_options[] = {{100, "100 %"}, {125, "125 %"}, {150, "150 %"}, {175, "175 %"}, {200, "200 %"}};

// The example comes from the formatter in the localization state, not from the draft, so picking
// another region in the dialog does not by itself change it. Without a state or a formatter
// neither the note nor its gap is drawn.
void regional_example(tk::Ui& ui, const localization::LocalizationState* state) {
    if (!state || !state->formatter) return;
    const auto& formatter = *state->formatter;
    std::string help = text(ui, UiMessage(localization::message::RegionHelp{}));
    if (auto number = localization::format_decimal(formatter.numbers(), "1234.5", false))
        help += "\n" + text(ui, UiMessage(localization::message::NumberInputHelp{*number}));
    help += "\n" + text(ui, UiMessage(localization::message::EffectiveLocales{state->effective_language, formatter.tag()}));
    using namespace std::chrono;
    // Day 1 and month 11 differ, so the example shows which of the two the region puts first. If
    // the date cannot be formatted, the help text becomes the note itself instead of its hover
    // text.
    auto date = localization::dates::format_date(formatter.date_pattern(), year_month_day{year{2026}, month{11}, day{1}}, formatter.numbers());
    if (date)
        rows::note(ui, text(ui, UiMessage(localization::message::RegionalExample{12345.67, *date})), help);
    else
        rows::note(ui, help);
    rows::gap(ui, 16);
}

}  // namespace

// Text for the closed language control: the default's name when no language is set, the native
// name when the language is available, otherwise the bare tag. The tag is also the result when the
// negotiated language has no catalogue row, so a stored language never shows as empty merely
// because its name is missing.
std::string language_value_text(const Settings& draft, std::string_view system_default) {
    if (!draft.language) return std::string(system_default);
    const std::string tag(draft.language->text());
    const std::string negotiated = localization::negotiate_language(std::vector<std::string>{tag});
    if (localization::is_language_available(tag))
        if (const auto* row = localization::catalog_row(negotiated)) return std::string(row->native_name);
    return tag;
}

void language_row(tk::Ui& ui, Settings& draft) {
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    for (const auto& row : localization::catalogs()) entries.emplace_back(row.tag, row.native_name);
    const std::string value = language_value_text(draft, text(ui, UiMessage(localization::message::SystemDefault{})));
    form_controls::labelled_row_message(ui, "ui-language", [&](tk::Ui& column) {
        locale_choice(column, "language-choice", value, entries, draft.language, "ui-language");
    });
}

void region_row(tk::Ui& ui, Settings& draft) {
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    for (const auto& format : localization::regional_formats()) entries.emplace_back(format.tag, format.display_name);
    // The closed control shows the stored tag, whereas the entries of the list show display names.
    const std::string value =
        draft.format_locale ? std::string(draft.format_locale->text()) : text(ui, UiMessage(localization::message::SystemDefault{}));
    form_controls::labelled_row_message(ui, "regional-format", [&](tk::Ui& column) {
        locale_choice(column, "region-choice", value, entries, draft.format_locale, "regional-format");
    });
}

void general_tab(tk::Ui& ui, TabEnv& env) {
    Settings& d = env.dialog.draft;
    rows::heading(ui, "language-region-heading");
    language_row(ui, d);
    // Tested after the row, so the note follows a language picked or reset in this frame. The
    // unavailable language stays in the draft; only the note is added.
    if (d.language && !localization::is_language_available(d.language->text()))
        rows::note(ui, text(ui, UiMessage(localization::message::LanguageUnavailable{d.language->text()})));
    region_row(ui, d);
    if (env.localization && env.localization->region_failure) rows::note(ui, text(ui, UiMessage(localization::message::RegionUnavailable{})),
                                                                         *env.localization->region_failure);
    regional_example(ui, env.localization);
    rows::gap(ui, 16);
    rows::heading(ui, "ui-appearance");
    rows::gap(ui, 8);
    enum_row(ui, "ui-theme", theme_options, d.theme, s::Theme::Light);
    if (d.theme == s::Theme::System) {
        const std::string_view note = env.device.appearance == SystemAppearance::Light  ? "ui-system-appearance-light"
                                      : env.device.appearance == SystemAppearance::Dark ? "ui-system-appearance-dark"
                                                                                         : "ui-system-appearance-unavailable-system-uses-light";
        rows::note(ui, message(ui, note));
    }
    rows::choice_row<std::uint16_t>(ui, "ui-interface-scale", scale_options, d.interface_scale, 100);
}

void drawings_tab(tk::Ui& ui, TabEnv& env) {
    Settings& d = env.dialog.draft;
    // The page colour of the theme in use. It serves both as the starting value of a custom colour
    // and as the value the colour row resets to.
    const s::Rgb page = [&] {
        const tk::Colour c = theme::palette(ui).drawing_background;
        return s::Rgb{c.r, c.g, c.b};
    }();
    rows::heading(ui, "ui-page");
    rows::gap(ui, 8);
    // The follow-theme switch: clearing it starts the custom colour from the page colour shown.
    form_controls::labelled_row_message(ui, "ui-background", [&](tk::Ui& column) {
        bool follow = d.drawing_background.follows_theme();
        const tk::Response box = focus_ring(column, follow, message(column, "ui-follow-theme"));
        // The custom colour is written only in the frame in which the switch changes. Without this
        // test it would be set back to the page colour in every frame while the switch is off.
        if (box.changed) {
            if (follow)
                d.drawing_background.custom.reset();
            else
                d.drawing_background.custom = page;
        }
        column.child(column.available(), tk::Direction::RightToLeft, [&](tk::Ui& right) {
            buttons::reset_background(right, d.drawing_background);
        }, tk::Align::Centre);
    });
    // The row exists only while a custom colour is set, which also guards the dereference. Its
    // reset button restores the page colour as a custom colour; following the theme again is left
    // to the switch and the reset button above.
    if (d.drawing_background.custom) rows::colour_row(ui, "ui-background-color", *d.drawing_background.custom, page);
    rows::switch_row(ui, "ui-show-sheet-shadow", d.drawing_shadow.enabled, true);
    rows::gap(ui, 16);
    rows::heading(ui, "ui-sheet-links");
    rows::gap(ui, 8);
    rows::switch_row(ui, "ui-show-sheet-link-markers", d.show_link_markers, true);
}

void models_tab(tk::Ui& ui, TabEnv& env) {
    Settings& d = env.dialog.draft;
    rows::heading(ui, "ui-quality");
    rows::gap(ui, 8);
    // The preset: Custom is offered only to show the current state.
    const QualityPreset current = s::settings_flag(d);
    std::vector<SettingOption<std::uint8_t>> presets{{byte(QualityPreset::Automatic), "ui-automatic"},
                                                     {byte(QualityPreset::Best), "ui-quality-best"},
                                                     {byte(QualityPreset::Balanced), "ui-quality-balanced"},
                                                     {byte(QualityPreset::Faster), "ui-quality-faster"},
                                                     {byte(QualityPreset::Fastest), "ui-quality-fastest"}};
    if (current == QualityPreset::Custom) presets.push_back({byte(QualityPreset::Custom), "ui-quality-custom"});
    // The row edits a copy, because a preset stands for several settings. Only a real change goes
    // through choose_preset, which returns a whole new draft; running it every frame would reapply
    // the preset without a choice by the user.
    std::uint8_t chosen = byte(current);
    rows::choice_row<std::uint8_t>(ui, "ui-3d-quality", presets, chosen, byte(QualityPreset::Automatic));
    if (chosen != byte(current)) d = choose_preset(d, static_cast<QualityPreset>(chosen), env.device.matched_preset);
    // Worked out again because the draft may just have been replaced. The note then matches the
    // new choice at once, while the drop-down above was built from the earlier state.
    const QualityPreset after = s::settings_flag(d);
    if (after == QualityPreset::Automatic) {
        const std::string_view name = !env.device.matched_preset                            ? "ui-automatic"
                                      : *env.device.matched_preset == QualityPreset::Best     ? "ui-quality-best"
                                      : *env.device.matched_preset == QualityPreset::Balanced ? "ui-quality-balanced"
                                      : *env.device.matched_preset == QualityPreset::Faster   ? "ui-quality-faster"
                                                                                              : "ui-quality-fastest";
        rows::note(ui, text(ui, UiMessage::text_value("ui-quality-automatic-note", message(ui, name))));
    } else if (after == QualityPreset::Custom) {
        rows::note(ui, message(ui, "ui-quality-custom-note"));
    }
    rows::gap(ui, 8);
    static const SettingOption<std::uint8_t> scales[] = {
        {0, "ui-automatic"}, {1, "ui-resolution-100"}, {2, "ui-resolution-75"}, {3, "ui-resolution-50"}};
    enum_row(ui, "ui-3d-resolution", scales, d.render_scale, s::RenderScale::Automatic);
    // Shadows: off is the absent quality, 255 here.
    static const SettingOption<std::uint8_t> shadows[] = {{255, "ui-off"},           {0, "ui-quality-low"},   {1, "ui-quality-medium"},
                                                          {2, "ui-quality-high"},    {3, "ui-quality-very-high"}, {4, "ui-quality-ultra"},
                                                          {5, "ui-quality-extreme"}};
    // An optional cannot be an option's value here, so no shadows travels through the drop-down as
    // 255. It has to be turned back into none before the cast, or the draft would hold a quality
    // that has no option but "Off".
    std::uint8_t shadow = d.shadows ? byte(*d.shadows) : 255;
    rows::choice_row<std::uint8_t>(ui, "ui-shadows", shadows, shadow, byte(s::ShadowQuality::High));
    d.shadows = shadow == 255 ? std::nullopt : std::optional(static_cast<s::ShadowQuality>(shadow));
    if (d.shadows) {
        // The first call passes the largest possible limit to get the size the quality asks for,
        // the second the limit of the device. The note appears only when the device lowers the
        // size: with results of 8192 and 4096 it would name 4096.
        const std::uint32_t nominal = korvel_app::application::sunlight::shadow_map_size(*d.shadows, UINT32_MAX);
        const std::uint32_t used = korvel_app::application::sunlight::shadow_map_size(*d.shadows, env.device.shadow_limit);
        if (used < nominal) rows::shadow_limit_note(ui, used);
    }
    rows::switch_row(ui, "ui-enhanced-shading", d.enhanced_shading, true);
    rows::switch_row(ui, "ui-glass-reflections", d.glass_reflections, false);
    rows::gap(ui, 8);
    rows::heading(ui, "ui-navigation");
    rows::gap(ui, 8);
    // The setting is stored in tenths, so 15 is shown as 1.5 and one step up, 1.6, is stored as
    // 16. The range 0.1 to 5.0 corresponds to 1 to 50.
    float shown = static_cast<float>(d.mouse_sensitivity) / 10.0f;
    const float before = shown;
    form_controls::StepSpec step;
    step.step = 0.1;
    step.min_decimals = 1;
    step.max_decimals = 1;
    rows::number_row<float>(ui, "ui-mouse-sensitivity-times", shown, 0.1f, 5.0f, 1.0f, step);
    // The stored number is touched only when the shown one changed, so merely drawing the row
    // never converts it back and forth. A value that is not finite gives no result and leaves the
    // old setting in place.
    if (shown != before)
        if (auto k = mouse_sensitivity_from(shown)) d.mouse_sensitivity = *k;
    rows::switch_row(ui, "ui-invert-mouse-y", d.invert_mouse_y, false);
    static const SettingOption<bool> arrows[] = {{false, "ui-look-around"}, {true, "ui-walk-and-turn"}};
    rows::choice_row<bool>(ui, "ui-arrow-keys-while-walking", arrows, d.arrow_keys_walk, false);
    rows::switch_row(ui, "ui-show-navigation-help-when-opening-models", d.navigation_help_automatic, true);
}

// A running job comes first, so an older figure is not shown while it is being replaced. An
// unknown usage reads as not available, which differs from a known usage of 0.
std::string usage_text(tk::Ui& ui, const StorageStatus& storage) {
    if (storage.busy) return message(ui, storage.clearing ? "ui-clearing" : "ui-calculating");
    if (!storage.usage) return message(ui, "ui-not-available");
    std::string figure = usage_gib_text(*storage.usage);
    // 1,610,612,736 bytes arrive here as "1.50". Regional formatting is applied on top when it is
    // possible; without a formatter, or when formatting fails, the plain figure is kept.
    if (auto formatter = localization::regional_formatter_in(ContextLocalization(ui.ctx())))
        if (auto regional = localization::format_decimal(formatter->numbers(), figure, false)) figure = *regional;
    return text(ui, UiMessage::text_value("ui-cache-used", figure));
}

void storage_tab(tk::Ui& ui, TabEnv& env) {
    SettingsDialog& dialog = env.dialog;
    Settings& d = dialog.draft;
    const StorageStatus& storage = dialog.storage;
    rows::switch_row(ui, "ui-enable-disk-cache", d.disk_cache_enabled, true);
    // Turning the cache off greys out the limit but keeps its number in the draft, so it is still
    // there when the cache is turned on again.
    ui.disabled_scope(!d.disk_cache_enabled, [&](tk::Ui& scope) {
        rows::number_row<std::uint16_t>(scope, "ui-cache-limit-gib", d.disk_cache_gib, 1, 64, 8);
    });
    rows::note(ui, message(ui, d.disk_cache_enabled ? "ui-reuses-drawing-tiles-between-sessions"
                                                    : "ui-existing-files-are-retained-while-disk-caching-is-disabled"));
    rows::gap(ui, 16);
    ui.separator();
    rows::gap(ui, 16);
    rows::text_row(ui, "ui-generated-data", usage_text(ui, storage));
    rows::text_row(ui, "ui-cache-location", storage.location.value_or(std::string{}));
    if (storage.cleared) rows::note(ui, message(ui, "ui-cache-cleared-drawing-tiles-will-regenerate-as-needed"));
    if (storage.failure) {
        ui.label(message(ui, "ui-cache-maintenance-could-not-finish"), tk::TextStyle::Body, theme::palette(ui).error);
        collapsible_section(ui, message(ui, "ui-details"), tk::Id::from("cache-maintenance-details"), false, [&](tk::Ui& body) { body.label(body.label_layout(*storage.failure, body.ctx().format_of(tk::TextStyle::Small))); });
    }
    // The maintenance button.
    const bool enabled = !storage.busy && (storage.failure || (storage.usage && *storage.usage > 0));
    ButtonSpec spec;
    spec.label = message(ui, storage.failure ? "ui-try-again-alt" : "ui-clear-cache");
    spec.id = tk::Id::from("settings-clear-cache");
    spec.kind = ButtonVariant::Outline;
    tk::Response r;
    ui.disabled_scope(!enabled, [&](tk::Ui& scope) { r = button(scope, spec); });
    if (enabled && r.activated()) {
        // A known usage leads to the question first, even when the button reads as a retry. The
        // button's id is kept so that closing the question can give the focus back. With an
        // unknown usage, which is possible here only after a failure, a new measurement is
        // requested instead of a clearing.
        if (storage.usage) {
            dialog.return_focus = *spec.id;
            dialog.confirm = Confirm::Opening;
        } else {
            dialog.maintenance_request = MaintenanceRequest::Measure;
        }
    }
}

void advanced_tab(tk::Ui& ui, TabEnv& env) {
    Settings& d = env.dialog.draft;
    rows::note(ui, message(ui, "ui-advanced-settings-help"));
    rows::gap(ui, 16);
    rows::heading(ui, "ui-rendering");
    rows::gap(ui, 8);
    std::vector<SettingOption<std::uint8_t>> edges;
    // The list depends on the device and on the stored mode, so it is built anew in every frame.
    // The last branch of the label choice takes whatever the tests before it do not name; a new
    // mode needs its own test, or it would be labelled as 8× multisampling.
    for (s::EdgeSmoothing e : edge_smoothing_options(env.device.samples, d.edge_smoothing)) {
        using E = s::EdgeSmoothing;
        const std::string_view label = e == E::Automatic ? "ui-automatic"
                                       : e == E::Off     ? "ui-off"
                                       : e == E::Smaa    ? "ui-smaa-ultra"
                                       : e == E::Taa     ? "ui-taa"
                                       : e == E::Sample2 ? "ui-2-msaa"
                                       : e == E::Sample4 ? "ui-4-msaa"
                                                         : "ui-8-msaa";
        edges.push_back({byte(e), label});
    }
    enum_row(ui, "ui-edge-smoothing", std::span<const SettingOption<std::uint8_t>>(edges), d.edge_smoothing, s::EdgeSmoothing::Automatic);
    static const SettingOption<std::uint8_t> textures[] = {{0, "ui-full-resolution"}, {1, "ui-half-resolution"}, {2, "ui-quarter-resolution"}};
    enum_row(ui, "ui-texture-resolution", textures, d.texture_resolution, s::TextureResolution::FullSource);
    // The frame-rate limits: the labels are formatted here, so they are fixed texts of this frame.
    static constexpr std::uint16_t limits[] = {0, 30, 60, 90, 120, 144, 240};
    // All labels are finished before the options are built from them, and both lists live until
    // the row is drawn. Adding to the labels later could move their characters while an option
    // still refers to them.
    std::vector<std::string> labels;
    for (std::uint16_t v : limits)
        labels.push_back(v == 0 ? message(ui, "ui-no-additional-limit") : text(ui, localization::message::Number{"ui-fps-value", double(v)}));
    std::vector<SettingOption<std::uint16_t>> frames;
    for (std::size_t i = 0; i < std::size(limits); ++i) frames.push_back({limits[i], labels[i]});
    rows::choice_row<std::uint16_t>(ui, "ui-frame-rate-limit", frames, d.frame_limit, 30);
    rows::gap(ui, 8);
    rows::heading(ui, "ui-sheet-shadow");
    rows::gap(ui, 8);
    // These values belong to the shadow switched on the Drawings tab. While it is off they cannot
    // be edited, but they keep their numbers. The last three arguments are the lowest, highest and
    // reset values: opacity runs from 0 to 100 and resets to 11.
    ui.disabled_scope(!d.drawing_shadow.enabled, [&](tk::Ui& scope) {
        rows::number_row<std::uint8_t>(scope, "ui-opacity", d.drawing_shadow.opacity, 0, 100, 11);
        rows::number_row<std::uint8_t>(scope, "ui-softness-px", d.drawing_shadow.blur, 0, 32, 12);
        rows::number_row<std::uint8_t>(scope, "ui-downward-offset-px", d.drawing_shadow.offset, 0, 16, 2);
    });
    rows::gap(ui, 16);
    rows::heading(ui, "ui-drawing-preparation");
    rows::gap(ui, 8);
    rows::number_row<std::uint8_t>(ui, "ui-nearby-preparation-tile-rings", d.prefetch_rings, 0, 4, 2);
    rows::gap(ui, 16);
    rows::heading(ui, "ui-renderer-switches");
    rows::gap(ui, 8);
    // Taken by reference, so the switches below change the draft and not a copy.
    auto& m = d.model_optimizations;
    // The help text is a temporary string that lives until the call ends, so the row has to use it
    // during the call and must not keep the view.
    rows::switch_row(ui, "ui-gpu-instancing", m.instancing, true, message(ui, "ui-instancing-help"));
    rows::switch_row(ui, "ui-frustum-culling", m.frustum_culling, true, message(ui, "ui-frustum-help"));
    rows::switch_row(ui, "ui-occlusion-culling", m.occlusion_culling, true, message(ui, "ui-occlusion-help"));
    rows::switch_row(ui, "ui-texture-mipmaps", m.mipmaps, true, message(ui, "ui-mipmaps-help"));
    rows::gap(ui, 16);
    rows::heading(ui, "ui-diagnostics");
    rows::gap(ui, 8);
    // The two diagnostic switches reset to off, unlike the renderer switches above, which reset to
    // on.
    rows::switch_row(ui, "ui-show-fps", d.show_fps, false);
    rows::switch_row(ui, "ui-show-2d-cache-indicators", d.show_cache, false);
}

}  // namespace ui::settings
