#pragma once
// The texts that describe a shown sheet's items (tooltips, accessible names and the link
// pop-up's headings) and the labels of catalogue entries and links.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/shell/sheet_panel.hpp"

namespace ui::shell {

// A zone's title (its trimmed name, else "Zone"), its detail (number and category, trimmed,
// joined by " · ") and its published items.
struct ZoneTexts {
    std::string title;
    std::string detail;
    std::vector<std::pair<std::string, std::string>> items;
};
ZoneTexts zone_texts(const tk::Context& ctx, const korvel_app::sheet::Zone& zone);

// A catalogue entry's title, after its parent entry's title and " · " when it has one.
std::string occurrence_label(const tk::Context& ctx, const application::Application& app, std::uint64_t entry);

// The title of the sheet a link leads to, when it is resolved to a catalogue entry.
std::optional<std::string> destination_title(const tk::Context& ctx, const application::Application& app,
                                             const korvel_app::sheet::LinkTarget& target);

// "Link to …" with the destination's title, else "Sheet link".
std::string link_label(const tk::Context& ctx, const application::Application& app, std::uint64_t link);

// One link as a row of the pop-up's list: its source and destination titles, the destination's
// name and whether a model can show the element.
struct LinkRow {
    std::string source;
    std::optional<std::string> destination;
    std::optional<std::string> name;
    bool can_show_3d = false;
};
LinkRow link_row(const tk::Context& ctx, const application::Application& app, std::optional<std::uint64_t> link);

// The one-paragraph description of an item.
std::string sheet_item_text(const tk::Context& ctx, const application::Application& app, const SheetItem& item);

// Whether the catalogue has a model occurrence that is not flagged unavailable.
bool catalogue_has_model(const application::Application& app);

}  // namespace ui::shell
