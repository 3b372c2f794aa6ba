#pragma once
// The shared menu row (every row of the application menu, of the compass menu and of the sheet
// toolbar's menus) and the theme's other small shared pieces: a pop-up panel description and a
// centred icon.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_ui/tk.hpp"

namespace ui::menu_row {

inline constexpr float row_height = 36;
inline constexpr float icon_left = 8;
inline constexpr float icon_size = 20;
inline constexpr float check_left = 10;
inline constexpr float check_size = 16;
inline constexpr float text_size = 12;
inline constexpr float text_left = 36;    // past the icon column
inline constexpr float trailing_right = 12;

struct RowRecord {
    std::string trailing;    // shown at the row's right end (a shortcut, "›"); may be empty
    float min_width = 0;     // the row is at least this wide
    std::uint8_t icon = 255; // an icon of the built-in set; 255 none
    bool enabled = true;
    bool ticked = false;
};

// One row in an area of the record's minimum width (or the available width, if wider) by 36
// points: the pressed or hovered fill, the keyboard highlight outlined 3 points inside, the icon,
// the check mark, the label and the trailing text; greyed and inert when disabled. `id` names
// the row; none takes the region's next automatic id.
tk::Response paint(tk::Ui& ui, bool enabled, const RowRecord& record, std::string_view label, bool highlighted,
                   std::optional<tk::Id> id = std::nullopt);

}  // namespace ui::menu_row

namespace ui::theme {

// The shared menu row with its label looked up from the message id; the row's id is made from
// the message id within the region, so it stays the same whatever the language.
tk::Response themed_button(tk::Ui& ui, std::string_view label_id, const menu_row::RowRecord& record, bool highlighted);

// The frame of a small pop-up panel named `name`: inner margin 4, corner radius 10, the style's
// window fill and stroke.
struct PopupPanel {
    std::string name;
    float inner_margin = 4;
    float corner_radius = 10;
    tk::Colour fill;
    tk::Stroke stroke;
};
PopupPanel popup_panel(const tk::Ui& ui, std::string_view name);

// Icon 4 of the built-in set at 16 points, centred in `rect`.
void centred_icon(const tk::Painter& painter, tk::Rect rect, tk::Colour colour);

}  // namespace ui::theme
