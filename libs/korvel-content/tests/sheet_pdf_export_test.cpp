// The PDF passes over a scripted export source: a one-page file, sets with bookmarks and links,
// and every way a set can fail, with the failures the source recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>

#include "export_source_fixture.hpp"
#include "korvel_content/sheet_pdf/export.hpp"

namespace sheet_pdf_export_test {
namespace {

using namespace export_fixture;
namespace pdf = korvel_content::sheet_pdf;
namespace walker = korvel_testkit::pdf;

// Uses EXPECT because ASSERT needs a function returning void: a refused mark fails the test, but
// the list is still returned.
marks::MarkList marks_of(std::vector<marks::Mark> items) {
    marks::MarkList list;
    for (auto& m : items) EXPECT_TRUE(marks::add_mark(list, std::move(m)));
    return list;
}

// Pages by their position in the file: the page tree's kids in order.
std::vector<const walker::Object*> pages_of(const walker::Document& doc) {
    // The kids are followed through their references, so callers need not know the object numbers
    // of the pages. The pointers lead into doc, which must outlive the result.
    std::vector<const walker::Object*> out;
    for (const auto& kid : doc.object(2).value.at("Kids").array()) out.push_back(&doc.object(kid.ref()));
    return out;
}

std::size_t tiles_on(const walker::Object& page) {
    return page.value.at("Resources").at("XObject").dict().size();
}

display::ExportArea area_leading_to(std::uint64_t page) {
    display::ExportArea area;
    area.outline = {{0.01, 0.01}, {0.05, 0.01}, {0.05, 0.03}, {0.01, 0.03}};
    area.page = page;
    return area;
}

// One run of a set export. Call add for the sheets in page order, then run, then read the members:
// source keeps what was asked and recorded, sink what was written, progress how far it got. They
// remain readable after a failed run.
struct SetRun {
    ScriptedSource source;
    std::vector<pdf::SetSheet> sheets;
    pdf::MemorySink sink;
    raster::ExportProgress progress;
    // Default-constructed as success, so it says nothing until run has been called.
    std::expected<void, std::string> result;

