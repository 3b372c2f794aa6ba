#pragma once
// The catalogue rows of the listing mode.

#include <cstdint>

#include "korvel_base/json_value.hpp"
#include "korvel_content/lib.hpp"

namespace control::drawings {

// {"format": the model's format text or null, "index": the running index, "kind": "folder",
// "sheet", "model" or "unsupported", "parent": the parent's index or null, "title": the title or
// null}.
korvel_base::json::Value entry_value(const korvel_content::lib::CatalogItem& item, std::uint64_t index);

}  // namespace control::drawings
