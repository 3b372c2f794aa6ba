#pragma once
// The look of the agents panel's buttons, by kind, state and quietness, in the palette's colours.
#include <cstdint>

#include "korvel_ui/theme.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::agents {

// The look of an agents panel button. `state` holds enabled (bit 0), checked (bit 8) and the
// interaction (bits 16 to 23: 0 normal, 1 hovered, 2 pressed).
struct ButtonStyle {
    float stroke_width = 0;
    tk::Colour stroke;
    tk::Colour fill;
    tk::Colour text;
    bool operator==(const ButtonStyle&) const = default;
};
ButtonStyle button_icon(const theme::Palette& palette, std::uint8_t kind, std::uint32_t state, bool quiet);

}  // namespace ui::agents
