#pragma once
// The look of the program's one-line text fields: 32 points high at the caller's width, on a
// white (light) or #282A2D (dark) ground, the text in the secondary colour, and a 1-point border
// in the error colour while the field's text is in error. The field stops taking characters at
// its limit.
#include <cstddef>
#include <string>
#include <string_view>

#include "ui/tk.hpp"

namespace ui {

struct TextField {
    std::string hint;
    std::string& text;
    tk::Id id;
    std::size_t character_limit = 0;  // 0: none
    bool error = false;
};

// Cuts `text` to at most `limit` characters (never inside a character); true when it was cut.
bool limit_characters(std::string& text, std::size_t limit);

// Draws the field; its response reports `changed` when the text changed in this frame.
tk::Response text_field_frame(tk::Ui& ui, TextField field, float width);

}  // namespace ui
