#pragma once
// The windowing layer's key codes in the host's terms.
#include "host/keyboard.hpp"

namespace host::sdl {

input::Code code_from_scancode(int scancode);
input::LogicalKey logical_from_keycode(int keycode, input::Code code);

}  // namespace host::sdl
