/*
 * Decides each frame whether the measuring panel is shown, lays it out and turns its buttons and
 * menus into application commands. panel_host asks panel_state for a state derived afresh from the
 * application; show then draws the header, the settings row, the scale notes and the part
 * belonging to that state. Everything the user triggers here goes through panel::issue, directly
 * or by way of issue_edit. The state is fixed before drawing starts while commands run during it,
 * so later steps read the application again instead of relying on what they saw earlier in the
 * frame.
 */
#include "ui/measure/panel.hpp"

#include <algorithm>

#include "korvel_app/application/measure.hpp"
#include "korvel_app/sheet/measure/edit.hpp"
#include "korvel_app/sheet/measure/geometry.hpp"
#include "korvel_ui/button.hpp"
#include "korvel_ui/floating_panel.hpp"
#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/form_controls/labelled_drop_down.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"
#include "ui/measure/menus.hpp"
#include "ui/measure/panel_parts.hpp"

namespace ui::measure {

namespace {

namespace am = korvel_app::application::measure;
namespace sm = korvel_app::sheet::measure;
namespace cmd = korvel_app::application::commands;
using korvel_app::application::Application;
using korvel_app::settings::MeasurementMagnifier;
using korvel_app::settings::MeasurementUnit;
using localization::UiMessage;
using State = MeasurePanelState;
using panel::issue;
using panel::issue_edit;
using panel::message;
using panel::message_with;
using panel::note;

constexpr std::string_view separator = " \u00B7 ";
// The title icon is 20 points wide and painted 2 points below the top of the row. 26 points are
// reserved for it, which leaves a gap of 6 before the title text.
constexpr float icon_size = 20;
constexpr float icon_drop = 2;
constexpr float icon_room = 26;
// These margins are used twice in panel_host, for the frame itself and for the content width
// worked out from the outer width, so both places must keep using the same constants.
constexpr std::int8_t inner_margin_x = 12, inner_margin_y = 10;

// Gives the message id of the title, not its text. Placing, Drawing and Calibrating share the
// general title through the last branch. The views point at string literals, so they stay valid
// after the call.
std::string_view title_of(const State& state) {
    return std::visit(
        [](const auto& s) -> std::string_view {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, State::Selected>) return "ui-measure-selected";
            else if constexpr (std::is_same_v<S, State::PointSelected>) return "ui-measure-point-selected";
            else if constexpr (std::is_same_v<S, State::MovingPoint>) return "ui-measure-moving-point";
            else return "ui-measure";
        },
        state.value);
}

// The states with a selection or a drag: Close instead of Done, and no magnifier column.
bool editing_state(const State& state) {
    // Besides the choice between Close and Done, this sets the column count in settings_row; a
    // state added here loses the magnifier column.
    return std::holds_alternative<State::Selected>(state.value) || std::holds_alternative<State::PointSelected>(state.value) ||
           std::holds_alternative<State::MovingPoint>(state.value);
}

// The unit as stored, which can still be Regional. The unit menu needs this form so that it marks
// the regional entry and not the unit it stands for.
UnitChoice unit_setting(const Application& app) { return unit_choice(app.settings.measurement_unit); }

// The unit to format lengths with: Regional is replaced using the localization of the UI context.
UnitChoice resolved_unit(const tk::Ui& ui, const Application& app) { return resolve(ContextLocalization(ui.ctx()), unit_setting(app)); }

// The abbreviation placed inside the label of the regional entry, so it expects an already
// resolved unit. Auto takes the default branch and reads "cm, m".
std::string_view short_unit(UnitChoice unit) {
    switch (unit) {
    case UnitChoice::Millimetres: return "mm";
    case UnitChoice::Metres: return "m";
    case UnitChoice::FeetInches: return "ft-in";
    case UnitChoice::Inches: return "in";
    default: return "cm, m";
    }
}

// The key alone makes the widget id and the label is a message id, so a button keeps its identity
// when its text changes. Buttons shown together need different keys.
tk::Response push_button(tk::Ui& ui, std::string_view key, std::string_view label, ButtonVariant variant, float min_width = 0,
                         bool danger = false) {
    Button b;
    b.label = message(ui, label);
    b.id = tk::Id::from(key);
    b.variant = variant;
    b.min_width = min_width;
    b.danger = danger;
    return b.show(ui);
}

// ---- Buttons ----

void done_button(PanelContext& c, tk::Ui& ui, const State& state) {
    // Close asks only for the selection to be cleared. If measuring is still active, panel_state
    // then falls through to Placing and the panel stays open. Done asks for measuring itself to be
    // switched off.
    if (editing_state(state)) {
        if (push_button(ui, "measure-close", "ui-close", ButtonVariant::Outline).activated())
            issue_edit(c, sm::MeasureEdit::Select{std::nullopt});
    } else if (push_button(ui, "measure-done", "ui-measure-done", ButtonVariant::Outline).activated()) {
        issue_edit(c, sm::MeasureEdit::SetActive{false});
    }
}

// Runs inside a right-to-left row, so Finish, added first, takes the right edge and the undo
// button stands to its left.
void draft_buttons(PanelContext& c, tk::Ui& ui) {
    if (push_button(ui, "measure-finish", "ui-measure-finish", ButtonVariant::Accent, limits::finish_min_width).activated())
        issue_edit(c, sm::MeasureEdit::Finish{});
    if (push_button(ui, "measure-undo-point", "ui-measure-undo-point", ButtonVariant::Outline).activated())
        issue_edit(c, sm::MeasureEdit::UndoPoint{});
}

void point_buttons(PanelContext& c, tk::Ui& ui, std::uint64_t measurement, std::uint64_t points, std::uint64_t point) {
    if (push_button(ui, "measure-delete-measurement", "ui-measure-delete-measurement", ButtonVariant::Outline, 0, true).activated())
        issue_edit(c, sm::MeasureEdit::Delete{measurement});
    // A measurement keeps at least two points.
    const bool removable = points >= 3;
    // With 2 points the button is drawn disabled; with 3 it is enabled, and removing one leaves
    // the minimum of 2. The test on removable is repeated below so that no command depends on how
    // a disabled button responds.
    const auto remove = add_enabled(ui, removable, [&](tk::Ui& scope) {
        return push_button(scope, "measure-remove-point", "ui-measure-remove-point", ButtonVariant::Outline);
    });
    if (removable && remove.activated()) issue_edit(c, sm::MeasureEdit::RemovePoint{measurement, point});
}

void delete_button(PanelContext& c, tk::Ui& ui, std::uint64_t measurement) {
    if (push_button(ui, "measure-delete", "ui-measure-delete", ButtonVariant::Outline, 0, true).activated())
        issue_edit(c, sm::MeasureEdit::Delete{measurement});
}

// ---- Rows ----

void header(PanelContext& c, tk::Ui& ui, const State& state) {
    ui.two_sided(
        {std::nullopt, std::nullopt, tk::TwoSidedMode::ShrinkLeft},
        [&](tk::Ui& left) {
            // The icon is painted straight onto the row and takes up no layout space, hence the
            // explicit space added after it.
            const tk::Rect row = left.available();
            paint_icon(left.painter(), static_cast<Icon>(28), {row.min.x, row.min.y + icon_drop}, theme::palette(left).text, icon_size);
            left.add_space(icon_room);
            const auto title = form_controls::semibold(message(left, title_of(state)), 16);
            // The title is cut with an ellipsis to the width left over. The lower bound of 1 keeps
            // the wrap width positive when the button leaves no room.
            left.label(left.layout(title.text, title.format, tk::TextWrap::elide(std::max(left.available().width(), 1.0f))));
        },
        [&](tk::Ui& right) { done_button(c, right, state); });
}

// A column of the settings row, exactly `width` wide.
template <class Body>
void column(tk::Ui& row, float width, Body&& body) {
    const tk::Rect at = row.available();
    const tk::Rect used = row.child(tk::Rect{at.min, {at.min.x + width, at.max.y}}, tk::Direction::TopDown, [&](tk::Ui& col) {
        col.set_width(width);
        body(col);
    });
    // The row advances by the full column width even if the content was narrower, which keeps the
    // columns aligned. The height is the one the content really used.
    row.advance_past(tk::Rect{used.min, {used.min.x + width, used.max.y}});
}

std::vector<menus::UnitMenuEntry> unit_entries(const tk::Ui& ui) {
    // Resolved only to name the unit in the first entry's label; the entry's own value stays
    // Regional so that picking it stores the regional choice.
    const UnitChoice regional = resolve(ContextLocalization(ui.ctx()), UnitChoice::Regional);
    return {
        {UnitChoice::Regional, message_with(ui, "ui-measure-unit-regional", short_unit(regional))},
        {UnitChoice::Auto, message(ui, "ui-measure-unit-auto")},
        {UnitChoice::Millimetres, message(ui, "ui-measure-unit-mm")},
        {UnitChoice::Metres, message(ui, "ui-measure-unit-m")},
        {UnitChoice::FeetInches, message(ui, "ui-measure-unit-ft-in")},
        {UnitChoice::Inches, message(ui, "ui-measure-unit-in")},
    };
}

void settings_row(PanelContext& c, tk::Ui& ui, const State& state) {
    Application& app = c.app;
    const ContextLocalization l10n(ui.ctx());
    const int n = editing_state(state) ? 2 : 3;
    const float spacing = ui.style().item_spacing.x;
    // The columns share what remains after the gaps. With 324 points available, a spacing of 12
    // and three columns, each gets (324 - 24) / 3 = 100; with two columns, (324 - 12) / 2 = 156. A
    // very narrow panel gives 0, not a negative width.
    const float width = std::max((ui.available().width() - spacing * static_cast<float>(n - 1)) / static_cast<float>(n), 0.0f);

    const ScaleChoice current = am::scale_on_view(app);
    std::vector<menus::ScaleMenuEntry> scales;
    std::string current_text;
    bool found = false;
    for (auto& row : scale_rows(l10n, am::scale_choices(app))) {
        // The first row equal to the scale in force supplies the menu's current text, which stays
        // empty if none matches. The label must be copied here, before the push_back below moves
        // it away.
        if (!found && menus::same_scale(row.choice, current)) {
            current_text = row.label;
            found = true;
        }
        scales.push_back({std::move(row.label), row.choice});
    }

    // Picks are only collected while the row is laid out and acted on afterwards, so all columns
    // of a frame are drawn from the same settings.
    std::optional<menus::ScaleMenuValue> scale_pick;
    std::optional<UnitChoice> unit_pick;
    std::uint8_t magnifier_pick = form_controls::no_pick;
    const tk::Rect at = ui.available();
    const tk::Rect used = ui.child(at, tk::Direction::LeftToRight, [&](tk::Ui& row) {
        column(row, width, [&](tk::Ui& col) { scale_pick = menus::scale_menu(col, width, scales, {current_text, current}); });
        column(row, width, [&](tk::Ui& col) {
            col.label(message(col, "ui-measure-units"), tk::TextStyle::Small);
            unit_pick = menus::unit_choice(col, width, unit_entries(col), unit_setting(app));
        });
        if (n == 3) {
            column(row, width, [&](tk::Ui& col) {
                // The position in this list is the number of the setting, both for showing the
                // current mode and for storing a pick, so the order must follow the values of
                // MeasurementMagnifier. A stored value of 3 or more shows an empty text instead of
                // reading past the options.
                const std::string_view ids[] = {"ui-measure-magnifier-beside", "ui-measure-magnifier-at-pointer", "ui-measure-magnifier-off"};
                std::vector<form_controls::DropDownOption> options;
                for (std::uint8_t i = 0; i < 3; ++i) options.push_back({i, message(col, ids[i])});
                const auto mode = static_cast<std::uint8_t>(app.settings.measurement_magnifier);
                magnifier_pick = form_controls::labelled_drop_down(col, width, "ui-measure-magnifier", magnifier_id, options, mode,
                                                                   mode < 3 ? options[mode].label : std::string());
            });
        }
    });
    ui.advance_past(used);

    // The commands of the row, in order; each is carried out before the next is made.
    if (scale_pick) {
        if (std::holds_alternative<menus::CalibrationEntry>(*scale_pick)) {
            issue_edit(c, sm::MeasureEdit::StartCalibration{});
        } else {
            const ScaleChoice& chosen = std::get<ScaleChoice>(*scale_pick);
            if (std::holds_alternative<ScaleChoice::Custom>(chosen.value)) {
                // The field's memory is prepared before the scale is set, because show draws the
                // custom scale field later in the same frame once a custom scale is in force.
                c.memory.synced = false;
                c.memory.custom_scale_invalid = false;
                c.memory.custom_scale_focus_request = true;
            }
            issue_edit(c, sm::MeasureEdit::SetScale{chosen});
        }
    }
    if (unit_pick) {
        // The whole settings object is replaced, so the copy is taken at this point, after any
        // scale command has run. The magnifier branch below likewise copies afresh and so keeps a
        // unit stored just before it.
        auto settings = app.settings;
        // The regional choice is stored as the absence of a unit. The other choices are converted
        // by number, which requires both enums to give the same unit the same value.
        settings.measurement_unit = *unit_pick == UnitChoice::Regional
                                        ? std::nullopt
                                        : std::optional<MeasurementUnit>(static_cast<MeasurementUnit>(*unit_pick));
        issue(c, cmd::ApplySettings{std::move(settings)});
    }
    // Values of 3 and above, which includes the initial no_pick, leave the setting alone.
    if (magnifier_pick < 3) {
        auto settings = app.settings;
        settings.measurement_magnifier = static_cast<MeasurementMagnifier>(magnifier_pick);
        issue(c, cmd::ApplySettings{std::move(settings)});
    }
}

// Measures with the scale in force at the moment of the call, so a scale picked in the settings
// row already counts in the summary below it. Without an open drawing the geometry is empty.
sm::geometry::MeasureGeometry geometry_of(const Application& app, const std::vector<sm::MeasurePoint>& points, bool closed) {
    const auto drawing = am::require_drawing(app);
    if (!drawing) return {};
    return sm::geometry::measure(points, closed, drawing->raster, am::scale_on_view(app));
}

void summary_line(tk::Ui& ui, const Application& app, const sm::geometry::MeasureGeometry& geometry, CountMessage count) {
    const ContextLocalization l10n(ui.ctx());
    ui.label(ui.label_layout(summary_text(l10n, count, geometry, resolved_unit(ui, app)), ui.ctx().format_of(tk::TextStyle::Body)));
}

// Returns null when there are no measurements or the index is past the end, which can happen if a
// command earlier in the frame changed the list. The pointer leads into the application's own
// list, so do not use it after issuing an edit.
const sm::Measurement* measurement_at(const Application& app, std::uint64_t index) {
    const auto* drawing = am::current_measurements(app);
    if (!drawing || index >= drawing->measurements.size()) return nullptr;
    return &drawing->measurements[index];
}

void measurement_summary(PanelContext& c, tk::Ui& ui, std::uint64_t index) {
    const sm::Measurement* m = measurement_at(c.app, index);
    if (!m) return;
    const auto geometry = geometry_of(c.app, m->points, m->closed);
    summary_line(ui, c.app, geometry, {"ui-measure-segments", geometry.side_lengths.size()});
    ui.add_space(4);
    // The delete button comes after the last use of m, since its edit can remove the measurement
    // that m points to.
    ui.right_to_left([&](tk::Ui& row) { delete_button(c, row, index); });
    ui.add_space(4);
}

// Caps at the largest 32-bit value instead of wrapping: 4294967296 becomes 4294967295, not 0.
std::uint32_t saturated(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 4294967295u)); }

