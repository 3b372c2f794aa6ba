/*
 * Runs the settings window on a draft: the tabs edit a copy of the settings, and the program's own
 * record changes when Apply is pressed. open() fills the draft and the base it is compared with,
 * show() draws one frame and then handles close, the cache question and apply in that order, and
 * the rules at the end decide what may be applied. An empty base marks a draft made by restoring
 * defaults, which can be applied even if it equals the current settings. Clearing the cache
 * bypasses the draft and is left as a request for the host.
 */
#include "ui/dialogs/settings/dialog.hpp"

#include <cmath>

#include "control/environment.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/dialog.hpp"
#include "korvel_ui/form_controls/choice.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"
#include "ui/dialogs/buttons.hpp"
#include "ui/dialogs/settings/rows.hpp"
#include "ui/dialogs/settings/tabs.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/status.hpp"

namespace ui::settings {

namespace {

namespace commands = korvel_app::application::commands;
namespace s = korvel_app::settings;
using localization::UiMessage;

constexpr float dialog_width = 736;
constexpr float question_width = 440;
constexpr float content_height = 520;
constexpr float least_button = 64;

const form_controls::ChoiceOption tab_options[] = {
    {"ui-general", tab::general}, {"ui-drawings", tab::drawings}, {"ui-models", tab::models},
    {"ui-storage", tab::storage}, {"ui-advanced", tab::advanced},
};

// An unset name means the system's locale; a set one is passed on as its text.
localization::LocaleSetting locale(const s::LocaleSetting& setting) {
    if (!setting) return localization::LocaleSetting::system_default();
    return localization::LocaleSetting::explicit_tag(std::string(setting->text()));
}

// The settings body's thin solid bar: 6 points wide, a handle of at least 12, 4 points from the
// rows.
constexpr tk::ScrollBarStyle settings_scroll_bar{6, 12, 4, true};

// What the action row reports.
struct Actions {
    bool apply = false, close = false;
};

// The notice above the tabs: a held settings-write failure, else the restored-defaults note.
void notice_line(tk::Ui& ui, const SettingsDialog& dialog, const korvel_app::application::Application& app) {
    if (app.settings_failure) {
        std::string failure = localization::failure_text_in(ContextLocalization(ui.ctx()), status::shown(*app.settings_failure));
        if (app.settings_failure->detail)
            failure += "\n\n" + text(ui, UiMessage::text("ui-failure-details")) + "\n" + *app.settings_failure->detail;
        const tk::Galley g = ui.label_layout(text(ui, UiMessage::text("ui-preferences-are-active-for-this-session-but-could-not-be-saved")),
                                             ui.ctx().format_of(tk::TextStyle::Body));
        const tk::Response r = ui.label(g, theme::palette(ui).warning);
        if (ui.ctx().pointer_rests_on(r)) tooltip::show(ui, r.id, r.rect, failure, true, false);
        add_gap(ui, 8);
    } else if (!dialog.base) {
        const tk::Galley g = ui.label_layout(text(ui, UiMessage::text("ui-defaults-restored-in-draft")), ui.ctx().format_of(tk::TextStyle::Body));
        ui.label(g);
        add_gap(ui, 8);
    }
}

// Reports presses and leaves acting on them to show(), after the window's content is done.
Actions action_buttons(tk::Ui& ui, bool apply_on) {
    Actions out;
    ButtonSpec close;
    close.label = text(ui, UiMessage(localization::message::SettingsClose{}));
    close.id = tk::Id::from("settings-close");
    close.kind = ButtonVariant::Outline;
    close.min_width = least_button;
    ButtonSpec apply;
    apply.label = text(ui, UiMessage(localization::message::SettingsApply{}));
    apply.id = tk::Id::from("settings-apply");
    apply.min_width = least_button;
    // Right to left: Close at the edge, Apply to its left.
    const tk::Response closed = button(ui, close);
    tooltip::attach(ui, closed, text(ui, UiMessage(localization::message::SettingsCloseHelp{})));
    out.close = closed.activated();
    // The disabled scope covers Apply alone, so Close keeps working when there is nothing to
    // apply. The help is attached twice so that it is also available while the button is disabled.
    ui.disabled_scope(!apply_on, [&](tk::Ui& scope) {
        const tk::Response applied = button(scope, apply);
        tooltip::attach(scope, applied, text(scope, UiMessage(localization::message::SettingsApplyHelp{})));
        tooltip::attach_disabled(scope, applied, text(scope, UiMessage(localization::message::SettingsApplyHelp{})));
        out.apply = applied.activated();
    });
    return out;
}

// Draws the confirmation for one frame. Confirming closes the question and leaves a Clear request
// in the dialog; cancelling or closing the window only closes it.
void clear_cache_question(tk::Context& ctx, SettingsDialog& dialog) {
    DialogWindow window = DialogWindow::make("clear-drawing-cache");
    window.title = text(ctx, UiMessage::text("ui-clear-generated-drawing-cache"));
    window.width = question_width;
    window.close_on_escape = true;
    const auto result = dialog_window(window, ctx, [&](DialogBody& body) {
        tk::Ui& ui = body.area;
        ui.label(ui.label_layout(text(ui, UiMessage::text("ui-generated-drawing-tiles-will-be-removed-and-recreated-when-needed-yo")),
                                 ui.ctx().format_of(tk::TextStyle::Body)));
        add_gap(ui, 8);
        ui.label(ui.label_layout(text(ui, UiMessage::text("ui-this-runs-immediately-separately-from-apply")), ui.ctx().format_of(tk::TextStyle::Small)),
                 theme::palette(ui).text_secondary);
        // The focus goes to Cancel in the first frame alone. The state then moves from Opening to
        // Open, as otherwise the focus would be pulled back to Cancel on each frame.
        bool focus_cancel = dialog.confirm == Confirm::Opening;
        const buttons::QuestionChoice choice =
            body.actions([](tk::Ui&) {}, [&](tk::Ui& row) { return buttons::clear_cache_actions(row, focus_cancel); });
        if (dialog.confirm == Confirm::Opening) dialog.confirm = Confirm::Open;
        return choice;
    });
    if (result.content.confirm) {
        // Confirmation is tested first, so it wins if a close request arrives in the same frame.
        close_clear_confirmation(dialog, ctx);
        dialog.maintenance_request = MaintenanceRequest::Clear;
    } else if (result.content.cancel || result.close_requested) {
        close_clear_confirmation(dialog, ctx);
    }
}

// Runs the command if there is something to apply, then rereads app.settings. The steps below must
// follow the command, because they use the settings as the program now holds them and not as the
// draft had them.
void do_apply(SettingsDialog& dialog, Env& env) {
    auto& app = env.app;
    if (auto record = apply_record(dialog, app.settings)) app.execute(commands::ApplySettings{*record});
    if (env.tiles) env.tiles->set_ring_count(app.settings.prefetch_rings);
    // Draft and base become equal again, which turns Apply off and, after restored defaults, gives
    // the dialog a base once more.
    dialog.draft = app.settings;
    dialog.base = app.settings;
    if (env.localization)
        localization::apply_settings(*env.localization, {locale(app.settings.language), locale(app.settings.format_locale)});
}

}  // namespace

// Sends the section fill and transparency already in the settings as one command, however many
// changes came before it. The flag is cleared before the command runs, so further calls do nothing
// until it is set again.
void commit_drawing_style(korvel_app::application::Application& app, bool& pending) {
    if (!pending) return;
    pending = false;
    const auto& settings = app.settings;
    const auto& fill = settings.section_fill;
    app.execute(commands::SetSectionFill{settings.drawing_transparency,
                                         {static_cast<std::uint8_t>(fill.rainbow ? 1 : 0), fill.color.red, fill.color.green, fill.color.blue},
                                         true});
}

// Starts a fresh session: edits left over from an earlier one are overwritten, and a measurement
// of the storage is requested.
void open(SettingsDialog& dialog, const korvel_app::application::Application& app, std::optional<std::uint8_t> tab,
          shell::SheetTiles* tiles) {
    dialog.draft = app.settings;
    dialog.base = app.settings;
    dialog.confirm = Confirm::Closed;
    dialog.maintenance_request = MaintenanceRequest::Measure;
    // A missing or out-of-range tab keeps the one used last.
    if (tab && *tab <= tab::advanced) dialog.tab = *tab;
    if (tiles) tiles->reset(false);
}

// Returns whether a question was open, so a caller can tell if the call had an effect. The focus
// moves back only in that case, and a repeated call changes nothing.
bool close_clear_confirmation(SettingsDialog& dialog, tk::Context& ctx) {
    if (dialog.confirm == Confirm::Closed) return false;
    dialog.confirm = Confirm::Closed;
    if (dialog.return_focus) ctx.request_focus(*dialog.return_focus);
    return true;
}

// The order of the steps matters: the window's content only records presses, and closing, the
// question and applying follow once it has been drawn.
void show(tk::Context& ctx, SettingsDialog& dialog, std::uint8_t& open_dialog, Env env) {
    // 1.
    if (open_dialog != shell::dialog::settings) return;
    // 2, 6. The window and its content.
    DialogWindow window = DialogWindow::make("settings-dialog");
    window.title = text(ctx, UiMessage::text("ui-settings"));
    window.width = dialog_width;
    bool restore = false;
    const auto result = dialog_window(window, ctx, [&](DialogBody& body) {
        Actions actions;
        // While the question is open the whole settings body is disabled, so the draft cannot be
        // edited beneath it.
        body.area.disabled_scope(dialog.confirm != Confirm::Closed, [&](tk::Ui& ui) {
            DialogBody inner(ui, body.budget, body.top);
            notice_line(ui, dialog, env.app);
            const std::uint8_t chosen = form_controls::choice(ui, dialog.tab, tab_options);
            add_gap(ui, 12);
            ui.separator();
            // The tab is part of the scroll area's identity, so each tab has its own.
            inner.scroll({"settings-content", dialog.tab}, true, content_height, [&](tk::Ui& rows) {
                add_gap(rows, 12);
                // Taken before the rows run, so that merge_changes() can tell what this frame's
                // controls altered.
                const Settings before = dialog.draft;
                TabEnv tab_env{dialog, env.app, env.localization, env.device};
                switch (dialog.tab) {
                case tab::general: general_tab(rows, tab_env); break;
                case tab::drawings: drawings_tab(rows, tab_env); break;
                case tab::models: models_tab(rows, tab_env); break;
                case tab::storage: storage_tab(rows, tab_env); break;
                default: advanced_tab(rows, tab_env); break;
                }
                dialog.draft = Settings::merge_changes(dialog.draft, before);
            }, settings_scroll_bar);
            // Worked out after the rows, so an edit turns Apply on in the same frame.
            const bool apply_on = apply_enabled(dialog, env.app.settings);
            actions = inner.actions(
                [&](tk::Ui& row) { restore = control::environment::restore_defaults_button(row); },
                [&](tk::Ui& row) { return action_buttons(row, apply_on); });
            // Restoring changes the draft alone; the program keeps its settings until Apply. It
            // happens after the action row was drawn, so the notice and the enabled Apply button
            // appear from the next frame.
            if (restore) {
                dialog.draft = restore_defaults(dialog.draft);
                dialog.base.reset();
            }
            // Stored last, because the content above was drawn for the old tab; the new one shows
            // from the next frame.
            dialog.tab = chosen;
        });
        return actions;
    });
    // 3. Close.
    if (result.content.close && open_dialog == shell::dialog::settings) open_dialog = shell::dialog::none;
    // 4. The question, on top of the settings.
    if (dialog.confirm != Confirm::Closed) clear_cache_question(ctx, dialog);
    // 5. Apply.
    if (result.content.apply) do_apply(dialog, env);
    // The host starts a requested run before the next frame's UI pass; a window drawn on demand
    // would otherwise wait for the next input to start a confirmed clear.
    if (dialog.maintenance_request != MaintenanceRequest::None) ctx.request_repaint();
}

// ---- Rules ----

std::optional<Settings> apply_record(const SettingsDialog& dialog, const Settings& current) {
    const Settings record = dialog.base ? s::settings_panel_values(dialog.draft, *dialog.base, current) : dialog.draft;
    if (!dialog.base || !record.same_as(current)) return record;
    return std::nullopt;
}

// Compares with the base, not the current settings, so a setting changed elsewhere while the
// dialog is open does not turn Apply on by itself.
bool apply_enabled(const SettingsDialog& dialog, const Settings& current) {
    const Settings& reference = dialog.base ? *dialog.base : current;
    return !dialog.base || !dialog.draft.same_as(reference);
}

// Begins with a default record and copies back the values that a restore must leave alone. A new
// field in Settings is therefore reset unless it is added to this list.
Settings restore_defaults(const Settings& draft) {
    Settings out;
    out.section_fill = draft.section_fill;
    out.browser_mode = draft.browser_mode;
    out.browser_width = draft.browser_width;
    out.show_sheet_zones = draft.show_sheet_zones;
    out.show_sheet_labels = draft.show_sheet_labels;
    out.explore_gravity = draft.explore_gravity;
    out.measurement_magnifier = draft.measurement_magnifier;
    out.compass_style = draft.compass_style;
    out.compass_dock = draft.compass_dock;
    out.measurement_unit = draft.measurement_unit;
    out.drawing_transparency = draft.drawing_transparency;
    return out;
}

// Returns the draft unchanged for the preset already in force, for Custom, which has no values of
// its own to set, and for a preset without a row.
Settings choose_preset(const Settings& draft, QualityPreset chosen, std::optional<QualityPreset> device) {
    if (chosen == s::settings_flag(draft) || chosen == QualityPreset::Custom) return draft;
    const bool automatic = chosen == QualityPreset::Automatic;
    // Automatic takes the row of the device's preset, or its own row when that is unknown. The
    // render scale still stays Automatic below, while the other values come from the row.
    const std::optional<s::PresetRow> row = s::preset_row(automatic ? device.value_or(QualityPreset::Automatic) : chosen);
    if (!row) return draft;
    Settings out = draft;
    out.quality_automatic = automatic;
    out.render_scale = automatic ? s::RenderScale::Automatic : row->render_scale;
    out.texture_resolution = row->texture_resolution;
    out.edge_smoothing = row->edge_smoothing;
    out.shadows = row->shadows;
    out.enhanced_shading = row->enhanced_shading;
    out.glass_reflections = row->glass_reflections;
    return out;
}

// Turns the shown factor into stored tenths from 1 to 50. 1.25 gives 12.5 - 0.5 = 12, so the tie
// goes down, while 1.26 gives 12.1 and rounds up to 13. Infinite and NaN input gives no value.
std::optional<std::uint8_t> mouse_sensitivity_from(double shown) {
    if (!std::isfinite(shown)) return std::nullopt;
    // The nearest k / 10, the smaller k on a tie.
    const double k = std::ceil(shown * 10 - 0.5);
    // Clamped before the cast, because converting a double outside the target's range is
    // undefined: 0 becomes 1 and 9 becomes 50.
    return static_cast<std::uint8_t>(std::clamp(k, 1.0, 50.0));
}

// Cuts to two decimals instead of rounding, so one byte under 2 GiB reads 1.99. The remainder is
// below 2^30, so multiplying it by 100 cannot overflow.
std::string usage_gib_text(std::uint64_t bytes) {
    constexpr std::uint64_t gib = std::uint64_t{1} << 30;
    const std::uint64_t whole = bytes / gib;
    const std::uint64_t hundredths = (bytes % gib) * 100 / gib;
    std::string out = std::to_string(whole) + ".";
    // Keeps two digits: 1 GiB and 50 MiB have 4 hundredths and read 1.04, not 1.4.
    if (hundredths < 10) out += '0';
    return out + std::to_string(hundredths);
}

std::vector<s::EdgeSmoothing> edge_smoothing_options(const std::array<bool, 3>& samples, s::EdgeSmoothing stored) {
    using E = s::EdgeSmoothing;
    std::vector<E> out{E::Automatic, E::Off, E::Smaa, E::Taa};
    if (samples[0]) out.push_back(E::Sample2);
    if (samples[1]) out.push_back(E::Sample4);
    // A stored 8-sample setting keeps its row even if the device does not offer it, so the current
    // value can still be shown as chosen.
    if (samples[2] || stored == E::Sample8) out.push_back(E::Sample8);
    return out;
}

}  // namespace ui::settings