    // The entry keys the scripted sheet, while the order of calls fixes the page position. A
    // repeated entry would replace the sheet in source yet add a second page.
    void add(std::uint64_t entry, std::string title, ScriptedSheet sheet) {
        source.sheets[entry] = std::move(sheet);
        sheets.push_back({entry, std::move(title)});
    }
    // Maps entries to 0-based page positions, for example 11 and 12 to 0 and 1, and passes the map
    // on in the request. The links flag here belongs to the request and is separate from the one
    // in the Bookmarked options, so a test can set them apart.
    void run(const pdf::SetOptions& options, bool links = false, raster::CancelCheck cancelled = {}) {
        raster::SetPages pages;
        for (std::size_t i = 0; i < sheets.size(); ++i) pages[sheets[i].entry] = i;
        const pdf::SetRequest request{sheets, source, links, pages};
        result = pdf::export_(sink, options, request, cancelled, progress, static_cast<std::uint32_t>(sheets.size()));
    }
    // Copies the count and titles of the sheets added so far, so it must be called after the last
    // add.
    pdf::Bookmarked bookmarked(bool links) const {
        pdf::Bookmarked b{sheets.size(), {}, links, pdf::export_link_style()};
        for (const auto& s : sheets) b.titles.push_back(s.title);
        return b;
    }
};

TEST(SheetPdfExport, OnePageWithMarks) {
    ScriptedSource source;
    source.sheets[4] = {sheet(1000, 600, 0.1, 0.06)};
    raster::ExportMarks drawn{marks_of({marks::Area{{{{20, 10}, {30, 10}, {30, 20}}}, marks::rgba(255, 0, 0, 128)}}),
                              100, 60};
    const auto geometry = *raster::page_geometry(source.sheets[4].raster);
    pdf::MemorySink sink;
    raster::ExportProgress progress;
    // 1000 × 600 pixels need 2 × 2 tiles of 512. The caller sets this total before export_pass_a;
    // the test then expects done to reach it and the total to be unchanged.
    progress.total = 4;
    const raster::SheetRaster& r = source.sheets[4].raster;
    auto written = pdf::export_pass_a(geometry, sink, &drawn, {source, 4, r, std::nullopt}, {}, progress);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(progress.done, 4u);
    EXPECT_EQ(progress.total, 4u);
    EXPECT_EQ(source.tile_reads, 4u);

    const auto doc = walker::walk(sink.bytes());
    const auto pages = pages_of(doc);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(doc.object(1).value.find("Outlines"), nullptr);
    const auto& page = pages[0]->value;
    EXPECT_EQ(pages[0]->number, 3);
    // The paper is given in metres and the PDF page in points of 1/72 inch: 0.1 / 0.0254 × 72 is
    // about 283.46.
    EXPECT_NEAR(page.at("MediaBox").array()[2].number(), 0.1 * 72 / 0.0254, 1e-3);
    EXPECT_EQ(page.at("Contents").array().size(), 2u);  // raster and marks
    EXPECT_EQ(tiles_on(*pages[0]), 4u);
    EXPECT_EQ(page.find("Annots"), nullptr);

    // Without marks, no vector layer.
    pdf::MemorySink plain;
    ASSERT_TRUE(pdf::export_pass_a(geometry, plain, nullptr, {source, 4, r, std::nullopt}, {}, progress));
    const auto plain_doc = walker::walk(plain.bytes());
    EXPECT_TRUE(std::holds_alternative<walker::Ref>(plain_doc.object(3).value.at("Contents").v));
}

TEST(SheetPdfExport, MarksBecomeVectorsOnThePagePaper) {
    // Marks laid out on paper twice the page's size land at half the millimetres.
    raster::ExportMarks drawn{marks_of({marks::Stroke{{{40, 20}, {60, 40}}, 2, marks::rgba(1, 2, 3, 4), true},
                                        marks::Area{{{{0, 0}, {10, 0}, {10, 10}}}, marks::rgba(9, 8, 7)}}),
                              200, 120};
    // The marks' paper is 200 × 120 mm and the page 100 × 60 mm, so the factor is 0.5: x 40
    // becomes 20, stroke width 2 becomes 1, and 10 becomes 5. Colours pass through unscaled, and
    // rgba with three arguments means alpha 255.
    raster::PageGeometry page;
    page.width_mm = 100;
    page.height_mm = 60;
    const auto items = pdf::vector_items(drawn, page);
    ASSERT_EQ(items.size(), 2u);
    const auto& stroke = std::get<pdf::Stroke>(items[0]);
    EXPECT_EQ(stroke.points[0].x, 20);
    EXPECT_EQ(stroke.points[1].y, 20);
    EXPECT_EQ(stroke.width, 1);
    EXPECT_TRUE(stroke.closed);
    EXPECT_EQ(stroke.colour.r, 1);
    EXPECT_EQ(stroke.colour.a, 4);
    const auto& fill = std::get<pdf::Fill>(items[1]);
    EXPECT_EQ(fill.rings[0][1].x, 5);
    EXPECT_EQ(fill.colour.a, 255);
}

TEST(SheetPdfExport, CancelBeforeATileLeavesNoCrossReference) {
    ScriptedSource source;
    source.sheets[1] = {sheet(1000, 600)};
    const auto geometry = *raster::page_geometry(source.sheets[1].raster);
    std::atomic<bool> cancel = false;
    source.on_tile = [&](std::uint32_t column, std::uint32_t row) {
        // Tiles are fetched row by row, so column 1 of row 0 is the second of four. The flag is
        // raised during that fetch; the pass still counts this tile and stops before the third.
        if (column == 1 && row == 0) cancel = true;
    };
    pdf::MemorySink sink;
    raster::ExportProgress progress;
    auto written = pdf::export_pass_a(geometry, sink, nullptr, {source, 1, source.sheets[1].raster, std::nullopt},
                                      [&] { return cancel.load(); }, progress);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "PDF export canceled");
    EXPECT_EQ(source.tile_reads, 2u);  // the tile being fetched when it came, then no more
    EXPECT_EQ(progress.done, 2u);
    // The cross-reference table comes near the end of a PDF, so its absence shows that the
    // cancelled output was not closed as if complete.
    EXPECT_EQ(sink.text().find("xref"), std::string::npos);
}

TEST(SheetPdfExport, BookmarkedSetWithLinks) {
    SetRun set;
    ScriptedSheet first{sheet(700, 300)};
    first.links = {area_leading_to(1), area_leading_to(0)};
    set.add(11, "A-101 Plan", first);
    set.add(12, "A-102 Section", {sheet(300, 300, 0.3, 0.3)});
    set.run(set.bookmarked(true), true);
    ASSERT_TRUE(set.result) << set.result.error();
    // A set counts pages in done, not tiles: these two sheets have three tiles, two for 700 × 300
    // and one for 300 × 300.
    EXPECT_EQ(set.progress.done, 2u);
    EXPECT_EQ(set.source.seen_pages, (raster::SetPages{{11, 0}, {12, 1}}));

    const auto doc = walker::walk(set.sink.bytes());
    EXPECT_EQ(doc.object(1).value.at("Outlines").ref().number, 5);
    const auto pages = pages_of(doc);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->value.at("Annots").array().size(), 2u);
    EXPECT_EQ(pages[1]->value.find("Annots"), nullptr);
    EXPECT_EQ(tiles_on(*pages[0]), 2u);
    EXPECT_EQ(tiles_on(*pages[1]), 1u);
    const auto& item = doc.object(doc.object(5).value.at("First").ref());
    EXPECT_EQ(std::string(item.value.at("Title").string().bytes.begin(), item.value.at("Title").string().bytes.end()),
              "A-101 Plan");
}

