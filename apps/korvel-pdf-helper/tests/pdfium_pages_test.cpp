// The page source over the scripted engine, loaded in this process through the same binding as
// the program: how engine results become kinds, which pages stay loaded, labels, links and tiles.

#include "pdfium_pages.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>

#include "fake_engine.h"

namespace pdfium_pages_test {
namespace {

using korvel_pdf::protocol::Link;
using korvel_pdf::protocol::PageInfo;
using korvel_pdf::protocol::PdfErrorKind;
using korvel_pdf::protocol::TilePlacement;
using pdf_helper::PdfiumPages;

// Turns short scripts into document bytes, opens them with the page source in this process and
// checks two things: the value that comes back and the calls the engine logged on the way. The log
// belongs to the library and not to one Engine, so building an Engine empties it, and the table
// tests build a new Engine for each case to keep loaded pages and log lines apart. Several tests
// compare the filtered log lines in order, so a changed sequence of loads and closes fails them
// even when the returned values are right.
std::vector<std::uint8_t> script(std::string_view text) {
    std::string s = "%PDF-fake\n";
    s += text;
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// The scripted engine with an empty call log, and a page source over it.
struct Engine {
    const char* (*log)() = nullptr;
    void (*clear_log)() = nullptr;
    // Held by pointer so that a test can destroy the page source by itself and then read what its
    // destructor logged.
    std::unique_ptr<PdfiumPages> pages;

    Engine() {
        auto library = pdf_helper::PdfiumLibrary::load(KORVEL_PDF_FAKE_ENGINE);
        // A library that does not load ends the test here with the loader's message, before
        // `*library` is used.
        if (!library) throw std::runtime_error(library.error());
        // Both lookups need the library's handle, so they come before the library is moved into
        // the page source.
        log = reinterpret_cast<const char* (*)()>(::dlsym((*library)->handle(), "fake_engine_log"));
        clear_log = reinterpret_cast<void (*)()>(::dlsym((*library)->handle(), "fake_engine_clear_log"));
        clear_log();
        pages = std::make_unique<PdfiumPages>(std::move(*library));
    }

    // The logged calls whose names begin with one of `prefixes`.
    std::vector<std::string> calls(std::initializer_list<std::string_view> prefixes) const {
        std::vector<std::string> out;
        // The result keeps the order of the log, not that of the prefixes. A line is added once
        // for each prefix it matches, so the prefixes of one call must not overlap: "FPDF" beside
        // "FPDF_LoadPage" would list a page load twice.
        std::istringstream lines(log());
        for (std::string line; std::getline(lines, line);)
            for (auto p : prefixes)
                if (line.starts_with(p)) out.push_back(line);
        return out;
    }
};

TEST(PdfiumPages, OpenMapsTheEngineErrors) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> document;
        std::expected<std::uint32_t, PdfErrorKind> opened;
    };
    // Errors 2 and 3 both become Malformed, 4 PasswordRequired and 5 Unsupported, while 0, 1 and 6
    // become Internal. Bytes that do not begin with "%PDF-" get error 3 from the engine, so they
    // end as Malformed too. A document without pages opens with the count 0, but a negative count
    // is refused although the load itself succeeded.
    const Case cases[] = {
        {"three pages", script("page 612 792\npage 612 792\npage 10 10\n"), 3u},
        {"no pages", script(""), 0u},
        {"not a PDF", {'a', 'b', 'c'}, std::unexpected(PdfErrorKind::Malformed)},
        {"nothing", {}, std::unexpected(PdfErrorKind::Malformed)},
        {"file error", script("error 2"), std::unexpected(PdfErrorKind::Malformed)},
        {"format error", script("error 3"), std::unexpected(PdfErrorKind::Malformed)},
        {"password", script("error 4"), std::unexpected(PdfErrorKind::PasswordRequired)},
        {"security handler", script("error 5"), std::unexpected(PdfErrorKind::Unsupported)},
        {"unknown error", script("error 1"), std::unexpected(PdfErrorKind::Internal)},
        {"page error", script("error 6"), std::unexpected(PdfErrorKind::Internal)},
        {"no error given", script("error 0"), std::unexpected(PdfErrorKind::Internal)},
        {"negative page count", script("page 1 1\ncount -1"), std::unexpected(PdfErrorKind::Malformed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        // None of these documents is refused before the engine sees it: even the empty one is
        // logged, with the size 0.
        EXPECT_EQ(engine.pages->open(c.document), c.opened);
        // Always with the empty password.
        EXPECT_EQ(engine.calls({"FPDF_LoadMemDocument64"}),
                  std::vector<std::string>{"FPDF_LoadMemDocument64 " + std::to_string(c.document.size()) + " \"\""});
    }
}

TEST(PdfiumPages, ClosedPageSourceAnswersInternal) {
    Engine engine;
    auto& pages = *engine.pages;
    // In order: the tile's width and height, the position of the raster's origin within the tile,
    // and the raster's width and height.
    const TilePlacement tile{4, 4, 0, 0, 4, 4};
    EXPECT_EQ(pages.page_info(0).error(), PdfErrorKind::Internal);
    EXPECT_EQ(pages.label(0).error(), PdfErrorKind::Internal);
    EXPECT_EQ(pages.links(0).error(), PdfErrorKind::Internal);
    EXPECT_EQ(pages.render_tile(0, tile).error(), PdfErrorKind::Internal);
    // A failed open must leave the source as closed as it was before the first one.
    ASSERT_FALSE(pages.open(script("error 4")));
    EXPECT_EQ(pages.page_info(0).error(), PdfErrorKind::Internal);
    // The prefix "FPDFBitmap" covers creating, filling and destroying, so this shows that no page,
    // label or bitmap call reached the engine.
    EXPECT_TRUE(engine.calls({"FPDF_LoadPage", "FPDF_GetPageLabel", "FPDFBitmap"}).empty());
}

TEST(PdfiumPages, KeepsTheTwoMostRecentPagesLoaded) {
    Engine engine;
    ASSERT_EQ(engine.pages->open(script("page 612 792\npage 612 792\npage 612 792\n")), 3u);
    // Page 2 is the third page, so page 0, the least recently used, is closed; asking for page 0
    // again loads it anew and closes page 1. The log shows the new page loaded before the old one
    // is closed, so three pages are loaded for a moment.
    for (std::uint32_t page : {0u, 1u, 2u, 0u}) ASSERT_TRUE(engine.pages->page_info(page));
    ASSERT_TRUE(engine.pages->links(0));   // in the cache: no load
    // Pages 2 and 0 are the two still loaded, so this is a hit as well. It makes page 2 the most
    // recently used.
    ASSERT_TRUE(engine.pages->render_tile(2, {1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(engine.calls({"FPDF_LoadPage", "FPDF_ClosePage", "FPDF_CloseDocument"}),
              (std::vector<std::string>{"FPDF_LoadPage 0", "FPDF_LoadPage 1", "FPDF_LoadPage 2", "FPDF_ClosePage 0",
                                        "FPDF_LoadPage 0", "FPDF_ClosePage 1"}));
    // Cleared so that the next check sees nothing but the calls made by the destructor.
    engine.clear_log();
    engine.pages.reset();
    // The pages must go before the document they belong to. Page 0, used before page 2, is closed
    // first.
    EXPECT_EQ(engine.calls({"FPDF_ClosePage", "FPDF_CloseDocument"}),
              (std::vector<std::string>{"FPDF_ClosePage 0", "FPDF_ClosePage 2", "FPDF_CloseDocument"}));
}

TEST(PdfiumPages, OpeningAgainClosesThePreviousDocumentFirst) {
    Engine engine;
    // The log tells documents apart by size alone, so the three scripts differ in length: 27, 23
    // and 32 bytes with the first line.
    const auto first = script("page 1 1\ncount -1"), second = script("page 612 792\n"),
               third = script("page 612 792\npage 1 2\n");
    ASSERT_EQ(engine.pages->open(first), std::unexpected(PdfErrorKind::Malformed));
    ASSERT_EQ(engine.pages->open(second), 1u);
    ASSERT_TRUE(engine.pages->page_info(0));
    ASSERT_EQ(engine.pages->open(third), 2u);
    auto loaded = [](const std::vector<std::uint8_t>& d) {
        return "FPDF_LoadMemDocument64 " + std::to_string(d.size()) + " \"\"";
    };
    // A document refused for its page count was still loaded, so it needs its own close before the
    // next load. For the second document the loaded page is closed, then the document, and only
    // then is the third loaded. The third is still open here, which is why no close follows it.
    EXPECT_EQ(engine.calls({"FPDF_LoadMemDocument64", "FPDF_LoadPage", "FPDF_ClosePage", "FPDF_CloseDocument"}),
              (std::vector<std::string>{loaded(first), "FPDF_CloseDocument", loaded(second), "FPDF_LoadPage 0",
                                        "FPDF_ClosePage 0", "FPDF_CloseDocument", loaded(third)}));
    // Page 1 exists in the third document alone, so the answer must come from that one.
    EXPECT_EQ(engine.pages->page_info(1), (PageInfo{1, 2, 0, 1}));
}

TEST(PdfiumPages, PageInfo) {
    Engine engine;
    // Pages count from 0, so "load-fail 4" hits the fifth. The rotations -1 and 256 lie just
    // outside the range 0 to 255 that the page source accepts, and 255 is its upper end.
    ASSERT_EQ(engine.pages->open(script("page 612.5 792 1\npage 100 200 -1\npage 100 200 256\npage 100 200 255\n"
                                        "page 1 1\nload-fail 4\n")),
              5u);
    EXPECT_EQ(engine.pages->page_info(0), (PageInfo{612.5f, 792, 1, 1}));
    EXPECT_EQ(engine.pages->page_info(1).error(), PdfErrorKind::Malformed);
    EXPECT_EQ(engine.pages->page_info(2).error(), PdfErrorKind::Malformed);
    // Taken as it stands; the request loop refuses rotations above 3.
    EXPECT_EQ(engine.pages->page_info(3), (PageInfo{100, 200, 255, 1}));
    EXPECT_EQ(engine.pages->page_info(4).error(), PdfErrorKind::Malformed);
    // 0x80000000 is one more than a 32-bit int holds. As the engine's int page index it would turn
    // negative, so it is refused as a bad request and not as a bad page.
    EXPECT_EQ(engine.pages->page_info(0x80000000u).error(), PdfErrorKind::InvalidRequest);
}

// Puts a space before each unit, so the result can follow "label 0" directly and its spaces count
// its units. The label test works out the byte size from that count.
std::string units_of(std::size_t count, std::string_view unit) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) (out += ' ') += unit;
    return out;
}

TEST(PdfiumPages, LabelsByTheTwoCallRule) {
    struct Case {
        const char* name;
        std::string units;  // after "label 0"
        std::optional<std::string> label;
    };
    // The size counts the terminator: 2047 units give (2047 + 1) * 2 = 4096 bytes, the largest
    // label accepted, and 2048 units give 4098 and no label. A lone surrogate becomes one U+FFFD,
    // while a proper pair becomes one character. Trimming also removes U+3000 and U+00A0, and a
    // label with nothing left after it counts as none.
    const Case cases[] = {
        {"size 2: only the terminator", "", std::nullopt},
        {"size 4: one character", " 41", "A"},
        {"size 4096", units_of(2047, "62"), std::string(2047, 'b')},
        {"size 4098", units_of(2048, "62"), std::nullopt},
        {"lone high surrogate", " 78 d800 79", "x\xEF\xBF\xBDy"},
        {"lone low surrogate at the end", " 78 dc00", "x\xEF\xBF\xBD"},
        {"pair", " d83d de00", "\xF0\x9F\x98\x80"},
        {"only spaces", " 20 20 3000", std::nullopt},
        {"white space trimmed", " 3000 20 69 69 a0", "ii"},
        {"ends at the first zero unit", " 41 0 42", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        ASSERT_EQ(engine.pages->open(script("page 1 1\npage 1 1\nlabel 0" + c.units + "\n")), 2u);
        auto label = engine.pages->label(0);
        // This checks that the call succeeded; whether the page has a label is the optional
        // inside. Having no label is no failure.
        ASSERT_TRUE(label);
        EXPECT_EQ(*label, c.label);
        // The second call, for the label itself, only for a size of 3 to 4096 bytes.
        const auto size = (std::count(c.units.begin(), c.units.end(), ' ') + 1) * 2;
        // The first call passes no buffer and asks for the size; the second passes exactly that
        // size. For " 41" there is one space, so the size is (1 + 1) * 2 = 4 and both calls are
        // expected.
        std::vector<std::string> expected{"FPDF_GetPageLabel 0 0"};
        if (size >= 3 && size <= 4096) expected.push_back("FPDF_GetPageLabel 0 " + std::to_string(size));
        EXPECT_EQ(engine.calls({"FPDF_GetPageLabel"}), expected);
        auto none = engine.pages->label(1);  // a page without a label
        ASSERT_TRUE(none);
        EXPECT_EQ(*none, std::nullopt);
    }
    Engine engine;
    ASSERT_EQ(engine.pages->open(script("page 1 1\n")), 1u);
    EXPECT_EQ(engine.pages->label(0x80000000u).error(), PdfErrorKind::InvalidRequest);
}

TEST(PdfiumPages, LinksInPageSpaceOnASixteenthPointRaster) {
    struct Case {
        const char* name;
        std::string links;  // link lines of page 0, a 612 x 792 page of a 3-page document
        std::vector<Link> expected;
    };
    // Results have y growing downwards from the page's top, so y 720 on a page 792 high becomes
    // 72. Corners are rounded to the nearest sixteenth: 10.3 * 16 = 164.8 becomes 165, which is
    // 10.3125. They are neither sorted nor clipped to the page. A link whose target is no page
    // stays in the list without one, but web links, links without a target and links without a
    // usable area are left out.
    const Case cases[] = {
        // Device corners (1152, 1152) and (2304, 1472) on the 9792 x 12672 raster.
        {"own destination", "link 0 72 720 144 700 dest 1", {{72, 72, 144, 92, 1}}},
        {"corners on the raster", "link 0 10.3 700.01 20.02 699.97 dest 0", {{10.3125f, 92, 20, 92, 0}}},
        {"destination on no page", "link 0 1 2 3 4 dest -1", {{1, 790, 3, 788, std::nullopt}}},
        {"go-to action", "link 0 1 2 3 4 goto 2", {{1, 790, 3, 788, 2}}},
        {"go-to without a destination", "link 0 1 2 3 4 goto-nodest", {{1, 790, 3, 788, std::nullopt}}},
        {"web link", "link 0 1 2 3 4 uri", {}},
        {"neither destination nor action", "link 0 1 2 3 4 none", {}},
        {"no area", "link 0 1 2 3 4 norect", {}},
        {"corners not mappable", "link 0 nan 2 3 4 dest 1", {}},
        {"given as they are", "link 0 300 10 100 20 dest 1\nlink 0 -10 900 700 -5 goto 1",
         {{300, 782, 100, 772, 1}, {-10, -108, 700, 797, 1}}},
        {"order kept", "link 0 1 2 3 4 dest 2\nlink 0 1 2 3 4 uri\nlink 0 5 6 7 8 dest 0",
         {{1, 790, 3, 788, 2}, {5, 786, 7, 784, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        ASSERT_EQ(engine.pages->open(script("page 612 792\npage 1 1\npage 1 1\n" + c.links + "\n")), 3u);
        EXPECT_EQ(engine.pages->links(0), c.expected);
        // The raster is 16 pixels to the point, 612 * 16 = 9792 by 792 * 16 = 12672. Each mapping
        // must use it whole, from the origin and without rotation.
        for (const auto& call : engine.calls({"FPDF_PageToDevice"}))
            EXPECT_TRUE(call.starts_with("FPDF_PageToDevice 0 0 0 9792 12672 0 ")) << call;
    }
}

TEST(PdfiumPages, LinkRasterAndStepLimits) {
    Engine engine;
    // 1048576 points make 16777216 pixels, the largest side accepted; one point more is refused,
    // in width as in height. Page 2 has no links at all and is refused all the same.
    ASSERT_EQ(engine.pages->open(script("page 1048576 10\npage 1048577 10\npage 10 1048577\npage 10 10\n"
                                        "link 0 16 5 32 4 dest 3\nlink 1 16 5 32 4 dest 3\n")),
              4u);
    EXPECT_EQ(engine.pages->links(0), (std::vector<Link>{{16, 5, 32, 6, 3}}));
    EXPECT_EQ(engine.pages->links(1).error(), PdfErrorKind::Malformed);
    EXPECT_EQ(engine.pages->links(2).error(), PdfErrorKind::Malformed);

    // 16384 steps, skipped links included: the link after them is never looked at.
    std::string many = "page 10 10\n";
    for (int i = 0; i < 16384; ++i) many += "link 0 1 1 2 2 uri\n";
    // This link would be listed if it were reached. Coming 16385th, it is not, and the result is
    // an empty list rather than an error.
    many += "link 0 1 1 2 2 dest 0\n";
    // Building the second Engine empties the log both share, so the count below holds the calls
    // for this document alone.
    Engine crowded;
    ASSERT_EQ(crowded.pages->open(script(many)), 1u);
    EXPECT_EQ(crowded.pages->links(0), std::vector<Link>{});
    EXPECT_EQ(crowded.calls({"FPDFLink_Enumerate"}).size(), 16384u);
}

// The fake engine's colour of raster pixel (x, y) of `page`, or white outside a w x h raster.
std::array<std::uint8_t, 4> expected_pixel(int page, int x, int y, int w, int h) {
    std::array<std::uint8_t, 4> px{0xFF, 0xFF, 0xFF, 0xFF};
    if (x >= 0 && y >= 0 && x < w && y < h) fake_engine_pixel(page, x, y, px.data());
    return px;
}

void expect_tile(const std::vector<std::uint8_t>& pixels, int page, const TilePlacement& p) {
    // The pixels must be packed without padding between rows, 4 bytes each. The indexing below
    // relies on this size, so a mismatch leaves the function at once.
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(p.tile_width * p.tile_height * 4));
    int wrong = 0;
    for (int row = 0; row < p.tile_height; ++row)
        for (int col = 0; col < p.tile_width; ++col) {
            // With start_x -512, column 0 of the tile shows column 512 of the raster.
            const auto want = expected_pixel(page, col - p.start_x, row - p.start_y, p.raster_width, p.raster_height);
            // The counter goes up for each wrong pixel, but only the first three are reported, so
            // a fully wrong tile does not flood the output.
            if (std::memcmp(&pixels[static_cast<std::size_t>((row * p.tile_width + col) * 4)], want.data(), 4) != 0 &&
                wrong++ < 3)
                ADD_FAILURE() << "pixel (" << col << ", " << row << ")";
        }
    EXPECT_EQ(wrong, 0);
}

TEST(PdfiumPages, TilesDrawThePageRasterAtTheNegatedOrigin) {
    Engine engine;
    ASSERT_EQ(engine.pages->open(script("page 612 792\npage 612 792\n")), 2u);
    const TilePlacement inside{256, 128, -512, -256, 1275, 1650};
    auto tile = engine.pages->render_tile(1, inside);
    ASSERT_TRUE(tile);
    expect_tile(*tile, 1, inside);
    // The null buffer and zero stride leave the bitmap's memory to the engine. White is filled in
    // before the page is drawn, since filling afterwards would cover it, and the destroy comes
    // last.
    EXPECT_EQ(engine.calls({"FPDFBitmap_CreateEx", "FPDFBitmap_FillRect", "FPDF_RenderPageBitmap", "FPDFBitmap_Destroy"}),
              (std::vector<std::string>{"FPDFBitmap_CreateEx 256 128 4 null 0", "FPDFBitmap_FillRect 0 0 256 128 ffffffff",
                                        "FPDF_RenderPageBitmap 1 -512 -256 1275 1650 0 1", "FPDFBitmap_Destroy"}));

    // Past the raster's right and bottom edges only the white background shows.
    const TilePlacement corner{64, 64, -1250, -1620, 1275, 1650};
    tile = engine.pages->render_tile(0, corner);
    ASSERT_TRUE(tile);
    expect_tile(*tile, 0, corner);
    // The last pixel of the tile, checked directly and not through expected_pixel.
    EXPECT_EQ((*tile)[(63 * 64 + 63) * 4], 0xFF);
}

TEST(PdfiumPages, TileBitmapFaults) {
    struct Case {
        const char* name;
        std::string faults;
        std::optional<PdfErrorKind> failure;
    };
    // A row of 16 pixels needs 64 bytes and the tile needs 8 rows. Longer strides and extra rows
    // must still give the right, packed pixels. A stride below 64, or fewer than 8 rows, would
    // make the copy read past the bitmap, so it fails as Internal. A bitmap that cannot be made is
    // a ResourceLimit instead.
    const Case cases[] = {
        {"padded rows", "stride-delta 12", std::nullopt},
        {"extra rows", "height-delta 3", std::nullopt},
        {"short stride", "stride-delta -4", PdfErrorKind::Internal},
        {"negative stride", "stride-delta -100000", PdfErrorKind::Internal},
        {"memory short of the last row", "height-delta -1", PdfErrorKind::Internal},
        {"no memory at all", "height-delta -100", PdfErrorKind::Internal},
        {"no bitmap", "no-bitmap", PdfErrorKind::ResourceLimit},
    };
    // Unequal sides and unequal offsets make a swap of x and y visible.
    const TilePlacement placement{16, 8, -3, -5, 100, 100};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        ASSERT_EQ(engine.pages->open(script("page 100 100\n" + c.faults + "\n")), 1u);
        auto tile = engine.pages->render_tile(0, placement);
        if (c.failure) {
            EXPECT_EQ(tile.error(), *c.failure);
        } else {
            ASSERT_TRUE(tile);
            expect_tile(*tile, 0, placement);
        }
        // Every bitmap made is destroyed.
        EXPECT_EQ(engine.calls({"FPDFBitmap_Destroy"}).size(), c.failure == PdfErrorKind::ResourceLimit ? 0u : 1u);
    }
    Engine engine;
    ASSERT_EQ(engine.pages->open(script("page 100 100\n")), 1u);
    EXPECT_EQ(engine.pages->render_tile(0, {-1, 8, 0, 0, 100, 100}).error(), PdfErrorKind::ResourceLimit);
    EXPECT_EQ(engine.pages->render_tile(0, {8, -1, 0, 0, 100, 100}).error(), PdfErrorKind::ResourceLimit);
    // Negative tile sizes are refused before a page is loaded or a bitmap made. The check stands
    // before the next call so that it covers these two alone.
    EXPECT_TRUE(engine.calls({"FPDF_LoadPage", "FPDFBitmap"}).empty());
    EXPECT_EQ(engine.pages->render_tile(0x80000000u, {8, 8, 0, 0, 100, 100}).error(), PdfErrorKind::InvalidRequest);
}

}  // namespace
}  // namespace pdfium_pages_test
