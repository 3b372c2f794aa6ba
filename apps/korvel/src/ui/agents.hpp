#pragma once
// The agents panel's two-sided rows and its waiting dot.
#include <string>
#include <string_view>

#include "ui/button.hpp"
#include "ui/theme.hpp"
#include "ui/tk.hpp"

namespace ui::agents {

// An 8 by 8 point space (hover only) with a dot of radius 3.5 filled `yellow`, outlined 1 point
// in `yellow_deep`.
tk::Response status_dot(tk::Ui& ui, const theme::Palette& palette);

// "Agents" in semibold 14 points; while `waiting` is 1, "Waiting for an agent…" at 12 points and
// the dot against the right edge.
tk::TwoSidedResponse header_row(tk::Ui& ui, std::uint8_t waiting, const theme::Palette& palette);

// The connection prompt (wrapping) and the copy button at the right edge; `copied` becomes whether
// the button was activated in this frame.
tk::TwoSidedResponse copy_row(tk::Ui& ui, std::string_view prompt, const Button& button, bool& copied);

// What an agent did (one line, cut with "…", the full text as its tooltip when cut) and how long
// ago, in full at the right edge.
tk::TwoSidedResponse activity_row(tk::Ui& ui, std::string activity, std::string elapsed, tk::Colour elapsed_colour);

}  // namespace ui::agents
