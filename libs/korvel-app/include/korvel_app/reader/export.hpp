#pragma once
// What sheet exports read of the open document, from their own threads. The reads take the
// reading session's lock for their own call only and fail with the application's failure records;
// an export's source puts them behind the export passes' interface and keeps the export's first
// failure for the user. ("export" is a C++ keyword, hence the namespace's trailing underscore.)

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_app/failure.hpp"
#include "korvel_app/reader/export/measurements.hpp"
#include "korvel_app/reader/session.hpp"
#include "korvel_content/display/zone_shapes.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_content/reservation.hpp"
#include "korvel_content/sheet_raster.hpp"
#include "korvel_content/sheet_raster/export_source.hpp"
#include "korvel_content/sheet_raster/run.hpp"

namespace korvel_app::reader {
class ProjectReader;
}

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

// ---- Export requests ---------------------------------------------------------------------------

using SheetLink = korvel_vuve::metadata::sheet_links::SheetLink;

// Maps one link of a sheet to a link of the exported page leading to another page of the
// export; none when it leads to no page of it.
using LinkPlacement =
    std::function<std::optional<korvel_content::display::ExportArea>(const SheetLink&, const sheet_raster::SetPages&)>;
// The link's visible area on the sheet (metres, y up) leading to the page of the first of its
// targets that the export holds, shown whole; its marker at its anchor when the link shows one.
// An unresolved link, or one whose targets are all outside the export, is none.
std::optional<korvel_content::display::ExportArea> place_link(const SheetLink& link, const sheet_raster::SetPages& pages);

// The links of an exported page from the sheet's links: a failure of the file (cancelled,
// unreadable, changed) fails the export; any other failure leaves the page without links.
std::expected<std::vector<korvel_content::display::ExportArea>, failure::Failure> place_links(
    const korvel_content::ContentResult<korvel_content::lib::SheetLinks>& links, const sheet_raster::SetPages& pages,
    const LinkPlacement& placement);

// A row value of exported element rows: a text, entry number i of the row's entry list, or one
// of the three fixed references.
namespace row_value {
struct Entry {
    std::uint64_t index = 0;
};
enum class Fixed : std::uint8_t { Model, Sheet, Drawing };
}  // namespace row_value
using RowValue = std::variant<std::string, row_value::Entry, row_value::Fixed>;
// The entry list's items: a value text with its optional prefix and suffix.
struct RowEntry {
    std::string text;
    std::optional<std::string> prefix;
    std::optional<std::string> suffix;
};
// The value as text: a text as it is; entry i with its affixes, or "entry i" past the list;
// "model", "sheet" or "drawing".
std::string format_row_value(const RowValue& value, const std::vector<RowEntry>& entries);

// Everything an export reads of the open document, made on the frame loop and then owned by the
// export worker: what to export under which base name, and the shared session and ledger, which
// stay alive while the export runs even when another project opens meanwhile. Each read takes the
// session lock for its own call only.
class ExportRequest final : public SheetReads {
public:
    struct SheetList {
        std::vector<std::pair<std::uint64_t, std::string>> sheets;  // entry and display title, catalog order
        bool every_sheet = false;
    };
    struct SingleSheet {
        std::uint64_t entry = 0;
        std::uint8_t png = 0;
    };
    using Selection = std::variant<SheetList, SingleSheet>;

    ExportRequest(std::string name, Selection selection, DocumentSession session,
                  korvel_content::reservation::ResourceLedger ledger, std::uint64_t document_id,
                  LinkPlacement placement = place_link);

    const std::string& name() const { return name_; }
    const Selection& selection() const { return selection_; }
    const korvel_content::reservation::ResourceLedger& ledger() const { return ledger_; }
    // The session id of the project the request was made for.
    std::uint64_t document_id() const { return document_id_; }
    // The length of a sheet list; none for one sheet.
    std::optional<std::uint64_t> sheet_count() const;
    bool png() const;

    std::expected<void, failure::Failure> ensure_unchanged() const override;
    std::expected<sheet_raster::SheetRaster, failure::Failure> raster_source(std::uint64_t entry) const override;
    std::expected<sheet_raster::ExportTile, failure::Failure> read_tile(std::uint64_t entry,
                                                                      const sheet_raster::SheetRaster& raster,
                                                                      std::uint32_t column,
                                                                      std::uint32_t row) const override;
    std::expected<std::vector<korvel_content::display::ExportArea>, failure::Failure> sheet_links(
        std::uint64_t entry, const sheet_raster::SetPages& placement,
        const sheet_raster::CancelCheck& cancelled) const override;
    // The request with the label fonts and the sheets' measurements to draw, replacing any it had.
    ExportRequest with_measurements(std::shared_ptr<const MeasurementSettings> settings,
                                    SheetMeasurements measurements) &&;
    // The request with the title of each of its sheets (for one sheet, also its name) replaced by
    // `title` of its catalog entry.
    ExportRequest with_titles(const std::function<std::string(std::uint64_t entry)>& title) &&;
    // Nothing without measurements for the sheet; else their marks on the sheet's paper, leased
    // from the ledger at 40 bytes a mark, or why they cannot be drawn.
    std::expected<std::optional<sheet_raster::ExportMarks>, std::string> measurement_labels(
        std::uint64_t entry, const sheet_raster::SheetRaster& raster) const override;
    // The page geometry and tile count of a single-sheet request.
    std::expected<SheetPage, failure::Failure> sheet_metadata() const;

private:
    std::string name_;
    Selection selection_;
    DocumentSession session_;
    korvel_content::reservation::ResourceLedger ledger_;
    std::uint64_t document_id_ = 0;
    LinkPlacement placement_;
    std::optional<AttachedMeasurements> measurements_;
};

// The request for the sheets of `selection` (every sheet when none is given), in catalog order.
// export.nothing without a project, without a sheet taken, or when the selection names anything
// but sheets.
std::expected<ExportRequest, failure::Failure> request_for_sheets(
    const ProjectReader& reader, const std::optional<std::vector<std::uint64_t>>& selection,
    LinkPlacement placement = place_link);
// The request for the sheets of `sheets` in that order, as one PDF (a sheet named twice is written
// twice, its links leading to its last page); export.nothing without a project, for an empty list,
// or when it names anything but sheets.
std::expected<ExportRequest, failure::Failure> request_for_sheets_in_order(const ProjectReader& reader,
                                                                           std::span<const std::uint64_t> sheets,
                                                                           LinkPlacement placement = place_link);
// The request for one sheet, as PNG when `png` is set; export.nothing for anything but a sheet.
std::expected<ExportRequest, failure::Failure> request_for_sheet(const ProjectReader& reader, std::uint64_t entry,
                                                                 std::uint8_t png,
                                                                 LinkPlacement placement = place_link);
// The base name of a set's file: the project's name without a final ".vuve" in any letter case.
std::string export_base_name(std::string_view project_name);

}  // namespace korvel_app::reader::export_
