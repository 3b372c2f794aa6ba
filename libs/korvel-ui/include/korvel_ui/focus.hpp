#pragma once
// Whether keyboard focus is shown: only while the user works with the keyboard, decided once per
// frame from the frame's input and kept in the context's data store under "focus-input-mode".
#include <cstdint>

#include "korvel_ui/tk.hpp"

namespace ui {

// The data-store record "focus-input-mode".
struct FocusInputRecord {
    std::uint64_t pass = 0;  // the frame it was written in
    bool keyboard = true;
};

// Focus-input mode for this frame: the newest key press or pointer press of the frame decides it;
// a frame with neither keeps the mode, which starts on. Computed once per frame.
bool refresh_focus_input_mode(tk::Context& ctx);

// True when focus-input mode is on, the window has input focus, the widget has keyboard focus
// and it is enabled: the widget then draws its focus ring.
bool focus_input_mode(tk::Context& ctx, const tk::Response& response);
inline bool focus_input_mode(tk::Ui& ui, const tk::Response& response) { return focus_input_mode(ui.ctx(), response); }

// The focus ring of the program's own widgets: a 2-point stroke in `accent` outside the widget's
// rectangle grown by 2 points, corner radius 6.
void paint_focus_ring(const tk::Painter& painter, tk::Rect widget, tk::Colour accent);

}  // namespace ui
