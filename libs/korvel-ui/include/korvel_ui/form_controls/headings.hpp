#pragma once
// Headings, section titles and emphasised labels in the semibold face of the UI font.
#include <string>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

// The family the font set-up registers for the semibold face.
inline constexpr std::string_view semibold_family = "Tavlix Semibold";

// A text with its format, for the caller to place.
struct StyledText {
    std::string text;
    tk::TextFormat format;
};

// `text` in the semibold family at `size` points.
StyledText semibold(std::string text, float size);

// The message `message` as a 16-point semibold label.
void strong_label(tk::Ui& ui, std::string_view message);

// `text` as a 16-point semibold label with a gap below it, so that the next item starts 8 points
// below it (or the item spacing below it, when that is larger).
void section_title(tk::Ui& ui, std::string_view text);

}  // namespace ui::form_controls
