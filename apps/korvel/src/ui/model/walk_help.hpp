#pragma once
// The header of a walking-help section.
#include <cstdint>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui::model::walk_help {

// The heading (message `heading`, semibold 14 points) and, when `done` is 1, a 16-point check
// mark in `check` against the right edge.
tk::TwoSidedResponse section_header(tk::Ui& ui, std::string_view heading, std::uint8_t done, tk::Colour check);

}  // namespace ui::model::walk_help
