/*
 * Lays out the sheet toolbar and turns each activated control into a command passed to the
 * context's issue callback. toolbar runs once per frame and places the controls through the
 * toolbar_ functions, moving the sheet steps and the 1:1 control into a menu when compact. Toggles
 * send the opposite of the state read from the context, so a change shows only once the caller
 * supplies a new context. The zoom helpers compute the percentage and format it for the readout.
 */
#include "ui/sheet/toolbar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "korvel_l10n/localization.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/faces.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tooltip.hpp"

namespace ui::plan_surround {

namespace {

namespace commands = korvel_app::application::commands;
namespace sheet_action = korvel_app::application::sheet_action;
using korvel_app::sheet::measure::MeasureEdit;

// Shared by the two text functions below, because zoom_readout cuts off exactly as many characters
// as zoom_percent_text appended.
constexpr std::string_view percent_suffix = "% px";

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, localization::UiMessage::text(id)); }

// Without a callback the command is dropped, so the toolbar can be drawn with nothing connected.
void issue(ToolbarContext& context, korvel_app::application::Command command) {
    if (context.issue) context.issue(std::move(command));
}

tk::Response toolbar_button(tk::Ui& ui, std::string label, std::optional<Icon> icon, std::optional<tk::Id> id,
                            std::optional<bool> selected = std::nullopt) {
    Button button;
    button.label = std::move(label);
    button.icon = icon;
    button.id = id;
    button.selected = selected;
    button.variant = ButtonVariant::Quiet;
    return button.show(ui);
}

std::string key_tooltip(const tk::Ui& ui, std::string_view id, std::string_view key) {
    return message(ui, id) + " (" + std::string(key) + ")";
}

}  // namespace

// The limits differ in kind: a UI width of exactly 1200 is compact, a canvas width of exactly 720
// is not.
bool is_compact(float ui_width, float canvas_width) { return ui_width <= 1200 || canvas_width < 720; }

std::string zoom_percent_text(float percent) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", double(percent));
    std::string text = buffer;
    if (text.size() >= 2 && text.ends_with(".0")) text.resize(text.size() - 2);
    return text + std::string(percent_suffix);
}

// Falls back to the plain text when there is no localization, no formatter, or the number cannot
// be formatted. Only the digits go through the formatter; the suffix is added again afterwards.
std::string zoom_readout(const localization::Localization* localization, float percent) {
    const std::string plain = zoom_percent_text(percent);
    if (!localization || !localization->formatter()) return plain;
    const std::string number = plain.substr(0, plain.size() - percent_suffix.size());
    auto regional = localization::format_decimal(localization->formatter()->numbers(), number, true);
    if (!regional) return plain;
    return *regional + std::string(percent_suffix);
}

// Uses the placement calculation of the plan canvas, so the readout follows the zoom the canvas
// works out from the same view, size and scale.
float zoom_percent(const korvel_app::sheet::view::SheetView& view, tk::Vec2 sheet_size, tk::Rect canvas, float pixels_per_point) {
    return 100.0f * plan_canvas::placement(view, sheet_size, canvas, pixels_per_point).zoom;
}

// Serves both the bar and the compact menu. An unavailable step is still shown, disabled, with a
// tooltip that gives the reason.
void toolbar_sheet_step(ToolbarContext& context, tk::Ui& ui, bool previous, bool as_menu_items) {
    const bool available = previous ? context.can_step_previous : context.can_step_next;
    const std::string text = message(ui, previous ? "ui-previous-sheet" : "ui-next-sheet");
    const Icon icon = previous ? Icon::ChevronLeft : Icon::ChevronRight;
    tk::Response r = faces::sheet_step(ui, !available, text, icon, as_menu_items);
    if (!available) r = tooltip::attach_disabled(ui, r, message(ui, previous ? "ui-previous-unavailable" : "ui-next-unavailable"));
    if (available && r.activated()) {
        // StepSheet takes 1 for the previous sheet and 0 for the next, the same values the PageUp
        // and PageDown keys send.
        issue(context, commands::StepSheet{static_cast<std::uint8_t>(previous ? 1 : 0)});
        // The id must match the combo's id in toolbar, otherwise the menu would stay open after
        // the choice.
        if (as_menu_items) ui.ctx().open_combo(tk::Id::from("plan-more"), false);
    }
}

// Looks the same up in both places except for the face: a menu row closes the menu after use, a
// button has nothing to close.
void toolbar_pixel(ToolbarContext& context, tk::Ui& ui, bool as_menu_item) {
    const std::string text = message(ui, "ui-pixel-1-1");
    tk::Response r = as_menu_item ? faces::menu_row(ui, false, text, std::nullopt, false)
                                  : toolbar_button(ui, text, std::nullopt, std::nullopt);
    r = tooltip::attach(ui, r, message(ui, "ui-one-display-pixel-per-source-pixel"));
    if (r.activated()) {
        issue(context, commands::ChangeSheetView{sheet_action::OneToOne{}});
        if (as_menu_item) ui.ctx().open_combo(tk::Id::from("plan-more"), false);
    }
}

void toolbar_zoom(ToolbarContext& context, tk::Ui& ui, bool inwards) {
    tk::Response r = toolbar_button(ui, message(ui, inwards ? "ui-zoom-in" : "ui-zoom-out"), inwards ? Icon::Plus : Icon::Minus,
                                    tk::Id::from(inwards ? "viewport-zoom-in" : "viewport-zoom-out"));
    r = tooltip::attach(ui, r, message(ui, "ui-step-to-the-next-pixel-zoom-preset-at-viewport-center"));
    // The step needs a viewport, and that needs the picture's size, so the pointer is tested here
    // as well as in toolbar's disabled scope.
    if (r.activated() && context.picture) {
        const auto viewport = plan_canvas::viewport_of(context.picture->size, context.canvas, ui.ctx().pixels_per_point());
        // Direction 0 steps inwards.
        issue(context, commands::ChangeSheetView{sheet_action::Step{static_cast<std::uint8_t>(inwards ? 0 : 1), viewport}});
    }
}

