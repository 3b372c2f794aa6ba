#pragma once
// The measure panel's pieces that its two source files share: issuing commands, the muted and
// coloured notes, and the scale rows of the custom scale and the calibration.
#include <string>
#include <string_view>

#include "korvel_app/application/command.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/measure/panel.hpp"

namespace ui::measure::panel {

// Hands the command to the observer, then to the application, which carries it out at once.
void issue(PanelContext& context, korvel_app::application::Command command);
void issue_edit(PanelContext& context, korvel_app::sheet::measure::MeasureEdit edit);

// A message without arguments, and one with a text value.
std::string message(const tk::Ui& ui, std::string_view id);
std::string message_with(const tk::Ui& ui, std::string_view id, std::string_view value);

// A wrapped label in `colour`.
void note(tk::Ui& ui, const std::string& text, tk::Colour colour);

// The custom scale row of a custom scale `denominator`, and what its memory becomes while the
// scale is not custom.
void custom_scale_field(PanelContext& context, tk::Ui& ui, double denominator);
void reset_custom_scale(MeasurePanelMemory& memory);

// The calibration block with `points` picked so far.
void calibration_block(PanelContext& context, tk::Ui& ui, std::uint64_t points);

// The calibration unit a unit setting (regional resolved) starts from.
CalibrationUnit default_calibration_unit(UnitChoice resolved);

}  // namespace ui::measure::panel
