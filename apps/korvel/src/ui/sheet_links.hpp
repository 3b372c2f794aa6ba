#pragma once
// Sheet-link rows: the destinations a sheet link offers (each with "Show in 3D" and "Open in 2D"),
// the chooser list of them, the titled header row of lists and windows, and the sheet-link menu.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/form_controls/headings.hpp"
#include "ui/helpers.hpp"
#include "ui/icons.hpp"
#include "ui/store.hpp"
#include "ui/tk.hpp"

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

}  // namespace ui::sheet_links
