#pragma once
// Everything the user sees of Explore apart from the movement itself: the explore control of the
// floating navigation, the per-frame choice between the paused dialog, a coaching card and the
// help chip, and the pieces of the help cards (title bar, footer and the record of what the user
// did with a card in a frame).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvel_base/clock.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/model/key_legend.hpp"
#include "ui/model/resolution.hpp"

namespace ui::model::explore_help {

// Kept by the card: whether a widget of it holds keyboard focus, and what to do with the card
// (255 nothing yet this frame, 0 stop showing it when models are opened, 1 show it, 2 dismiss).
struct CardAction {
    bool focused = false;
    std::uint8_t action = 255;
};
inline constexpr std::uint8_t no_action = 255, hide_when_opening = 0, show_when_opening = 1, dismiss = 2;

// ORs the widget's keyboard focus (in a focused window) into `focused` and stores `value` in
// `action` when the widget was activated.
void note_card_action(tk::Ui& ui, CardAction& card, const tk::Response& response, std::uint8_t value);

// The card title (message `title`, semibold 16 points) and its close button (action 2).
tk::TwoSidedResponse card_header(tk::Ui& ui, std::string_view title, CardAction& card);

// The "show when opening models" check box and the "Dismiss" button. The caller notes the
// check box and the button with `note_card_footer`.
struct CardFooter {
    tk::TwoSidedResponse row;
    tk::Response checkbox, dismiss;
};
CardFooter card_footer(tk::Ui& ui, bool& show_when_opening_models);
// What the card does after its footer: the check box's focus and new value (0 or 1), and the
// dismiss button (action 2).
void note_card_footer(tk::Ui& ui, CardAction& card, const CardFooter& footer, bool show_when_opening_models);

// How the user moves now, from the application's gravity status.
Modes modes(const korvel_app::application::Application& app);

// The paused dialog while Explore is paused; else the coaching card of the first step not yet
// done; else, once coaching is over, the help chip. `compass` is the viewing compass's rectangle
// of this frame, `now` the host clock's instant. Every area shown goes into the overlay list.
void show(ShellContext& context, tk::Context& ctx, tk::Rect viewport, std::optional<tk::Rect> compass, korvel_base::Instant now);

// The help chip "H Help" at the viewport's lower left; at 35 % opacity once the current movement
// has lasted 1.5 s (a repaint is asked for the moment it does).
void help_chip(ShellContext& context, tk::Context& ctx, tk::Rect viewport, korvel_base::Instant now);
// The chip is dimmed: moving for at least 1.5 s.
bool chip_dimmed(const std::optional<korvel_base::Instant>& moving_since, korvel_base::Instant now);

// The paused dialog: the paused body in the dialog window over the viewport, with the legend
// columns as its help rows; Leave or E ends Explore, Resume, closing or H resumes it.
void paused_dialog(ShellContext& context, tk::Context& ctx, tk::Rect viewport);

// The coaching card's width: min(viewport width, 272) − 32, at least 0.
float hint_width(float viewport_width);
// The coaching card's top-left corner: 16 in from the viewport's upper left, or 16 below a
// compass that stands in the viewport's upper left quarter.
tk::Vec2 hint_position(tk::Rect viewport, std::optional<tk::Rect> compass);
// The coaching card of `step`, placed as above; its rectangle goes into `overlays`.
void hint_area(tk::Context& ctx, tk::Rect viewport, std::vector<tk::Rect>* overlays, std::optional<tk::Rect> compass,
               const korvel_app::application::ExploreStep& step, const Modes& modes);

// The keys of a coaching step: key chips each followed by its label.
struct HintKeys {
    std::vector<LegendEntry> keys;
    std::string_view title;
    std::string_view pointer_text;  // step 1: the text beside the left-drag pictogram
};
HintKeys hint_keys(std::uint8_t step, const Modes& modes);
// The step's title and keys in the card, with the accent bar beside the body.
void legend(const korvel_app::application::ExploreStep& step, const Modes& modes, tk::Ui& ui);
// The card's body: title with "position of count", the keys, the footer line.
tk::Rect hint_body(tk::Ui& ui, const HintKeys& keys, std::uint8_t step, std::uint64_t position, std::uint64_t count,
                   tk::Colour text_colour, tk::Colour muted);

}  // namespace ui::model::explore_help

namespace ui::model {

// The explore control of the floating navigation: the Explore button while Explore is off
// ("Try again" after a failure, whose notice stands below it); the speed, the gravity switch and
// the no-room notice while it is on.
void explore_speed(ShellContext& context, tk::Ui& row);

}  // namespace ui::model
