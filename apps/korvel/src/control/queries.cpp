/*
 * Builds one page of the open document's catalog as JSON rows: `list` cuts the requested page to
 * the entries there are and takes each row's kind from `kind_word`.
 */
#include "control/queries.hpp"

#include <algorithm>

#include "korvel_l10n/titles.hpp"

namespace control::queries {

namespace {
using korvel_base::json::Array;
using korvel_base::json::Object;
using korvel_base::json::Value;

constexpr std::string_view readability = "unknown until activation";
}  // namespace

// The first match wins, so an entry with both a group and a model is a "folder"; changing the
// order of the tests changes the answer.
std::string_view kind_word(const korvel_app::reader::CatalogEntry& entry) {
    if (entry.group) return "folder";
    if (entry.model) return "model";
    if (entry.sheet) return "sheet";
    return "unsupported";
}

Array list(std::span<const korvel_app::reader::CatalogEntry> entries, std::uint64_t offset, std::uint64_t limit) {
    Array rows;
    if (offset >= entries.size()) return rows;
    // The limit is cut to what remains before it is added, so a huge limit cannot overflow the
    // sum. With 10 entries, offset 8 and limit 5 the page ends at 10. The return above keeps the
    // subtraction from wrapping.
    const std::uint64_t end = offset + std::min<std::uint64_t>(limit, entries.size() - offset);
    rows.reserve(static_cast<std::size_t>(end - offset));
    for (std::uint64_t index = offset; index < end; ++index) {
        const auto& entry = entries[static_cast<std::size_t>(index)];
        Object row;
        row.reserve(7);
        // The position in the whole catalog, not in the page: the first row at offset 8 has index
        // 8.
        row.insert_or_assign("index", index);
        row.insert_or_assign("issue", entry.failure ? Value(entry.failure->fmt()) : Value(nullptr));
        row.insert_or_assign("kind", kind_word(entry));
        row.insert_or_assign("page", entry.page ? Value(Array{Value(entry.page->first), Value(entry.page->second)})
                                                : Value(nullptr));
        row.insert_or_assign("parent", entry.parent ? Value(*entry.parent) : Value(nullptr));
        row.insert_or_assign("readability", readability);
        row.insert_or_assign("title", localization::format_with_affixes(entry.title_fields(), ""));
        rows.emplace_back(std::move(row));
    }
    return rows;
}

}  // namespace control::queries
