#pragma once
// The choice control: a short fixed list of mutually exclusive text options side by side (a tab
// strip, a small mode switch), drawn entirely with the palette's colours.
#include <cstdint>
#include <span>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

struct ChoiceOption {
    std::string_view label;  // message id, looked up on every frame
    std::uint8_t value;
    bool enabled = true;
};

// The value chosen after this frame: the option activated in it, else `current`.
std::uint8_t choice(tk::Ui& ui, std::uint8_t current, std::span<const ChoiceOption> options);

}  // namespace ui::form_controls
