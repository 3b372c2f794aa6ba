#pragma once
// The windowing layer's key codes and touch gestures in the host's terms.
#include "host/keyboard.hpp"

namespace host::sdl {

input::Code code_from_scancode(int scancode);
input::LogicalKey logical_from_keycode(int keycode, input::Code code);

// The zoom factor of a pinch whose fingers' spread changed by `spread_change` (a fraction of the
// touch surface; positive apart): exp(4 × change), so that pinching out and back returns to 1.
float pinch_factor(float spread_change);

}  // namespace host::sdl
