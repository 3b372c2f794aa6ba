/*
 * Follows sheet exports from the request to the finished or failed run. Requests are built from
 * the catalog of an open project and then read rasters, tiles, links and measurement marks through
 * its session, while scripted reads stand in for a project where failures are needed at an exact
 * sheet or tile. A recording source keeps the first failure of a run, since that one explains the
 * export better than the run's closing text. The rest covers how links become page areas and how
 * row values are written.
 */
#include <gtest/gtest.h>

#include "korvel_app/reader/export.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_testkit/export_reads.hpp"
#include "work_support.hpp"

namespace reader_export_test {
namespace {

namespace export_ = korvel_app::reader::export_;
namespace raster = korvel_content::sheet_raster;
namespace pdf = korvel_content::sheet_pdf;
using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;
using korvel_testkit::export_reads::ScriptedReads;
using korvel_testkit::sheet_pattern::sheet;
using Kind = raster::GeometryError::Kind;

// Too many tiles and too large a paper share one limit code. Only a missing paper size carries its
// detail into the message, because it names what the layout lacks.
TEST(ReaderExport, GeometryFailures) {
    EXPECT_EQ(export_::geometry_failure({Kind::NoRaster, {}}), Failure(UserFailure::ExportNothing));
    EXPECT_EQ(export_::geometry_failure({Kind::TooManyTiles, {}}), Failure(UserFailure::LimitTooLarge));
    EXPECT_EQ(export_::geometry_failure({Kind::PaperTooLarge, {}}), Failure(UserFailure::LimitTooLarge));
    EXPECT_EQ(export_::geometry_failure({Kind::NoPaperSize, "the layout has no size"}).fmt(),
              "export.no_paper_size: the layout has no size");
}

TEST(ReaderExport, SheetMetadata) {
    ScriptedReads reads;
    reads.sheets[1] = {sheet(1000, 600, 0.42, 0.297)};
    // Makes 65 × 64 = 4160 tiles of 512 pixels, which is refused as too large.
    reads.sheets[2] = {sheet(65 * 512, 64 * 512)};
    reads.sheets[3] = {sheet(100, 100)};
    // The reason in place of a paper size must appear as the detail of the failure.
    reads.sheets[3].raster.paper = std::string("no layout");
    reads.sheets[4] = {sheet(100, 100)};
    // A failure while reading the raster is passed on with its own code and is not turned into an
    // export failure.
    reads.sheets[4].raster_failure = Failure::with_detail(UserFailure::SourceChanged, "changed");

    auto page = export_::sheet_metadata(reads, 1);
    ASSERT_TRUE(page);
    // 1000 by 600 pixels need two columns and two rows of 512, so four tiles.
    EXPECT_EQ(page->tiles, 4u);
    EXPECT_DOUBLE_EQ(page->geometry.width_mm, 420);
    EXPECT_EQ(page->geometry.width, 1000u);
    // No sheet number means there is no single sheet to describe.
    EXPECT_EQ(export_::sheet_metadata(reads, std::nullopt).error(), Failure(UserFailure::ExportNothing));
    EXPECT_EQ(export_::sheet_metadata(reads, 2).error(), Failure(UserFailure::LimitTooLarge));
    EXPECT_EQ(export_::sheet_metadata(reads, 3).error().fmt(), "export.no_paper_size: no layout");
    EXPECT_EQ(export_::sheet_metadata(reads, 4).error().fmt(), "source.changed: changed");
}

TEST(ReaderExport, TheFirstFailureIsTheExportsAndCarriesTheTitle) {
    ScriptedReads reads;
    export_::RecordedSource source(reads);
    // record returns the text for the run and keeps the failure. The sheet title goes between the
    // code and the detail; without a title, as in the next calls, it is left out.
    EXPECT_EQ(source.record(raster::MarksUnavailable{"no label font"}, "A-101 Plan"),
              "limit.resource: A-101 Plan: no label font");
    EXPECT_EQ(source.record(raster::NothingToExport{}, std::nullopt), "export.nothing");
    EXPECT_EQ(source.record(korvel_content::ContentError(korvel_content::ContentErrorKind::ResourceLimit, "full"),
                            std::nullopt),
              "limit.resource: ResourceLimit: full");
    // Two failures followed the first. They are counted but do not replace it.
    EXPECT_EQ(source.recorder().later(), 2u);
    // The recorded failure wins over the text of the run, and reading it also removes it, so the
    // order of these calls matters.
    EXPECT_EQ(source.failure_of({false, "ignored"}).fmt(), "limit.resource: A-101 Plan: no label font");
    // Once taken, a run without a recorded failure is not saved, with the run's text.
    EXPECT_EQ(source.failure_of({false, "Cannot write PDF: disk full"}).fmt(),
              "export.not_saved: Cannot write PDF: disk full");
    // The first member says that the run was canceled; then its text is not used.
    EXPECT_EQ(source.failure_of({true, "PDF export canceled"}), Failure(UserFailure::Cancelled));
}

TEST(ReaderExport, SetRunReportsTheFailedSheet) {
    ScriptedReads reads;
    reads.sheets[1] = {sheet(512, 512)};
    reads.sheets[2] = {sheet(512, 512)};
    // The first sheet is readable, so the run gets through it before the only tile of the second
    // one fails.
    reads.sheets[2].tile_failures.emplace(std::pair{0u, 0u}, Failure::with_detail(UserFailure::SourceChanged, "moved"));
    export_::RecordedSource source(reads);
    pdf::MemorySink sink;
    raster::ExportProgress progress;
    // An unbounded ledger rules out a refused reservation as the cause of the failure.
    const korvel_content::preparation_budget::PreparationBudget budget(
        korvel_content::reservation::ResourceLedger::unbounded());
    auto ran = raster::run(raster::SheetSet{{{1, "A-101 Plan"}, {2, "A-102 Section"}}}, budget, source, sink, {},
                           progress);
    ASSERT_FALSE(ran);
    // The scripted failure says only "moved"; the title of the sheet is added while the failure is
    // recorded.
    EXPECT_EQ(source.failure_of(ran.error()).fmt(), "source.changed: A-102 Section: moved");
    // Progress stops at the first sheet, which has a single tile.
    EXPECT_EQ(progress.done, 1u);
}

}  // namespace

// ---- Export requests of an open project ---------------------------------------------------------

namespace {

namespace writer = korvel_testkit::raster_sheet;
using korvel_content::ContentError;
using korvel_content::ContentErrorKind;

TEST(ExportRequests, BaseNames) {
    // The extension is removed in either case, but only at the very end of the name. Nothing else
    // counts as an extension, and a name made up of it alone becomes empty.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Tower.VUVE", "Tower"}, {"Tower.vuve", "Tower"}, {"Tower.vuve.zip", "Tower.vuve.zip"},
        {"Tower.bim", "Tower.bim"}, {".vuve", ""}, {"Tower", "Tower"},
    };
    for (const auto& [name, base] : cases) EXPECT_EQ(export_::export_base_name(name), base) << name;
}

// Opens a fresh project for each test, so a test that marks the source as changed does not affect
// the others.
struct Requests : ::testing::Test {
    // Entries 0 to 5 are sheets, 6 is a model.
    work_support::Opened opened = work_support::open_project(writer::bxpk_project(work_support::small_sheets(6), 1));
    // Refers to the reader owned by opened, which therefore has to be declared first. The cast
    // throws if the application runs with another kind of reader.
    const korvel_app::reader::ProjectReader& reader = dynamic_cast<const korvel_app::reader::ProjectReader&>(*opened.app.reader);
};

TEST_F(Requests, SelectionRules) {
    using Selection = std::optional<std::vector<std::uint64_t>>;
    // A missing selection means all sheets, while an empty one means nothing to export. Entries
    // are sorted and duplicates merged, so 3, 3, 5 gives 3, 5. One unsuitable entry refuses the
    // whole request instead of being skipped, and naming all six sheets counts as every sheet,
    // just like giving no selection.
    const struct {
        std::string_view name;
        Selection selection;
        std::vector<std::uint64_t> taken;  // empty: export.nothing
        bool every = false;
    } cases[] = {
        {"duplicates collapse", std::vector<std::uint64_t>{3, 3, 5}, {3, 5}},
        {"a model in the selection", std::vector<std::uint64_t>{3, 6}, {}},
        {"an entry past the catalog", std::vector<std::uint64_t>{3, 99}, {}},
        {"an empty selection", std::vector<std::uint64_t>{}, {}},
        {"every sheet by name", std::vector<std::uint64_t>{5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5}, true},
        {"no selection", std::nullopt, {0, 1, 2, 3, 4, 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = export_::request_for_sheets(reader, c.selection);
        if (c.taken.empty()) {
            ASSERT_FALSE(request);
            EXPECT_EQ(request.error(), Failure(UserFailure::ExportNothing));
            continue;
        }
        ASSERT_TRUE(request);
        const auto& list = std::get<export_::ExportRequest::SheetList>(request->selection());
        std::vector<std::uint64_t> taken;
        for (const auto& [entry, title] : list.sheets) taken.push_back(entry);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(list.sheets.front().second, "S" + std::to_string(c.taken.front()));
        EXPECT_EQ(list.every_sheet, c.every);
        // A list of sheets is named after the project file, a single sheet after its own title.
        EXPECT_EQ(request->name(), "Tower");
        EXPECT_EQ(request->sheet_count(), c.taken.size());
        EXPECT_EQ(request->document_id(), reader.state().document_revision);
        // A list has no single sheet whose metadata could be given, so this fails even though the
        // request itself is valid.
        EXPECT_EQ(request->sheet_metadata().error(), Failure(UserFailure::ExportNothing));
    }
    // Entry 6 is the model and 7 lies one past the end of the catalog; both get the same answer.
    EXPECT_EQ(export_::request_for_sheet(reader, 6, 1).error(), Failure(UserFailure::ExportNothing));
    EXPECT_EQ(export_::request_for_sheet(reader, 7, 1).error(), Failure(UserFailure::ExportNothing));
    const auto single = export_::request_for_sheet(reader, 2, 1);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->name(), "S2");
    EXPECT_TRUE(single->png());
    // The count belongs to lists and stays empty for a single sheet.
    EXPECT_FALSE(single->sheet_count());
}

TEST_F(Requests, AgentsListKeepsItsWritingOrder) {
    // Unlike a selection, this list is taken as written: 4, 0, 2 keeps its order and a repeated
    // sheet is exported twice. The rules for refusing are the same, and all sheets in reverse
    // order still count as every sheet.
    const struct {
        std::string_view name;
        std::vector<std::uint64_t> sheets;
        bool exported = true;
        bool every = false;
    } cases[] = {
        {"writing order", {4, 0, 2}},
        {"a sheet twice", {1, 1}},
        {"every sheet backwards", {5, 4, 3, 2, 1, 0}, true, true},
        {"a model in the list", {3, 6}, false},
        {"an entry past the catalog", {3, 99}, false},
        {"an empty list", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = export_::request_for_sheets_in_order(reader, c.sheets);
        if (!c.exported) {
            ASSERT_FALSE(request);
            EXPECT_EQ(request.error(), Failure(UserFailure::ExportNothing));
            continue;
        }
        ASSERT_TRUE(request) << request.error().fmt();
        const auto& list = std::get<export_::ExportRequest::SheetList>(request->selection());
        std::vector<std::uint64_t> taken;
        for (const auto& [entry, title] : list.sheets) {
            taken.push_back(entry);
            EXPECT_EQ(title, "S" + std::to_string(entry));
        }
        EXPECT_EQ(taken, c.sheets);
        EXPECT_EQ(list.every_sheet, c.every);
        EXPECT_EQ(request->sheet_count(), c.sheets.size());
        EXPECT_FALSE(request->png());
    }
}

TEST_F(Requests, ReadsThroughTheSession) {
    const auto request = export_::request_for_sheet(reader, 1, 0);
    ASSERT_TRUE(request);
    const auto page = request->sheet_metadata();
    ASSERT_TRUE(page) << page.error().fmt();
    // 200 pixels across fit into one tile of 512.
    EXPECT_EQ(page->tiles, 1u);
    EXPECT_EQ(page->geometry.width, 200u);
    // 200 pixels at 100 to the inch are two inches, or 50.8 mm.
    EXPECT_NEAR(page->geometry.width_mm, 50.8, 1e-9);
    const auto raster = request->raster_source(1);
    ASSERT_TRUE(raster);
    const auto tile = request->read_tile(1, *raster, 0, 0);
    ASSERT_TRUE(tile) << tile.error().fmt();
    EXPECT_TRUE(raster::check_tile(*raster::tile_grid(*raster), 0, 0, *tile));
    // Column 1 lies outside a grid of one tile, and asking for it is reported as damaged content.
    EXPECT_EQ(request->read_tile(1, *raster, 1, 0).error().code, UserFailure::ContentDamaged);
    // A sheet without links exports none; nothing is drawn over it.
    EXPECT_EQ(request->sheet_links(1, {}, {})->size(), 0u);
    // The last argument is asked whether to stop. It wins even for a sheet without links, while
    // the empty one in the call above never cancels.
    EXPECT_EQ(request->sheet_links(1, {}, [] { return true; }).error().code, UserFailure::Cancelled);
    EXPECT_FALSE(*request->measurement_labels(1, *raster));
    EXPECT_TRUE(request->ensure_unchanged());

    // The request still reads from the live source, so a change after it was built is noticed by
    // the explicit check and by the next read alike.
    opened.source->set_changed(true);
    EXPECT_EQ(request->ensure_unchanged().error().code, UserFailure::SourceChanged);
    EXPECT_EQ(request->raster_source(1).error().code, UserFailure::SourceChanged);
}

TEST_F(Requests, MeasurementsAttachedToTheRequest) {
    auto request = export_::request_for_sheet(reader, 1, 0);
    ASSERT_TRUE(request);
    const auto raster = request->raster_source(1);
    ASSERT_TRUE(raster);
    // The points are 140 pixels apart, and at 0.254 mm per pixel that is 35.56 mm, which matches
    // the label. The label is passed in as text and only drawn.
    const korvel_app::sheet::measure::exports::MeasurementRow two_point{
        {{10, 10}, {150, 10}}, false, {"35.6 mm"}, {}, std::nullopt, std::nullopt};
    auto fonts = std::make_shared<const export_::MeasurementSettings>();
    // Attaching consumes the request and returns a new one, so request must not be used after this
    // line. The raster read earlier is a separate value and stays usable.
    auto measured = std::move(*request).with_measurements(fonts, {{1, {two_point}}});
    const auto labels = measured.measurement_labels(1, *raster);
    ASSERT_TRUE(labels) << labels.error();
    ASSERT_TRUE(labels->has_value());
    EXPECT_EQ((*labels)->marks.marks().size(), 8u);  // outline, dots and the side label's box
    EXPECT_NEAR((*labels)->width_mm, 50.8, 1e-9);     // the sheet's paper
    EXPECT_EQ((*labels)->lease->host_bytes(), 8u * 40);
    EXPECT_FALSE(*measured.measurement_labels(2, *raster));  // a sheet without measurements

    // Attaching again replaces what was attached.
    auto replaced = std::move(measured).with_measurements(fonts, {});
    EXPECT_FALSE(*replaced.measurement_labels(1, *raster));
}

TEST(ExportRequests, SheetLinksBecomePageLinks) {
    using korvel_vuve::metadata::sheet_links::SheetLink;
    using korvel_vuve::metadata::sheet_links::SourceMarker;
    namespace display = korvel_content::display;
    // Builds a link that can be placed. A new link starts out marked as unresolved, so that mark
    // has to be cleared before targets count.
    auto link_to = [](std::vector<std::uint64_t> sheets) {
        SheetLink link;
        link.unresolved.reset();
        for (const std::uint64_t sheet : sheets) link.targets.push_back({sheet, 1, std::nullopt});
        link.outline = {{0.01, 0.02}, {0.05, 0.02}, {0.05, 0.04}};
        link.anchor = {0.03, 0.03};
        return link;
    };
    // Maps sheet entries to pages: entry 4 is page 0 and entry 7 is page 1. Entry 9, used below,
    // is not exported.
    const raster::SetPages pages{{4, 0}, {7, 1}};
    SheetLink marked = link_to({9, 7});
    marked.source_marker = SourceMarker::Shown;
    SheetLink unresolved = link_to({4});
    // The target is part of the export, so only the unresolved mark can keep this link from being
    // placed.
    unresolved.unresolved = korvel_vuve::vuve_error(korvel_vuve::VuveErrorKind::Missing, "Target was not published as a sheet");

    const auto placed = export_::place_link(link_to({4}), pages);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->page, 0u);
    EXPECT_EQ(placed->kind, display::area_kind::outline);
    EXPECT_FALSE(placed->linked);  // the target page is shown whole
    ASSERT_EQ(placed->outline.size(), 3u);
    EXPECT_EQ(placed->outline[1].x, 0.05);
    // The targets are 9 and 7. The first is not in the export, so the link leads to the next one
    // that is, on page 1.
    const auto first_in_export = export_::place_link(marked, pages);
    ASSERT_TRUE(first_in_export);
    EXPECT_EQ(first_in_export->page, 1u);
    EXPECT_EQ(first_in_export->kind, display::area_kind::marker);
    // A link with a shown marker is placed at its anchor point, where y is 0.03.
    EXPECT_EQ(first_in_export->marker.y, 0.03);
    EXPECT_FALSE(export_::place_link(link_to({9}), pages));
    EXPECT_FALSE(export_::place_link(unresolved, pages));

    using Links = korvel_content::ContentResult<korvel_content::lib::SheetLinks>;
    korvel_content::lib::SheetLinks three;
    three.links = {link_to({4}), link_to({9}), link_to({7})};
    // Links are an extra on the page, so malformed ones or too many of them give an empty list and
    // the export goes on. A changed file, a read error or a cancel affects the export itself and
    // must be returned as a failure.
    const struct {
        std::string_view name;
        Links links;
        std::string failure;  // empty: a link list of `count`
        std::size_t count = 0;
    } cases[] = {
        {"links placed in order, one leading outside the export", three, "", 2},
        {"malformed links", std::unexpected(ContentError(ContentErrorKind::Malformed, "bad box")), "", 0},
        {"links over their limit", std::unexpected(ContentError(ContentErrorKind::WorkLimit, "4096")), "", 0},
        {"a changed file", std::unexpected(ContentError(ContentErrorKind::SourceChanged, "changed")),
         "source.changed: SourceChanged: changed"},
        {"an unreadable file", std::unexpected(ContentError(ContentErrorKind::Io, "disk")), "source.unavailable: Io: disk"},
        {"a cancel", std::unexpected(ContentError(ContentErrorKind::Cancelled, "stop")), "cancelled: Cancelled: stop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto areas = export_::place_links(c.links, pages, export_::place_link);
        if (!c.failure.empty()) {
            EXPECT_EQ(areas.error().fmt(), c.failure);
        } else {
            ASSERT_TRUE(areas);
            EXPECT_EQ(areas->size(), c.count);
        }
    }
}

TEST(ExportRequests, RowValues) {
    // The three entries cover the ways a name is written: with its category in front, with a
    // detail in brackets, and with a category that the name already begins with. So "Level 2" does
    // not become "Level / Level 2".
    const std::vector<export_::RowEntry> entries{{"Ground floor", "Level", std::nullopt}, {"Roof", std::nullopt, "top"},
                                                 {"Level 2", "Level", std::nullopt}};
    // Entry 7 is past the three entries given, and the text falls back to the number instead of
    // failing.
    const std::pair<export_::RowValue, std::string_view> cases[] = {
        {std::string("12.5 m2"), "12.5 m2"},
        {export_::row_value::Entry{1}, "Roof (top)"},
        {export_::row_value::Entry{0}, "Level / Ground floor"},
        {export_::row_value::Entry{2}, "Level 2"},
        {export_::row_value::Entry{7}, "entry 7"},
        {export_::row_value::Fixed::Model, "model"},
        {export_::row_value::Fixed::Sheet, "sheet"},
        {export_::row_value::Fixed::Drawing, "drawing"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(export_::format_row_value(value, entries), text);
}

}  // namespace
}  // namespace reader_export_test
