#include "korvel_app/reader/export.hpp"

#include "korvel_base/overloaded.hpp"

namespace korvel_app::reader::export_ {

using failure::Failure;
using failure::UserFailure;

Failure geometry_failure(const sheet_raster::GeometryError& error) {
    using Kind = sheet_raster::GeometryError::Kind;
    switch (error.kind) {
    case Kind::NoRaster: return Failure(UserFailure::ExportNothing);
    case Kind::NoPaperSize: return Failure::with_detail(UserFailure::ExportNoPaperSize, error.reason);
    case Kind::TooManyTiles:
    case Kind::PaperTooLarge: break;
    }
    return Failure(UserFailure::LimitTooLarge);
}

std::expected<SheetPage, Failure> sheet_metadata(const SheetReads& reads, std::optional<std::uint64_t> single_entry) {
    if (!single_entry) return std::unexpected(Failure(UserFailure::ExportNothing));
    auto raster = reads.raster_source(*single_entry);
    if (!raster) return std::unexpected(std::move(raster.error()));
    auto grid = sheet_raster::tile_grid(*raster);
    if (!grid) return std::unexpected(geometry_failure(grid.error()));
    auto geometry = sheet_raster::page_geometry(*raster);
    if (!geometry) return std::unexpected(geometry_failure(geometry.error()));
    return SheetPage{*geometry, grid->columns * grid->rows};
}

std::string RecordedSource::keep(Failure failure, sheet_raster::FailureTitle title) {
    if (title) failure.context = std::string(*title);
    return failure::record_first(recorder_, std::move(failure));
}

template <class T>
std::expected<T, std::string> RecordedSource::kept(std::expected<T, Failure> result, sheet_raster::FailureTitle title) {
    if (!result) return std::unexpected(keep(std::move(result.error()), title));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

std::expected<sheet_raster::SheetRaster, std::string> RecordedSource::sheet_raster(std::uint64_t entry,
                                                                                   sheet_raster::FailureTitle title) {
    return kept(reads_.raster_source(entry), title);
}

std::expected<sheet_raster::ExportTile, std::string> RecordedSource::export_tile(
    std::uint64_t entry, const sheet_raster::SheetRaster& raster, std::uint32_t column, std::uint32_t row,
    sheet_raster::FailureTitle title) {
    return kept(reads_.read_tile(entry, raster, column, row), title);
}

std::expected<std::vector<korvel_content::display::ExportArea>, std::string> RecordedSource::export_links(
    std::uint64_t entry, const sheet_raster::SetPages& pages, const sheet_raster::CancelCheck& cancelled,
    sheet_raster::FailureTitle title) {
    return kept(reads_.sheet_links(entry, pages, cancelled), title);
}

std::expected<void, std::string> RecordedSource::ensure_unchanged() {
    return kept(reads_.ensure_unchanged(), std::nullopt);
}

std::expected<std::optional<sheet_raster::ExportMarks>, std::string> RecordedSource::export_marks(
    std::uint64_t entry, const sheet_raster::SheetRaster& raster) {
    return reads_.measurement_labels(entry, raster);
}

std::string RecordedSource::record(const sheet_raster::StepFailure& failure, sheet_raster::FailureTitle title) {
    Failure made = std::visit(korvel_base::Overloaded{
                                  [](const korvel_content::ContentError& e) { return Failure::from_content_error(e); },
                                  [](const sheet_raster::GeometryError& e) { return geometry_failure(e); },
                                  [](const sheet_raster::NothingToExport&) { return Failure(UserFailure::ExportNothing); },
                                  [](const sheet_raster::MarksUnavailable& e) {
                                      return Failure::with_detail(UserFailure::LimitResource, e.text);
                                  },
                              },
                              failure);
    return keep(std::move(made), title);
}

Failure RecordedSource::failure_of(const sheet_raster::RunFailure& ended) {
    if (ended.cancelled) return Failure(UserFailure::Cancelled);
    return failure::take_recorded_or_not_saved(recorder_, ended.text);
}

}  // namespace korvel_app::reader::export_
