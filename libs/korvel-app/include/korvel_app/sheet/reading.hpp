#pragma once
// The two sheet readings that place what a sheet publishes on its raster, as the reader's work
// threads call them: its links and its elements.

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <memory>
#include <optional>

#include "korvel_app/failure.hpp"
#include "korvel_app/sheet/tables.hpp"
#include "korvel_content/lib.hpp"

namespace korvel_app::sheet {

namespace limits {
// The cache budget of a source agents open outside the interactive road.
inline constexpr std::uint64_t control_source_budget = 25'165'824;
}  // namespace limits

// Opens a project file for agent control: the content source, or its failure as the user sees
// it. A PDF needs the engine configuration that starts its page helpers.
std::expected<korvel_content::lib::Source, failure::Failure> open_source_for_control(
    std::shared_ptr<const korvel_vuve::source::ByteSource> bytes,
    const std::optional<korvel_content::pdf::HelperCommand>& pdf_engine = std::nullopt);

// The link records placed on the raster of level 0 (width, height in pixels); `catalog` is the
// document's, which tells the sheets a link may lead to.
SheetLinks ratio_over_list(const korvel_content::lib::SheetLinks& records,
                           std::pair<std::uint32_t, std::uint32_t> raster,
                           std::span<const korvel_content::lib::CatalogItem> catalog);

namespace elements {

// The elements of the sheet at `entry` on the raster of level 0, or a failure text ("Canceled"
// when `is_cancelled` answers yes).
std::expected<SheetTables, std::string> reader_helper(const korvel_content::lib::Source& document, std::uint64_t entry,
                                                      std::pair<std::uint32_t, std::uint32_t> raster,
                                                      const std::function<bool()>& is_cancelled);

}  // namespace elements
}  // namespace korvel_app::sheet
