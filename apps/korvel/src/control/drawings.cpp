#include "control/drawings.hpp"

#include <charconv>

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
    using korvel_base::json::write_string;
    // Each row written as entry_value's object is, straight into the line: its keys in order
    // ("format", "index", "kind", "parent", "title"), and "entries" sorts before "event".
    std::string line;
    std::size_t room = 32;
    for (const auto& item : items) room += 80 + (item.title ? item.title->size() : 0);
    line.reserve(room);
    line += "{\"entries\":[";
    char digits[24];
    auto write_index = [&](std::uint64_t value) {
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        line.append(digits, end);
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (i != 0) line.push_back(',');
        line += "{\"format\":";
        if (item.kind == korvel_content::lib::CatalogItem::Kind::Model && item.format)
            write_string(line, *item.format);
        else
            line += "null";
        line += ",\"index\":";
        write_index(i);
        line += ",\"kind\":";
        write_string(line, kind_word(item.kind));
        line += ",\"parent\":";
        if (item.parent)
            write_index(*item.parent);
        else
            line += "null";
        line += ",\"title\":";
        if (item.title)
            write_string(line, *item.title);
        else
            line += "null";
        line.push_back('}');
    }
    line += "],\"event\":\"catalog\"}";
    return line;
}

}  // namespace control::drawings
