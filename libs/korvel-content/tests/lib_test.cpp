// Opening a project file as a content source: recognition of its kind, the VUVe catalog, the
// conversion of reader failures and the unchanged check.
#include <gtest/gtest.h>

#include "korvel_content/lib.hpp"
#include "korvel_testkit/legacy_export.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"
#include "korvel_testkit/resident_model.hpp"
#include "korvel_testkit/vuve_project.hpp"

namespace lib_test {
namespace {

using korvel_content::ContentErrorKind;
using korvel_content::lib::CatalogItem;
using korvel_content::lib::Source;
using korvel_testkit::ascii;
using korvel_testkit::Bytes;
using korvel_testkit::MemorySource;

std::shared_ptr<MemorySource> memory(Bytes bytes) { return std::make_shared<MemorySource>(std::move(bytes)); }

TEST(ContentSource, VuveCatalog) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.open_folder("Plans");
    // One sheet with two pages gives two catalog items, which share the title and differ in the
    // pair of page number and page count: 1 of 2, then 2 of 2.
    project.add_sheet({.title = "Ground floor", .pages = 2});
    project.close_folder();
    // The builder writes an SDA payload unless told otherwise, so with legacy added this one model
    // gives two items, sda and legacy.
    project.add_model({.title = "Building", .legacy = true});
    // An index element the catalog has no kind for still takes a place as an Unsupported,
    // unavailable item, so positions in the catalog keep matching the project's entries.
    project.index().raw("<Note/>");
    auto opened = Source::open(memory(project.build()), 25'165'824);
    ASSERT_TRUE(opened) << opened.error().display_text();
    EXPECT_EQ(opened->kind(), korvel_content::lib::SourceKind::Vuve);
    EXPECT_EQ(opened->cache_budget(), 25'165'824u);
    using K = CatalogItem::Kind;
    const std::optional<std::string> none;
    const std::vector<CatalogItem> expected = {
        {K::Folder, std::nullopt, "Plans", std::nullopt, std::nullopt, none, none, true},
        {K::Sheet, 0, "Ground floor", std::nullopt, std::pair<std::uint64_t, std::uint64_t>{1, 2}, "A-101", "Plan", true},
        {K::Sheet, 0, "Ground floor", std::nullopt, std::pair<std::uint64_t, std::uint64_t>{2, 2}, "A-101", "Plan", true},
        // The catalog does not read model payloads: its notes on them leave the models available.
        {K::Model, std::nullopt, "Building", "sda", std::nullopt, none, none, true},
        {K::Model, std::nullopt, "Building", "legacy", std::nullopt, none, none, true},
        {K::Unsupported, std::nullopt, std::nullopt, std::nullopt, std::nullopt, none, none, false},
    };
    EXPECT_EQ(opened->catalog(), expected);
    auto project_view = opened->vuve_project();
    ASSERT_TRUE(project_view);
    EXPECT_EQ((*project_view)->opened.entries.size(), expected.size());
}

// The catalog's notes on models are kept with the entries, but a model whose payloads are sound
// can be opened; a model entry with any other failure cannot.
TEST(ContentSource, ModelNotesDoNotMakeModelsUnavailable) {
    namespace lx = korvel_testkit::legacy_export;
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_model({.title = "SDA", .sda_payload = korvel_testkit::resident::standard_payload().build()});
    project.add_model({.title = "Legacy", .sda = false, .legacy = true, .legacy_payload = lx::store(lx::write())});
    project.add_model({.title = "No metadata", .sda = false, .legacy = true, .mdp = false,
                       .legacy_payload = lx::store(lx::write())});
    auto opened = Source::open(memory(project.build()), 1 << 20);
    ASSERT_TRUE(opened) << opened.error().display_text();
    const auto& entries = (*opened->vuve_project())->opened.entries;
    ASSERT_EQ(entries.size(), 3u);
    const auto messages = [&](std::size_t i) {
        std::vector<std::string> out;
        for (const auto& failure : entries[i].failures) out.push_back(failure.message);
        return out;
    };
    const std::string_view model_payload_note =
        "3D catalog references do not validate payloads; load model geometry explicitly; wider profiles and metadata "
        "semantics remain unsupported";
    const std::string_view legacy_choice_note =
        "Legacy ZRES/QLZ model detected; use model_geometry for the supported legacy profiles";
    EXPECT_EQ(messages(0), (std::vector<std::string>{std::string(model_payload_note)}));
    // The order matters here: the note on the legacy format comes before the general one on
    // payloads.
    EXPECT_EQ(messages(1), (std::vector<std::string>{std::string(legacy_choice_note), std::string(model_payload_note)}));
    for (std::size_t i : {0u, 1u}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(opened->catalog()[i].available);
        // The notes sit in the same failures list as real errors, so a non-empty list cannot
        // decide by itself whether a model may be opened. entry_failure has to look past these
        // two.
        EXPECT_FALSE(opened->entry_failure(i));
    }
    EXPECT_EQ(opened->first_entry(), 0u);
    // A missing metadata package still counts.
    EXPECT_FALSE(opened->catalog()[2].available);
    // The legacy payload itself is sound, but the missing package is a real failure. It is the one
    // returned, whatever notes stand with it in the list.
    const auto failure = opened->entry_failure(2);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "index.xml: missing model MDP member");
}