TEST(SheetPdfExport, PlainSetHasNoOutlineAndNoLinks) {
    SetRun set;
    ScriptedSheet first{sheet(512, 512)};
    first.links = {area_leading_to(1)};
    set.add(1, "One", first);
    set.add(2, "Two", {sheet(512, 512)});
    // The request asks for links and the first sheet has one, yet the Plain option keeps them out
    // of the file.
    set.run(pdf::Plain{2}, true);
    ASSERT_TRUE(set.result) << set.result.error();
    const auto doc = walker::walk(set.sink.bytes());
    EXPECT_EQ(doc.object(1).value.find("Outlines"), nullptr);
    for (const auto* page : pages_of(doc)) EXPECT_EQ(page->value.find("Annots"), nullptr);
}

TEST(SheetPdfExport, SetPageCounts) {
    struct Case {
        const char* name;
        std::uint64_t pages;
        const char* error;
    };
    // No sheet is added, so the counts come from Plain alone. 2^31 is also above 4096 but gets the
    // conversion message: it does not fit a signed 32-bit integer (at most 2,147,483,647), and the
    // conversion comes before the range check.
    const Case cases[] = {
        {"no pages", 0, "PDF drawing set must contain between 1 and 4096 pages"},
        {"4097 pages", 4097, "PDF drawing set must contain between 1 and 4096 pages"},
        {"2^31 pages", std::uint64_t{1} << 31, "out of range integral type conversion attempted"},
        // 4096 passes the count and fails at its first page, which the request does not list.
        {"4096 pages", 4096, "recorded: nothing to export"},
    };
    for (const auto& c : cases) {
        SetRun set;
        set.run(pdf::Plain{c.pages});
        ASSERT_FALSE(set.result) << c.name;
        EXPECT_EQ(set.result.error(), c.error) << c.name;
    }
}

