#pragma once
// Small rows and buttons that panels lend to shared containers: the home page's project facts,
// labelled values, the settings' two-column row and shadow note, and the dialog footers' buttons.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/tk.hpp"

namespace ui {

namespace home {
// Title, Project Name and Author as fact rows, without spacing between them.
void project_facts(tk::Ui& ui, const std::optional<std::string>& title, const std::optional<std::string>& project_name,
                   const std::optional<std::string>& author);
}  // namespace home

namespace form_controls {
// The value, or "Not available", as a label.
void optional_value(tk::Ui& ui, const std::optional<std::string>& value);
}  // namespace form_controls

namespace settings {
// The label in 54 % of the width and the value in the muted colour in 46 %, at least 32 high.
void two_column_row(tk::Ui& ui, std::string_view label, std::string_view value);
// "GPU limit: using N × N shadows." as a help note.
void shadow_limit_note(tk::Ui& ui, std::uint32_t size);
}  // namespace settings

namespace dialog {
// "Cancel", disabled while busy: 2 when clicked, else 0.
std::uint8_t cancel_button(tk::Ui& ui, bool busy);
// Two buttons, the first at least 64 points wide: the code of the one clicked, else 0.
std::uint8_t button_pair(tk::Ui& ui, std::string_view first, std::uint8_t first_code, std::string_view second,
                         std::uint8_t second_code);
}  // namespace dialog

}  // namespace ui
