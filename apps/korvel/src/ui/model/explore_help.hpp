#pragma once
// The explore-help card's title bar and footer rows, and the record of what the user did with
// the card in a frame.
#include <cstdint>
#include <string_view>

#include "korvel_ui/tk.hpp"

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

}  // namespace ui::model::explore_help
