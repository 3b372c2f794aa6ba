#include "control/drawings.hpp"

#include "korvel_base/json_write.hpp"

namespace control::drawings {

namespace {

std::string_view kind_word(korvel_content::lib::CatalogItem::Kind kind) {
    using K = korvel_content::lib::CatalogItem::Kind;
    switch (kind) {
    case K::Folder: return "folder";
    case K::Sheet: return "sheet";
    case K::Model: return "model";
    case K::Unsupported: break;
    }
    return "unsupported";
}

}  // namespace

korvel_base::json::Value entry_value(const korvel_content::lib::CatalogItem& item, std::uint64_t index) {
    using korvel_base::json::Value;
    const bool model = item.kind == korvel_content::lib::CatalogItem::Kind::Model;
    korvel_base::json::Object row;
    // Five members, set in their key order: each lands at the end of room made once.
    row.reserve(5);
    row.insert_or_assign("format", model && item.format ? Value(*item.format) : Value(nullptr));
    row.insert_or_assign("index", index);
    row.insert_or_assign("kind", kind_word(item.kind));
    row.insert_or_assign("parent", item.parent ? Value(*item.parent) : Value(nullptr));
    row.insert_or_assign("title", item.title ? Value(*item.title) : Value(nullptr));
    return row;
}

std::string catalog_line(std::span<const korvel_content::lib::CatalogItem> items) {
    // The keys in the canonical writer's order: "entries" sorts before "event".
    std::string line = "{\"entries\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) line.push_back(',');
        korvel_base::json::write(line, entry_value(items[i], i));
    }
    line += "],\"event\":\"catalog\"}";
    return line;
}

}  // namespace control::drawings
