/*
 * Answers lookups over a sheet's tables: the bounds to focus for a region, the elements a schedule
 * row lists, and which rows, labels and zones have something behind them. The lookups read a
 * `SheetTables` that the caller owns and change nothing in it. Regions, rows, labels and zones go
 * by their index in those tables, and an index past the end gives an empty result, not a failure.
 * Elements go by guid, and `described` decides which of them count for rows and labels.
 */
#include "korvel_app/sheet/items.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "korvel_base/unicode.hpp"

namespace korvel_app::sheet {

Box unite(const Box& a, const Box& b) {
    // fmin and fmax take the other value when one is not a number; std::min would keep a NaN
    // that comes first.
    return {std::fmin(a[0], b[0]), std::fmin(a[1], b[1]), std::fmax(a[2], b[2]), std::fmax(a[3], b[3])};
}

const SheetElement* SheetTables::find_by_guid(const Guid& guid) const {
    for (const auto& element : elements)
        if (element.guid == guid) return &element;
    return nullptr;
}

std::optional<Box> focus_bounds(const Region& region, const SheetTables* tables) {
    switch (region.kind) {
    case Region::Kind::Rect: return region.rect;
    case Region::Kind::Zone: {
        // Only a Rect region can be answered without tables; the other kinds are indexes into
        // them.
        if (!tables || region.index >= tables->zones.size()) return std::nullopt;
        const Zone& zone = tables->zones[region.index];
        if (zone.box && zone.stamp) return unite(*zone.box, *zone.stamp);
        if (zone.box) return zone.box;
        // A zone with neither box nor stamp ends here as well, and its result is empty.
        return zone.stamp;
    }
    case Region::Kind::Label: {
        if (!tables || region.index >= tables->labels.size()) return std::nullopt;
        const LabelMark& label = tables->labels[region.index];
        if (label.element)
            if (const SheetElement* element = tables->find_by_guid(*label.element); element && element->box)
                return unite(label.box, *element->box);
        // Also the answer when the label's element is not in the tables or has no box of its own.
        return label.box;
    }
    }
    return std::nullopt;
}

}  // namespace korvel_app::sheet

namespace korvel_app::schedule_rows {

namespace {

std::string trimmed_unicode(const std::string& text) { return std::string(korvel_base::unicode::trim(text)); }

using NamingKey = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>, std::string>;

}  // namespace

std::vector<RowElement> build(const sheet::SheetTables& tables, std::uint64_t row) {
    if (row >= tables.rows.size()) return {};
    std::vector<const sheet::Guid*> kept;
    std::set<sheet::Guid> seen;
    for (const auto& guid : tables.rows[row].elements) {
        if (!tables.described.contains(guid)) continue;
        // A guid listed twice in the row keeps its first place only, so it can't count as its own
        // namesake below.
        if (!seen.insert(guid).second) continue;
        // These point into the row itself, so the tables must stay unchanged until the result is
        // built.
        kept.push_back(&guid);
    }
    std::vector<NamingKey> keys;
    std::map<NamingKey, std::size_t> counts;
    for (const sheet::Guid* guid : kept) {
        const auto& record = tables.described.at(*guid);
        keys.emplace_back(trimmed_unicode(record.name), record.library_part_name, record.type,
                          trimmed_unicode(record.type_tag));
        ++counts[keys.back()];
    }
    std::vector<RowElement> out;
    std::map<NamingKey, std::uint64_t> next;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        RowElement element{*kept[i], std::nullopt};
        // Only elements that share a naming key are numbered, from 1 in row order: keys A, B, A
        // give 1, none, 2.
        if (counts[keys[i]] > 1) element.number = ++next[keys[i]];
        out.push_back(element);
    }
    return out;
}

}  // namespace korvel_app::schedule_rows

namespace korvel_app::sheet_items {

std::vector<std::uint64_t> described_rows(const sheet::SheetTables& tables) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < tables.rows.size(); ++i)
        if (std::any_of(tables.rows[i].elements.begin(), tables.rows[i].elements.end(),
                        [&](const sheet::Guid& g) { return tables.described.contains(g); }))
            out.push_back(i);
    return out;
}

// A label without an element is left out, and so is one whose element is not described.
std::vector<std::uint64_t> described_labels(const sheet::SheetTables& tables) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < tables.labels.size(); ++i)
        if (tables.labels[i].element && tables.described.contains(*tables.labels[i].element)) out.push_back(i);
    return out;
}

std::vector<std::uint64_t> zones_with_regions(const sheet::SheetTables& tables) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < tables.zones.size(); ++i)
        if (tables.zones[i].has_region()) out.push_back(i);
    return out;
}

}  // namespace korvel_app::sheet_items
