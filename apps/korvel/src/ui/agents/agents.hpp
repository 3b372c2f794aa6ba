#pragma once
// The agents panel: the top bar's button with its animated glyph and the pop-down under it with
// the agents switch, the connection prompt, the connected agent's activity and Disconnect. It
// holds no agent logic: it reads the panel state that agent control writes each frame and answers
// only by appending event bytes to it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_base/clock.hpp"
#include "korvel_l10n/messages.hpp"

#include "korvel_ui/button.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::agents {

// What an agent did, one entry of the panel's recent-activity list.
enum class ActivityKind : std::uint8_t { Open, Show, View, Measure, Find, Look, Export, Light, Render };
struct AgentActivity {
    korvel_base::Instant at;
    ActivityKind kind = ActivityKind::Show;
    std::string name;         // open: what was opened; export: the destination's name
    std::uint64_t count = 0;  // find: elements found; export: sheets exported
};

// The present form of the activity ("Opening …", "Exporting 1 sheet"); borrows its texts.
localization::UiMessage present_message(const AgentActivity& activity);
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

// ---- The panel's state, written by agent control ----------------------------------------

enum class NoticeKind : std::uint8_t { None, AnotherWindow, Unavailable, NotSaved };
struct Notice {
    NoticeKind kind = NoticeKind::None;
    std::string reason;  // unavailable and not saved
};

// The events the panel appends: the switch turned off or on, and the connected agent's
// disconnection.
namespace events {
inline constexpr std::uint8_t switch_off = 0;
inline constexpr std::uint8_t switch_on = 1;
inline constexpr std::uint8_t disconnect = 2;
}  // namespace events

// One per main window, owned by the shell; agent control writes everything but `copied`,
// `copied_at`, `events` (which it drains) and `popdown_open`.
struct AgentsPanelState {
    bool copied = false;
    double copied_at = 0;  // seconds of the UI clock
    Notice notice;
    std::optional<std::string> client_path;  // the command-line client; none: no connect instructions
    std::optional<std::string> agent_name;   // none while no agent is connected
    std::vector<AgentActivity> recent_activities;
    std::optional<AgentActivity> current_activity;
    bool shown = false;
    bool enabled = false;
    std::vector<std::uint8_t> events;
    bool popdown_open = false;
};

// What the top bar hands the button: the state, the shell's interaction-blocked flag (set while
// the pop-down is open) and its list of pop-up rectangles, and the instant the recent activities
// are measured from.
struct ButtonEnv {
    AgentsPanelState& state;
    bool& interaction_blocked;
    std::vector<tk::Rect>& popup_rects;
    korvel_base::Instant now;
};

namespace limits {
inline constexpr float button_side = 32;
inline constexpr float popdown_width = 360;
inline constexpr float popdown_top = 72;
inline constexpr double copied_for = 2.0;  // seconds "Copied" stays
}  // namespace limits

// Draws the button and, while open, the pop-down; false (and nothing drawn) while not shown.
bool button(ButtonEnv& env, tk::Ui& ui);

// 0 no agent, switch off; 1 no agent, switch on; 2 an agent connected; 3 an agent working.
std::uint8_t glyph_state(const AgentsPanelState& state);

// The glyph's motion at a time: the star's scale, the glow (radius in grid units and its
// premultiplied colour; none when it is not drawn) and the (size, opacity) pairs of the spark and
// the dot.
struct GlyphMotion {
    float star_scale = 1;
    std::optional<std::pair<float, tk::Colour>> glow;
    std::pair<float, float> spark{1, 1}, dot{1, 1};
};
GlyphMotion glyph_motion(std::uint8_t glyph_state, double time, const theme::Palette& palette);
// The key curve of the spark and the dot: (size, opacity) at t in [0, 1], (1, 1) beyond.
std::pair<float, float> key_curve(double t);
// The 56 points of the star's outline around its centre at scale 1, clockwise from the upper tip,
// in grid units (y downwards).
std::span<const tk::Vec2> star_outline();
// Paints the 20 × 20 glyph with its top-left corner at (x, y).
void paint_agent_glyph(const tk::Painter& painter, float x, float y, std::uint8_t glyph_state, double time,
                       const theme::Palette& palette);

// The pop-down's frame around `panel` or `connected_row`.
void popdown_body(AgentsPanelState& state, tk::Ui& ui, korvel_base::Instant now);
// The content without a connected agent.
void panel(AgentsPanelState& state, tk::Ui& ui);
// The content with a connected agent, its first row and the box of the current activity.
void connected_row(AgentsPanelState& state, tk::Ui& ui, korvel_base::Instant now);
void connected_header(AgentsPanelState& state, tk::Ui& ui);
void working_box(const AgentActivity& activity, tk::Ui& ui);
// The switch (appends 0 or 1 when the user changes it) and the notice.
void enable_switch(AgentsPanelState& state, tk::Ui& ui);
void availability(const AgentsPanelState& state, tk::Ui& ui);

// The client path as a POSIX shell word: unchanged when it holds only characters no shell treats
// specially, else in single quotes with every ' written '\''.
std::string shell_word(std::string_view path);
// The connection prompt as copied: the localized prompt without its isolation marks.
std::string copied_prompt(const tk::Ui& ui, std::string_view client_path);

}  // namespace ui::agents
