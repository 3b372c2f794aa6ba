/*
 * Decides which package member supplies the raster of a 2D sheet. One function looks up the
 * catalog entry and returns the candidate indexes its sheet names, or an error with text. The
 * other adds a check of the requested item kind and accepts the result when exactly one candidate
 * is left, reducing errors to their kind.
 */
#include "korvel_content/raster.hpp"

#include <algorithm>

namespace korvel_content::raster {

namespace {

constexpr std::string_view not_a_sheet = "publishing entry is not a 2D sheet";
constexpr std::string_view no_occurrence = "publishing occurrence does not exist";

}  // namespace

ContentResult<std::vector<std::size_t>> sheet_source(const korvel_vuve::OpenedSource& opened, std::uint64_t index) {
    // The range is checked in 64 bits before the index is narrowed to size_t.
    if (index >= opened.entries.size())
        return std::unexpected(ContentError(ContentErrorKind::Missing, std::string(no_occurrence)));
    const korvel_vuve::CatalogEntry& entry = opened.entries[static_cast<std::size_t>(index)];
    const auto* sheet = entry.content.sheet();
    if (!sheet) return std::unexpected(ContentError(ContentErrorKind::Unsupported, std::string(not_a_sheet)));
    // A missing or ambiguous member shows in the lookup itself.
    const auto problem = std::find_if(entry.failures.begin(), entry.failures.end(), [](const korvel_vuve::VuveError& e) {
        return e.kind != korvel_vuve::VuveErrorKind::Missing && e.kind != korvel_vuve::VuveErrorKind::Ambiguous;
    });
    // The first other failure recorded on the entry blocks the sheet, even if indexes were found.
    if (problem != entry.failures.end()) return std::unexpected(error_report(*problem));
    return sheet->package.indexes;
}

std::expected<std::size_t, ContentErrorKind> sheet_raster_choice(lib::CatalogItem::Kind requested,
                                                                 const korvel_vuve::OpenedSource& opened,
                                                                 std::uint64_t index) {
    // An index out of range counts as "not a sheet" here, so it gives Unsupported, whereas
    // sheet_source on its own reports Missing.
    const bool sheet = index < opened.entries.size() && opened.entries[static_cast<std::size_t>(index)].content.sheet();
    if (requested != lib::CatalogItem::Kind::Sheet || !sheet) return std::unexpected(ContentErrorKind::Unsupported);
    auto sources = sheet_source(opened, index);
    if (!sources) return std::unexpected(sources.error().kind);
    if (sources->empty()) return std::unexpected(ContentErrorKind::Missing);
    if (sources->size() > 1) return std::unexpected(ContentErrorKind::Ambiguous);
    return sources->front();
}

}  // namespace korvel_content::raster
