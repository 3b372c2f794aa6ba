#pragma once
// Small pieces the browser's rows and boxes draw with: the background of a selectable row or card
// and a failure as one copyable text.
#include <cstdint>
#include <string>

#include "korvel_app/failure.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::browser {

enum class PointerState : std::uint8_t { Idle, Hovered, Pressed };

struct SelectionLook {
    bool selected = false;
    bool focused = false;  // the row shows keyboard focus
    PointerState pointer = PointerState::Idle;
};

// The background of a selectable row or card: the soft fill while selected or hovered (the
// stronger one when both), the pressed fill while pressed, the accent bar on the left of a
// selected one, and the focus ring 4 points outside it. Paints only.
void paint_selection_frame(tk::Ui& ui, tk::Rect rect, const SelectionLook& look);

// The failure's message in the interface language, and, when it has a detail, a line break, the
// "Details" heading, ": " and the detail.
std::string failure_details_text(const tk::Ui& ui, const korvel_app::failure::Failure& failure);

}  // namespace ui::browser
