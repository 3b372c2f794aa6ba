#pragma once
// The sheet viewer's keyboard and pointer input on the plan canvas: keys pan, zoom, fit, step
// through sheets and switch zones and labels; drags pan, the wheel and pinches zoom about the
// pointer, a double-click zooms in about the clicked point. Neither routine changes the view
// itself: each action is an application command. The measuring tool and the sheet items see the
// same input through their hooks; a hook left empty claims nothing.
#include <functional>

#include "korvel_app/application/application.hpp"
#include "korvel_app/application/command.hpp"
#include "korvel_ui/tk.hpp"

namespace ui {

// This frame's zoom input of the sheet viewer: the scroll delta, taken out of the input (zero is
// left behind, so nothing else scrolls with it), the pinch's zoom factor and whether Shift is
// held.
struct ZoomInput {
    tk::Vec2 scroll;
    float zoom = 1;
    bool shift = false;
};
ZoomInput take_zoom_input(tk::Context& ctx);

}  // namespace ui

namespace ui::viewer {

namespace application = korvel_app::application;

// What the measuring tool does with the canvas's input before the viewer; each answers whether
// it claimed the input in this frame.
struct MeasuringHooks {
    std::function<bool(tk::Ui&)> keys_first;
    std::function<void(tk::Ui&)> keys_after;
    std::function<bool(tk::Ui&, const tk::Response&, tk::Rect)> pointer_edits;
    // The measuring click; true when it issued a command (the click is then used).
    std::function<bool(tk::Ui&, const tk::Response&, tk::Rect)> click;
    // Measuring is active for the open drawing (Escape then stays on the canvas).
    std::function<bool()> active;
};

// What the sheet items do with the canvas's input.
struct ItemHooks {
    // Tab, Shift+Tab and activation of the focused item; it takes Tab while the sheet has items,
    // so the focus stays on the canvas until Tab leaves the last of them.
    std::function<void(tk::Ui&)> keys;
    // A primary click on the canvas, unless the measuring click used it.
    std::function<void(tk::Ui&, const tk::Response&, bool click_used)> click;
};

// The canvas as the shell hands it to both routines for one frame.
struct CanvasView {
    application::Application& app;
    // Carries out a command (`Application::execute` unless a caller watches them).
    std::function<void(application::Command)> issue;
    MeasuringHooks measuring;
    ItemHooks items;
};

// Pan distance of one arrow key press, in points.
inline constexpr float key_pan = 64;

// The keyboard routine; the shell calls it only while the canvas has keyboard focus.
void keyboard_navigation(CanvasView& view, tk::Ui& ui, tk::Rect canvas, tk::Id canvas_id);
// The pointer routine, in every frame the canvas is shown (after the keyboard routine).
void pointer_input(CanvasView& view, tk::Ui& ui, const tk::Response& response, tk::Rect canvas);

}  // namespace ui::viewer
