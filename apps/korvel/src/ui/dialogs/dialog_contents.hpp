#pragma once
// What two dialogs owned by other panels draw inside the dialog frame: the clear recent-file
// history question of the home page and the exploring-paused help of the model view. The owner
// keeps the open state, builds the `DialogWindow` each frame and acts on the result.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/dialog.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/dialogs/buttons.hpp"

namespace ui::dialog_contents {

// The question's text, then the action row with "Clear history" rightmost and "Cancel" (which
// takes the focus once while `focus_cancel` is set); (Cancel pressed, Clear history pressed).
buttons::QuestionChoice clear_history(DialogBody& body, bool& focus_cancel);

// The clear-history question as the home page keeps it.
struct ClearHistoryQuestion {
    bool open = false;
    bool focus_cancel = false;           // set when the question opens
    std::optional<tk::Id> return_focus;  // the control that opened it
};
// Shows the question while it is open: Cancel and Escape close it and give the focus back;
// "Clear history" closes it and clears the recent files (command 53).
void clear_history_dialog(tk::Context& ctx, ClearHistoryQuestion& question, korvel_app::application::Application& app);

// The exploring-paused dialog's heading for an explore mode: 2 flying, other even modes flying
// without gravity, odd modes walking with gravity.
std::string_view paused_heading(std::uint8_t mode);

struct PausedChoice {
    bool leave = false;
    bool resume = false;
    bool operator==(const PausedChoice&) const = default;
};
// The heading with its accent bar, the help rows of the mode (the model view's closure) in a
// scroll region, the failure text when there is one, and the action row with "Leave Explore"
// on the left and "Resume" with its key hints on the right.
PausedChoice exploring_paused(DialogBody& body, std::uint8_t mode, const std::function<void(tk::Ui&)>& help_rows,
                              const std::optional<std::string>& failure);

// The exploring-paused dialog's description: titled, closed by its "Resume" cross, 590 wide,
// kept inside the model view.
DialogWindow paused_window(tk::Context& ctx, tk::Rect model_view);

}  // namespace ui::dialog_contents
