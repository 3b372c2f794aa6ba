#pragma once
// The program's check box: an 18-point box in the palette's colours with its label, and the
// keyboard focus ring around it.
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui {

// Shows the check box bound to `checked`; returns its response, which reports a change when a
// click or the keyboard toggled it. An empty label gives the box alone.
tk::Response focus_ring(tk::Ui& ui, bool& checked, std::string_view label);

}  // namespace ui
