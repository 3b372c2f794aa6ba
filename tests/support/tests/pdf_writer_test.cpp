// The PDF writer against bytes written out by hand, and against qpdf's check of the whole file.

#include "korvel_testkit/pdf_writer.hpp"

#include <gtest/gtest.h>

#include "korvel_testkit/background.hpp"
#include "korvel_testkit/testkit.hpp"

namespace pdf_writer_test {
namespace {

// Builds a one-page file through the writer's calls and compares the result with literal bytes,
// offsets included. Object numbers follow the order of the calls, so the references inside the
// dictionaries hold only while that order stays. The external check comes last and depends on the
// tool being installed.
TEST(PdfWriter, WritesObjectsCrossReferencesAndTrailer) {
    korvel_testkit::pdf::Writer pdf;
    // Takes number 1 before its content is known, because the page names its parent and the page
    // tree names its kids: one of the two has to be referred to before it is written.
    const int pages = pdf.reserve();
    const int content = pdf.add_stream("", "0 g");
    const int page = pdf.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 10 10] /Contents 2 0 R >>");
    pdf.set(pages, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    const int catalog = pdf.add("<< /Type /Catalog /Pages 1 0 R >>");
    EXPECT_EQ(content, 2);
    EXPECT_EQ(page, 3);
    const std::string file = pdf.finish(catalog);
    // An object's cross-reference offset is the sum of the bytes before it: the header is 9 + 6 =
    // 15, object 1 takes 57 more, so object 2 starts at 72.
    const std::string expected =
        "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"
        "1 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"                            // at 15
        "2 0 obj\n<< /Length 3 >>\nstream\n0 g\nendstream\nendobj\n"                               // at 72
        "3 0 obj\n<< /Type /Page /Parent 1 0 R /MediaBox [0 0 10 10] /Contents 2 0 R >>\nendobj\n"  // at 124
        "4 0 obj\n<< /Type /Catalog /Pages 1 0 R >>\nendobj\n"                                     // at 209
        "xref\n0 5\n0000000000 65535 f \n0000000015 00000 n \n0000000072 00000 n \n0000000124 00000 n \n"
        "0000000209 00000 n \ntrailer\n<< /Size 5 /Root 4 0 R >>\nstartxref\n258\n%%EOF\n";
    EXPECT_EQ(file, expected);

    const auto qpdf = korvel_testkit::find_program("qpdf");
    // Skipping here comes after the byte comparison, so a mismatch still fails the test on a
    // machine without qpdf.
    if (!qpdf) GTEST_SKIP() << "qpdf is not installed";
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "one.pdf", file);
    korvel_testkit::ProcessOptions options;
    options.close_stdin = false;
    const auto checked = korvel_testkit::run_process(*qpdf, {"--check", (dir / "one.pdf").string()}, options);
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
}

}  // namespace
}  // namespace pdf_writer_test