TEST(ContentSource, CatalogEntriesTakeTrimmedLayoutTexts) {
    namespace vuve = korvel_vuve;
    auto sheet_entry = [](std::optional<std::size_t> layout, std::vector<vuve::VuveError> failures = {}) {
        vuve::CatalogEntry entry;
        vuve::CatalogContent::Sheet sheet;
        sheet.publisher_item = layout;
        entry.content.value = sheet;
        entry.failures = std::move(failures);
        return entry;
    };
    std::vector<vuve::PublisherItem> layouts(2);
    layouts[0].record.emplace();
    // Spaces and tabs around a text are cut, giving "B-2". A text of blanks alone counts as no
    // text, so name stays unset instead of becoming an empty string.
    layouts[0].record->number = " \tB-2 ";
    layouts[0].record->name = "   ";
    const std::vector<vuve::CatalogEntry> entries = {
        sheet_entry(0),
        sheet_entry(1),  // the layout was not read
        sheet_entry(5),  // beyond the layouts
        sheet_entry(0, {vuve::VuveError{vuve::VuveErrorKind::Malformed, "bad tileset", {}, {}}}),
    };
    // One item stands in the list beforehand, so entries[i] ends up as items[i + 1].
    std::vector<CatalogItem> items = {CatalogItem{}};
    korvel_content::lib::vuve_catalog_entries(entries, layouts, items);
    ASSERT_EQ(items.size(), 5u);  // appended after what was there
    EXPECT_EQ(items[1].number, "B-2");
    EXPECT_EQ(items[1].name, std::nullopt);
    EXPECT_TRUE(items[1].available);
    EXPECT_EQ(items[2].number, std::nullopt);
    // Index 5 with two layouts must give an item without texts, not a read past the end of the
    // vector.
    EXPECT_EQ(items[3].number, std::nullopt);
    // This entry points at the readable layout 0, so it is the failure alone that makes it
    // unavailable.
    EXPECT_FALSE(items[4].available);
}

