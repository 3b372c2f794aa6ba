#pragma once
// What sheet exports read of the open document, from their own threads. The reads take the
// reading session's lock for their own call only and fail with the application's failure records;
// an export's source puts them behind the export passes' interface and keeps the export's first
// failure for the user. ("export" is a C++ keyword, hence the namespace's trailing underscore.)

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_content/display/zone_shapes.hpp"
#include "korvel_content/sheet_raster.hpp"
#include "korvel_content/sheet_raster/export_source.hpp"
#include "korvel_content/sheet_raster/run.hpp"

namespace korvel_app::reader::export_ {

namespace sheet_raster = korvel_content::sheet_raster;

class SheetReads {
public:
    virtual ~SheetReads() = default;
    // The project file is still the one that was opened.
    virtual std::expected<void, failure::Failure> ensure_unchanged() const = 0;
    // The raster description of the sheet at catalog entry `entry`.
    virtual std::expected<sheet_raster::SheetRaster, failure::Failure> raster_source(std::uint64_t entry) const = 0;
    // One tile of the sheet's first raster level.
    virtual std::expected<sheet_raster::ExportTile, failure::Failure> read_tile(std::uint64_t entry,
                                                                              const sheet_raster::SheetRaster& raster,
                                                                              std::uint32_t column,
                                                                              std::uint32_t row) const = 0;
    // The sheet's links placed on its page, leading to the pages of `placement`; links that cannot
    // be read for any reason but cancellation, I/O or a changed file are none.
    virtual std::expected<std::vector<korvel_content::display::ExportArea>, failure::Failure> sheet_links(
        std::uint64_t entry, const sheet_raster::SetPages& placement, const sheet_raster::CancelCheck& cancelled) const = 0;
    // Nothing when the sheet has no measurements to draw, else its marks, or why not.
    virtual std::expected<std::optional<sheet_raster::ExportMarks>, std::string> measurement_labels(
        std::uint64_t entry, const sheet_raster::SheetRaster& raster) const = 0;
};

// A raster geometry failure as the user sees it: no raster is export.nothing; too many tiles or
// too large a page is limit.too_large; no paper size is export.no_paper_size with its reason.
failure::Failure geometry_failure(const sheet_raster::GeometryError& error);

// The page of a single sheet before it is exported: its geometry and tile count. A request for
// several sheets (no single entry) has nothing to describe.
struct SheetPage {
    sheet_raster::PageGeometry geometry;
    std::uint32_t tiles = 0;
};
std::expected<SheetPage, failure::Failure> sheet_metadata(const SheetReads& reads,
                                                          std::optional<std::uint64_t> single_entry);

// The export source of one export: the reads, with the export's first-failure slot.
class RecordedSource final : public sheet_raster::ExportSource {
public:
    explicit RecordedSource(const SheetReads& reads) : reads_(reads) {}

    std::expected<sheet_raster::SheetRaster, std::string> sheet_raster(std::uint64_t entry,
                                                                       sheet_raster::FailureTitle title) override;
    std::expected<sheet_raster::ExportTile, std::string> export_tile(std::uint64_t entry,
                                                                     const sheet_raster::SheetRaster& raster,
                                                                     std::uint32_t column, std::uint32_t row,
                                                                     sheet_raster::FailureTitle title) override;
    std::expected<std::vector<korvel_content::display::ExportArea>, std::string> export_links(
        std::uint64_t entry, const sheet_raster::SetPages& pages, const sheet_raster::CancelCheck& cancelled,
        sheet_raster::FailureTitle title) override;
    std::expected<void, std::string> ensure_unchanged() override;
    std::expected<std::optional<sheet_raster::ExportMarks>, std::string> export_marks(
        std::uint64_t entry, const sheet_raster::SheetRaster& raster) override;
    std::string record(const sheet_raster::StepFailure& failure, sheet_raster::FailureTitle title) override;

    // The failure a run that ended so is reported with: cancelled; or the first failure recorded,
    // which leaves the slot; or export.not_saved with the run's text when none was.
    failure::Failure failure_of(const sheet_raster::RunFailure& ended);
    const failure::Recorder& recorder() const { return recorder_; }

private:
    std::string keep(failure::Failure failure, sheet_raster::FailureTitle title);
    template <class T>
    std::expected<T, std::string> kept(std::expected<T, failure::Failure> result, sheet_raster::FailureTitle title);

    const SheetReads& reads_;
    failure::Recorder recorder_;
};

}  // namespace korvel_app::reader::export_
