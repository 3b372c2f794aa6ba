#pragma once
// The on/off switch: a rounded track with a round knob, the knob at the right and the track in
// the accent colour while on.
#include "korvel_ui/tk.hpp"

namespace ui::form_controls {

inline constexpr tk::Vec2 switch_size{36, 20};

// Shows the switch over `on`; a click or the keyboard toggles it, and the response then reports
// a change. It reads as a check box for the screen reader. No focus ring is drawn here: the
// container puts one around it.
tk::Response on_off_switch(tk::Ui& ui, bool& on);

}  // namespace ui::form_controls