TEST(ContentSource, KindsRecognisedAndRefused) {
    // The marker has to lie wholly in the first 1024 bytes: 1019 + 5 ends at byte 1024 and is
    // found, 1020 + 5 ends at 1025 and is not. The second file then goes on to the VUVe probe,
    // which refuses its signature.
    Bytes late_pdf(1019, ' ');
    for (char c : std::string_view("%PDF-")) late_pdf.push_back(static_cast<std::uint8_t>(c));
    Bytes too_late_pdf(1020, ' ');
    for (char c : std::string_view("%PDF-")) too_late_pdf.push_back(static_cast<std::uint8_t>(c));
    // The length byte 14 counts the characters of "SketchUp Model", each written as two bytes with
    // a zero after the letter. The second string has length 0, and the PDF marker follows at
    // offset 4 + 28 + 4 = 36, well within the first kilobyte.
    Bytes sketchup_naming_pdf = {0xFF, 0xFE, 0xFF, 14};
    for (char c : std::string_view("SketchUp Model")) {
        sketchup_naming_pdf.push_back(static_cast<std::uint8_t>(c));
        sketchup_naming_pdf.push_back(0);
    }
    sketchup_naming_pdf.insert(sketchup_naming_pdf.end(), {0xFF, 0xFE, 0xFF, 0});
    for (char c : std::string_view("%PDF-")) sketchup_naming_pdf.push_back(static_cast<std::uint8_t>(c));
    // No engine is passed to open, so a recognised PDF ends as EngineUnavailable. That error
    // therefore shows that the kind was recognised, while the messages about a container signature
    // or marker come from the VUVe probe.
    const struct {
        std::string_view name;
        Bytes bytes;
        ContentErrorKind kind;
        std::string_view message;
    } cases[] = {
        {"PDF", ascii("%PDF-1.7\n1 0 obj\n"), ContentErrorKind::EngineUnavailable, "PDF rendering is not available"},
        {"PDF marker ending at byte 1024", late_pdf, ContentErrorKind::EngineUnavailable, "PDF rendering is not available"},
        {"PDF marker past the first kilobyte", too_late_pdf, ContentErrorKind::Unsupported,
         "unsupported VUVe container signature"},
        // A head that names SketchUp but no version is no SketchUp file; the next probes decide.
        {"SketchUp head without a version", sketchup_naming_pdf, ContentErrorKind::EngineUnavailable,
         "PDF rendering is not available"},
        {"PNG", korvel_testkit::from_hex("89504e470d0a1a0a0000000d4948445200000001"), ContentErrorKind::Unsupported,
         "unsupported VUVe container signature"},
        {"empty", {}, ContentErrorKind::Malformed, "truncated VUVe container marker"},
        {"package without index.xml", korvel_testkit::bxpk::BxpkBuilder().add("a", "b").build(),
         ContentErrorKind::Missing, "index.xml: missing root index.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = Source::open(memory(c.bytes), 0);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, c.kind);
        EXPECT_EQ(opened.error().message, c.message);
    }
}

TEST(ContentSource, ChangedFileFailsTheNextCheck) {
    korvel_testkit::vuve::ProjectBuilder project;
    project.add_sheet({});
    auto bytes = memory(project.build());
    auto opened = Source::open(bytes, 0);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->revalidate());
    bytes->set_changed(true);
    auto check = opened->revalidate();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().kind, ContentErrorKind::SourceChanged);

    bytes->set_changed(false);
    // The first three checks pass and the next one fails. Opening checks the file more often than
    // that, so the change is noticed while the file is still being opened.
    bytes->change_after_checks(3);
    auto during = Source::open(bytes, 0);
    ASSERT_FALSE(during);
    EXPECT_EQ(during.error().kind, ContentErrorKind::SourceChanged);
}

