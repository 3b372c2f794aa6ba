#pragma once
// The background, selection bar and focus ring of one selectable row or card, by its selection
// and pointer state. Callers allocate the row, take its response, paint this beneath, then the
// row's content over the same rectangle.
#include <cstdint>

#include "korvel_ui/tk.hpp"

namespace ui {

namespace selection {
inline constexpr std::uint32_t selected = 1u << 0;
inline constexpr std::uint32_t focused = 1u << 8;
inline constexpr std::uint32_t pointer_shift = 16;  // bits 16 to 23: 0 idle, 1 hovered, 2 or more pressed
inline constexpr std::uint32_t hovered = 1u << pointer_shift;
inline constexpr std::uint32_t pressed = 2u << pointer_shift;
}  // namespace selection

// The flags of a row: selected as the caller says, focused when it shows keyboard focus, and the
// pointer state of its response (pressed while held, else hovered, else idle).
std::uint32_t selection_flags(tk::Ui& ui, const tk::Response& row, bool selected);

// Paints the frame of `rect` for the flags.
void selection_frame(tk::Ui& ui, tk::Rect rect, std::uint32_t flags);

}  // namespace ui
