// Our PDF engine through tavlix-pdf, over small documents made for each question: rotated and
// cropped pages (sizes, link areas, drawing), every kind of link target, refused documents, and
// the quiet standard error.

#include <gtest/gtest.h>

#include <array>

#include "helper_session.hpp"
#include "korvel_testkit/pdf_writer.hpp"
#include "korvel_testkit/testkit.hpp"

namespace engine_test {
namespace {

namespace protocol = korvel_pdf::protocol;
using korvel_testkit::pdf::Writer;
using protocol::Link;
using protocol::PdfErrorKind;
using protocol::Request;
using protocol::Response;

std::vector<std::uint8_t> bytes_of(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

// A document of pages, each given by its dictionary entries beyond /Type and /Parent, and its
// content; `annots(pdf, page numbers)` adds annotations, `catalog_entries` goes into the catalog.
struct PageSpec {
    std::string entries;
    std::string content;
    std::vector<std::string> annots;  // dictionaries; "@N" stands for page N's reference
};

std::string document(const std::vector<PageSpec>& specs, const std::string& catalog_entries = {},
                     const std::string& trailer_entries = {}) {
    Writer pdf;
    const int pages = pdf.reserve();
    std::vector<int> page_numbers;
    for (std::size_t i = 0; i < specs.size(); ++i) page_numbers.push_back(pdf.reserve());
    auto refs = [&](std::string text) {
        for (std::size_t i = page_numbers.size(); i-- > 0;) {
            const std::string mark = "@" + std::to_string(i);
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), pdf.ref(page_numbers[i]));
        }
        return text;
    };
    std::string kids;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const int content = pdf.add_stream("", specs[i].content);
        std::string annots;
        for (const auto& a : specs[i].annots) annots += pdf.ref(pdf.add(refs(a))) + " ";
        pdf.set(page_numbers[i], "<< /Type /Page /Parent " + pdf.ref(pages) + " " + refs(specs[i].entries) +
                                     " /Contents " + pdf.ref(content) + (annots.empty() ? "" : " /Annots [" + annots + "]") +
                                     " >>");
        kids += pdf.ref(page_numbers[i]) + " ";
    }
    pdf.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(specs.size()) + " >>");
    const int catalog = pdf.add("<< /Type /Catalog /Pages " + pdf.ref(pages) + " " + refs(catalog_entries) + " >>");
    return pdf.finish(catalog, trailer_entries);
}

Response::Tile tile_of(Response r) {
    auto* tile = std::get_if<Response::Tile>(&r.value);
    EXPECT_TRUE(tile) << "not a tile";
    return tile ? std::move(*tile) : Response::Tile{};
}

