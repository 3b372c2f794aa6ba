/*
 * Builds export requests from the open project's rows and serves the reads that an export makes
 * through them. The request_for functions check the chosen rows and capture the session, ledger
 * and link placement in an ExportRequest, whose document reads take the session lock per call.
 * RecordedSource stands between those reads and the export run: the run sees errors as texts,
 * while the Failure behind them goes to recorder_. When the run has ended, failure_of turns its
 * result back into one Failure.
 */
#include "korvel_app/reader/export.hpp"

#include <algorithm>
#include <set>

#include "korvel_app/reader/project_reader.hpp"
#include "korvel_base/overloaded.hpp"
#include "korvel_l10n/titles.hpp"

namespace korvel_app::reader::export_ {

using failure::Failure;
using failure::UserFailure;

// Maps what the raster geometry refuses to a user failure. A missing paper size keeps its reason
// as detail, while too many tiles and too large a paper share one limit failure.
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

// Without a single entry there is no one page to describe, so the answer is ExportNothing. The
// tile grid is checked before the page geometry, so its error is the one reported when both would
// fail.
std::expected<SheetPage, Failure> sheet_metadata(const SheetReads& reads, std::optional<std::uint64_t> single_entry) {
    if (!single_entry) return std::unexpected(Failure(UserFailure::ExportNothing));
    auto raster = reads.raster_source(*single_entry);
    if (!raster) return std::unexpected(std::move(raster.error()));
    auto grid = sheet_raster::tile_grid(*raster);
    if (!grid) return std::unexpected(geometry_failure(grid.error()));
    auto geometry = sheet_raster::page_geometry(*raster);
    if (!geometry) return std::unexpected(geometry_failure(geometry.error()));
    // The second value is the number of tiles: 3 columns and 2 rows give 6.
    return SheetPage{*geometry, grid->columns * grid->rows};
}

// Hands the Failure to recorder_ and returns just a text, since the export run carries its errors
// as strings. A title replaces the failure's context; without one the context stays as it was.
std::string RecordedSource::keep(Failure failure, sheet_raster::FailureTitle title) {
    if (title) failure.context = std::string(*title);
    return failure::record_first(recorder_, std::move(failure));
}

// Passes a success through and sends a failure to keep, so the reads below record their failures
// in the same way.
template <class T>
std::expected<T, std::string> RecordedSource::kept(std::expected<T, Failure> result, sheet_raster::FailureTitle title) {
    if (!result) return std::unexpected(keep(std::move(result.error()), title));
    // A void result has no value to move out, and the other branch would not compile for it.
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

// No sheet is concerned here, so no title is given and the failure keeps its own context.
std::expected<void, std::string> RecordedSource::ensure_unchanged() {
    return kept(reads_.ensure_unchanged(), std::nullopt);
}

std::expected<std::optional<sheet_raster::ExportMarks>, std::string> RecordedSource::export_marks(
    std::uint64_t entry, const sheet_raster::SheetRaster& raster) {
    // The error is already a text and not a Failure, so it bypasses keep and nothing is recorded
    // at this point. The run can report missing marks through record, which accepts
    // MarksUnavailable.
    return reads_.measurement_labels(entry, raster);
}

// Takes failures that arise in the run's own steps and not in a read. They are turned into a
// Failure by their kind and then kept like the others, so failure_of finds both in one place.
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
    // A cancelled run is reported as cancelled even if a failure was recorded before it ended;
    // recorder_ is not asked in that case.
    if (ended.cancelled) return Failure(UserFailure::Cancelled);
    return failure::take_recorded_or_not_saved(recorder_, ended.text);
}

}  // namespace korvel_app::reader::export_

// ---- Export requests ---------------------------------------------------------------------------

