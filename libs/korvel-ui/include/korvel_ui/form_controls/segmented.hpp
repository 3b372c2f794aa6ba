#pragma once
// The segmented control: a full-width track of equal segments, each with an icon and a label, one
// of them selected.
#include <cstdint>
#include <span>
#include <string_view>

#include "korvel_ui/icons.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

struct Segment {
    std::uint8_t value;
    Icon icon;
    std::string_view label;  // message id, looked up on every frame
};

// The value chosen after this frame: the segment activated in it, else `current`.
std::uint8_t segmented(tk::Ui& ui, std::uint8_t current, std::span<const Segment> segments, bool enabled);

}  // namespace ui::form_controls
