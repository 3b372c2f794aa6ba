#pragma once
// The one tooltip of the program: a short text in an inverted box beside its control, shown
// while the pointer rests on the control or while the control shows keyboard focus. At most one
// is shown per frame; a hovered control wins over a focused one, and Escape dismisses it. The
// arbitration lives in the data store under "tavlix-tooltip-owner".
#include <cstdint>
#include <optional>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui::tooltip {

// The data-store record "tavlix-tooltip-owner".
struct OwnerRecord {
    std::uint64_t pass = 0;
    std::optional<tk::Id> hover_owner;
    std::optional<tk::Id> previous_hover_owner;
    std::optional<tk::Id> focus_owner;
    std::uint64_t focus_pass = 0;
    std::optional<tk::Id> dismissed_hover_owner;
    bool focus_dismissed = false;
    bool shown = false;
    bool operator==(const OwnerRecord&) const = default;
};

// Shows `text` as the tooltip of an enabled control while the pointer rests on it or while it
// shows keyboard focus; returns the response unchanged.
tk::Response attach(tk::Ui& ui, tk::Response response, std::string_view text);
inline tk::Response attach_focused(tk::Ui& ui, tk::Response response, std::string_view text) { return attach(ui, response, text); }
// Shows `text` while the control is disabled and the pointer rests on it.
tk::Response attach_disabled(tk::Ui& ui, tk::Response response, std::string_view text);

// Draws the tooltip of `owner` beside `anchor` when the arbitration allows it. The text is
// trimmed of white space; an empty text, or neither flag, leaves everything as it was. The box
// takes its colours from the region's style.
void show(tk::Ui& ui, tk::Id owner, tk::Rect anchor, std::string_view text, bool hover, bool focus);

// Draws the tooltip box of `owner` beside `anchor` without asking the arbitration (the last steps
// of `show`).
void draw(tk::Ui& ui, tk::Id owner, tk::Rect anchor, std::string_view text);

// The owner record's update for one request; true when the caller may draw its tooltip.
bool claim(tk::Context& ctx, tk::Id owner, bool hover, bool focus, bool escape);

// Where a tooltip of `size` goes beside `anchor` (the control's rectangle): the first of the
// twelve placements (numbered from 1) that lies inside `screen_area`, else the first.
struct Placement {
    int number = 1;
    tk::Rect rect;
};
Placement place(tk::Rect screen_area, tk::Rect anchor, tk::Vec2 size);

// The screen area tooltips stay in, and the width their text wraps at.
tk::Rect screen_area(tk::Rect screen);
float wrap_width(tk::Rect screen_area);

}  // namespace ui::tooltip
