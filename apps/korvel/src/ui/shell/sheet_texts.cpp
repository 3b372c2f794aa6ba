/*
 * Turns catalogue entries, links, zones and schedule rows into localized display texts, read
 * afresh from the application's current reading at each call. Indices are checked against their
 * tables, and missing data gives a generic message or an empty result instead of a failure. Titles
 * are built up in layers: entry_title feeds occurrence_label and destination_title, which in turn
 * feed link_label and link_row, and sheet_item_text picks among them by item kind.
 */
#include "ui/shell/sheet_texts.hpp"

#include <algorithm>

#include "korvel_base/unicode.hpp"
#include "korvel_l10n/titles.hpp"
#include "korvel_ui/store.hpp"

namespace ui::shell {

namespace {

using localization::UiMessage;
namespace sheet = korvel_app::sheet;

constexpr std::string_view joiner = " \u00B7 ";

// Absent and blank text both come out as an empty string, so callers need to test for just one
// case.
std::string trimmed(const std::optional<std::string>& text) {
    return text ? std::string(korvel_base::unicode::trim(*text)) : std::string{};
}

// Puts the separator only between parts that have text: "A1", then "", then "Plan" gives "A1 ·
// Plan".
void join(std::string& out, std::string_view part) {
    if (part.empty()) return;
    if (!out.empty()) out += joiner;
    out += part;
}

std::string entry_title(const tk::Context& ctx, const korvel_app::reader::CatalogEntry& entry) {
    return localization::occurrence_title_text(ContextLocalization(ctx), entry.title_fields());
}

std::string count_text(const tk::Context& ctx, std::string_view id, std::uint64_t n) {
    return text(ctx, UiMessage(localization::message::Count{id, n}));
}

// Null while no tables are loaded. The reading keeps the ownership, so the pointer is for use
// within the call.
const sheet::SheetTables* tables_of(const application::Application& app) { return app.reading().sheet_tables.get(); }

}  // namespace

ZoneTexts zone_texts(const tk::Context& ctx, const sheet::Zone& zone) {
    ZoneTexts out;
    out.title = trimmed(zone.name);
    if (out.title.empty()) out.title = text(ctx, UiMessage::text("ui-zone"));
    // With number "12" and no category the detail is just "12", without a trailing separator.
    join(out.detail, trimmed(zone.number));
    join(out.detail, trimmed(zone.category));
    for (const auto& item : zone.properties) out.items.emplace_back(trimmed(item.name), trimmed(item.value));
    return out;
}

std::string occurrence_label(const tk::Context& ctx, const application::Application& app, std::uint64_t entry) {
    const auto& catalog = app.reading().catalog;
    if (entry >= catalog.size()) return {};
    std::string out;
    // Goes up one level only. A parent index outside the catalogue is ignored, and a parent with
    // an empty title adds no separator.
    if (const auto parent = catalog[entry].parent; parent && *parent < catalog.size()) out = entry_title(ctx, catalog[*parent]);
    join(out, entry_title(ctx, catalog[entry]));
    return out;
}

std::optional<std::string> destination_title(const tk::Context& ctx, const application::Application& app, const sheet::LinkTarget& target) {
    const auto& catalog = app.reading().catalog;
    if (!target.resolved() || target.sheet >= catalog.size()) return std::nullopt;
    std::string title = entry_title(ctx, catalog[target.sheet]);
    // An empty title counts as none, so that callers move on to their own fallback instead of
    // showing a blank heading.
    if (title.empty()) return std::nullopt;
    return title;
}

std::string link_label(const tk::Context& ctx, const application::Application& app, std::uint64_t link) {
    const auto& links = app.reading().sheet_links;
    if (links && link < links->entries.size())
        if (auto title = destination_title(ctx, app, links->entries[link].target))
            return text(ctx, UiMessage::text_value("ui-sheet-link-to", *title));
    // Reached without a link table, with an index past its end, or when the destination has no
    // title.
    return text(ctx, UiMessage::text("ui-sheet-link"));
}

bool catalogue_has_model(const application::Application& app) {
    // The same filter as model_entries in the pop-up. Keep the two alike, or 3D could be offered
    // with no model to list.
    return std::ranges::any_of(app.reading().catalog, [](const auto& e) { return e.model && !e.unreadable && !e.failed; });
}

LinkRow link_row(const tk::Context& ctx, const application::Application& app, std::optional<std::uint64_t> link) {
    LinkRow row;
    const auto& links = app.reading().sheet_links;
    // The row stays usable for a missing link: the source gets the generic text, and the defaults
    // leave it without destination, name or 3D action.
    if (!link || !links || *link >= links->entries.size()) {
        row.source = text(ctx, UiMessage::text("ui-sheet-link"));
        return row;
    }
    const sheet::LinkEntry& entry = links->entries[*link];
    // The source is the sheet on view, so it is the same for each link of a group.
    row.source = occurrence_label(ctx, app, app.reading().content_index);
    row.destination = destination_title(ctx, app, entry.target);
    if (entry.target.text && !entry.target.text->empty()) row.name = *entry.target.text;
    row.can_show_3d = entry.target.resolved() && entry.target.kind != sheet::LinkKind::NoArea && catalogue_has_model(app);
    return row;
}

std::string sheet_item_text(const tk::Context& ctx, const application::Application& app, const SheetItem& item) {
    const auto* tables = tables_of(app);
    switch (item.kind) {
    case item_kind::links: {
        if (item.targets.size() == 1) return link_label(ctx, app, item.targets.front());
        // A heading line with the count, then one line per link: three links give four lines.
        std::string out = count_text(ctx, "ui-sheet-link-group", item.targets.size());
        for (std::uint64_t link : item.targets) out += "\n" + link_label(ctx, app, link);
        return out;
    }
    case item_kind::label: {
        std::string out;
        // Follows label to element to description. A break at any step leaves the text empty, and
        // the generic one is used.
        if (tables && item.target < tables->labels.size())
            if (const auto& element = tables->labels[item.target].element)
                if (const auto found = tables->described.find(*element); found != tables->described.end()) {
                    join(out, std::string(korvel_base::unicode::trim(found->second.name)));
                    join(out, trimmed(found->second.library_part_name));
                }
        return out.empty() ? text(ctx, UiMessage::text("ui-selected-element")) : out;
    }
    case item_kind::zone: {
        if (!tables || item.target >= tables->zones.size()) return text(ctx, UiMessage::text("ui-zone"));
        const sheet::Zone& zone = tables->zones[item.target];
        std::string out = zone_texts(ctx, zone).title;
        join(out, trimmed(zone.number));
        return out;
    }
    case item_kind::row: {
        if (!tables || item.target >= tables->rows.size()) return count_text(ctx, "ui-schedule-row-elements", 0);
        const auto& elements = tables->rows[item.target].elements;
        // A lone element is shown by name. Without a usable name it falls through to the count,
        // which then says 1.
        if (elements.size() == 1)
            if (const auto found = tables->described.find(elements.front());
                found != tables->described.end() && !korvel_base::unicode::trim(found->second.name).empty())
                return std::string(korvel_base::unicode::trim(found->second.name));
        return count_text(ctx, "ui-schedule-row-elements", elements.size());
    }
    default: return {};
    }
}

}  // namespace ui::shell