TEST(SheetPdfExport, LinkBudgetOfTheFile) {
    // The limit of 65,536 links holds for the file, not per page: the first sheet uses it up, and
    // a single link on the second makes 65,537. Links count towards it even though a Plain set
    // writes no annotations.
    for (const std::size_t second : {0, 1}) {
        SetRun set;
        ScriptedSheet first{sheet(512, 512)};
        first.links.assign(65'536, area_leading_to(1));
        ScriptedSheet next{sheet(512, 512)};
        next.links.assign(second, area_leading_to(0));
        set.add(1, "One", first);
        set.add(2, "Two", next);
        set.run(pdf::Plain{2}, true);
        if (second == 0) {
            EXPECT_TRUE(set.result);
        } else {
            ASSERT_FALSE(set.result);
            EXPECT_EQ(set.result.error(), "PDF link count limit exceeded");
            EXPECT_EQ(set.progress.done, 1u);  // the first page was written
        }
    }
}

TEST(SheetPdfExport, SetFailuresAreRecordedWithTheSheetTitle) {
    struct Case {
        const char* name;
        std::function<void(ScriptedSheet&)> damage;
        std::string result;
        std::optional<Recorded> recorded;
    };
    // The damage goes to the second sheet, which has two tiles. Six cases are recorded with its
    // title and return their text behind "recorded: "; among them, 65 × 64 = 4,160 tiles are too
    // many. A tile 511 wide where the grid needs 512 returns its own text and is not recorded.
    const Case cases[] = {
        {"raster unavailable", [](ScriptedSheet& s) { s.raster_failure = "source.changed"; },
         "recorded: source.changed", Recorded{"source.changed", "Two"}},
        {"no paper size", [](ScriptedSheet& s) { s.raster.paper = std::string("no layout size"); },
         "recorded: geometry no paper size: no layout size", Recorded{"geometry no paper size: no layout size", "Two"}},
        {"too many tiles", [](ScriptedSheet& s) { s.raster.levels[0].width = 65 * 512, s.raster.levels[0].height = 64 * 512; },
         "recorded: geometry too many tiles", Recorded{"geometry too many tiles", "Two"}},
        {"links unavailable", [](ScriptedSheet& s) { s.links_failure = "source.unavailable"; },
         "recorded: source.unavailable", Recorded{"source.unavailable", "Two"}},
        {"marks unavailable", [](ScriptedSheet& s) { s.marks_failure = "label lease refused"; },
         "recorded: marks label lease refused", Recorded{"marks label lease refused", "Two"}},
        {"tile unavailable", [](ScriptedSheet& s) { s.tile_failures[{0, 0}] = "content.damaged"; },
         "recorded: content.damaged", Recorded{"content.damaged", "Two"}},
        {"tile of the wrong size", [](ScriptedSheet& s) { s.tile_widths[{0, 0}] = 511; },
         "Source tile dimensions disagree with the sheet grid", std::nullopt},
    };
    for (const auto& c : cases) {
        SetRun set;
        set.add(1, "One", {sheet(512, 512)});
        ScriptedSheet second{sheet(1000, 512)};
        c.damage(second);
        set.add(2, "Two", second);
        // The options leave links out but the request asks for them, so they are still fetched;
        // the "links unavailable" case depends on that.
        set.run(set.bookmarked(false), true);
        ASSERT_FALSE(set.result) << c.name;
        EXPECT_EQ(set.result.error(), c.result) << c.name;
        std::vector<Recorded> expected;
        if (c.recorded) expected.push_back(*c.recorded);
        EXPECT_EQ(set.source.recorded, expected) << c.name;
        EXPECT_EQ(set.progress.done, 1u) << c.name;
        EXPECT_EQ(set.sink.text().find("xref"), std::string::npos) << c.name;
    }
}

TEST(SheetPdfExport, SetCancelledBetweenPages) {
    SetRun set;
    set.add(1, "One", {sheet(512, 512)});
    set.add(2, "Two", {sheet(512, 512)});
    // done reaches 1 once the first page is finished, so the check turns true between pages. The
    // single raster read shows that the second sheet was not started.
    set.run(pdf::Plain{2}, false, [&] { return set.progress.done.load() == 1; });
    ASSERT_FALSE(set.result);
    EXPECT_EQ(set.result.error(), "PDF export canceled");
    EXPECT_EQ(set.source.raster_reads, 1u);
}

}  // namespace
}  // namespace sheet_pdf_export_test