TEST(ContentSource, IsVuveSource) {
    // Comparing the result with a bool holds only when there is an answer, so an error would fail
    // these lines too. Four bytes are enough to recognise ZRES; the two bytes of BX are too few
    // and count as not VUVe rather than as an error.
    EXPECT_EQ(korvel_content::lib::is_vuve_source(MemorySource(ascii("ZRES"))), true);
    EXPECT_EQ(korvel_content::lib::is_vuve_source(MemorySource(ascii("hello world, not vuve"))), false);
    EXPECT_EQ(korvel_content::lib::is_vuve_source(MemorySource(ascii("BX"))), false);
    // Only an answer about the bytes says "not VUVe"; every other failure is handed back.
    using V = korvel_vuve::VuveErrorKind;
    // Malformed, Unsupported and Missing say something about the bytes and become false. The other
    // seven, such as Io or Cancelled, leave the question open; answering false there would let a
    // failed read pass for a foreign file.
    const struct {
        V kind;
        bool not_vuve;
    } cases[] = {
        {V::Malformed, true}, {V::Unsupported, true},  {V::Missing, true},       {V::Io, false},
        {V::SourceChanged, false}, {V::Cancelled, false}, {V::ResourceLimit, false}, {V::WorkLimit, false},
        {V::Ambiguous, false}, {V::Internal, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        MemorySource failing(ascii("0123456789abcdef"));
        failing.fail_reads(korvel_vuve::vuve_error(c.kind, "read failed"));
        const auto answer = korvel_content::lib::is_vuve_source(failing);
        if (c.not_vuve) {
            EXPECT_EQ(answer, false);
        } else {
            ASSERT_FALSE(answer);
            // The expected kind is taken from error_report, so the test follows the library's own
            // conversion from VUVe kinds to content kinds. The message must come through
            // unaltered.
            EXPECT_EQ(answer.error().kind, korvel_content::error_report(korvel_vuve::vuve_error(c.kind, "")).kind);
            EXPECT_EQ(answer.error().message, "read failed");
        }
    }
}

// A PDF through tavlix-pdf over the helper's scripted engine: its pages are the catalog's sheets.
TEST(ContentSourcePdf, PagesAreSheets) {
    using korvel_content::pdf::HelperCommand;
    const HelperCommand engine{HelperCommand::Process{KORVEL_PDF_HELPER, {KORVEL_PDF_FAKE_ENGINE}}};
    // The label of page 0 is written with a space after it and arrives as "Plan"; page 1 has no
    // label, so its name is unset.
    auto bytes = memory(ascii("%PDF-\npage 612 792\nlabel-text 0 Plan \npage 100 200\n"));
    auto opened = Source::open(bytes, 1000, engine);
    ASSERT_TRUE(opened) << opened.error().display_text();
    EXPECT_EQ(opened->kind(), korvel_content::lib::SourceKind::Pdf);
    using K = CatalogItem::Kind;
    const std::vector<CatalogItem> expected = {
        {K::Sheet, std::nullopt, "Plan", std::nullopt, std::pair<std::uint64_t, std::uint64_t>{1, 2}, std::nullopt,
         std::nullopt, true},
        {K::Sheet, std::nullopt, std::nullopt, std::nullopt, std::pair<std::uint64_t, std::uint64_t>{2, 2},
         std::nullopt, std::nullopt, true},
    };
    EXPECT_EQ(opened->catalog(), expected);
    EXPECT_EQ(opened->first_entry(), 0u);
    EXPECT_EQ(opened->entry_failure(1), std::nullopt);
    EXPECT_EQ(opened->resolve_occurrence(1, {})->get()->identity, 1u);
    EXPECT_EQ(opened->renderer_identity(), "pdf1-pdfium8166");

    auto description = opened->sheet_description(1);
    ASSERT_TRUE(description) << description.error().display_text();
    EXPECT_EQ((*description)->identity, 1u);
    // The identity is the index counted from 0, the page a number counted from 1, so the second
    // page has 1 and 2.
    EXPECT_EQ((*description)->page, 2u);
    // Level 0 is drawn at 600 pixels to the inch: a page of 100 × 200 points gives 100 * 600 / 72
    // = 833 and 200 * 600 / 72 = 1667 pixels, rounded.
    EXPECT_EQ((*description)->levels.front(), (korvel_vuve::SourceResolution{0, 600, 833, 1667}));
    EXPECT_TRUE(opened->check_sheet_complete(1));
    EXPECT_EQ(opened->sheet_description(2).error().message, "Missing PDF page");

    const std::string not_vuve = "PDF files have no VUVe publishing content";
    EXPECT_EQ(opened->vuve_project().error().message, not_vuve);
    EXPECT_EQ(opened->read_raster_tile(0, {0, 0, 0}).error().message, not_vuve);

    // A changed file fails the check around the reading, even where the levels are known.
    bytes->set_changed(true);
    EXPECT_EQ(opened->sheet_description(1).error().kind, ContentErrorKind::SourceChanged);
    EXPECT_EQ(opened->sheet_links(0).error().kind, ContentErrorKind::SourceChanged);
    EXPECT_EQ(Source::open(bytes, 0, engine).error().kind, ContentErrorKind::SourceChanged);
}

// A PDF page's links reach the reader as a sheet's links do: outlines in metres with y up,
// leading to the page they name, without markers.
TEST(ContentSourcePdf, PageLinksAsSheetLinks) {
    using korvel_content::pdf::HelperCommand;
    namespace links = korvel_vuve::metadata::sheet_links;
    const HelperCommand engine{HelperCommand::Process{KORVEL_PDF_HELPER, {KORVEL_PDF_FAKE_ENGINE}}};
    // The first link is a rectangle in points measured from the page's lower left corner, with a
    // destination on page 1. The second is an action without a destination.
    auto opened = Source::open(memory(ascii("%PDF-\npage 612 792\npage 612 792\nlink 0 72 720 144 648 dest 1\n"
                                            "link 0 0 100 50 50 goto-nodest\n")),
                               1000, engine);
    ASSERT_TRUE(opened) << opened.error().display_text();
    const auto read = opened->sheet_links(0);
    ASSERT_TRUE(read) << read.error().display_text();
    EXPECT_EQ(read->sheet, 0u);
    // A point is 1/72 inch and an inch 0.0254 m: 612 / 72 * 0.0254 = 0.2159 and 792 / 72 * 0.0254
    // = 0.2794.
    EXPECT_DOUBLE_EQ(read->paper.width, 0.2159);
    EXPECT_DOUBLE_EQ(read->paper.height, 0.2794);
    ASSERT_EQ(read->links.size(), 2u);
    const links::SheetLink& inch = read->links[0];
    // The square inch one inch in from the top-left corner: y from 0.2794 - 0.0508 up.
    ASSERT_EQ(inch.outline.size(), 4u);
    // Corner 0 is the lower left: x = 72 points = 0.0254 m, y = 648 points = 0.2286 m. Corner 2 is
    // the opposite one, at 144 and 720 points. The input names the upper edge first, so the
    // corners have been put in order.
    EXPECT_NEAR(inch.outline[0].x, 0.0254, 1e-9);
    EXPECT_NEAR(inch.outline[0].y, 0.2286, 1e-9);
    EXPECT_NEAR(inch.outline[2].x, 0.0508, 1e-9);
    EXPECT_NEAR(inch.outline[2].y, 0.254, 1e-9);
    EXPECT_EQ(inch.source_marker, links::SourceMarker::Hidden);
    EXPECT_FALSE(inch.unresolved);
    ASSERT_EQ(inch.targets.size(), 1u);
    EXPECT_EQ(inch.targets[0].sheet, 1u);
    // A link that leads nowhere is kept, with a reason and without targets, instead of being
    // dropped or failing the whole page.
    ASSERT_TRUE(read->links[1].unresolved);
    EXPECT_EQ(read->links[1].unresolved->message, "PDF link leads to no page of this document");
    EXPECT_TRUE(read->links[1].targets.empty());
    EXPECT_EQ(opened->sheet_links(2).error().message, "Missing PDF page");
    // The other sheet metadata stays VUVe's.
    EXPECT_EQ(opened->sheet_element_geometry(0).error().message, "PDF files have no VUVe publishing content");
    EXPECT_EQ(opened->locate_element({}).error().message, "PDF files have no VUVe publishing content");
}

namespace sheets {

namespace writer = korvel_testkit::raster_sheet;

// The sheet operations read between two checks of the file; a change seen by the closing check
// wins over what was read.
TEST(ContentSourceSheets, DescriptionCompletenessAndTiles) {
    writer::Sheet gap;
    gap.omit = {"0_1_1_0.png"};
    const auto file = memory(writer::bxpk_project({writer::Sheet{}, gap}, 1));
    auto opened = Source::open(file, 25'165'824);
    ASSERT_TRUE(opened) << opened.error().display_text();

    const auto description = opened->sheet_description(0);
    ASSERT_TRUE(description) << description.error().display_text();
    // The writer's default sheet has two levels, 1000 × 600 and 500 × 300. The tile at column 1,
    // row 1 of level 0 is what 512 leaves over: 488 × 88.
    ASSERT_EQ((*description)->levels.size(), 2u);
    EXPECT_EQ((*description)->levels[0].width, 1000u);
    EXPECT_TRUE(opened->check_sheet_complete(0));
    const auto tile = opened->read_raster_tile(0, {.level = 0, .x = 1, .y = 1});
    ASSERT_TRUE(tile) << tile.error().display_text();
    EXPECT_EQ(tile->width, 488u);
    EXPECT_EQ(tile->height, 88u);

    const auto incomplete = opened->check_sheet_complete(1);
    ASSERT_FALSE(incomplete);
    EXPECT_EQ(incomplete.error().kind, ContentErrorKind::Missing);
    EXPECT_EQ(incomplete.error().message, "missing tile 0_1_1_0.png; sheet is incomplete");
    EXPECT_EQ(opened->sheet_description(2).error().kind, ContentErrorKind::Unsupported);

    const auto cancelled = opened->read_raster_tile(0, {.level = 0, .x = 0, .y = 0}, [] { return true; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().kind, ContentErrorKind::Cancelled);

    // The tile itself is read with the file unchanged; the check after it sees the change.
    file->reset_counters();
    ASSERT_TRUE(opened->read_raster_tile(0, {.level = 1, .x = 0, .y = 0}));
    const auto checks = file->check_calls();
    // The same read made n checks just before, so it is now allowed n - 1 and fails at its last.
    // The caller gets the error and not the pixels, although the tile could be read.
    file->change_after_checks(checks - 1);
    const auto changed = opened->read_raster_tile(0, {.level = 1, .x = 0, .y = 0});
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind, ContentErrorKind::SourceChanged);
}

// A PNG picture is no document: opening one fails as any unrecognised file does.
TEST(ContentSourceSheets, APictureIsNoDocument) {
    const auto picture = Source::open(memory(writer::tile_png(16, 16)), 25'165'824);
    ASSERT_FALSE(picture);
    const auto unknown = Source::open(memory(ascii("neither a package nor a picture")), 25'165'824);
    ASSERT_FALSE(unknown);
    // Only the kinds are compared: a picture gets no special treatment over bytes that match no
    // known format.
    EXPECT_EQ(picture.error().kind, unknown.error().kind);
}

}  // namespace sheets

}  // namespace
}  // namespace lib_test
