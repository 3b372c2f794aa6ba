#pragma once
// The interactive marks of a shown sheet on the plan canvas: its links (their areas and their
// grouped markers), labels, zones and schedule rows as one ordered item list, the item under the
// pointer, the item holding keyboard focus, their drawing with highlights, tooltips and
// accessible nodes, activation by click, Enter, Space or a screen reader, and the Escape steps
// that hand the focus back from an open selection to its item.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_app/sheet/links.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/sheet/sheet_hit.hpp"

namespace ui::shell {

namespace application = korvel_app::application;

// Item kinds: −1 sheet links, then the application's sheet targets.
namespace item_kind {
inline constexpr std::int64_t links = -1;
inline constexpr std::int64_t label = 1;
inline constexpr std::int64_t zone = 2;
inline constexpr std::int64_t row = 3;
}  // namespace item_kind

struct SheetItem {
    std::int64_t kind = item_kind::links;
    std::uint64_t target = 0;       // labels, zones and rows
    sheet_hit::Region shape;        // area items, in source pixels
    bool is_point = false;          // a link group's marker at `point`
    tk::Vec2 point;
    std::vector<std::uint64_t> targets;  // links: one for an area, every member for a group
};

// Whom the keyboard focus on the sheet belongs to: kind −1 nobody, 0 a link item (keyed by its
// first link), 1 to 3 a label, zone or row (keyed by its index). It counts only on the session
// and sheet it was recorded on.
struct ItemFocusRecord {
    std::uint64_t session = 0;
    std::uint64_t sheet = 0;
    std::int64_t kind = -1;
    std::uint64_t key = 0;
    bool operator==(const ItemFocusRecord&) const = default;
};

enum class FocusExit : std::uint8_t { None, Previous, Next };

// What the sheet panel keeps while the window lives.
struct SheetPanelState {
    struct Hovered {
        std::int64_t kind = item_kind::links;
        std::uint64_t target = 0;
        std::vector<std::uint64_t> targets;
    };
    std::optional<Hovered> hovered;  // this frame's
    ItemFocusRecord focus;
    FocusExit exit = FocusExit::None;
    struct Groups {
        std::uint64_t session = 0, sheet = 0, links = 0;
        float tolerance = 0;
        std::vector<korvel_app::sheet::links::LinkCluster> clusters;
    };
    std::optional<Groups> groups;
};

// What the panel works with in one frame.
struct SheetPanelContext {
    SheetPanelState& state;
    application::Application& app;
    // Carries out a command (`Application::execute` when empty).
    std::function<void(application::Command)> issue;
    // Whether the pointer is over a measurement (then no item is hovered).
    std::function<bool(tk::Vec2)> over_measurement;
    // The one-shot requests set after a keyboard activation.
    bool* popup_focus_requested = nullptr;
    bool* schedule_row_focus = nullptr;
};

// The canvas's widget id.
tk::Id canvas_id();

// Where the sheet on view lies on the canvas; none unless a sheet with a picture is shown.
std::optional<sheet_hit::Mapping> canvas_mapping(const application::Application& app, tk::Rect canvas, float pixels_per_point);

// Markers closer than this many source pixels are grouped at `points_per_pixel`: 60 points at the
// zoom rounded to the nearest quarter octave; infinite when the zoom is no positive number.
float grouping_tolerance(float points_per_pixel);

// The ordered item list (the Tab order); empty unless a sheet with content is shown.
std::vector<SheetItem> sheet_items(SheetPanelState& state, const application::Application& app, const sheet_hit::Mapping& mapping);
// The same items and the sheet's link areas as the hit test reads them.
std::vector<sheet_hit::Item> hit_items(std::span<const SheetItem> items);
std::vector<sheet_hit::Element> link_areas(const application::Application& app);
// The item's accessible widget id.
tk::Id item_id(const SheetItem& item);

// The frame's hover, drawing, tooltips, cursor and accessible nodes.
void sheet_panel(SheetPanelContext& panel, tk::Ui& ui, tk::Rect canvas, const tk::Response& response);
// Tab, Shift+Tab and activation of the focused item.
void sheet_item_keys(SheetPanelContext& panel, tk::Ui& ui, tk::Rect canvas, const tk::Response& response);
// A primary click: the hovered item is focused and activated, unless the measuring click used it.
void sheet_item_click(SheetPanelContext& panel, const tk::Response& response, bool click_used);
// The item's one command.
void activate_sheet_item(SheetPanelContext& panel, const SheetItem& item);
// The sheet has focusable items; the focus record names an item of the open sheet.
std::pair<bool, bool> has_sheet_items(const SheetPanelState& state, const application::Application& app);

// Escape steps, each true when it handled the key.
bool leave_selection(SheetPanelContext& panel, tk::Context& ctx);
bool leave_zone(SheetPanelContext& panel, tk::Context& ctx);
bool take_item_focus(SheetPanelContext& panel);

// The focus record of the open sheet for an item kind and key.
ItemFocusRecord focus_record(const application::Application& app, std::int64_t kind, std::uint64_t key);

}  // namespace ui::shell
