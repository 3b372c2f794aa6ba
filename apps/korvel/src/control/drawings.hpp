#pragma once
// The catalogue rows of the listing mode.

#include <cstdint>
#include <span>
#include <string>

#include "korvel_base/json_value.hpp"
#include "korvel_content/lib.hpp"

namespace control::drawings {

// {"format": the model's format text or null, "index": the running index, "kind": "folder",
// "sheet", "model" or "unsupported", "parent": the parent's index or null, "title": the title or
// null}.
korvel_base::json::Value entry_value(const korvel_content::lib::CatalogItem& item, std::uint64_t index);

// The listing line (without its line feed): {"entries": one entry_value per item, in order,
// "event": "catalog"}, as the canonical writer writes that object. The rows are written one by
// one, so that a catalogue of thousands of entries is never held as values all at once.
std::string catalog_line(std::span<const korvel_content::lib::CatalogItem> items);

}  // namespace control::drawings
