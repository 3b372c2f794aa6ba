#pragma once
// The form controls over the program's own records: the language and regional-format names as
// choice values, the resets of the settings the toolkit does not know (a colour, a name, the page
// background), and the option sources of the panels' row lists (calibration units, backgrounds,
// viewer lighting, languages and regional formats).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_app/settings.hpp"
#include "korvel_ui/form_controls/reset.hpp"
#include "korvel_ui/form_controls/row_list.hpp"
#include "korvel_ui/form_controls/values.hpp"
#include "ui/measure/values.hpp"

namespace ui::form_controls {

// A flagged 64-byte name (a language or regional-format setting): equal when the flags are
// equal and, when set, all 64 bytes are. Stored settings rely on the byte comparison, so every
// writer of a name fills the bytes after its end with zeros (see `flagged_name`).
using FlaggedName = korvel_app::settings::LocaleSetting;

// The name `text` (at most 64 bytes are kept), the rest of the bytes zero.
FlaggedName flagged_name(std::string_view text);

template <>
inline constexpr bool program_choice_value<FlaggedName> = true;
template <>
inline constexpr bool program_resettable_value<FlaggedName> = true;
template <>
inline constexpr bool program_resettable_value<korvel_app::settings::Rgb> = true;

// The locale rows: the caller has formatted the label itself.
tk::Response reset_field_labelled(tk::Ui& ui, FlaggedName& value, const FlaggedName& default_value, std::string label);

// The page background: it differs while a custom colour is set; the reset follows the theme again.
tk::Response reset_page_background(tk::Ui& ui, korvel_app::settings::DrawingBackground& value, std::string_view label_message);

// Calibration units labelled with their unit symbols; each row keeps the calibration unit's value.
RowList<std::uint8_t> extend_options(RowList<std::uint8_t> builder, std::span<const measure::CalibrationUnit> units, const tk::Context& ctx);

// The row lists of the panels, each with its identity key, width and rows.

// The appearance panel's background: White 0, Black 1, Gray 2, Gradient 4, Sky 3, and, while the
// model's own named background (value 5) is current, a sixth row with its name.
inline constexpr std::uint8_t named_background = 5;
std::vector<std::pair<std::uint8_t, std::string>> background_options(const tk::Context& ctx, std::uint8_t current,
                                                                      std::optional<std::string_view> named);
void background_choice(tk::Ui& ui, std::uint8_t& current, std::optional<std::string_view> named);

// The measure calibration dialog's unit of the known length (mm, cm, m, in, ft; values 0 to 4),
// 88 points wide; the unit picked in this frame.
std::optional<std::uint8_t> calibration_unit_choice(tk::Ui& ui, std::uint8_t current);

// The model panels' viewer lighting: Lit (false) or Unlit inspection (true).
void viewer_lighting_choice(tk::Ui& ui, bool& unlit);

// The language or regional-format row: first the row that follows the system (no name), then
// one row per entry with its tag; the available width less 40 points, at least 40.
struct LocaleEntry {
    std::string_view tag;
    std::string label;  // the language's own name, or the regional format's name
};
void locale_choice(tk::Ui& ui, FlaggedName& current, std::string_view key, std::string system_label, std::span<const LocaleEntry> entries);

}  // namespace ui::form_controls
