#pragma once
// The model help: the window at the bottom centre of the model view with the getting-around card,
// the "Model controls" button that opens and closes it, and the closing that gives the keyboard
// focus back. Once the three camera gestures are done, a help the application opened closes by
// itself 4 seconds later unless the user is looking at it; the time runs on the UI clock.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/theme.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/model/explore_help.hpp"

namespace ui::model::help {

// What the host keeps of the help between frames.
struct HelpUiState {
    std::optional<double> auto_close_start;  // UI clock seconds the 4 seconds run from
    bool too_narrow = false;                 // the view was too narrow for the help last frame
    bool focus_inside = false;               // keyboard focus was inside the help last frame
};

// The help's entries of this frame: the application, the kept state and the widget the focus
// returns to when the help closes.
struct HelpContext {
    korvel_app::application::Application& app;
    HelpUiState& state;
    std::optional<tk::Id>& focus_return;
};

inline constexpr float narrowest = 480, widest = 640;
inline constexpr double auto_close_seconds = 4;

// The help window's anchor (its bottom centre): 8 above the top of the first floating control,
// else above the view's bottom less 56, or above the status strip when one is given.
tk::Vec2 window_anchor(tk::Rect view, const std::vector<tk::Rect>& taken, std::optional<float> status_top);
// The help window's width: twice the half width the view and a compass beside the anchor leave,
// at most 640 (below 480 the help is not shown).
float window_width(tk::Rect view, tk::Vec2 anchor, std::optional<tk::Rect> compass);
// The help is open (not closed) in the application.
bool is_open(const korvel_app::application::Application& app);

// The help window of this frame (the viewer's entry): its rectangle joins `taken`.
void show(HelpContext& context, tk::Context& ctx, tk::Rect view, std::vector<tk::Rect>& taken, std::optional<tk::Rect> compass,
          std::optional<tk::Id> viewer_focus, std::optional<float> status_top, bool explore_available);
// The "Model controls" button (the shell's entry).
void show(HelpContext& context, tk::Ui& row);
// Closes the help and gives the keyboard focus back to where it was before the help took it.
void toggle(HelpContext& context, tk::Context& ctx);

// One column of the getting-around card.
struct GestureColumn {
    std::string_view title;
    std::uint8_t mouse_pictogram;
    std::string_view mouse_text;
    std::uint8_t trackpad_pictogram;
    std::string_view trackpad_text;
    std::string_view keys;  // a message id, or the literal "+ / −"
};
const std::array<GestureColumn, 3>& gesture_columns();

// The card's title: "You're set" once all three gestures are known to be done.
std::string_view card_title(const std::array<std::uint8_t, 4>& progress);
// The width of each column and the separators' offsets from the left edge for a body `width`
// wide.
struct ColumnLayout {
    float column = 0;
    std::array<float, 2> separators{};
};
ColumnLayout column_layout(float width);

// The whole card: header band, the three columns, "Lost the model?", the compass line and the
// footer; returns what the user did with it.
explore_help::CardAction getting_around(tk::Ui& ui, const std::array<std::uint8_t, 4>& progress, bool explore_available,
                                        bool show_when_opening);
// The tinted header band with the title and its close button.
void card_header(tk::Ui& ui, std::string_view title, explore_help::CardAction& card);
// One column at `width`, with its done mark when `done` is 1.
void gesture_column(tk::Ui& ui, const GestureColumn& column, std::uint8_t done, float width);

}  // namespace ui::model::help

namespace ui::model::resolution {

// "Lost the model?": the F and R rows, and E when Explore is available.
void lost_model(tk::Ui& ui, bool explore_available, const theme::Palette& palette);

}  // namespace ui::model::resolution
