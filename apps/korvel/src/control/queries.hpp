#pragma once
// The rows of the `list` operation: one page of the open document's catalog entries as agents
// read them.

#include <cstdint>
#include <span>

#include "korvel_app/reader.hpp"
#include "korvel_base/json_value.hpp"

namespace control::queries {

// The word of an entry's kind: "folder" before "model" before "sheet", else "unsupported".
std::string_view kind_word(const korvel_app::reader::CatalogEntry& entry);

// One row per entry from `offset` on, at most `limit` of them, in catalog order: {"index",
// "issue" (the failure's display text or null), "kind", "page" ([number, count] or null),
// "parent", "readability" ("unknown until activation"), "title" (its affixes applied, "" for a
// nameless entry)}. An offset at or past the end gives an empty array.
korvel_base::json::Array list(std::span<const korvel_app::reader::CatalogEntry> entries, std::uint64_t offset,
                              std::uint64_t limit);

}  // namespace control::queries
