#pragma once
// The window's one menu: a cascade of pop-up lists under the "Menu" button of the top bar (the
// root with Project, View, Settings… and Help; the Project, View, Theme and Help lists), usable
// with the pointer or entirely with the keyboard. The menu only chooses: an entry gives a menu
// action (kind and payload) that the main-menu services carry out.
#include <cstdint>
#include <string_view>
#include <vector>

#include "korvel_ui/tk.hpp"

namespace korvel_app::application {
class Application;
}

namespace ui::menu {

// A list: 0 root, 1 Project, 2 View, 3 Theme, 4 Help; any other value names the root.
using MenuLevel = std::uint8_t;
namespace level {
inline constexpr MenuLevel root = 0;
inline constexpr MenuLevel project = 1;
inline constexpr MenuLevel view = 2;
inline constexpr MenuLevel theme = 3;
inline constexpr MenuLevel help = 4;
inline constexpr MenuLevel none = 255;
}  // namespace level

// Action kinds; 255 is "nothing chosen".
namespace kind {
inline constexpr std::uint8_t open_level = 0;
inline constexpr std::uint8_t project_home = 1;
inline constexpr std::uint8_t open_file = 2;
inline constexpr std::uint8_t export_drawings = 3;
inline constexpr std::uint8_t history_step = 4;
inline constexpr std::uint8_t return_to_sheet = 5;
inline constexpr std::uint8_t quit = 6;
inline constexpr std::uint8_t content_browser = 7;
inline constexpr std::uint8_t model_tool = 8;
inline constexpr std::uint8_t fullscreen = 9;
inline constexpr std::uint8_t theme = 10;
inline constexpr std::uint8_t settings = 11;
inline constexpr std::uint8_t model_controls = 12;
inline constexpr std::uint8_t shortcuts = 13;
inline constexpr std::uint8_t diagnostics = 14;
inline constexpr std::uint8_t about = 15;
inline constexpr std::uint8_t none = 255;
}  // namespace kind

inline constexpr std::uint8_t no_icon = 255;

// One row of a list, built afresh every frame from the application state.
struct MenuEntry {
    std::string_view label;     // message id of the row text
    std::string_view shortcut;  // display text at the row's end, or empty
    std::uint8_t action = kind::none;
    std::uint8_t payload = 0;
    std::uint8_t icon = no_icon;
    bool enabled = true, ticked = false, separator_before = false, hidden = false;
    bool operator==(const MenuEntry&) const = default;
};

struct MenuAction {
    std::uint8_t kind = kind::none;
    std::uint8_t payload = 0;
    bool chosen() const { return kind != menu::kind::none; }
    bool operator==(const MenuAction&) const = default;
};

// What the menu keeps for the life of the window; opening the menu resets it.
struct MenuNavigation {
    std::vector<MenuLevel> open_levels;  // open sub-lists, outermost first; never the root
    MenuLevel highlight_level = level::none;
    std::size_t highlight_index = 0;
    bool keyboard_mode = false;  // the highlight is drawn
    bool keys_handled = false;   // menu keys were taken in this frame
};

// Fullscreen states the shell hands the menu.
namespace fullscreen_state {
inline constexpr std::uint8_t windowed = 0;
inline constexpr std::uint8_t fullscreen = 1;
inline constexpr std::uint8_t headless = 2;
}  // namespace fullscreen_state

// What every call reads besides the navigation. `open_dialog` is the shell's open-dialog byte:
// the menu is open while it is 3, and opening or closing the menu writes it.
struct MenuContext {
    const korvel_app::application::Application& app;
    std::uint8_t& open_dialog;
    bool& dialog_was_open;
    std::uint8_t fullscreen = fullscreen_state::headless;
    bool export_busy = false;
    bool model_controls_available = false;
    bool model_help_shown = false;
};

// The visible entries of a list, in order, hidden ones removed.
std::vector<MenuEntry> menu_items(const MenuContext& context, MenuLevel level);

// The menu's keys, before anything else of the frame is drawn: with the menu open, takes out
// every unmodified arrow, Escape, Enter and Space event (pressed or released) and acts on the
// pressed ones.
MenuAction handle_keys(MenuNavigation& navigation, const MenuContext& context, tk::Context& ctx);

// Right after the top bar drew the "main-menu" button: toggles the menu on the button's
// activation, draws the open lists and closes the menu on a click outside them.
MenuAction show(MenuNavigation& navigation, const MenuContext& context, tk::Ui& ui, const tk::Response& button);

// Kind 0 opens the named sub-list and gives nothing chosen; any other kind is returned as it is.
MenuAction activate(MenuNavigation& navigation, const MenuContext& context, std::uint8_t kind, std::uint8_t payload);

// Draws one list as a pop-up anchored at `anchor`, appends its rectangle to `rects` (with those
// of the sub-lists it opens) and returns what was chosen in it.
MenuAction application_menu(MenuNavigation& navigation, const MenuContext& context, tk::Context& ctx, const tk::Response& anchor,
                            MenuLevel level, std::vector<tk::Rect>& rects);

// The root list's place below the button (right edges aligned, else left edges) and a sub-list's
// beside its row (on the left with top edges aligned, else on the right), for a pop-up of `size`
// on a screen of `screen`.
tk::Vec2 root_position(tk::Rect anchor, tk::Vec2 size, tk::Rect screen);
tk::Vec2 sublist_position(tk::Rect row, tk::Vec2 size, tk::Rect screen);

// The pop-up's outer size for these entries: rows 36 high and 256 wide, separators 4 + line + 4,
// a margin of 4 around.
tk::Vec2 popup_size(const std::vector<MenuEntry>& entries);

// The widget id of the menu button.
inline constexpr std::string_view button_id = "main-menu";

}  // namespace ui::menu
