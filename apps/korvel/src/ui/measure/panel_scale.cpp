// The measure panel's custom scale row and its calibration from a known length.
#include <bit>
#include <cstdint>

#include "korvel_app/application/measure.hpp"
#include "korvel_app/sheet/measure/edit.hpp"
#include "korvel_l10n/regional.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/form_controls/choice_dropdown.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/measure/numbers.hpp"
#include "ui/measure/panel_parts.hpp"

namespace ui::measure::panel {

namespace {

namespace am = korvel_app::application::measure;
namespace sm = korvel_app::sheet::measure;

constexpr std::string_view separator = " \u00B7 ";
constexpr std::string_view largest_scale = "1000000";

// Comparing bits makes a NaN equal to itself. With `==`, a NaN denominator would look changed in
// each frame and the field would be refilled each time.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// A text field gives up the focus on Enter; only then is its text applied.
bool enter_pressed(const tk::Context& ctx) {
    // Looks through the raw events of this frame only, so it has to be asked in the same frame in
    // which the field reports the lost focus.
    for (const auto& event : ctx.input().raw_events())
        if (const auto* key = std::get_if<tk::KeyEvent>(&event); key && key->pressed && key->key == tk::Key::Enter) return true;
    return false;
}

// 1,000,000 with the regional digit grouping; the plain digits without a localisation.
std::string grouped_largest_scale(const tk::Ui& ui) {
    const auto formatter = localization::regional_formatter_in(ContextLocalization(ui.ctx()));
    if (!formatter) return std::string(largest_scale);
    auto grouped = localization::format_decimal(formatter->numbers(), largest_scale, true);
    return grouped ? std::move(*grouped) : std::string(largest_scale);
}

// Both Apply buttons carry the same label, so the caller's key is what gives them different widget
// ids.
tk::Response apply_button(tk::Ui& ui, std::string_view key) {
    Button b;
    b.label = message(ui, "ui-measure-scale-apply");
    b.id = tk::Id::from(key);
    b.min_width = limits::apply_min_width;
    return b.show(ui);
}

// Leaves `calibration_step` alone: `calibration_block` sets it itself, and uses it to notice the
// frame in which the second point arrives.
void reset_calibration(MeasurePanelMemory& m) {
    m.calibration_text.clear();
    m.calibration_invalid = false;
    m.calibration_focus_request = false;
    m.calibration_unit.reset();
}

// The order of the dropdown's options. `calibration_length` checks a picked value against the size
// of this array, which is a proper range check only while the enumerators run from 0 without gaps.
constexpr CalibrationUnit calibration_units[] = {CalibrationUnit::Millimetres, CalibrationUnit::Centimetres, CalibrationUnit::Metres,
                                                 CalibrationUnit::Inches, CalibrationUnit::Feet};

void calibration_header(PanelContext& c, tk::Ui& ui) {
    ui.two_sided(
        {std::nullopt, std::nullopt, tk::TwoSidedMode::ShrinkLeft},
        [&](tk::Ui& left) { form_controls::strong_label(left, "ui-measure-calibrate-title"); },
        [&](tk::Ui& right) {
            Button cancel;
            cancel.label = message(right, "ui-cancel");
            cancel.id = tk::Id::from("measure-calibration-cancel");
            cancel.variant = ButtonVariant::Outline;
            // The command is carried out at once, while the rest of the block is still drawn in
            // this frame with the `points` it was called with.
            if (cancel.show(right).activated()) issue_edit(c, sm::MeasureEdit::CancelCalibration{});
        });
}

// What the user did in the length row this frame. The row only reports it, so that the caller can
// switch to a newly chosen unit before it reads the typed length.
struct LengthEntry {
    bool apply = false;
    std::optional<CalibrationUnit> chosen;
};

LengthEntry calibration_length(tk::Ui& ui, MeasurePanelMemory& m, CalibrationUnit unit, bool first_frame) {
    LengthEntry out;
    tk::Context& ctx = ui.ctx();
    const ContextLocalization l10n(ctx);
    const tk::Id field = tk::Id::from(calibration_length_id);
    ui.horizontal([&](tk::Ui& row) {
        row.label(message(row, "ui-measure-calibrate-length"));
        // The flag is cleared as it is used, so the focus is asked for once. Asking in each frame
        // would keep pulling the user back into this field.
        if (first_frame || m.calibration_focus_request) {
            m.calibration_focus_request = false;
            ctx.request_focus(field);
        }
        const tk::Response r = row.text_edit(field, m.calibration_text, {limits::length_field_width, {}});
        if (r.changed) m.calibration_invalid = false;
        // Clicking elsewhere also takes the focus away, but without Enter it leaves the text
        // unapplied.
        if (r.lost_focus && enter_pressed(ctx)) out.apply = true;

        form_controls::RowList<std::uint8_t> list;
        list.id = tk::Id::from(calibration_unit_id);
        list.width = limits::unit_field_width;
        for (const CalibrationUnit u : calibration_units) list.option(unit_symbol(l10n, measure_unit(u)), static_cast<std::uint8_t>(u));
        const auto current = static_cast<std::uint8_t>(unit);
        const std::string shown = unit_symbol(l10n, measure_unit(unit));
        // The dropdown works with plain integers, so the pick is checked before it is cast back to
        // a unit.
        if (const auto picked = form_controls::choice_dropdown(row, form_controls::DropdownRequest<std::uint8_t>{shown, list, current});
            picked && *picked < std::size(calibration_units))
            out.chosen = static_cast<CalibrationUnit>(*picked);

        if (apply_button(row, "measure-calibration-apply").activated()) out.apply = true;
    });
    return out;
}

}  // namespace

// Auto and Metres both start from metres, and so would an unresolved Regional.
CalibrationUnit default_calibration_unit(UnitChoice resolved) {
    switch (resolved) {
    case UnitChoice::Millimetres: return CalibrationUnit::Millimetres;
    case UnitChoice::FeetInches: return CalibrationUnit::Feet;
    case UnitChoice::Inches: return CalibrationUnit::Inches;
    default: return CalibrationUnit::Metres;
    }
}

// With `synced` false, the next call of `custom_scale_field` refills the text from the denominator
// it is given, unless the field has the focus.
void reset_custom_scale(MeasurePanelMemory& m) {
    m.custom_scale_text.clear();
    m.synced = false;
    m.custom_scale_invalid = false;
    m.custom_scale_focus_request = false;
    m.custom_scale_active = false;
}

// Runs in a fixed order: refill the text from the scale in force, draw the row, apply what was
// entered, then show the error. Since the error comes last, a refused entry is reported in the
// same frame.
void custom_scale_field(PanelContext& c, tk::Ui& ui, double denominator) {
    MeasurePanelMemory& m = c.memory;
    tk::Context& ctx = ui.ctx();
    const ContextLocalization l10n(ctx);
    const tk::Id field = tk::Id::from(custom_scale_id);
    const std::string in_force = format_number(l10n, denominator);
    // The text follows the scale in force except while the user is typing into it.
    if (ctx.focused() != field && (!m.synced || !same_bits(denominator, m.synced_value))) {
        m.custom_scale_text = in_force;
        m.synced = true;
        m.synced_value = denominator;
        m.custom_scale_invalid = false;
    }
    // Taken before the field is drawn, so the Apply button appears in the frame after the first
    // changed character. Texts are compared, not numbers: with 50 in force, typing 75 counts as a
    // difference, and so does another spelling of 50.
    const bool differs = m.custom_scale_text != in_force;
    bool apply = false;
    ui.horizontal([&](tk::Ui& row) {
        row.label("1 :");
        if (m.custom_scale_focus_request) {
            m.custom_scale_focus_request = false;
            ctx.request_focus(field);
        }
        const tk::Response r = row.text_edit(field, m.custom_scale_text, {limits::custom_field_width, message(row, "ui-measure-scale-custom-field")});
        if (r.changed) m.custom_scale_invalid = false;
        m.custom_scale_active = r.has_focus || r.lost_focus;
        if (r.lost_focus && enter_pressed(ctx)) apply = true;
        // The button is drawn by the right-hand side of `&&`, so it exists only while the text
        // differs or has been refused.
        if ((differs || m.custom_scale_invalid) && apply_button(row, "measure-custom-scale-apply").activated()) apply = true;
    });
    if (apply) {
        const Parsed n = parse_scale(l10n, m.custom_scale_text);
        if (n.valid) {
            m.custom_scale_invalid = false;
            issue_edit(c, sm::MeasureEdit::SetScale{ScaleChoice::Custom{n.value}});
            // Forces a refill once the field is without focus. The bit comparison alone would miss
            // an entry that sets the same denominator in another spelling, and the typed form
            // would stay.
            m.synced = false;
        } else {
            // The refused text is kept for correction. The row is already drawn, so the focus
            // request is served in the next frame.
            m.custom_scale_invalid = true;
            m.custom_scale_focus_request = true;
        }
    }
    if (m.custom_scale_invalid)
        note(ui, message_with(ui, "ui-measure-scale-invalid", grouped_largest_scale(ui)), theme::palette(ui).error);
}

void calibration_block(PanelContext& c, tk::Ui& ui, std::uint64_t points) {
    MeasurePanelMemory& m = c.memory;
    const theme::Palette& palette = theme::palette(ui);
    ui.add_space(8);
    ui.separator();
    calibration_header(c, ui);
    const std::string_view step = points == 0   ? "ui-measure-calibrate-step-first"
                                  : points == 1 ? "ui-measure-calibrate-step-second"
                                                : "ui-measure-calibrate-step-length";
    note(ui, message(ui, step), palette.text_secondary);
    // Until both points are picked there is no length to enter. Clearing here gives each
    // calibration an empty field and the default unit, and storing a step below 2 lets the arrival
    // of the second point be noticed.
    if (points < 2) {
        reset_calibration(m);
        m.calibration_step = points;
        return;
    }
    // When the previous frame had 1 point and this one has 2, this is true and the length field
    // gets the focus. In the next frame the stored step is already 2, so it is false.
    const bool first_frame = m.calibration_step != 2;
    m.calibration_step = 2;
    const ContextLocalization l10n(ui.ctx());
    const UnitChoice unit_in_effect = resolve(l10n, unit_choice(c.app.settings.measurement_unit));
    // A unit picked in the dropdown holds until the calibration is reset; before that, the default
    // follows the unit setting.
    CalibrationUnit unit = m.calibration_unit.value_or(default_calibration_unit(unit_in_effect));

    const LengthEntry entry = calibration_length(ui, m, unit, first_frame);
    // A new unit counts from this frame on: the same typed digits are read below as a length in
    // that unit, and an earlier refusal no longer applies.
    if (entry.chosen) {
        m.calibration_unit = *entry.chosen;
        m.calibration_invalid = false;
        unit = *entry.chosen;
    }
    // Held in a local so that the pointer passed to `parse_length` stays valid during the call.
    const auto stored = l10n.stored_localization();
    const Parsed length = parse_length(m.calibration_text, static_cast<std::uint8_t>(unit), stored.get());

    std::optional<double> paper;
    if (const auto drawing = am::require_drawing(c.app)) {
        // The state is read afresh because Cancel in the header may just have changed it, so
        // `points` alone does not prove that both ends still exist. `calibration_ready` has to be
        // checked before the draft is dereferenced and its first two points are read.
        const auto* state = am::current_measurements(c.app);
        if (state && sm::edit::calibration_ready(*state, drawing->raster)) {
            const auto& ends = state->draft->points;
            paper = sm::paper_distance(drawing->raster, ends[0], ends[1]);
        }
    }
    // None if the length is not valid, the paper distance is missing or `calibrated_scale` gives
    // no result. It decides whether Apply is accepted and feeds the preview.
    const std::optional<double> scale = length.valid && paper ? sm::calibrated_scale(*paper, length.value) : std::nullopt;

    if (entry.apply) {
        if (scale) {
            // The command carries the entered length, not the scale computed here.
            issue_edit(c, sm::MeasureEdit::Calibrate{length.value});
            reset_calibration(m);
            // The entry has just been cleared and the calibration issued, so neither the error nor
            // the preview below applies any more.
            return;
        }
        m.calibration_invalid = true;
        m.calibration_focus_request = true;
    }
    if (m.calibration_invalid) {
        note(ui, message_with(ui, "ui-measure-calibrate-invalid", grouped_largest_scale(ui)), palette.error);
    } else if (scale) {
        // The paper distance is shown in the unit setting in effect, not in the unit picked for
        // the entered length.
        const std::string on_paper = message_with(ui, "ui-measure-calibrate-paper", length_text(l10n, *paper, unit_in_effect));
        const std::string sets = message_with(ui, "ui-measure-calibrate-sets", format_number(l10n, *scale));
        note(ui, on_paper + std::string(separator) + sets, palette.text_secondary);
    }
}

}  // namespace ui::measure::panel
