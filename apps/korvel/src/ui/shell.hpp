#pragma once
// One frame of the window's frame: the background, the status line along the bottom edge and
// the central panel.
#include <optional>
#include <string_view>

#include "ui/tk.hpp"

namespace ui::shell {

struct FrameView {
    std::string_view status_text;  // the line of state text
    bool warning = false;
    bool error = false;
    std::uint16_t interface_scale = 100;
    std::uint8_t appearance = 0;   // 0 light, 1 dark, 2 follow the system
    bool system_prefers_dark = false;
};

// Lays out the window frame over `root`.
void window_frame(tk::Ui& root, const FrameView& view);

// Background of the frame and its status line, by theme.
tk::Colour background(tk::Theme theme);

}  // namespace ui::shell
