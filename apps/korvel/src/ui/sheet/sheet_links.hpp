#pragma once
// Sheet-link rows: the destinations a sheet link offers (each with "Show in 3D" and "Open in 2D"),
// the chooser list of them, the titled header row of lists and windows, and the sheet-link menu.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvel_ui/form_controls/headings.hpp"
#include "korvel_ui/helpers.hpp"
#include "korvel_ui/icons.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/tk.hpp"

namespace ui::sheet_links {

struct Destination {
    std::string title;
    std::optional<std::string> subtitle;
    bool can_open_2d = false;
    bool can_show_3d = false;
};

// What a row reports: 0 open in 2D, 1 show in 3D, 2 nothing.
enum class RowAction : std::uint8_t { Open2d = 0, Show3d = 1, None = 2 };

// One row, at least 50 points high: a text column of max(available − 80, 40) points with the
// title and the subtitle (12 points), one line each, cut with "…" and the full text as tooltip;
// then "Show in 3D" and "Open in 2D", each disabled without a target of its kind. Open in 2D wins.
RowAction row_layout(tk::Ui& ui, const Destination& destination, tk::Colour title, tk::Colour subtitle);
// The row in its colours (`text_secondary` faded to 55 % when it allows neither action).
RowAction row_body(tk::Ui& ui, const Destination& destination);
// The colours of a row: the title's and the subtitle's.
std::pair<tk::Colour, tk::Colour> row_colours(const tk::Ui& ui, const Destination& destination);

struct Chosen {
    RowAction action;
    std::size_t index;
    bool operator==(const Chosen&) const = default;
};
// The destinations, separated by 1-point lines in `border`, rows in scopes made from `list` and
// their index; the action chosen in this frame (a later row wins).
std::optional<Chosen> chooser_body(tk::Ui& ui, tk::Id list, std::span<const Destination> destinations);

// The content of a titled header row: the icon, the title and optional subtitle, a close button.
struct TargetRowContent {
    form_controls::StyledText title;
    Icon icon;
    tk::Colour text, text_secondary;
    std::optional<std::string> subtitle;
};
// True when the close button was activated.
bool target_row_content(tk::Ui& ui, const TargetRowContent& content);
// The header row: the title in semibold 14 points, top-aligned.
bool target_row(tk::Ui& ui, Icon icon, std::string_view title, std::optional<std::string_view> subtitle);

// A sheet-link group of the viewer: its header and the destinations it groups.
struct LinkGroup {
    Icon icon = Icon::File;
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<Destination> members;
};

namespace limits {
inline constexpr float group_width = 296;
inline constexpr tk::Vec2 group_spacing{8, 10};
inline constexpr float group_member_spacing = 6;
}  // namespace limits

// The group in an area 296 points wide with item spacing 8 by 10: the header row, then, when the
// group has members, one row per member in a child area with 6 points between rows, in the
// colour set of the light or the dark theme. True when the header row was clicked (its close
// button). When `chosen` is given, the action a member row's button asked for is put there
// (the viewer's link pop-up opens or shows that member's destination).
bool group_rows(tk::Ui& ui, const LinkGroup& group, std::optional<Chosen>* chosen = nullptr);

// One of the menu's two actions, as the target chooser sees it.
struct ActionDescription {
    float width = 0;
    tk::Id id;
    Icon icon;
    std::string_view action_message;
    std::string_view chooser_message;
    std::uint32_t flags = 0;
};
template <class Target>
using Chooser = std::function<std::optional<Target>(const ActionDescription&, tk::Ui&)>;

// The menu's choice: tag 1 open in 2D, tag 2 show in 3D, with the chosen target.
template <class Target>
struct MenuChoice {
    std::uint8_t tag;
    Target target;
};

// The two descriptions of the menu, sized from their 14-point texts.
std::pair<ActionDescription, ActionDescription> menu_actions(const tk::Ui& ui);

// Runs the chooser for "Open in 2D" and then for "Show in 3D"; the first one's choice wins.
template <class Target>
std::optional<MenuChoice<Target>> menu_body(tk::Ui& ui, const Chooser<Target>& chooser) {
    const auto [open, show] = menu_actions(ui);
    auto opened = chooser(open, ui);
    auto shown = chooser(show, ui);
    if (opened) return MenuChoice<Target>{1, std::move(*opened)};
    if (shown) return MenuChoice<Target>{2, std::move(*shown)};
    return std::nullopt;
}

// The sheet-link menu: its body in a horizontal row.
template <class Target>
std::optional<MenuChoice<Target>> menu(tk::Ui& ui, const Chooser<Target>& chooser) {
    return horizontal(ui, [&](tk::Ui& row) { return menu_body(row, chooser); }).inner;
}

// ---- The chooser button: a main part and, with two or more choices, a menu part ----

struct Choice {
    std::string text;  // shown as it is
    bool current = false;
};

struct ChooserButtonSpec {
    std::string_view label;          // message id of the main part
    std::string_view chooser_label;  // message id of the menu part's name and tooltip
    std::vector<Choice> choices;
    tk::Id id;                       // the main part's; the menu part's is "menu" within it
    float width = 64;                // at least 64 is used
    Icon icon = Icon::File;
    std::uint8_t style = 0;          // 0 filled, 1 outlined, 2 and above quiet
    bool enabled = true;
};

struct ChooserResult {
    enum class Kind : std::uint8_t { Nothing, Main, Picked } kind = Kind::Nothing;
    std::size_t index = 0;  // Picked: the choice's
    bool operator==(const ChooserResult&) const = default;
};

inline constexpr float chooser_min_width = 64;
inline constexpr float chooser_height = 32;
inline constexpr float chooser_menu_part = 32;

// The menu part's id for a main part's.
tk::Id chooser_menu_id(tk::Id main);
ChooserResult chooser_button(const ChooserButtonSpec& spec, tk::Ui& ui);
// The menu's rows: the index of the choice activated in this frame, the last one if several.
std::optional<std::size_t> chooser_menu(float width, std::span<const Choice> choices, tk::Ui& ui);

// ---- The sheet-link action row: "Open in 2D" and "Show in 3D" ----

struct SheetLinkTargets {
    std::vector<Choice> sheets;
    bool sheets_enabled = false;
    std::vector<Choice> models;
    bool models_enabled = false;
};

// 255 nothing, 1 open in 2D, 2 show in 3D; `chosen` when a destination was picked from the list
// (else the main part was used: the default destination), with its index.
struct SheetLinkChoice {
    std::uint8_t kind = 255;
    bool chosen = false;
    std::size_t index = 0;
    bool operator==(const SheetLinkChoice&) const = default;
};

// The widths the two buttons get of `available` points (less the 8 between them), given their
// natural widths.
std::pair<float, float> action_widths(float available, float first, float second);
// A button's natural width: its 14-point label + 52, + 32 with more than one destination.
float natural_width(float label_width, std::size_t destinations);

tk::Id button_id(tk::Id parent, bool open_2d);
SheetLinkChoice menu(tk::Ui& ui, tk::Id parent, const SheetLinkTargets& targets);

}  // namespace ui::sheet_links
