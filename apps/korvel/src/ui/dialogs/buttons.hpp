#pragma once
// The small groups of buttons that end the dialogs' questions and several panels, each drawn
// with the shared button and reporting which of its buttons was activated; the dialog or panel
// around it acts on the report. Buttons of a trailing action row are added right to left, so
// the first one named is the rightmost.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "korvel_app/application/application.hpp"
#include "korvel_app/settings.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::buttons {

// Which of the two buttons of a question was activated: (Cancel, the question's action).
struct QuestionChoice {
    bool cancel = false;
    bool confirm = false;
    bool operator==(const QuestionChoice&) const = default;
};

// "Clear history" (secondary, danger), then "Cancel" (secondary, at least 72 wide) to its left.
// While `focus_cancel` is set, Cancel takes the keyboard focus and the flag is cleared.
QuestionChoice clear_history_actions(tk::Ui& ui, bool& focus_cancel);
// "Clear cache" (primary), then "Cancel"; the focus flag as above.
QuestionChoice clear_cache_actions(tk::Ui& ui, bool& focus_cancel);

// "Resume" (primary) with the key caps "H" and "Esc" beside it; true when Resume was activated.
bool resume_actions(tk::Ui& ui);

// A key cap: the text in a small outlined box.
void key_cap(tk::Ui& ui, std::string_view text);

// The measuring panel's calibration Cancel (quiet): when activated it cancels the calibration
// (measure action 20) in the same frame; true then.
bool calibration_cancel(tk::Ui& ui, korvel_app::application::Application& app);

// The close cross of the model tools' header rows (quiet, icon-only); true when activated.
bool panel_close(tk::Ui& ui);
// The same cross in the header of a model panel section; writes whether it was activated.
void section_close(tk::Ui& ui, bool& closed);

// The home page's "Clear history" (8 points of space first, secondary, at least 109 wide).
tk::Response home_clear_history(tk::Ui& ui);

// The home page's "Open file" (primary, at least 84 wide): when activated, asks for the open
// dialog as the menu's Open… entry does (nothing new while the picker is open). True when asked.
template <class Request>
bool home_open_file(tk::Ui& ui, bool picker_open, std::optional<Request>& slot);
tk::Response open_file_button(tk::Ui& ui);

// One secondary button labelled by the container's message; writes whether it was activated.
void panel_action(tk::Ui& ui, std::string_view message, bool& activated);

// "Now" (quiet, at least 64 wide, enabled as the container says) with its tooltip; labelled for
// the screen reader by the row's label.
tk::Response study_now(tk::Ui& ui, bool enabled, std::optional<tk::Id> row_label);

// The two icon buttons of a sheet-link row, "Show in 3D" then "Open in 2D": 0 when Open in 2D
// was activated, else 1 for Show in 3D, else 2.
std::uint8_t sheet_link_row_actions(tk::Ui& ui, bool model_enabled, bool sheet_enabled);

// The Background row's reset: disabled while the background follows the theme; when activated
// the background follows it again.
tk::Response reset_background(tk::Ui& ui, korvel_app::settings::DrawingBackground& background);

}  // namespace ui::buttons

#include "korvel_ui/store.hpp"
#include "platform/picker.hpp"

namespace ui::buttons {

template <class Request>
bool home_open_file(tk::Ui& ui, bool picker_open, std::optional<Request>& slot) {
    if (!open_file_button(ui).activated() || picker_open) return false;
    slot.emplace(platform::picker::OpenDialogRequest{text(ui, localization::UiMessage::text("ui-open-dialog-title")),
                                                     text(ui, localization::UiMessage::text("ui-open-dialog-filter"))});
    return true;
}

}  // namespace ui::buttons
