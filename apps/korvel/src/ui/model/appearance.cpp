/*
 * Lays out the appearance page over working copies of the application's lighting record and unlit
 * flag, and turns the user's edits into commands. panel hands the copies by reference to the
 * background choice and to viewer_lighting, which change them in place. frame_commands then
 * compares them with the application's values through differs and lists what to issue, and panel
 * executes that list. Nothing here writes app.lighting or app.unlit directly, and the comparison
 * depends on those staying untouched while the widgets run.
 */
#include "ui/model/appearance.hpp"

#include "korvel_app/application/application.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/dialogs/settings/choices.hpp"
#include "ui/dialogs/settings/rows.hpp"
#include "ui/model/resolution.hpp"

namespace ui::model::appearance {

namespace {

namespace commands = korvel_app::application::commands;
using korvel_app::application::Lighting;
using localization::UiMessage;

std::string message(const tk::Ui& ui, std::string_view id) { return text(ui, UiMessage::text(id)); }

void section_label(tk::Ui& ui, std::string_view id) {
    ui.label(ui.label_layout(message(ui, id), tk::TextFormat{12, tk::FontFamily::proportional()}), theme::palette(ui).text_secondary);
}

// The direction and altitude rows step by a tenth of a degree, illuminance and ambient by whole units.
constexpr form_controls::StepSpec angle_step{0.1, 0, 1};
constexpr form_controls::StepSpec amount_step{1, 0, 0};

}  // namespace

// An index past the end of the names, as after a switch to a model with fewer environments, counts
// as no name instead of being read. With three names, index 2 gives the last one and index 3 gives
// nothing. The view does not own its characters, so use it while the model is alive.
std::optional<std::string_view> named_background(const Lighting& lighting, const korvel_app::reader::ResidentModel* model) {
    if (!lighting.environment_image_set || !model) return std::nullopt;
    const auto& names = model->lighting.environment_names;
    if (lighting.environment_image >= names.size()) return std::nullopt;
    return std::string_view(names[lighting.environment_image]);
}

// A field added to Lighting has to be compared here too, otherwise an edit to it alone is never
// issued. Two records that both reference an environment, one with index 2 and one with index 5,
// differ; clear both flags and the indices no longer count.
bool differs(const Lighting& a, const Lighting& b) {
    const bool same_environment = a.environment_image_set == b.environment_image_set &&
                                  (!a.environment_image_set || a.environment_image == b.environment_image);
    return !same_environment || a.sun_azimuth != b.sun_azimuth || a.sun_altitude != b.sun_altitude ||
           a.illuminance != b.illuminance || a.ambient != b.ambient || a.shadows != b.shadows ||
           a.enhanced_shading != b.enhanced_shading || a.background != b.background || a.quality != b.quality;
}

// SetLighting carries the whole record, so several edits in one frame become one command. A
// changed altitude together with a switch to unlit gives SetLighting and then SetUnlit; an idle
// frame gives an empty list.
std::vector<korvel_app::application::Command> frame_commands(const Lighting& edited, bool unlit, const Lighting& current,
                                                             bool current_unlit, bool reset) {
    std::vector<korvel_app::application::Command> out;
    if (reset) {
        // Both are issued without comparing, so a reset also leaves unlit mode when the record
        // itself already had its published values.
        out.emplace_back(commands::ResetLighting{});
        out.emplace_back(commands::SetUnlit{false});
        return out;
    }
    if (differs(edited, current)) out.emplace_back(commands::SetLighting{edited});
    if (unlit != current_unlit) out.emplace_back(commands::SetUnlit{unlit});
    return out;
}

// Edits go straight into the caller's record and flag; defaults only supplies the value each
// number row can return to.
void viewer_lighting(tk::Ui& ui, Lighting& lighting, bool& unlit, const Lighting& defaults) {
    section_label(ui, "ui-viewer-lighting");
    form_controls::viewer_lighting_choice(ui, unlit);
    settings::rows::number_row<float>(ui, "ui-direction", lighting.sun_azimuth, 0, 360, defaults.sun_azimuth, angle_step);
    settings::rows::number_row<float>(ui, "ui-altitude", lighting.sun_altitude, -90, 90, defaults.sun_altitude, angle_step);
    settings::rows::number_row<float>(ui, "ui-sun-illuminance-lux", lighting.illuminance, 0, 100000, defaults.illuminance, amount_step);
    settings::rows::number_row<float>(ui, "ui-ambient-fill", lighting.ambient, 0, 2000, defaults.ambient, amount_step);
    ui.label(ui.label_layout(message(ui, "ui-manual-sun-help"), ui.ctx().format_of(tk::TextStyle::Small), tk::TextWrap{ui.available().width()}),
             theme::palette(ui).text_secondary);
}

bool panel(ShellContext& context, tk::Ui& ui) {
    auto& app = context.app;
    // 1. Edit copies of the application's record and lighting mode.
    Lighting edited = app.lighting;
    bool unlit = app.unlit;
    // 2 to 4. The background: the five plain ones, and the model's own environment by its name
    // while the appearance references one.
    section_label(ui, "ui-background");
    form_controls::background_choice(ui, edited.background, named_background(edited, app.reading().resident_model.get()));
    // 5.
    ui.add_space(4);
    // 6. Advanced lighting, its header with the wider icon and indent.
    const float icon_width = ui.style().icon_width;
    const float indent = ui.style().indent;
    ui.style_scope(
        [](tk::Style& s) {
            s.icon_width = 20;
            s.indent = 28;
        },
        [&](tk::Ui& scoped) {
            tk::CollapsingSpec section{tk::Id::from("appearance-advanced-lighting"), message(scoped, "ui-advanced-lighting"), false, true, {}};
            scoped.collapsing(section, [&](tk::Ui& body) {
                body.style_scope(
                    [&](tk::Style& s) {
                        s.icon_width = icon_width;
                        s.indent = indent;
                    },
                    [&](tk::Ui& inner) { viewer_lighting(inner, edited, unlit, lighting_defaults); });
            });
        });
    // 7 and 8.
    const bool reset = ui.link(tk::Id::from("appearance-reset"), message(ui, "ui-reset-to-published")).activated();
    const bool quality = ui.link(tk::Id::from("appearance-quality"), message(ui, "ui-shadows-and-quality-settings")).activated();
    // 9. At most one of each, at the end of the frame.
    for (auto& command : frame_commands(edited, unlit, app.lighting, app.unlit, reset)) app.execute(std::move(command));
    // Returned after the commands have run, so an edit made in the same frame is already issued
    // when the caller reacts to the link.
    return quality;
}

}  // namespace ui::model::appearance