// The measurement must exist; body checks this just before the call. The point count is copied out
// first, so the buttons do not need the pointer.
void point_row(PanelContext& c, tk::Ui& ui, std::uint64_t index, std::uint64_t point) {
    const sm::Measurement* m = measurement_at(c.app, index);
    const std::uint64_t total = m->points.size();
    // A closed outline has as many sides as points, an open one has one fewer: 4 points give 4 or
    // 3. Zero is handled apart because subtracting 1 from an unsigned zero would wrap around.
    const std::uint64_t sides = total == 0 ? 0 : m->closed ? total : total - 1;
    const ContextLocalization l10n(ui.ctx());
    // Point indexes start at 0 and the text counts from 1, so index 2 of 4 points reads as point 3
    // of 4.
    const std::string a = text(ui, localization::message::Progress{"ui-measure-point-of", saturated(point + 1), saturated(total)});
    const std::string b = text(ui, localization::message::Count{"ui-measure-segments", sides});
    ui.label(ui.label_layout(a + std::string(separator) + b, ui.ctx().format_of(tk::TextStyle::Body)));
    ui.right_to_left([&](tk::Ui& row) { point_buttons(c, row, index, total, point); });
}

// Sets result only in Placing and Drawing, from their hint row; the other states leave the
// caller's value as it was. Calibrating has no branch because show handles it before calling this.
void body(PanelContext& c, tk::Ui& ui, const State& state, bool& result) {
    const Application& app = c.app;
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, State::Placing>) {
                result = hint_row(ui, "ui-measure-hint-placing");
            } else if constexpr (std::is_same_v<S, State::Drawing>) {
                result = hint_row(ui, "ui-measure-hint-drawing");
                const auto* drawing = am::current_measurements(app);
                // The draft is looked up again because a command from the settings row may have
                // ended it since the state was chosen. Its summary is drawn before the buttons,
                // whose edits can change the draft being referred to.
                if (drawing && drawing->draft) {
                    const sm::Measurement& draft = *drawing->draft;
                    ui.add_space(8);
                    summary_line(ui, app, geometry_of(app, draft.points, draft.closed), {"ui-measure-points", draft.points.size()});
                    ui.add_space(4);
                    ui.right_to_left([&](tk::Ui& row) { draft_buttons(c, row); });
                }
            } else if constexpr (std::is_same_v<S, State::Selected>) {
                measurement_summary(c, ui, s.measurement);
                hint_label(ui, "ui-measure-hint-selected");
            } else if constexpr (std::is_same_v<S, State::PointSelected>) {
                if (measurement_at(app, s.measurement)) {
                    point_row(c, ui, s.measurement, s.point);
                    ui.add_space(4);
                }
                hint_label(ui, "ui-measure-hint-point");
            } else if constexpr (std::is_same_v<S, State::MovingPoint>) {
                measurement_summary(c, ui, s.measurement);
                hint_label(ui, "ui-measure-hint-moving");
            }
        },
        state.value);
}

}  // namespace

