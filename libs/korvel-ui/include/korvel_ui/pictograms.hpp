#pragma once
// The gesture pictograms of the navigation help: line drawings of a mouse or a trackpad with the
// gesture's arrows, on a 52 by 44 unit grid.
#include <cstdint>

#include "korvel_ui/tk.hpp"

namespace ui {

enum class Pictogram : std::uint8_t {
    MouseDrag = 0, MouseWheel = 1, MouseShiftDrag = 2, TrackpadDrag = 3, TrackpadPinch = 4, TrackpadScroll = 5,
};

// Adds the shapes of `pictogram` with its box's top-left corner at `origin`, `scale` points per
// grid unit, stroked max(scale, 0.75) × 1.6 points wide in `colour`. A value outside the set
// draws nothing.
void pictogram(const tk::Painter& painter, Pictogram pictogram, tk::Vec2 origin, tk::Colour colour, float scale);

}  // namespace ui
