/*
 * Lets the user edit a copy of the current style, compares it with the settings at the end of the
 * frame and, if they differ, issues a section-fill command. The full controls issue the change
 * without saving and raise the unsaved flag; the compact buttons follow it with a saving command
 * and clear the flag. The settings are not written directly here, and an untouched frame issues
 * nothing.
 */
#include "ui/sheet/drawing_style.hpp"

#include <algorithm>
#include <string>

#include "korvel_ui/button.hpp"
#include "korvel_ui/faces.hpp"
#include "korvel_ui/form_controls/choice.hpp"
#include "korvel_ui/form_controls/stepper.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/dialogs/settings/rows.hpp"

namespace ui::drawing_style {

namespace {

namespace commands = korvel_app::application::commands;

std::string message(const tk::Ui& ui, std::string_view id) { return ui::text(ui, localization::UiMessage::text(id)); }
std::string message(const tk::Ui& ui, std::string_view id, std::string_view value) {
    return ui::text(ui, localization::UiMessage::text_value(id, value));
}

// The command carries the whole style, so a change of transparency sends the current fill along
// with it.
commands::SetSectionFill command_of(const Style& style, bool save_now) {
    return commands::SetSectionFill{style.transparency, fill_bytes(style.fill), save_now};
}

// "Transparency (%)" shown as its label and, from its trailing parenthesised part, its unit.
std::pair<std::string, std::string> label_and_unit(const std::string& text) {
    // For "Transparency (%)" the last " (" is at 12 and the size is 16, so the label is the first
    // 12 characters and the unit is 16 - 12 - 3 = 1 character from 14, "%". Text without a closing
    // part is returned whole with an empty unit.
    const auto open = text.rfind(" (");
    if (open == std::string::npos || !text.ends_with(")")) return {text, {}};
    return {text.substr(0, open), text.substr(open + 2, text.size() - open - 3)};
}

tk::Response small_button(tk::Ui& ui, std::string label, Icon icon) {
    Button button;
    // The id has to be derived before the next line moves the label away.
    button.id = ui.id().with(label);
    button.label = std::move(label);
    button.icon = icon;
    button.icon_only = true;
    button.variant = ButtonVariant::Outline;
    return button.show(ui);
}

// The picker: a swatch of the colour, then red, green and blue side by side across the row.
void colour_picker(tk::Ui& ui, korvel_app::settings::Rgb& colour) {
    ui.horizontal([&](tk::Ui& row) {
        const float side = row.style().interact_height;
        const tk::Rect swatch = row.allocate({side, side});
        row.painter().rect(swatch, tk::CornerRadius::same(4), tk::Colour::rgb(colour.red, colour.green, colour.blue),
                           tk::Stroke{1, theme::palette(row).border}, tk::StrokeKind::Inside);
        // What is left of the row, less two gaps, is split in three: 200 points with a spacing of
        // 8 give (200 - 16) / 3, about 61. Below 24 points the fields stop shrinking and may run
        // past the row.
        const float width = std::max((row.available().width() - 2 * row.style().item_spacing.x) / 3, 24.0f);
        std::uint8_t* channels[] = {&colour.red, &colour.green, &colour.blue};
        const char* names[] = {"R ", "G ", "B "};
        for (int i = 0; i < 3; ++i) {
            tk::DragValueSpec field;
            // The index is captured by value so that a field keeps its own channel after the loop
            // moves on. The channel array is captured by reference, so these callbacks must not
            // outlive this row.
            field.get = [&, i] { return double(*channels[i]); };
            // Rounding comes before the clamp, and the clamp before the narrowing cast: 254.6
            // becomes 255, 300 becomes 255 and -3 becomes 0 instead of wrapping.
            field.set = [&, i](double v) { *channels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(v), 0l, 255l)); };
            field.min = 0;
            field.max = 255;
            field.max_decimals = 0;
            field.prefix = names[i];
            row.drag_value(row.id().with("section-colour").with(std::uint64_t(i)), field, {width, row.style().interact_height});
        }
    });
}

}  // namespace