// The lower limit is applied last and therefore wins: in a very narrow viewer the panel keeps its
// minimum width even if that exceeds the viewer width less 48.
float panel_width(float viewer_width) { return std::max(std::min(viewer_width - 48, limits::max_width), limits::min_width); }

namespace panel {

void issue(PanelContext& context, korvel_app::application::Command command) {
    // The optional observer is called before execution, while the command is still whole; the next
    // line moves it away.
    if (context.on_command) context.on_command(command);
    context.app.execute(std::move(command));
}

void issue_edit(PanelContext& context, sm::MeasureEdit edit) { issue(context, cmd::MeasureEdit{std::move(edit)}); }

std::string message(const tk::Ui& ui, std::string_view id) { return text(ui, UiMessage::text(id)); }
std::string message_with(const tk::Ui& ui, std::string_view id, std::string_view value) {
    return text(ui, UiMessage::text_value(id, value));
}

void note(tk::Ui& ui, const std::string& text, tk::Colour colour) {
    ui.label(ui.label_layout(text, ui.ctx().format_of(tk::TextStyle::Body)), colour);
}

// Refusals arrive as text and are recognised by comparing with the known constants. The three
// limit refusals share one localized message, and any other text is shown unchanged.
std::string refusal_note(const tk::Ui& ui, std::string_view refusal) {
    if (refusal == sm::texts::too_many_measurements || refusal == sm::texts::draft_full || refusal == sm::texts::measurement_full)
        return message(ui, "ui-measure-limit");
    return std::string(refusal);
}

// The order of the tests is the priority when several conditions hold: calibration, draft, drag,
// selected point, selected measurement. A drag goes before the selection, so the panel shows the
// moving state while a point is dragged.
std::optional<MeasurePanelState> panel_state(const Application& app) {
    if (!am::require_drawing(app)) return std::nullopt;
    if (const auto* drawing = am::current_measurements(app)) {
        if (const auto points = sm::edit::calibration_points(*drawing)) return State::Calibrating{points->size()};
        if (drawing->draft) return State::Drawing{};
        if (drawing->drag) return State::MovingPoint{drawing->drag->measurement};
        if (const auto& selection = drawing->selection) {
            if (selection->point) return State::PointSelected{selection->measurement, *selection->point};
            return State::Selected{selection->measurement};
        }
    }
    // Tested last, so a draft, drag or selection keeps the panel open even when measuring is not
    // active. With none of them and measuring off there is no panel.
    if (app.measurement.active) return State::Placing{};
    return std::nullopt;
}

bool show(PanelContext& c, tk::Ui& ui, const MeasurePanelState& state) {
    bool result = false;
    header(c, ui, state);
    ui.add_space(8);
    settings_row(c, ui, state);

    // What the row's commands left in force.
    const ScaleChoice scale = am::scale_on_view(c.app);
    const theme::Palette& palette = theme::palette(ui);
    if (const auto* custom = std::get_if<ScaleChoice::Custom>(&scale.value)) {
        custom_scale_field(c, ui, custom->denominator);
        const auto* drawing = am::current_measurements(c.app);
        if (drawing && drawing->calibrated) {
            const ContextLocalization l10n(ui.ctx());
            note(ui, message_with(ui, "ui-measure-calibrated-from", length_text(l10n, drawing->calibrated_from, resolved_unit(ui, c.app))),
                 palette.text_secondary);
        }
    } else {
        // Runs in every frame without a custom scale, so nothing typed earlier is left in the
        // field's memory when a custom scale is chosen again.
        reset_custom_scale(c.memory);
    }
    if (const auto* placed = std::get_if<ScaleChoice::DrawingApproximate>(&scale.value)) {
        ui.add_space(4);
        note(ui, placed_scale_text(ContextLocalization(ui.ctx()), placed->denominator), palette.text_secondary);
    }
    if (const auto* calibrating = std::get_if<State::Calibrating>(&state.value)) {
        calibration_block(c, ui, calibrating->points);
        // Calibration has its own block, so the state's body and the refusal note below are
        // skipped and the result is false.
        return false;
    }
    ui.add_space(8);
    body(c, ui, state, result);
    if (c.app.measure_message) {
        ui.add_space(4);
        note(ui, refusal_note(ui, *c.app.measure_message), palette.warning);
    }
    return result;
}

}  // namespace panel

