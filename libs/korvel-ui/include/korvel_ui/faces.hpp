#pragma once
// Face functions: a panel decides what a control means (its text, state and command) and one of
// these draws it in the child region the panel lends, returning the toolkit's response. None of
// them issues a command. A disabled face greys its region and ignores input.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "korvel_ui/icons.hpp"
#include "korvel_ui/tk.hpp"

namespace localization {
class Localization;
}

namespace ui::faces {

inline constexpr float menu_width = 220;

// The measuring button of the sheet toolbar: icon 28, "ui-measure-tool", id "viewport-measure",
// selected while measuring is on.
tk::Response measure_tool(tk::Ui& ui, bool disabled, bool measuring);
// Previous or next sheet: a button with the panel's text and icon, or the theme's menu row.
tk::Response sheet_step(tk::Ui& ui, bool disabled, std::string_view text, Icon icon, bool as_menu_item);
// History back or forward: id "history-back" or "history-forward".
tk::Response history_step(tk::Ui& ui, bool disabled, std::string_view text, Icon icon, bool back);
// Inspection fit and reset: icon 9 when `state` is 4, else 8.
tk::Response view_reset(tk::Ui& ui, bool disabled, std::string_view text, std::uint8_t state);
// "ui-explore", or "ui-try-again" after a failed attempt.
tk::Response explore(tk::Ui& ui, bool disabled, bool failed);
// The "ui-show-zones" check box bound to `shown`.
tk::Response show_zones(tk::Ui& ui, bool disabled, bool& shown);
tk::Response sun_playback(tk::Ui& ui, bool disabled, std::string_view text, Icon icon, bool selected);
// The theme's menu row: pressed #C3E6EA / #15585E, hovered #D8F3F7 / #004046 (radius 6); a focus
// outline inset 3 (radius 4); the icon 8 points from the left, a check mark 10 points from the
// left while checked; the text at 12 points.
tk::Response menu_row(tk::Ui& ui, bool disabled, std::string_view text, std::optional<Icon> icon, bool checked,
                      float width = menu_width);
// "ui-show-in-3d" and "ui-open-in-2d": the fill is translucent grey unless `solid`. Whether it was
// clicked.
bool open_other_view(tk::Ui& ui, bool disabled, std::string_view text, Icon icon, bool solid);
tk::Response reset_field(tk::Ui& ui, bool disabled, std::string_view text, std::string_view tooltip);
// A frame with a 10-point inner margin, a 1-point outline and a fill around `contents`.
void details_card(tk::Ui& ui, tk::Colour outline, tk::Colour fill, const std::function<void(tk::Ui&)>& contents);
// One row per title; the index of the first row clicked.
std::optional<std::size_t> link_rows(tk::Ui& ui, std::span<const std::string> titles);
// A small square with the icon in `colour`, then the text in `text_colour`.
void status_row(tk::Ui& ui, Icon icon, tk::Colour colour, std::string_view text, tk::Colour text_colour);
tk::Response label_row(tk::Ui& ui, const tk::Galley& text);
// Three cells of `width` each, told whether their step is done (none while there is no state).
void check_rows(tk::Ui& ui, float width, std::optional<std::uint8_t> steps_done,
                const std::function<void(tk::Ui&, std::size_t cell, bool done)>& cell);
// A number in the regional format, or the plain text when that fails.
std::string number_text(const localization::Localization* localization, double value, std::size_t min_decimals,
                        std::optional<std::size_t> max_decimals);
// A number typed in the regional format.
std::optional<double> number_parse(const localization::Localization* localization, std::string_view text);

}  // namespace ui::faces
