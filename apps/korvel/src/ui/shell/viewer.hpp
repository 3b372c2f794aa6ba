#pragma once
// The floating panels over the viewer: which exist for a model and for a sheet, where each sits
// relative to the central rectangle and its neighbours, and the model tool rail with its tool
// panels. Every panel's rectangle goes into the shell's `floating_rects`.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_ui/tk.hpp"
#include "ui/model/resolution.hpp"
#include "ui/shell/shell.hpp"

namespace korvel_app::application {
class Application;
}

namespace ui::shell {

// Panels stay inside the viewer shrunk by this much.
inline constexpr float panel_inset = 8;

// The adjustment panel's content width, top-left corner and the height its scrolling region may
// take (infinite: no limit), for tool 2 (344 wide) or tools 3 and 4 (320 wide), beside a compass
// that occupied `compass` in the previous frame.
struct AdjustmentPlacement {
    float width = 0;
    tk::Vec2 position;
    float height_limit = std::numeric_limits<float>::infinity();
};
AdjustmentPlacement adjustment_placement(tk::Rect viewer, std::uint8_t tool, std::optional<tk::Rect> compass);

// The zone card's top-left corner: right of the zone when it fits before the viewer's right edge
// less 8, else left of it; from the zone's top, kept within the viewer less 8.
tk::Vec2 zone_card_position(tk::Rect viewer, tk::Rect zone, tk::Vec2 card);

// A zone's rectangle in sheet pixels on screen with the sheet view: fitted, or at the view's
// zoom over the pixels per point, the sheet's centre at the viewer's centre less the pan.
struct SheetMapping {
    float sheet_width = 0, sheet_height = 0;  // source pixels
    float zoom = 1;
    std::array<float, 2> center{0, 0};        // the pan, in points
    bool fitted = true;
    float pixels_per_point = 1;
};
tk::Rect map_sheet_rect(tk::Rect viewer, const SheetMapping& mapping, tk::Rect sheet_rect);

// The top-left corners of the fixed panels.
tk::Vec2 tool_rail_position(tk::Rect viewer);            // (right − 64, top + 24)
tk::Vec2 element_panel_position(tk::Rect viewer);        // (right − 368, top + 24)
float element_panel_max_height(tk::Rect viewer);         // viewer height − 104
// The floating navigation's bottom-centre point and its least width.
tk::Vec2 navigation_anchor(tk::Rect viewer);
float navigation_min_width(tk::Rect viewer);

// Whether a sheet selection asks for the linked models to be ranked: once per change of the
// single selection (its elements and revision), when `eligible`. The remembered selection follows
// the current one either way, and is cleared without a selection.
bool selection_changed(std::optional<ShellState::RememberedSelection>& remembered,
                       const std::optional<ShellState::RememberedSelection>& current, bool eligible);

// One button of the model tool rail.
struct RailButton {
    std::uint8_t tool;
    std::string_view message;
    std::uint8_t icon;
    std::string_view key;  // the stable part of its widget id
};
// The rail's buttons for the model on view (none unless a model is shown).
std::vector<RailButton> rail_buttons(const korvel_app::application::Application& app);
// The widget id of a rail button: "model-tool" with its key, the same in every language.
tk::Id rail_button_id(std::string_view key);

// The model panels' context of this frame over the host's state.
model::ShellContext model_context(host::HostUi& host);

// The panels for one frame over `viewer_rect`.
void viewer(host::HostUi& host, tk::Ui& ui, tk::Rect viewer_rect);

// The rail's buttons laid out vertically, icon-only (`icon_form`) or as text buttons.
void model_tool_rail(host::HostUi& host, tk::Ui& ui, bool icon_form);

// The adjustment panel's content for tools 2, 3 and 4.
void tool_panel(host::HostUi& host, tk::Ui& ui, std::uint8_t tool);

// Closes the open model tool; the focus goes to the remembered viewport, else back to the rail
// button that opened the tool.
void close_tool(host::HostUi& host, tk::Context& ctx);

// The appearance panel's link to the quality settings: a pending content-browser width is
// committed first, then the settings dialog opens as the menu opens it, on its Models tab.
void open_quality_settings(host::HostUi& host);

// What the element panel answers: closed, back to its schedule row's list (with the element's
// place in that list), or a web link to open.
struct ElementPanelAnswer {
    enum class Kind : std::uint8_t { Close, BackToList, OpenLink } kind = Kind::Close;
    std::size_t position = 0;      // BackToList: the element's place in the row's list
    std::uint64_t row_set = 0;     // BackToList: the schedule row
    std::string link;              // OpenLink
};
// Carries out the answer: closing sends the focus to the plan canvas and clears the active
// element; back to the list remembers the element's place and shows the row's list again; a web
// link becomes the host's request to open it.
void element_panel_answer(host::HostUi& host, tk::Context& ctx, const ElementPanelAnswer& answer);

// When the schedule row's list is laid out: the place whose row takes the focus (a remembered
// choice, or the row chosen last with a focus request), taken once; the row's widget id.
std::optional<std::size_t> take_schedule_row_focus(ShellState& shell, std::optional<std::size_t> chosen);
tk::Id schedule_row_id(std::size_t position);

// Horizontal rows as tall as the interactive height that run the host's top-bar content and its
// floating navigation content.
void top_bar_row(host::HostUi& host, tk::Ui& ui);
void navigation_row(host::HostUi& host, tk::Ui& ui);

}  // namespace ui::shell