// Edits the caller's colour in place. The hexadecimal text is made after the picker has run, so it
// shows this frame's edit, whereas a reset further down reaches the text in the next frame.
void fill_color_row(tk::Ui& ui, korvel_app::settings::Rgb& colour, korvel_app::settings::Rgb default_colour) {
    colour_picker(ui, colour);
    ui.label(settings::rows::hex_text(colour));
    ui.horizontal([&](tk::Ui& row) {
        row.label(message(row, "ui-fill-color"));
        form_controls::reset_field(row, colour, default_colour, "ui-fill-color");
    });
}

Style of(const korvel_app::settings::Settings& settings) { return {settings.drawing_transparency, settings.section_fill}; }

// The colour is filled in for rainbow mode too, so switching modes still sends the chosen colour:
// rainbow with 10, 20, 30 gives 1, 10, 20, 30.
std::array<std::uint8_t, 4> fill_bytes(const korvel_app::settings::SectionFill& fill) {
    return {std::uint8_t(fill.rainbow ? 1 : 0), fill.color.red, fill.color.green, fill.color.blue};
}

void show(korvel_app::application::Application& app, std::uint8_t& unsaved, tk::Ui& ui) {
    Style copy = of(app.settings);
    const ContextLocalization store(ui.ctx());

    // The transparency row: label, unit, stepper with its buttons, reset.
    const auto [label_text, unit_text] = label_and_unit(message(ui, "ui-transparency"));
    const std::string& label = label_text;
    const std::string& unit = unit_text;
    ui.horizontal([&](tk::Ui& row) {
        row.label(label);
        const std::string whole = message(row, "ui-transparency");
        std::uint8_t value = copy.transparency;
        form_controls::stepper(row, 200, whole, value, std::uint8_t{0}, std::uint8_t{100}, form_controls::StepSpec{1},
                               row.style().item_spacing.x, store.stored_localization(), unit);
        // Stored before the reset field is built, so the comparison with the reset value sees this
        // frame's step, and a reset overrides that step.
        copy.transparency = value;
        const std::string reset = message(row, "ui-reset-field", label);
        if (faces::reset_field(row, copy.transparency == limits::transparency_reset, reset, reset).activated())
            copy.transparency = limits::transparency_reset;
    });

    // The section fill.
    ui.horizontal([&](tk::Ui& row) {
        row.label(message(row, "ui-section-fill"));
        const form_controls::ChoiceOption options[] = {{"ui-solid-color", 0}, {"ui-rainbow", 1}};
        // The mode is updated before the test below, so the colour row appears or disappears in
        // the same frame as the choice.
        copy.fill.rainbow = form_controls::choice(row, copy.fill.rainbow ? 1 : 0, options) == 1;
    });
    // The reset colour is taken from default-constructed settings, so it follows their default
    // without a second constant here.
    if (!copy.fill.rainbow) fill_color_row(ui, copy.fill.color, korvel_app::settings::Settings{}.section_fill.color);

    if (!copy.same_as(of(app.settings))) {
        app.execute(command_of(copy, false));
        unsaved = 1;
    }
}

// The percentage is drawn between the two buttons, so a decrease shows in it at once and an
// increase one frame later.
void transparency_steps(korvel_app::application::Application& app, std::uint8_t& unsaved, tk::Ui& ui) {
    Style copy = of(app.settings);
    ui.horizontal([&](tk::Ui& row) {
        // The subtraction is done in int, so 3 - 5 is -2 and is raised to 0 rather than wrapping
        // round as a byte would. The increase likewise stops at 100, from 98 for example.
        if (small_button(row, message(row, "ui-decrease-transparency"), Icon::Minus).activated())
            copy.transparency = static_cast<std::uint8_t>(std::max(0, copy.transparency - limits::transparency_step));
        row.label(std::to_string(copy.transparency) + " %");
        if (small_button(row, message(row, "ui-increase-transparency"), Icon::Plus).activated())
            copy.transparency = static_cast<std::uint8_t>(std::min(100, copy.transparency + limits::transparency_step));
    });
    if (!copy.same_as(of(app.settings))) {
        app.execute(command_of(copy, false));
        unsaved = 0;
        // Built from the settings read again after the first command, so what is saved is the
        // style the application now holds, not the local copy.
        app.execute(command_of(of(app.settings), true));
    }
}

}  // namespace ui::drawing_style
