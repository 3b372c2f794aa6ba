/*
 * Pins the PDF writer from its smallest pieces upward: numbers, values, strings and content
 * operators as exact text, then whole files built through the object table, then the file sink.
 * The table hands out object numbers first and takes the objects later; append records the offset
 * where an object starts, and finish turns those offsets into the cross-reference section. A
 * number that was reserved but not written makes finish fail, and several tests lean on that.
 * Tests of refused appends also check that the position or the sink's bytes did not move.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cmath>
#include <limits>
#include <string>

#include "korvel_content/sheet_pdf/object_table.hpp"
#include "korvel_content/sheet_pdf/serialise.hpp"
#include "sheet_pdf_fixtures.hpp"

namespace korvel_content::sheet_pdf {
// Stands a table just below its offset limit without writing ten gigabytes.
struct ObjectTableProbe {
    // Moves the table's own count and nothing else: the sink still holds just the header. Offsets
    // recorded afterwards no longer match the bytes, so such a file can be searched as text but
    // not walked.
    static void set_position(ObjectTable& table, std::uint64_t position) { table.position_ = position; }
};
}  // namespace korvel_content::sheet_pdf

namespace {

using namespace sheet_pdf_fixtures;
namespace walker = korvel_testkit::pdf;

// Uses EXPECT rather than ASSERT because ASSERT returns without a value, which a function
// returning a string does not allow. After a failure the caller compares whatever text had been
// written.
std::string value_text(const pdf::Value& value) {
    std::string out;
    auto written = pdf::write_value(out, value);
    EXPECT_TRUE(written) << written.error().text();
    return out;
}

TEST(SheetPdfSerialise, Reals) {
    struct Case {
        float value;
        std::string_view text;
    };
    // PDF numbers have no exponent form, so very small and very large values are spelled out in
    // full. Negative zero loses its sign, and integral values carry no decimal point.
    const Case cases[] = {
        {1.0f, "1"},
        {-0.0f, "0"},
        {-7.0f, "-7"},
        {0.1f, "0.1"},
        {-0.5f, "-0.5"},
        {static_cast<float>(72.0 / 25.4), "2.8346457"},
        {368.64f, "368.64"},
        {1e-7f, "0.0000001"},
        {1e-6f, "0.000001"},
        {1.5e-5f, "0.000015"},
        {2e12f, "2000000000000"},
        {1e12f, "1000000000000"},  // the shortest digits, though the float lies just below 10^12
        {3e9f, "3000000000"},     // integral, but beyond 32-bit integers
        {-2147483648.0f, "-2147483648"},
        {123456.79f, "123456.79"},
    };
    for (const auto& c : cases) {
        const auto text = pdf::format_real(c.value);
        ASSERT_TRUE(text) << c.text;
        EXPECT_EQ(*text, c.text);
        // Short digits are enough as long as they read back to the same float: 2.8346457 does so
        // for 72 / 25.4. For negative zero the comparison still holds, since 0 and -0 compare
        // equal.
        EXPECT_EQ(std::stof(*text), c.value) << c.text << " reads back";
    }
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        // PDF has no way to write these values, so they are refused rather than replaced.
        EXPECT_FALSE(pdf::format_real(bad));
        std::string out;
        // The bad number sits second in an array, which shows that the error travels out of a
        // nested value.
        auto written = pdf::write_value(out, pdf::Array{1, bad});
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().text(), "PDF number is not finite");
    }
}

TEST(SheetPdfSerialise, ValuesAndLayout) {
    pdf::Dict inner;
    // An empty dictionary inside a filled one has to stay on its line as <<>>, while the filled
    // ones around it open a new level, two spaces deeper each time.
    inner.add("Fill", pdf::Ref{12}).add("Empty", pdf::Dict{});
    pdf::Dict dict;
    dict.add("Type", pdf::name("Page"))
        .add("Box", pdf::Array{0, 0.5f, true, false})
        .add("Resources", pdf::Dict{}.add("ExtGState", inner));
    // Entries keep the order in which they were added, and arrays stay on one line.
    EXPECT_EQ(value_text(dict),
              "<<\n  /Type /Page\n  /Box [0 0.5 true false]\n  /Resources <<\n    /ExtGState <<\n"
              "      /Fill 12 0 R\n      /Empty <<>>\n    >>\n  >>\n>>");
    EXPECT_EQ(value_text(pdf::Dict{}), "<<>>");

    auto object = pdf::object_bytes(7, pdf::Array{pdf::Ref{3}, pdf::name("Fit")});
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, "7 0 obj\n[3 0 R /Fit]\nendobj\n\n");

    // The data ends in a newline of its own. /Length counts the three data bytes, and the newline
    // the writer puts before endstream is not counted, so two newlines follow "ab".
    const std::uint8_t data[] = {'a', 'b', '\n'};
    auto stream = pdf::stream_bytes(9, pdf::Dict{}.add("Filter", pdf::name("FlateDecode")), data);
    ASSERT_TRUE(stream);
    // /Length comes ahead of the entries the caller passed in.
    EXPECT_EQ(*stream, "9 0 obj\n<<\n  /Length 3\n  /Filter /FlateDecode\n>>\nstream\nab\n\nendstream\nendobj\n\n");
}

TEST(SheetPdfSerialise, TextStrings) {
    struct Case {
        std::string_view utf8, written;
    };
    // Plain printable ASCII is written in parentheses, with parentheses and backslashes escaped.
    // One character outside that range, even a tab, turns the whole string into hexadecimal UTF-16
    // with the byte order mark FEFF in front. "Grundriß" thus becomes the mark and eight units,
    // the last of them 00DF for ß.
    const Case cases[] = {
        {"Level 1 (north)", "(Level 1 \\(north\\))"},
        {"a\\b", "(a\\\\b)"},
        {"", "()"},
        {"Tab\there", "<FEFF00540061006200090068006500720065>"},
        {"Grundriß", "<FEFF004700720075006E00640072006900DF>"},
        {"\xE2\x82\xAC", "<FEFF20AC>"},
        {"\xF0\x9F\x98\x80", "<FEFFD83DDE00>"},  // a pair of surrogates
    };
    for (const auto& c : cases) EXPECT_EQ(value_text(pdf::TextString{std::string(c.utf8)}), c.written) << c.utf8;
}

TEST(SheetPdfSerialise, ContentStreams) {
    pdf::Content content;
    // Operands are written ahead of their operator, as PDF reads them, and operators are joined by
    // newlines with none after the last. A width of zero is accepted.
    content.op("q").op({1, 0.25f, pdf::Content::Operand::name("A12")}, "x").line_width(0).op("Q");
    auto text = std::move(content).finish();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "q\n1 0.25 /A12 x\n0 w\nQ");

    for (float width : {-1.0f, -0.0001f, std::numeric_limits<float>::quiet_NaN()}) {
        pdf::Content bad;
        // The chain goes on after the bad width, because an operator call returns the content and
        // not a result. The error is kept and comes out of finish, so finish is the place to
        // check.
        bad.op("q").line_width(width).op("Q");
        auto refused = std::move(bad).finish();
        ASSERT_FALSE(refused) << width;
        EXPECT_EQ(refused.error().text(), "line width must be positive");
    }
    pdf::Content infinite;
    infinite.op({std::numeric_limits<float>::infinity()}, "w");
    auto refused = std::move(infinite).finish();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "PDF number is not finite");
}

// A one-page file checked by hand: every offset and length below was counted outside the writer,
// and the image data is zlib level 6 of the six pixel bytes.
TEST(SheetPdfTable, OnePageFilePinnedAsBytes) {
    // Two pixels on 72 × 36 points make a single tile that covers the page, which is why one image
    // matrix of 72 by 36 is expected below.
    const raster::PageGeometry g = geometry(2, 1, 72, 36);
    pdf::MemorySink sink;
    auto table = pdf::ObjectTable::begin(sink);
    ASSERT_TRUE(table);
    const std::int32_t pages[] = {3};
    ASSERT_TRUE(pdf::write_catalog(*table, pages, 0));
    // The page list was written with number 3 before that number existed, so the next reservation
    // has to return exactly 3.
    ASSERT_EQ(pdf::reference(*table), 3);
    // The page is written before its image and already refers to it as T5: the content stream
    // takes 4 here, and the image call that follows takes 5.
    ASSERT_TRUE(pdf::write_page(g, *table, 3, {}, {}));
    ASSERT_TRUE(pdf::write_image(*table, raster::ExportTile{2, 1, {255, 0, 0, 0, 0, 255}}));
    ASSERT_TRUE(std::move(*table).finish());

    const std::string image_data = text_of(korvel_testkit::from_hex("789cfbcf0004ff0106ff01ff"));
    // The header is 15 bytes, so object 1 starts at 15; object 1 is 54 bytes long, so object 2
    // starts at 69. The content stream counts 2 + 17 + 7 + 1 = 27 bytes. /Size is 6 for five
    // objects because the free entry 0 counts too. Cross-reference entries are 20 bytes each,
    // which is why a space stands before their newline.
    const std::string expected =
        std::string("%PDF-1.7\n%\x80\x80\x80\x80\n") +
        "1 0 obj\n<<\n  /Type /Catalog\n  /Pages 2 0 R\n>>\nendobj\n\n"
        "2 0 obj\n<<\n  /Type /Pages\n  /Kids [3 0 R]\n  /Count 1\n>>\nendobj\n\n"
        "3 0 obj\n<<\n  /Type /Page\n  /Parent 2 0 R\n  /MediaBox [0 0 72 36]\n  /Contents 4 0 R\n"
        "  /Resources <<\n    /XObject <<\n      /T5 5 0 R\n    >>\n  >>\n>>\nendobj\n\n"
        "4 0 obj\n<<\n  /Length 27\n>>\nstream\nq\n72 0 0 36 0 0 cm\n/T5 Do\nQ\nendstream\nendobj\n\n"
        "5 0 obj\n<<\n  /Length 12\n  /Type /XObject\n  /Subtype /Image\n  /Width 2\n  /Height 1\n"
        "  /BitsPerComponent 8\n  /Interpolate false\n  /ColorSpace /DeviceRGB\n  /Filter /FlateDecode\n>>\n"
        "stream\n" + image_data + "\nendstream\nendobj\n\n"
        "xref\n0 6\n0000000000 65535 f \n0000000015 00000 n \n0000000069 00000 n \n0000000133 00000 n \n"
        "0000000287 00000 n \n0000000367 00000 n \n"
        "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n581\n%%EOF\n";
    EXPECT_EQ(std::string(sink.text()), expected);

    // The walker, written apart from the writer, agrees with the hand count.
    const auto doc = walker::walk(sink.bytes());
    EXPECT_EQ(doc.xref_offset, 581u);
    EXPECT_EQ(doc.objects.size(), 5u);
    EXPECT_EQ(doc.object(3).offset, 133u);
    EXPECT_EQ(walker::inflate(*doc.object(5).stream), (korvel_testkit::Bytes{255, 0, 0, 0, 0, 255}));
}

TEST(SheetPdfTable, AppendRefusals) {
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    // The header goes out in begin, before an object exists, and the position starts behind it.
    EXPECT_EQ(sink.bytes().size(), 15u);
    EXPECT_EQ(table.position(), 15u);
    const std::int32_t first = *pdf::reference(table);
    ASSERT_TRUE(table.append(first, pdf::Array{1}));
    const std::size_t written = sink.bytes().size();

    struct Case {
        std::string_view name;
        std::int32_t number;
        std::string_view text;
        pdf::ConversionFault conversion;
    };
    // The numbers 0 and -4 fail while being converted, so they report a conversion fault. The
    // number 2 converts well and fails later, because it was not reserved.
    const Case cases[] = {
        {"twice", first, "PDF object was written twice", pdf::ConversionFault::None},
        {"unreserved", first + 1, "PDF object was not reserved", pdf::ConversionFault::None},
        {"zero", 0, "out of range integral type conversion attempted", pdf::ConversionFault::TooSmall},
        {"negative", -4, "out of range integral type conversion attempted", pdf::ConversionFault::TooSmall},
    };
    for (const auto& c : cases) {
        auto refused = table.append(c.number, pdf::Array{2});
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().text(), c.text) << c.name;
        EXPECT_EQ(refused.error().conversion, c.conversion) << c.name;
        EXPECT_EQ(refused.error().error.kind, korvel_base::IoErrorKind::Other) << c.name;
    }
    EXPECT_EQ(sink.bytes().size(), written) << "the first copy stays, nothing else reached the sink";
}

TEST(SheetPdfTable, SinkFailurePassesThroughAndLeavesTheObjectUnwritten) {
    // The sink counts writes from zero and refuses one of them, so the same append can succeed
    // when it is tried again.
    FailingSink sink(2);  // header, object 1, then object 2 fails
    auto table = *pdf::ObjectTable::begin(sink);
    const std::int32_t a = *pdf::reference(table), b = *pdf::reference(table);
    ASSERT_TRUE(table.append(a, pdf::Array{}));
    const std::uint64_t position = table.position();
    auto failed = table.append(b, pdf::Array{});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error.os_code, 28);
    EXPECT_EQ(pdf::write_error_text(failed.error()), "Cannot write PDF: " + failed.error().text());
    // Had the position moved on failure, the second attempt would be recorded at a wrong offset
    // and the walk at the end would not find the object.
    EXPECT_EQ(table.position(), position);
    ASSERT_TRUE(table.append(b, pdf::Array{})) << "the failed object is still unwritten";
    ASSERT_TRUE(std::move(table).finish());
    EXPECT_NO_THROW(walker::walk(bytes_of(sink.text())));
}

TEST(SheetPdfTable, ReservationLimit) {
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    // Takes the numbers 1 to 524,287, which leaves one more to give out.
    for (std::int32_t n = 1; n < pdf::limits::objects; ++n) ASSERT_TRUE(pdf::reference(table));
    EXPECT_EQ(pdf::reference(table), 524'288);
    auto refused = pdf::reference(table);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "PDF object count limit exceeded");
    // The refused call did not use up a number: the next one is still 524,289, just past the
    // limit.
    EXPECT_EQ(table.next_number(), 524'289);
}

TEST(SheetPdfTable, OffsetLimit) {
    // "1 0 obj\n[]\nendobj\n\n" is 19 bytes.
    constexpr std::uint64_t size = 19;
    // An object may end one byte short of the limit but not on it.
    for (const auto& [end, accepted] : {std::pair{pdf::limits::end_offset, false}, std::pair{pdf::limits::end_offset - 1, true}}) {
        pdf::MemorySink sink;
        auto table = *pdf::ObjectTable::begin(sink);
        const std::int32_t n = *pdf::reference(table);
        // Placed so that the 19 bytes end exactly at the chosen offset.
        pdf::ObjectTableProbe::set_position(table, end - size);
        auto result = table.append(n, pdf::Array{});
        EXPECT_EQ(result.has_value(), accepted) << end;
        if (accepted) {
            EXPECT_EQ(table.position(), pdf::limits::end_offset - 1);
            ASSERT_TRUE(std::move(table).finish());
            // The object starts at 9,999,999,999 - 19 = 9,999,999,980, which still fits the ten
            // digits of a cross-reference entry.
            EXPECT_NE(std::string(sink.text()).find("\n9999999980 00000 n \n"), std::string::npos);
        } else {
            EXPECT_EQ(result.error().text(), "PDF exceeds the cross-reference offset limit");
            // The limit is checked before writing, so the sink holds the header alone.
            EXPECT_EQ(sink.bytes().size(), 15u);
        }
    }
}

// Object 3 is written and object 2 is not. Finish writes entries as it goes, so the section's
// heading, the free entry and object 1 have reached the sink when it stops at 2. After a failed
// finish the output is no complete PDF and has to be thrown away by the caller.
TEST(SheetPdfTable, FinishStopsAtTheFirstUnwrittenObject) {
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pdf::reference(table));
    ASSERT_TRUE(table.append(1, pdf::Array{}));
    ASSERT_TRUE(table.append(3, pdf::Array{}));
    auto refused = std::move(table).finish();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "PDF contains an unwritten object");
    const std::string text(sink.text());
    EXPECT_TRUE(text.ends_with("xref\n0 4\n0000000000 65535 f \n0000000015 00000 n \n")) << text;
}

TEST(SheetPdfTable, CatalogOutlineAndTitles) {
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    const std::int32_t pages[] = {3, 4, 5};
    // Names pages 3 to 5 and outline root 6 before they are reserved. The call takes 1 and 2 for
    // itself, so the four reservations after it have to come next and in this order.
    ASSERT_TRUE(pdf::write_catalog(table, pages, 6));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(pdf::reference(table));
    const std::string titles[] = {"A-101 Ground floor", "A-102 Étage 1", "A-103 (roof)"};
    // Reserves its items itself, here 7, 8 and 9, one for each page, and points them at pages that
    // are still to be written.
    ASSERT_TRUE(pdf::write_outline(table, 6, pages, titles));
    const auto g = geometry(1, 1, 10, 10);
    for (std::int32_t page : pages) {
        ASSERT_TRUE(pdf::write_page(g, table, page, {}, {}));
        ASSERT_TRUE(write_tiles(table, g));
    }
    ASSERT_TRUE(std::move(table).finish());

    const auto doc = walker::walk(sink.bytes());
    const auto& catalog = doc.object(1).value;
    EXPECT_EQ(doc.object(1).keys(), (std::vector<std::string>{"Type", "Pages", "Outlines"}));
    EXPECT_EQ(catalog.at("Outlines").ref().number, 6);
    const auto& tree = doc.object(2).value;
    EXPECT_EQ(tree.at("Count").integer(), 3);
    ASSERT_EQ(tree.at("Kids").array().size(), 3u);
    EXPECT_EQ(tree.at("Kids").array()[2].ref().number, 5);

    const auto& root = doc.object(6).value;
    EXPECT_EQ(root.at("Type").name(), "Outlines");
    EXPECT_EQ(root.at("First").ref().number, 7);
    EXPECT_EQ(root.at("Last").ref().number, 9);
    EXPECT_EQ(root.at("Count").integer(), 3);
    // The items form a chain: the first has no Prev, the last has no Next, and the middle one has
    // both.
    EXPECT_EQ(doc.object(7).keys(), (std::vector<std::string>{"Title", "Parent", "Next", "Dest"}));
    EXPECT_EQ(doc.object(8).keys(), (std::vector<std::string>{"Title", "Parent", "Prev", "Next", "Dest"}));
    EXPECT_EQ(doc.object(9).keys(), (std::vector<std::string>{"Title", "Parent", "Prev", "Dest"}));
    EXPECT_FALSE(doc.object(7).value.at("Title").string().hex);
    // The É makes this title hexadecimal, while its neighbours stay plain text.
    EXPECT_TRUE(doc.object(8).value.at("Title").string().hex);
    EXPECT_EQ(text_of(doc.object(9).value.at("Title").string().bytes), "A-103 (roof)");
    const auto& dest = doc.object(8).value.at("Dest").array();
    EXPECT_EQ(dest[0].ref().number, 4);
    EXPECT_EQ(dest[1].name(), "Fit");
    // Numbers start at 1 and entry 0 is the free one, so the size is one more than the count of
    // objects.
    EXPECT_EQ(doc.trailer.at("Size").integer(), static_cast<std::int64_t>(doc.objects.size() + 1));
    EXPECT_EQ(doc.trailer.at("Root").ref().number, 1);

    // Without an outline root the catalog names none.
    pdf::MemorySink plain;
    auto plain_table = *pdf::ObjectTable::begin(plain);
    ASSERT_TRUE(pdf::write_catalog(plain_table, pages, 0));
    EXPECT_EQ(std::string(plain.text()).find("Outlines"), std::string::npos);
}

TEST(SheetPdfTable, OutlineRefusals) {
    pdf::MemorySink sink;
    auto table = *pdf::ObjectTable::begin(sink);
    const std::int32_t root = *pdf::reference(table);
    auto empty = pdf::write_outline(table, root, {}, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "PDF set has no pages");

    // Fewer titles than pages: the last item stays unwritten and the file cannot be finished.
    pdf::MemorySink short_sink;
    auto short_table = *pdf::ObjectTable::begin(short_sink);
    const std::int32_t short_root = *pdf::reference(short_table);
    const std::int32_t pages[] = {short_root, short_root};
    const std::string titles[] = {"only one"};
    // The call succeeds although a title is missing, so the mismatch shows up in finish and not
    // here.
    ASSERT_TRUE(pdf::write_outline(short_table, short_root, pages, titles));
    auto finished = std::move(short_table).finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().text(), "PDF contains an unwritten object");
}

TEST(SheetPdfTable, CancelAndErrorTexts) {
    EXPECT_TRUE(pdf::check_cancel([] { return false; }));
    auto cancelled = pdf::check_cancel([] { return true; });
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "PDF export canceled");
    EXPECT_EQ(pdf::write_error_text(pdf::OutputError::other("disk full")), "Cannot write PDF: disk full");
}

TEST(SheetPdfSinks, FileSinkWritesSmallAndLargeBlocksInOrder) {
    korvel_testkit::TempDir dir;
    const auto path = dir / "out.pdf";
    korvel_base::UniqueFd fd(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    std::string expected;
    {
        pdf::FileSink sink(std::move(fd));
        // The large block is more than twice the buffer. With a small block still waiting in front
        // of it, a sink that wrote large blocks straight out without emptying the buffer first
        // would put the bytes in the wrong order.
        const std::string small(100, 'a'), large(pdf::FileSink::buffer_bytes * 2 + 5, 'b');
        for (const auto* block : {&small, &large, &small}) {
            ASSERT_TRUE(sink.write_all(korvel_base::bytes::of_text(*block)));
            expected += *block;
        }
        ASSERT_TRUE(sink.write_formatted("%010d %s\n", 42, "n"));
        expected += "0000000042 n\n";
        // The closing brace then destroys the sink, which owns the descriptor, before the file is
        // read back.
        ASSERT_TRUE(sink.flush());
    }
    EXPECT_EQ(text_of(korvel_testkit::read_file(path)), expected);

    // A write that the system refuses comes back as the sink's error.
    korvel_base::UniqueFd read_only(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    pdf::FileSink refusing(std::move(read_only));
    // Succeeds although the descriptor cannot be written: the single byte stays in the buffer. The
    // error appears in flush, so a successful write_all does not prove that the data reached the
    // file.
    ASSERT_TRUE(refusing.write_all(korvel_base::bytes::of_text("x")));
    auto failed = refusing.flush();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().error.os_code, EBADF);
}

}  // namespace
