#pragma once
// The action rows that end the export dialog's phases, over the dialog body's rule and action
// row: the primary action with Cancel (and an optional note on the left), two buttons of a
// question or a result, and Cancel alone. Each returns the code of the button pressed in this
// frame, 0 when none was.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_ui/dialog.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::dialog_footer {

namespace code {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t close = 1;
inline constexpr std::uint8_t cancel = 2;
inline constexpr std::uint8_t action = 3;
}  // namespace code

namespace limits {
inline constexpr float action_width = 272;  // the widest the primary action gets
inline constexpr float action_share = 0.6f;  // of the available width, when that is less
}  // namespace limits

// The primary action (`action`, 3) at the row's right end and "Cancel" (1) to its left; the
// action wins when both are pressed in one frame. The action is cut to at most 272 points (60 %
// of the row when that is less) and disabled unless `enabled`.
std::uint8_t primary_and_cancel(tk::Ui& row, std::string_view action, bool enabled);

// The choosing footer: the rule, `note` (a failure) on the left in the error colour, and the
// primary action with Cancel; stacked below 480 points. 0, 1 or 3.
std::uint8_t primary(DialogBody& body, std::string_view action, bool enabled, const std::optional<std::string>& note);

// The primary button (`first`) and a secondary one (`second`) to its left.
std::uint8_t two_buttons(DialogBody& body, std::string_view first, std::uint8_t first_code, std::string_view second,
                         std::uint8_t second_code);

// "Cancel" alone, disabled while `busy`: 2 when pressed.
std::uint8_t cancel_only(DialogBody& body, bool busy);

}  // namespace ui::dialog_footer

namespace ui::dialog {

// "Cancel", disabled while busy: 2 when clicked, else 0.
std::uint8_t cancel_button(tk::Ui& ui, bool busy);
// Two buttons, the first at least 64 points wide: the code of the one clicked, else 0.
std::uint8_t button_pair(tk::Ui& ui, std::string_view first, std::uint8_t first_code, std::string_view second,
                         std::uint8_t second_code);

}  // namespace ui::dialog
