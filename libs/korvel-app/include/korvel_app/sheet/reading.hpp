#pragma once
// The two sheet readings that place what a sheet publishes on its raster: its links and its
// elements. The sheet logic places them; until it does, nothing is placed: a sheet reads with an
// empty link list and empty element tables.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "korvel_app/sheet/tables.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_app::sheet {

// The link records placed on the raster of level 0 (width, height in pixels).
SheetLinks ratio_over_list(const korvel_content::lib::SheetLinks& records,
                           std::pair<std::uint32_t, std::uint32_t> raster);

namespace elements {

// The elements of the sheet at `entry` on the raster of level 0, or a failure text ("Canceled"
// when `is_cancelled` answers yes).
std::expected<SheetTables, std::string> reader_helper(const korvel_content::lib::Source& document, std::uint64_t entry,
                                                      std::pair<std::uint32_t, std::uint32_t> raster,
                                                      const std::function<bool()>& is_cancelled);

}  // namespace elements
}  // namespace korvel_app::sheet
