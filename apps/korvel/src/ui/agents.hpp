#pragma once
// The agents panel's two-sided rows and its waiting dot.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "korvel_base/clock.hpp"
#include "korvel_l10n/messages.hpp"

#include "ui/button.hpp"
#include "ui/theme.hpp"
#include "ui/tk.hpp"

namespace ui::agents {

// What an agent did, one entry of the panel's recent-activity list.
enum class ActivityKind : std::uint8_t { Open, Show, View, Measure, Find, Look, Export, Light, Render };
struct AgentActivity {
    korvel_base::Instant at;
    ActivityKind kind = ActivityKind::Show;
    std::string name;         // open: what was opened; export: the destination's name
    std::uint64_t count = 0;  // find: elements found; export: sheets exported
};

// The done form of the activity ("Opened …", "Exported 3 sheets to …"); borrows its texts.
localization::UiMessage activity_message(const AgentActivity& activity);
// Whole minutes from `at` to `now` (none before it).
std::uint64_t minutes_since(korvel_base::Instant at, korvel_base::Instant now);

// "Recent" at 12 points in the secondary text colour, then one row per activity in list order
// with 8 points between rows: what was done, and how long ago ("Just now", "3 min ago") at the
// right edge.
void recent_activity_rows(tk::Ui& ui, std::span<const AgentActivity> activities, korvel_base::Instant now,
                          const theme::Palette& palette);

// An 8 by 8 point space (hover only) with a dot of radius 3.5 filled `yellow`, outlined 1 point
// in `yellow_deep`.
tk::Response status_dot(tk::Ui& ui, const theme::Palette& palette);
// The same dot in the container's fill and stroke colours; nothing is painted where the space is
// clipped away.
tk::Response status_dot(tk::Ui& ui, tk::Colour fill, tk::Colour stroke);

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
