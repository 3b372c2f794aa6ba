#pragma once
// The small texts the measuring panel and the model panels share: a message in the muted text
// colour, a hint line that ends in the "Shortcuts" link, and a muted one-message label.
#include <string>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui::model {

// A message's text (no arguments) with the colour it is shown in.
struct LabelText {
    std::string text;
    tk::Colour colour;
};

// The message in the muted text colour of the region's theme.
LabelText label_text(const tk::Ui& ui, std::string_view message);

// The hint `message` in a column max(available − 96, 96) points wide, wrapped, then the
// "Shortcuts" link; true when the link was activated in this frame (pointer, keyboard or an
// assistive technology).
bool measure_helper_a(tk::Ui& ui, std::string_view message);

// The message as a muted label, wrapped at the available width.
void measure_helper_b(tk::Ui& ui, std::string_view message);

}  // namespace ui::model