void toolbar_measure(ToolbarContext& context, tk::Ui& ui) {
    tk::Response r = faces::measure_tool(ui, !context.measure_usable, context.measuring);
    if (!context.measure_usable) r = tooltip::attach_disabled(ui, r, message(ui, "ui-measure-unavailable"));
    if (context.measure_usable && r.activated()) {
        // Sends the opposite of the current state, so the one button both starts and ends
        // measuring.
        issue(context, commands::MeasureEdit{MeasureEdit{MeasureEdit::SetActive{!context.measuring}}});
        // Set on ending as well as on starting. The pointer is optional, and this function never
        // clears the flag.
        if (context.focus_canvas) *context.focus_canvas = true;
    }
}

void toolbar_zones(ToolbarContext& context, tk::Ui& ui) {
    // Returning before the separator avoids a stray line at the end of the bar when the sheet has
    // neither zones nor labels.
    if (!context.has_zones && !context.has_labels) return;
    ui.separator();
    if (context.has_zones) {
        tk::Response r = toolbar_button(ui, message(ui, "ui-sheet-zones"), std::nullopt, tk::Id::from("sheet-zones"), context.show_zones);
        r = tooltip::attach(ui, r, key_tooltip(ui, "ui-toggle-zone-marks", "Z"));
        // The button's selected look and this command read the same flag, so a press always asks
        // for the opposite of what is shown.
        if (r.activated()) issue(context, commands::ShowSheetZones{!context.show_zones});
    }
    if (context.has_labels) {
        tk::Response r =
            toolbar_button(ui, message(ui, "ui-sheet-labels"), std::nullopt, tk::Id::from("sheet-labels"), context.show_labels);
        r = tooltip::attach(ui, r, key_tooltip(ui, "ui-toggle-label-marks", "L"));
        if (r.activated()) issue(context, commands::ShowSheetLabels{!context.show_labels});
    }
}

// The whole row is disabled while there is no picture, but its controls keep their places. Only
// the zoom readout is left out then.
void toolbar(ToolbarContext& context, tk::Ui& ui) {
    ui.horizontal([&](tk::Ui& row) {
        row.disabled_scope(!context.picture, [&](tk::Ui& bar) {
            if (!context.compact) {
                toolbar_sheet_step(context, bar, true, false);
                toolbar_sheet_step(context, bar, false, false);
                bar.separator();
            }
            // Shown as selected while the view is fitted. Pressing it again just sends Fit once
            // more.
            const tk::Response fit = toolbar_button(bar, message(bar, "ui-fit"), std::nullopt, tk::Id::from("viewport-fit"),
                                                    context.sheet_view.fitted);
            if (fit.activated()) issue(context, korvel_app::application::commands::ChangeSheetView{sheet_action::Fit{}});
            if (!context.compact) toolbar_pixel(context, bar, false);
            bar.separator();
            toolbar_zoom(context, bar, false);
            // The percentage depends on the picture's size, which is read through the pointer, so
            // this test guards the access.
            if (context.picture) {
                const float percent = zoom_percent(context.sheet_view, context.picture->size, context.canvas, bar.ctx().pixels_per_point());
                const ContextLocalization store(bar.ctx());
                const auto localization = store.stored_localization();
                // As high as the buttons beside it, the text centred on their middle.
                const std::string shown = zoom_readout(localization.get(), percent);
                const tk::Galley text = bar.layout_text(shown, tk::TextStyle::Body);
                // The height is the larger of the text and a button. Text 16 high in a place 28
                // high starts 6 below its top, which lines its middle up with the buttons.
                const tk::Rect place = bar.allocate({text.size.x, std::max(text.size.y, bar.style().interact_height)});
                const tk::Response readout = bar.interact(place, tk::Id::from("zoom-readout"), tk::Sense::hover(), tk::Role::Label, shown);
                bar.painter().text({place.min.x, place.center().y - text.size.y / 2}, text, theme::palette(bar).text_secondary);
                tooltip::attach(bar, readout, message(bar, "ui-physical-display-pixels-per-source-pixel-not-paper-scale"));
            }
            toolbar_zoom(context, bar, true);
            bar.separator();
            toolbar_measure(context, bar);
            toolbar_zones(context, bar);
            // Holds the controls skipped above, so each is offered exactly once at either width.
            // The menu functions are the ones the wide bar uses, called with their menu flag set.
            if (context.compact) {
                tk::ComboSpec spec;
                spec.id = tk::Id::from("plan-more");
                spec.text = message(bar, "ui-more");
                spec.width = faces::menu_width;
                bar.combo(spec, [&](tk::Ui& menu) {
                    // Removes the vertical gap so that the rows touch each other. The change is
                    // confined to this scope.
                    menu.style_scope([](tk::Style& style) { style.item_spacing.y = 0; },
                                     [&](tk::Ui& items) {
                                         toolbar_pixel(context, items, true);
                                         toolbar_sheet_step(context, items, true, true);
                                         toolbar_sheet_step(context, items, false, true);
                                     });
                });
            }
        });
    });
}

}  // namespace ui::plan_surround