bool panel_host(tk::Ui& ui, tk::Rect viewer, PanelContext& context) {
    // Taken once and used for the whole frame. A command issued while drawing changes the title
    // and body only when the state is next derived, though values read directly from the
    // application are already new.
    const auto state = panel::panel_state(context.app);
    if (!state) return false;
    const float width = panel_width(viewer.width());
    PanelOptions options;
    options.id = std::string(panel_id);
    options.position = viewer.min + tk::Vec2{limits::offset, limits::offset};
    options.constrain = viewer.shrink(limits::constrain);
    const float stroke = ui.style().window_stroke.normalised().width;
    // The content width is the outer width less margin and stroke on both sides: 360 with a stroke
    // of 1 gives 360 - 2 * (12 + 1) = 334. It is never negative.
    options.exact_width = std::max(width - 2.0f * (inner_margin_x + stroke), 0.0f);
    const float radius = ui.style().window_radius;
    options.adjust = [radius](Frame frame) {
        frame.inner_margin = Margin{inner_margin_x, inner_margin_x, inner_margin_y, inner_margin_y};
        // Clamped before the conversion because a float outside the range of an 8-bit integer has
        // no defined result when cast.
        frame.radius = Corners::same(static_cast<std::uint8_t>(std::clamp(radius, 0.0f, 255.0f)));
        return frame;
    };
    auto shown = floating_panel(ui.ctx(), options, [&](tk::Ui& inner) { return panel::show(context, inner, *state); });
    // The rectangle is appended for whoever holds the context, and only when the panel was shown;
    // the early return above adds none.
    context.panel_rects.push_back(shown.response.rect);
    return shown.inner;
}

}  // namespace ui::measure
