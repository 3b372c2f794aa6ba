/*
 * Thin entry points that open a source, convert its link records and read its elements, each
 * passing the work on to the content library or to the sheet code.
 */
#include "korvel_app/sheet/reading.hpp"

#include "korvel_app/sheet/elements.hpp"
#include "korvel_app/sheet/links.hpp"

namespace korvel_app::sheet {

// Opens under the budget for control sources and takes over the caller's share of `bytes`. A
// content error is translated, so callers meet only `failure::Failure`.
std::expected<korvel_content::lib::Source, failure::Failure> open_source_for_control(
    std::shared_ptr<const korvel_vuve::source::ByteSource> bytes,
    const std::optional<korvel_content::pdf::HelperCommand>& pdf_engine) {
    auto opened = korvel_content::lib::Source::open(std::move(bytes), limits::control_source_budget, pdf_engine);
    if (!opened) return std::unexpected(failure::Failure::from_content_error(opened.error()));
    return std::move(*opened);
}

SheetLinks ratio_over_list(const korvel_content::lib::SheetLinks& records,
                           std::pair<std::uint32_t, std::uint32_t> raster,
                           std::span<const korvel_content::lib::CatalogItem> catalog) {
    // The sheet comes from the records themselves, so the two cannot disagree.
    return links::convert_links(records, raster, catalog, records.sheet);
}

namespace elements {

std::expected<SheetTables, std::string> reader_helper(const korvel_content::lib::Source& document, std::uint64_t entry,
                                                      std::pair<std::uint32_t, std::uint32_t> raster,
                                                      const std::function<bool()>& is_cancelled) {
    return read_elements(document, entry, raster, is_cancelled);
}

}  // namespace elements
}  // namespace korvel_app::sheet