std::array<std::uint8_t, 4> pixel(const Response::Tile& t, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &t.pixels[(static_cast<std::size_t>(y) * t.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(PdfEngine, RotatedAndCroppedPagesAgreeInSizeLinksAndDrawing) {
    // A black box with a link over it, and a red square, on a cropped page turned 0 to 3 times.
    std::vector<PageSpec> specs;
    for (int rotate : {0, 90, 180, 270})
        specs.push_back({"/MediaBox [0 0 400 300] /CropBox [50 20 350 280] /Rotate " + std::to_string(rotate),
                         "0 0 0 rg 100 100 60 30 re f 1 0 0 rg 300 40 10 10 re f",
                         {"<< /Type /Annot /Subtype /Link /Rect [160 130 100 100] /Border [0 0 0] /Dest [@0 /Fit] >>"}});
    pdf_helper_test::HelperSession helper;
    ASSERT_TRUE(helper.ask(Request{Request::Open{bytes_of(document(specs))}}) == Response{Response::Opened{4}});

    for (std::uint32_t p = 0; p < 4; ++p) {
        SCOPED_TRACE("rotation " + std::to_string(p * 90));
        const bool sideways = p % 2 == 1;
        const float w = sideways ? 260 : 300, h = sideways ? 300 : 260;
        EXPECT_TRUE(helper.ask(Request{Request::PageInfo{p}}) ==
                    (Response{Response::PageInfo{{w, h, static_cast<std::uint8_t>(p), 1}}}));
        const auto links = std::get<Response::Links>(helper.ask(Request{Request::Links{p}}).value).links;
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links[0].target, 0u);

        // The whole page at 2 pixels per point: the black box lies exactly under the link.
        const auto tile = tile_of(helper.ask(Request{Request::RenderTile{
            {p, 0, 0, static_cast<std::uint32_t>(w * 2), static_cast<std::uint32_t>(h * 2), 2.0}}}));
        std::uint32_t x0 = tile.width, y0 = tile.height, x1 = 0, y1 = 0;
        for (std::uint32_t y = 0; y < tile.height; ++y)
            for (std::uint32_t x = 0; x < tile.width; ++x) {
                const auto c = pixel(tile, x, y);
                if (c[2] < 128) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
        EXPECT_NEAR(x0, links[0].left * 2, 1);
        EXPECT_NEAR(x1, links[0].right * 2, 1);
        EXPECT_NEAR(y0, links[0].top * 2, 1);
        EXPECT_NEAR(y1, links[0].bottom * 2, 1);
        EXPECT_NEAR(links[0].right - links[0].left, sideways ? 30 : 60, 0.07);
    }

    // Unturned: the box from x 50 to 110, y 150 to 180 from the crop box's top-left corner; the
    // red square is blue 0, green 0, red 255, opaque; white around it.
    const auto links = std::get<Response::Links>(helper.ask(Request{Request::Links{0}}).value).links;
    EXPECT_EQ(links, (std::vector<Link>{{50, 150, 110, 180, 0}}));
    const auto tile = tile_of(helper.ask(Request{Request::RenderTile{{0, 480, 460, 64, 64, 2.0}}}));
    EXPECT_EQ(pixel(tile, 30, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));  // (510, 470): the red square
    EXPECT_EQ(pixel(tile, 1, 1), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    // Past the raster's right edge (600 pixels) only the white fill shows.
    const auto edge = tile_of(helper.ask(Request{Request::RenderTile{{0, 590, 0, 64, 8, 2.0}}}));
    for (std::uint32_t x = 10; x < 64; ++x) EXPECT_EQ(pixel(edge, x, 4), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    helper.finish();
}

// The bounds of the pixels darker than mid grey: x0, y0, x1, y1 (x1 and y1 past the last).
std::array<std::uint32_t, 4> dark_bounds(const Response::Tile& tile) {
    std::array<std::uint32_t, 4> b{tile.width, tile.height, 0, 0};
    for (std::uint32_t y = 0; y < tile.height; ++y)
        for (std::uint32_t x = 0; x < tile.width; ++x)
            if (pixel(tile, x, y)[2] < 128) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x + 1), std::max(b[3], y + 1)};
    return b;
}

TEST(PdfEngine, RotationsOutsideZeroTo270AndTheUserUnit) {
    // A black box 60 by 30 points from (100, 100) on a 400 by 300 page, at 1 pixel per point.
    const std::string box = "0 0 0 rg 100 100 60 30 re f";
    struct Case {
        const char* entries;
        std::uint8_t rotation;
        float width, height;
        std::array<std::uint32_t, 4> dark;
    };
    const Case cases[] = {
        {"/Rotate -90", 3, 300, 400, {170, 240, 200, 300}},
        {"/Rotate 450", 1, 300, 400, {100, 100, 130, 160}},
        // The user unit leaves sizes in points and the drawing where it is on the page.
        {"/UserUnit 2", 0, 400, 300, {100, 170, 160, 200}},
    };
    std::vector<PageSpec> specs;
    for (const auto& c : cases) specs.push_back({std::string("/MediaBox [0 0 400 300] ") + c.entries, box, {}});
    pdf_helper_test::HelperSession helper;
    ASSERT_TRUE(helper.ask(Request{Request::Open{bytes_of(document(specs))}}) == Response{Response::Opened{3}});
    for (std::uint32_t p = 0; p < std::size(cases); ++p) {
        const Case& c = cases[p];
        SCOPED_TRACE(c.entries);
        EXPECT_TRUE(helper.ask(Request{Request::PageInfo{p}}) == (Response{Response::PageInfo{{c.width, c.height, c.rotation, 1}}}));
        const auto tile = tile_of(helper.ask(Request{Request::RenderTile{
            {p, 0, 0, static_cast<std::uint32_t>(c.width), static_cast<std::uint32_t>(c.height), 1.0}}}));
        EXPECT_EQ(dark_bounds(tile), c.dark);
    }
    helper.finish();
}

TEST(PdfEngine, PageLabelsFromANumberTreeInEveryStyle) {
    // Two kids of ranges; page 0 lies before the first range, the last range has a prefix only,
    // given in UTF-16 ("K", o with diaeresis, "-").
    const std::string labels =
        "/PageLabels << /Kids [<< /Nums [1 << /S /r >> 3 << /P (A-) /S /D /St 8 >>] >> "
        "<< /Nums [5 << /S /A /St 26 >> 7 << /P <FEFF004B00F6002D> >>] >>] >>";
    std::vector<PageSpec> pages(8, PageSpec{"/MediaBox [0 0 100 100]", "", {}});
    pdf_helper_test::HelperSession helper;
    ASSERT_TRUE(helper.ask(Request{Request::Open{bytes_of(document(pages, labels))}}) == Response{Response::Opened{8}});
    EXPECT_TRUE(helper.ask(Request{Request::Labels{}}) ==
                (Response{Response::Labels{{"", "i", "ii", "A-8", "A-9", "Z", "AA", "K\u00f6-"}}}));
    helper.finish();
}

TEST(PdfEngine, LinkTargetsDirectGoToAndNamed) {
    // Link i lies at x = 10 + 20 i; the comment says what becomes of it.
    const std::vector<std::string> annots = {
        "<< /Subtype /Link /Rect [10 10 20 20] /Dest [@2 /XYZ 0 0 0] >>",                  // page 2
        "<< /Subtype /Link /Rect [30 10 40 20] /Dest /Chapter >>",                          // named: page 1
        "<< /Subtype /Link /Rect [50 10 60 20] /A << /S /GoTo /D (sec) >> >>",             // name tree: page 2
        "<< /Subtype /Link /Rect [70 10 80 20] /A << /S /GoTo /D (missing) >> >>",         // kept, no target
        "<< /Subtype /Link /Rect [90 10 100 20] /Dest (missing) >>",                        // dropped
        "<< /Subtype /Link /Rect [110 10 120 20] /A << /S /URI /URI (http://a.example) >> >>",  // dropped
        "<< /Subtype /Link /Rect [130 10 140 20] /A << /S /GoToR /F (b.pdf) /D [0 /Fit] >> >>",  // dropped
        "<< /Subtype /Link /Rect [150 10 160 20] /Dest [1 0 R /Fit] >>",                    // not a page: no target
        "<< /Subtype /Text /Rect [170 10 180 20] /Contents (note) >>",                      // not a link
        "<< /Subtype /Link /Rect [190 10 200 20] /Dest [1 /Fit] >>",                        // page number 1
        "<< /Subtype /Link /Rect [210 10 220] /Dest [@0 /Fit] >>",                          // no area
        "<< /Subtype /Link /Rect [230 10 240 20] /Dest [@0 /Fit] /A << /S /URI /URI (x) >> >>",  // its own: page 0
    };
    const std::string names =
        "/Dests << /Chapter [@1 /Fit] >> /Names << /Dests << /Names [(a) [@0 /Fit] (sec) << /D [@2 /Fit] >>] >> >>";
    const std::string file = document({{"/MediaBox [0 0 300 100]", "", annots},
                                       {"/MediaBox [0 0 300 100]", "", {}},
                                       {"/MediaBox [0 0 300 100]", "", {}}},
                                      names);
    pdf_helper_test::HelperSession helper;
    ASSERT_TRUE(helper.ask(Request{Request::Open{bytes_of(file)}}) == Response{Response::Opened{3}});
    auto at = [](float left, std::optional<std::uint32_t> target) { return Link{left, 80, left + 10, 90, target}; };
    EXPECT_TRUE(helper.ask(Request{Request::Links{0}}) ==
                (Response{Response::Links{{at(10, 2), at(30, 1), at(50, 2), at(70, std::nullopt), at(150, std::nullopt),
                                           at(190, 1), at(230, 0)}}}));
    helper.finish();
}

TEST(PdfEngine, AnnotationsAreDrawn) {
    const std::string stamp = "<< /Subtype /Square /Rect [20 20 60 60] /F 4 /AP << /N @X >> >>";
    Writer pdf;
    const int pages = pdf.reserve();
    const int page = pdf.reserve();
    const int look = pdf.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", "0 0 1 rg 0 0 40 40 re f");
    const int annot = pdf.add("<< /Type /Annot /Subtype /Square /Rect [20 20 60 60] /F 4 /AP << /N " + pdf.ref(look) + " >> >>");
    const int content = pdf.add_stream("", "");
    pdf.set(page, "<< /Type /Page /Parent " + pdf.ref(pages) + " /MediaBox [0 0 100 100] /Contents " + pdf.ref(content) +
                      " /Annots [" + pdf.ref(annot) + "] >>");
    pdf.set(pages, "<< /Type /Pages /Kids [" + pdf.ref(page) + "] /Count 1 >>");
    const std::string file = pdf.finish(pdf.add("<< /Type /Catalog /Pages " + pdf.ref(pages) + " >>"));
    pdf_helper_test::HelperSession helper;
    ASSERT_TRUE(helper.ask(Request{Request::Open{bytes_of(file)}}) == Response{Response::Opened{1}});
    const auto tile = tile_of(helper.ask(Request{Request::RenderTile{{0, 0, 0, 100, 100, 1.0}}}));
    EXPECT_EQ(pixel(tile, 40, 60), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));  // blue
    EXPECT_EQ(pixel(tile, 10, 10), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
    helper.finish();
}

TEST(PdfEngine, RefusedDocumentsAndAQuietStandardError) {
    const std::string page = "/MediaBox [0 0 100 100]";
    struct Case {
        const char* name;
        std::string file;
        Response opened;
    };
    const Case cases[] = {
        {"nothing", "", Response{Response::Failure{PdfErrorKind::Malformed}}},
        {"not a PDF", "just some text\n", Response{Response::Failure{PdfErrorKind::Malformed}}},
        {"a header and nothing else", "%PDF-1.7\n1 0 obj << /Type", Response{Response::Failure{PdfErrorKind::Malformed}}},
        {"an unknown security handler",
         document({{page, "", {}}}, "", "/Encrypt << /Filter /Acme /V 1 /Length 40 >> /ID [<00> <00>]"),
         Response{Response::Failure{PdfErrorKind::Unsupported}}},
        // The parser complains about this content; none of it may reach standard error.
        {"broken content", document({{page, "0 0 0 rg 10 10 re f q Q Q Q ) [ /Unknown 5 Do BT ET ET", {}}}),
         Response{Response::Opened{1}}},
        {"a broken cross-reference table", [&] {
             std::string f = document({{page, "0 g 0 0 50 50 re f", {}}});
             f.replace(f.find("startxref\n") + 10, 3, "999");
             return f;
         }(),
         Response{Response::Opened{1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pdf_helper_test::HelperSession helper;
        EXPECT_TRUE(helper.ask(Request{Request::Open{bytes_of(c.file)}}) == c.opened);
        if (std::holds_alternative<Response::Opened>(c.opened.value)) {
            EXPECT_TRUE(std::holds_alternative<Response::Tile>(
                helper.ask(Request{Request::RenderTile{{0, 0, 0, 100, 100, 1.0}}}).value));
            EXPECT_TRUE(helper.ask(Request{Request::Labels{}}) == Response{Response::Labels{{""}}});
        }
        helper.finish();
    }
}

}  // namespace
}  // namespace engine_test