namespace korvel_app::reader::export_ {

namespace {

using korvel_content::ContentErrorKind;

Failure poisoned() { return Failure::with_detail(UserFailure::Internal, korvel_content::poisoned_lock_text); }

// Works on ASCII letters alone and does not depend on the locale, so bytes of UTF-8 sequences pass
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Exports read the raster of VUVe sheets only: the other kinds are refused with their texts.
std::optional<Failure> not_vuve(const Document& document) {
    using korvel_content::lib::SourceKind;
    namespace texts = korvel_content::lib::texts;
    if (document.kind() == SourceKind::Vuve) return std::nullopt;
    // Any kind other than Vuve and SketchUp gets the PDF text, so a new source kind needs its own
    // case here.
    const std::string_view text = document.kind() == SourceKind::SketchUp ? texts::not_vuve_sketchup : texts::not_vuve_pdf;
    return Failure::from_content_error(korvel_content::ContentError(ContentErrorKind::Unsupported, std::string(text)));
}

}  // namespace

// Finds the page that a link leads to within the exported set. Targets are tried in their order
// and the first one with a page wins: for targets on sheets 4 and 9, with only 9 exported, the
// area points to the page of 9. An unresolved link, or one with no target in the set, gives no
// area.
std::optional<korvel_content::display::ExportArea> place_link(const SheetLink& link, const sheet_raster::SetPages& pages) {
    namespace display = korvel_content::display;
    if (link.unresolved) return std::nullopt;
    for (const auto& target : link.targets) {
        const auto page = pages.find(target.sheet);
        if (page == pages.end()) continue;
        display::ExportArea area;
        // The kind tells whether the marker or the outline is meant; anchor and outline points are
        // filled in for both.
        area.kind = link.source_marker == korvel_vuve::metadata::sheet_links::SourceMarker::Shown ? display::area_kind::marker
                                                                                                 : display::area_kind::outline;
        area.marker = {link.anchor.x, link.anchor.y};
        for (const auto& point : link.outline) area.outline.push_back({point.x, point.y});
        area.page = page->second;
        return area;
    }
    return std::nullopt;
}

// Makes the display text of a row value: plain text as it is, an entry with its prefix and suffix
// around the title, and a fixed word for the rest.
std::string format_row_value(const RowValue& value, const std::vector<RowEntry>& entries) {
    return std::visit(korvel_base::Overloaded{
                          [](const std::string& text) { return text; },
                          [&](const row_value::Entry& entry) {
                              // The entry list may be shorter than the index expects; the number
                              // then stands in for the title, as in "entry 12".
                              if (entry.index >= entries.size()) return "entry " + std::to_string(entry.index);
                              const RowEntry& e = entries[entry.index];
                              localization::TitleFields fields;
                              fields.title = e.text;
                              if (e.prefix) fields.prefix = *e.prefix;
                              if (e.suffix) fields.suffix = *e.suffix;
                              return localization::format_with_affixes(fields, "");
                          },
                          [](row_value::Fixed fixed) {
                              switch (fixed) {
                              case row_value::Fixed::Model: return std::string("model");
                              case row_value::Fixed::Sheet: return std::string("sheet");
                              case row_value::Fixed::Drawing: break;
                              }
                              return std::string("drawing");
                          },
                      },
                      value);
}

std::string export_base_name(std::string_view name) {
    const auto dot = name.rfind('.');
    // Counts the characters after the last dot. "Plan.VUVE" has 9 characters and its dot at 4, so
    // 9 - 4 - 1 = 4 and the name becomes "Plan". "Plan.pdf" has 3 and stays whole, and "a.b.vuve"
    // loses just its last part.
    if (dot != std::string_view::npos && name.size() - dot - 1 == 4) {
        std::string extension;
        for (const char c : name.substr(dot + 1)) extension += ascii_lower(c);
        if (extension == "vuve") return std::string(name.substr(0, dot));
    }
    return std::string(name);
}

ExportRequest::ExportRequest(std::string name, Selection selection, DocumentSession session,
                             korvel_content::reservation::ResourceLedger ledger, std::uint64_t document_id,
                             LinkPlacement placement)
    : name_(std::move(name)), selection_(std::move(selection)), session_(std::move(session)),
      ledger_(std::move(ledger)), document_id_(document_id), placement_(std::move(placement)) {}

// A single-sheet request answers with nothing and not with 1, so callers can tell it from a list
// that holds one sheet.
std::optional<std::uint64_t> ExportRequest::sheet_count() const {
    if (const auto* list = std::get_if<SheetList>(&selection_)) return list->sheets.size();
    return std::nullopt;
}

// A list of sheets is never a PNG export; for a single sheet any value but zero counts as yes.
bool ExportRequest::png() const {
    const auto* single = std::get_if<SingleSheet>(&selection_);
    return single && single->png != 0;
}

// Holds the lock for this one check, so the answer is about the moment of the call and has to be
// asked for again after later reads.
std::expected<void, Failure> ExportRequest::ensure_unchanged() const {
    auto guard = session_->lock();
    if (!guard) return std::unexpected(poisoned());
    if (auto unchanged = (*guard)->revalidate(); !unchanged)
        return std::unexpected(Failure::from_content_error(unchanged.error()));
    return {};
}

std::expected<sheet_raster::SheetRaster, Failure> ExportRequest::raster_source(std::uint64_t entry) const {
    auto guard = session_->lock();
    if (!guard) return std::unexpected(poisoned());
    // The kind is checked before the description is read, so another kind of document gets its own
    // refusal text and not a reading error.
    if (auto refused = not_vuve(**guard)) return std::unexpected(std::move(*refused));
    auto levels = (*guard)->sheet_description(entry);
    if (!levels) return std::unexpected(Failure::from_content_error(levels.error()));
    return sheet_raster::from_levels(**levels);
}

std::expected<sheet_raster::ExportTile, Failure> ExportRequest::read_tile(std::uint64_t entry,
                                                                         const sheet_raster::SheetRaster& raster,
                                                                         std::uint32_t column, std::uint32_t row) const {
    // The tile address below takes the handle of the first level, and front() on an empty list is
    // undefined, so this check must stay ahead of it.
    if (raster.levels.empty()) return std::unexpected(Failure(UserFailure::ExportNothing));
    auto guard = session_->lock();
    if (!guard) return std::unexpected(poisoned());
    if (auto refused = not_vuve(**guard)) return std::unexpected(std::move(*refused));
    auto tile = (*guard)->read_raster_tile(entry, korvel_vuve::RasterTileAddress{raster.levels.front().handle, column, row});
    if (!tile) return std::unexpected(Failure::from_content_error(tile.error()));
    return sheet_raster::ExportTile{tile->width, tile->height, std::move(tile->pixels)};
}

std::expected<std::vector<korvel_content::display::ExportArea>, Failure> ExportRequest::sheet_links(
    std::uint64_t entry, const sheet_raster::SetPages& placement, const sheet_raster::CancelCheck& cancelled) const {
    // An expected value needs some content before the block assigns the real result; this error is
    // overwritten or the function returns.
    korvel_content::ContentResult<korvel_content::lib::SheetLinks> links = std::unexpected(korvel_content::ContentError());
    {
        // The inner block ends the lock before the links are placed, so the caller's placement
        // function runs without holding the session.
        auto guard = session_->lock();
        if (!guard) return std::unexpected(poisoned());
        links = (*guard)->sheet_links(entry, cancelled ? cancelled : std::function<bool()>());
    }
    return place_links(links, placement, placement_);
}

std::expected<std::vector<korvel_content::display::ExportArea>, Failure> place_links(
    const korvel_content::ContentResult<korvel_content::lib::SheetLinks>& links, const sheet_raster::SetPages& pages,
    const LinkPlacement& placement) {
    if (!links) {
        const ContentErrorKind kind = links.error().kind;
        // These kinds concern the run or the source as a whole, so they end the export. Any other
        // kind costs the page its links and nothing more.
        if (kind == ContentErrorKind::Cancelled || kind == ContentErrorKind::Io || kind == ContentErrorKind::SourceChanged)
            return std::unexpected(Failure::from_content_error(links.error()));
        // Links that cannot be read are no failure of the export: the page has none.
        return std::vector<korvel_content::display::ExportArea>{};
    }
    std::vector<korvel_content::display::ExportArea> areas;
    // The order of the links is kept, and a link for which the placement returns nothing is left
    // out.
    for (const auto& link : links->links)
        if (auto area = placement(link, pages)) areas.push_back(std::move(*area));
    return areas;
}

// Callable on an expiring request only: it is changed in place and moved into the result, so the
// old object must not be used afterwards. Measurements attached earlier are replaced.
ExportRequest ExportRequest::with_measurements(std::shared_ptr<const MeasurementSettings> settings,
                                               SheetMeasurements measurements) && {
    measurements_ = AttachedMeasurements{std::move(settings), std::move(measurements)};
    return std::move(*this);
}

// Asks the callback for new titles by entry. For a single sheet the title becomes the name of the
// request; for a list the sheet titles change and the name stays. The request is consumed, as in
// with_measurements.
ExportRequest ExportRequest::with_titles(const std::function<std::string(std::uint64_t entry)>& title) && {
    if (auto* single = std::get_if<SingleSheet>(&selection_)) {
        name_ = title(single->entry);
    } else {
        for (auto& [entry, sheet_title] : std::get<SheetList>(selection_).sheets) sheet_title = title(entry);
    }
    return std::move(*this);
}

std::expected<std::optional<sheet_raster::ExportMarks>, std::string> ExportRequest::measurement_labels(
    std::uint64_t entry, const sheet_raster::SheetRaster& raster) const {
    return export_::measurement_labels(measurements_, entry, raster, ledger_);
}

std::expected<SheetPage, Failure> ExportRequest::sheet_metadata() const {
    const auto* single = std::get_if<SingleSheet>(&selection_);
    // A list passes no entry and so ends in ExportNothing. The namespace has to be spelled out
    // because the member of the same name hides the free function.
    return export_::sheet_metadata(*this, single ? std::optional(single->entry) : std::nullopt);
}

// Builds a request for the chosen rows, or for all sheets when there is no selection. The sheets
// come out in project order, whatever the order of the selection; request_for_sheets_in_order
// keeps the caller's order.
std::expected<ExportRequest, Failure> request_for_sheets(const ProjectReader& reader,
                                                         const std::optional<std::vector<std::uint64_t>>& selection,
                                                         LinkPlacement placement) {
    const auto& project = reader.open_project();
    if (!project) return std::unexpected(Failure(UserFailure::ExportNothing));
    std::set<std::uint64_t> wanted;
    // The set drops repeats, which the size comparison below depends on.
    if (selection) wanted.insert(selection->begin(), selection->end());
    ExportRequest::SheetList list;
    std::uint64_t sheets = 0;
    for (std::uint64_t i = 0; i < project->rows.size(); ++i) {
        if (!project->rows[i].sheet) continue;
        ++sheets;
        if (!selection || wanted.contains(i)) list.sheets.emplace_back(i, project->rows[i].title);
    }
    // A chosen row that is no sheet, or lies outside the project, never reaches the list, so the
    // sizes differ. For the selection 2, 2, 5 with row 5 not a sheet, wanted holds 2 and the list
    // 1, and the whole request is refused. An empty selection fails by its empty list.
    if (list.sheets.empty() || (selection && list.sheets.size() != wanted.size()))
        return std::unexpected(Failure(UserFailure::ExportNothing));
    list.every_sheet = list.sheets.size() == sheets;
    return ExportRequest(export_base_name(project->name), std::move(list), project->session, reader.ledger(),
                         project->session_id, std::move(placement));
}

// Takes the sheets in the order given and keeps repeats, so a sheet named twice is listed twice.
// One entry that is not a sheet refuses the whole request.
std::expected<ExportRequest, Failure> request_for_sheets_in_order(const ProjectReader& reader,
                                                                  std::span<const std::uint64_t> sheets,
                                                                  LinkPlacement placement) {
    const auto& project = reader.open_project();
    if (!project || sheets.empty()) return std::unexpected(Failure(UserFailure::ExportNothing));
    ExportRequest::SheetList list;
    list.sheets.reserve(sheets.size());
    // Collects distinct entries, because the list's length says nothing about coverage when sheets
    // repeat. For 0, 0, 1 in a project of three sheets the list has 3 items but named has 2, so
    // every_sheet is false.
    std::set<std::uint64_t> named;
    for (const std::uint64_t entry : sheets) {
        if (entry >= project->rows.size() || !project->rows[entry].sheet)
            return std::unexpected(Failure(UserFailure::ExportNothing));
        list.sheets.emplace_back(entry, project->rows[entry].title);
        named.insert(entry);
    }
    const auto total = static_cast<std::size_t>(std::ranges::count_if(project->rows, [](const auto& row) { return row.sheet; }));
    list.every_sheet = named.size() == total;
    return ExportRequest(export_base_name(project->name), std::move(list), project->session, reader.ledger(),
                         project->session_id, std::move(placement));
}

std::expected<ExportRequest, Failure> request_for_sheet(const ProjectReader& reader, std::uint64_t entry,
                                                        std::uint8_t png, LinkPlacement placement) {
    const auto& project = reader.open_project();
    if (!project || entry >= project->rows.size() || !project->rows[entry].sheet)
        return std::unexpected(Failure(UserFailure::ExportNothing));
    // The request is named after the sheet's title and not the project, and the title is taken as
    // it is, without export_base_name.
    return ExportRequest(project->rows[entry].title, ExportRequest::SingleSheet{entry, png}, project->session,
                         reader.ledger(), project->session_id, std::move(placement));
}

}  // namespace korvel_app::reader::export_
