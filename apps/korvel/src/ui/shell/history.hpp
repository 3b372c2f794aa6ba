#pragma once
// Back and forward through the navigation history of the open project: two buttons for the top
// bar, and the keyboard and pointer shortcuts (Alt+Left and Alt+Right, the pointer's back and
// forward buttons). Both only issue the history step command.
#include <functional>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::history {

// Whether a step in that direction would act now: not busy (no opening under way, no history
// transition, a project shown) and an entry that way.
bool can_step(const korvel_app::application::Application& app, bool back);

// The back and forward buttons, 4 points apart; a click resets the pending sheet-link choice and
// steps.
void navigation_buttons(korvel_app::application::Application& app, const std::function<void()>& reset_link_choice,
                        tk::Ui& ui);

// The steps the frame's shortcuts ask for, in order (true back, false forward); the keys asked
// for are consumed.
std::vector<bool> requested_steps(const korvel_app::application::Application& app, bool suppressed, tk::Context& ctx);

// The frame's shortcuts, unless `suppressed` or busy. Alt+Left and Alt+Right only while no text
// field takes keyboard input and measure mode is off; the pointer's back and forward buttons
// always. Back goes first when both are asked in one frame.
void navigation_shortcuts(korvel_app::application::Application& app, const std::function<void()>& reset_link_choice,
                          bool suppressed, tk::Ui& ui);

}  // namespace ui::history
