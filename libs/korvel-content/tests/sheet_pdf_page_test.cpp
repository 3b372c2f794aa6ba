/*
 * Builds small PDFs in memory with the page writer and checks them, largely by reading the bytes
 * back through a separate parser, the walker. Object numbers tie the tests together: the catalog
 * and page tree take 1 and 2, the page takes 3, and later reservations follow in call order. A
 * page names its images by numbers that are reserved after it is written, so the tiles have to
 * follow the page directly. Refused calls are followed through to the state they leave in the
 * table.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "korvel_content/sheet_pdf/page.hpp"
#include "sheet_pdf_fixtures.hpp"

namespace sheet_pdf_page_test {
namespace {

using namespace sheet_pdf_fixtures;
namespace walker = korvel_testkit::pdf;

// getline drops the newline, so text that ends in one gives the same list as text that does not; a
// check on the final newline has to look at the text itself.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(SheetPdfPage, TileGridPlacementAndNames) {
    // 1000 × 600 pixels on 720 × 432 points (100 pixels per inch).
    const auto g = geometry(1000, 600, 720, 432);
    // Tiles are 512 pixels on a side, so 1000 pixels take two columns and 600 take two rows, with
    // cut tiles at the right and at the bottom.
    ASSERT_EQ(g.columns, 2u);
    ASSERT_EQ(g.rows, 2u);
    pdf::MemorySink sink;
    ASSERT_TRUE(one_page(sink, g));
    const auto doc = walker::walk(sink.bytes());

    const auto& page = doc.object(3).value;
    EXPECT_EQ(page.at("Contents").ref().number, 4);
    EXPECT_EQ(page.find("Annots"), nullptr);
    EXPECT_EQ(page.at("Resources").find("ExtGState"), nullptr);
    const auto& box = page.at("MediaBox").array();
    EXPECT_EQ(box[2].number(), 720);
    EXPECT_EQ(box[3].number(), 432);

    // The images follow the raster content as J to J+3, row by row.
    const auto& images = page.at("Resources").at("XObject");
    std::vector<std::string> names;
    for (const auto& [key, value] : images.dict()) {
        names.push_back(key);
        EXPECT_EQ(key, "T" + std::to_string(value.ref().number));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"T5", "T6", "T7", "T8"}));
    // Width and height, row by row: the right column keeps 1000 - 512 = 488 pixels and the bottom
    // row 600 - 512 = 88.
    const std::pair<int, int> sizes[] = {{512, 512}, {488, 512}, {512, 88}, {488, 88}};
    for (int i = 0; i < 4; ++i) {
        const auto& image = doc.object(5 + i);
        EXPECT_EQ(image.value.at("Width").integer(), sizes[i].first);
        EXPECT_EQ(image.value.at("Height").integer(), sizes[i].second);
        EXPECT_EQ(walker::inflate(*image.stream), tile(g, i % 2, i / 2).pixels) << "image " << i;
    }

    // Each tile from its own pixel edges: the shared edge at pixel 512 is 368.64 points from the
    // left and from the top, and the bottom row sits at y = 0.
    EXPECT_EQ(lines(text_of(*doc.object(4).stream)),
              (std::vector<std::string>{"q", "368.64 0 0 368.64 0 63.36 cm", "/T5 Do", "Q",                   //
                                        "q", "351.36 0 0 368.64 368.64 63.36 cm", "/T6 Do", "Q",              //
                                        "q", "368.64 0 0 63.36 0 0 cm", "/T7 Do", "Q",                        //
                                        "q", "351.36 0 0 63.36 368.64 0 cm", "/T8 Do", "Q"}));
    EXPECT_FALSE(text_of(*doc.object(4).stream).ends_with("\n"));
}

TEST(SheetPdfPage, VectorLayerAndGraphicsStates) {
    const pdf::Rgba red{255, 0, 0, 128}, half_blue{0, 0, 255, 128}, solid{0, 0, 0, 255};
    // The alphas run 128, 128, 255, 128, 128, so the graphics state changes once and then returns
    // to an earlier value.
    const std::vector<pdf::VectorItem> items = {
        pdf::Stroke{{{1, 2}}, 0.5f, red, false},                      // a dot
        pdf::Stroke{{{0, 0}, {10, 0}}, 0.25f, half_blue, true},       // two points: never closed
        pdf::Stroke{{{0, 0}, {10, 0}, {10, 5}}, 1, solid, true},      // closed
        pdf::Fill{{{{0, 0}, {4, 0}, {4, 4}}, {}}, red},               // a ring and an empty ring
        pdf::Stroke{{}, 2, red, false},                               // no points
    };
    auto layer = pdf::write_vector_content(items, 288);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->alphas, (std::vector<std::uint8_t>{128, 255}));
    // A state operator appears when the alpha changes, and a colour when the stroke or fill colour
    // changes. The last stroke writes red again because the stroke colour was still black, but
    // needs no new /A128. The negative y scale turns millimetres counted down from the top into
    // points counted up.
    EXPECT_EQ(text_of(walker::inflate(layer->compressed)),
              "q\n2.8346457 0 0 -2.8346457 0 288 cm\n1 J\n1 j\n"
              "/A128 gs\n1 0 0 RG\n0.5 w\n1 2 m\n1 2 l\nS\n"
              "0 0 1 RG\n0.25 w\n0 0 m\n10 0 l\nS\n"
              "/A255 gs\n0 0 0 RG\n1 w\n0 0 m\n10 0 l\n10 5 l\nh\nS\n"
              "/A128 gs\n1 0 0 rg\n0 0 m\n4 0 l\n4 4 l\nh\nh\nf\n"
              "1 0 0 RG\n2 w\nS\nQ");

    // NaN compares false with everything, so a plain test for "below zero" would let it through.
    for (float width : {-0.5f, std::numeric_limits<float>::quiet_NaN()}) {
        const std::vector<pdf::VectorItem> bad = {pdf::Stroke{{{0, 0}}, width, solid, false}};
        auto refused = pdf::write_vector_content(bad, 10);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), "line width must be positive");
    }

    // On the page: two contents, one state per alpha in ascending order, annotations in order.
    const auto g = geometry(600, 400, 432, 288);
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    const std::int32_t pages[] = {3};
    ASSERT_TRUE(pdf::write_catalog(table, pages, 0));
    ASSERT_TRUE(pdf::reference(table));
    std::vector<std::int32_t> annotations;
    for (int i = 0; i < 2; ++i) {
        // Inserting at the front gives {5, 4}, so a writer that sorted the annotation numbers
        // would be caught.
        annotations.insert(annotations.begin(), *pdf::reference(table));
        ASSERT_TRUE(table.append(annotations.front(), pdf::Dict{}.add("Type", pdf::name("Annot"))));
    }
    // Takes 6 and 7 for the two contents and already names the first image T8. A reservation made
    // between this call and write_tiles would shift the images away from those names.
    ASSERT_TRUE(pdf::write_page(g, table, 3, annotations, items));
    ASSERT_TRUE(write_tiles(table, g));
    ASSERT_TRUE(std::move(table).finish());
    const auto doc = walker::walk(sink.bytes());
    const auto& page = doc.object(3).value;
    const auto& contents = page.at("Contents").array();
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents[0].ref().number, 6);
    EXPECT_EQ(contents[1].ref().number, 7);
    EXPECT_EQ(doc.object(7).value.at("Filter").name(), "FlateDecode");
    EXPECT_EQ(text_of(walker::inflate(*doc.object(7).stream)), text_of(walker::inflate(layer->compressed)));
    const auto& annots = page.at("Annots").array();
    ASSERT_EQ(annots.size(), 2u);
    EXPECT_EQ(annots[0].ref().number, 5);
    EXPECT_EQ(annots[1].ref().number, 4);
    const auto& states = page.at("Resources").at("ExtGState").dict();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].first, "A128");
    EXPECT_EQ(states[1].first, "A255");
    EXPECT_EQ(states[0].second.at("Type").name(), "ExtGState");
    // The alpha byte becomes a fraction of 255: 128 gives about 0.502, while 255 gives exactly 1
    // and is therefore written as an integer.
    EXPECT_FLOAT_EQ(states[0].second.at("ca").number(), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(states[0].second.at("CA").number(), 128.0f / 255.0f);
    EXPECT_EQ(states[1].second.at("ca").integer(), 1);
    EXPECT_EQ(page.at("Resources").at("XObject").dict().front().first, "T8");
}

TEST(SheetPdfPage, ImageRefusalsAndFailuresLeaveNumbersUnwritten) {
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    // 0x80000000 is one more than a signed 32-bit integer can hold.
    auto huge = pdf::write_image(table, raster::ExportTile{0x8000'0000u, 1, {}});
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().text(), "out of range integral type conversion attempted");
    EXPECT_EQ(huge.error().conversion, pdf::ConversionFault::TooLarge);
    EXPECT_EQ(table.next_number(), 1) << "nothing reserved for a refused image";

    // A page number that was never reserved: the content streams stay reserved and unwritten.
    const auto g = geometry(10, 10, 10, 10);
    // The content stream takes number 1 before the page itself is refused, which is why the next
    // number is 2 and finish finds a gap.
    auto refused = pdf::write_page(g, table, 9, {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "PDF object was not reserved");
    EXPECT_EQ(table.next_number(), 2);
    auto finished = std::move(table).finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().text(), "PDF contains an unwritten object");
}

}  // namespace
}  // namespace sheet_pdf_page_test
