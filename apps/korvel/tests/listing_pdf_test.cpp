// The listing mode on PDF documents, as a user runs it: `tavlix --list FILE` with the page helper
// and PDF library installed beside it, on every real PDF of the fixtures (titles checked against
// the page labels qpdf reads), on scripted documents through the helper's test engine installed
// as the PDF library, and with a PDF library that is missing or of another build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "korvel_base/json.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_pdf/protocol.hpp"
#include "korvel_testkit/background.hpp"
#include "korvel_testkit/qpdf.hpp"
#include "korvel_testkit/testkit.hpp"

namespace listing_pdf_test {
namespace {

namespace fs = std::filesystem;
namespace json = korvel_base::json;
using korvel_testkit::TempDir;
using Env = std::map<std::string, std::optional<std::string>>;

// Runs the real program in a process of its own; `env` lets a test point it to another PDF library
// for that run alone.
korvel_testkit::ProcessResult list(const fs::path& file, const Env& env = {}) {
    korvel_testkit::ProcessOptions options;
    options.env = env;
    return korvel_testkit::run_process(korvel_testkit::built_program("apps/korvel/tavlix"),
                                       {"--list", file.string()}, options);
}

// The listing line of a document whose pages carry these titles.
std::string catalog_line(const std::vector<std::optional<std::string>>& titles) {
    json::Array entries;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        json::Object row;
        row.insert_or_assign("format", nullptr);
        row.insert_or_assign("index", i);
        row.insert_or_assign("kind", "sheet");
        row.insert_or_assign("parent", nullptr);
        // A page without a title is written as JSON null, not as an empty string.
        row.insert_or_assign("title", titles[i] ? json::Value(*titles[i]) : json::Value(nullptr));
        entries.push_back(std::move(row));
    }
    json::Object line;
    line.insert_or_assign("entries", std::move(entries));
    line.insert_or_assign("event", "catalog");
    return json::to_text(json::Value(std::move(line))) + "\n";
}

// The whole error stream for a PDF engine that can't be used, whatever the cause.
const std::string unavailable =
    "Tavlix: cannot list project: content.reader_unavailable: EngineUnavailable: PDF rendering is not available\n";

// Empty when there are no fixtures, in which case the suite below gets no instances.
std::vector<std::string> real_pdfs() { return korvel_testkit::real_fixture_names("pdf", ".pdf"); }

class ListingRealPdf : public testing::TestWithParam<std::string> {};

// Checks nothing itself: it makes missing fixtures or a missing qpdf show up as a skipped test
// with its reason, where an empty suite would say nothing.
TEST(ListingRealPdfs, Present) {
    if (real_pdfs().empty()) GTEST_SKIP() << "no real PDF fixtures (KORVEL_REAL_FIXTURES/pdf is absent)";
    if (!korvel_testkit::find_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
}

TEST_P(ListingRealPdf, OneSheetRowPerPageTitledByItsLabel) {
    if (!korvel_testkit::find_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    // The parameter was read from this same folder, so the fixture root is known to exist when a
    // test has one.
    const fs::path file = *korvel_testkit::real_fixtures() / "pdf" / GetParam();
    const auto listed = list(file);
    // qpdf decides which documents need a password; for those the listing must refuse with nothing
    // on standard output, and there are no labels to compare.
    if (!korvel_testkit::qpdf::opens_without_password(file)) {
        EXPECT_EQ(listed.exit_code, 1);
        EXPECT_EQ(listed.out, "");
        EXPECT_EQ(listed.err, "Tavlix: cannot list project: content.password_required: PasswordRequired: PasswordRequired\n");
        return;
    }
    std::vector<std::optional<std::string>> titles;
    for (const std::string& label : korvel_testkit::qpdf::page_labels(korvel_testkit::qpdf::document_json(file))) {
        // As the helper sends it (cut to 256 bytes), and as a title keeps it (trimmed).
        const std::string_view sent = korvel_pdf::protocol::cut_label(korvel_base::unicode::trim(label));
        // The cut can leave a new space at the end, so a second trim is needed: 255 letters, a
        // space and more text are cut right after the space.
        const std::string_view title = korvel_base::unicode::trim(sent);
        // A label that is empty or only spaces counts as no title.
        titles.push_back(title.empty() ? std::nullopt : std::optional(std::string(title)));
    }
    // Guards the comparison: with no pages read by qpdf, a listing without rows would match.
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, catalog_line(titles));
    EXPECT_EQ(listed.err, "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ListingRealPdf, testing::ValuesIn(real_pdfs()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // Test names take characters 5 to 7 of the file name, so
                             // `abcd012.pdf` would become `pdf012`. Those three must be letters or
                             // digits and differ between fixtures, and a name shorter than four
                             // characters makes `substr` throw.
                             return "pdf" + info.param.substr(4, 3);
                         });
// GoogleTest reports a parameterized suite without instances as a failure, which would happen on
// machines that lack the fixtures.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ListingRealPdf);

// The helper's scripted engine as the PDF library, with its version file.
struct ScriptedEngine {
    // Must come before `library`, whose path is built from it.
    TempDir dir;
    fs::path library = dir / "engine" / "libscripted.so";
    // The default version is one the program accepts, as the page test shows; passing another
    // build makes the same library unusable. The version file has to lie in the library's own
    // folder, hence the copy.
    explicit ScriptedEngine(std::string_view version = "BUILD=8166\n") {
        fs::create_directories(library.parent_path());
        fs::copy_file(KORVEL_PDF_FAKE_ENGINE, library);
        korvel_testkit::write_file(library.parent_path() / "PDFIUM_VERSION", version);
    }
    Env env() const { return {{"KORVEL_PDFIUM_LIBRARY", library.string()}}; }
    // Every call overwrites the same file, so a path returned earlier then leads to the newer
    // script.
    fs::path document(std::string_view script) const {
        korvel_testkit::write_file(dir / "document.pdf", script);
        return dir / "document.pdf";
    }
};

TEST(ListingScriptedPdf, PagesAndFailures) {
    ScriptedEngine engine;
    // The labels are given as hexadecimal bytes. The third page has no label at all, and must list
    // like the second, whose label is blank.
    const auto pages = engine.document(
        "%PDF-scripted\n"
        "page 612 792\nlabel 0 20 43 6f 76 65 72 20\n"  // " Cover "
        "page 792 612 1\nlabel 1 20 20\n"               // spaces only
        "page 10 10\n");
    auto listed = list(pages, engine.env());
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_EQ(listed.out, catalog_line({"Cover", std::nullopt, std::nullopt}));

    struct Case {
        std::string_view name;
        std::string_view script;
        std::string err;
    };
    // A crash while a label is read ends the helper, and the program sees its answers break off.
    // It must report that as a damaged document and exit with 1, not go down with the helper.
    const Case failures[] = {
        {"damaged", "%PDF-\nerror 3\n", "Tavlix: cannot list project: content.damaged: Malformed: Malformed\n"},
        {"security handler", "%PDF-\nerror 5\n",
         "Tavlix: cannot list project: content.unsupported: Unsupported: Unsupported\n"},
        {"helper crashes", "%PDF-\npage 612 792\ncrash FPDF_GetPageLabel\n",
         "Tavlix: cannot list project: content.damaged: Malformed: PDF helper failed: unexpected end of file\n"},
    };
    for (const Case& c : failures) {
        listed = list(engine.document(c.script), engine.env());
        EXPECT_EQ(listed.exit_code, 1) << c.name;
        EXPECT_EQ(listed.out, "") << c.name;
        EXPECT_EQ(listed.err, c.err) << c.name;
    }
}

TEST(ListingScriptedPdf, EngineMissingOrOfAnotherBuild) {
    ScriptedEngine other("BUILD=9000\n");
    const auto document = other.document("%PDF-\npage 612 792\n");
    // A library of the wrong build, a path with no file and an empty setting must all end in the
    // same message, so a user sees one failure for an engine that can't be used.
    for (const Env& env : {other.env(), Env{{"KORVEL_PDFIUM_LIBRARY", (other.dir / "none.so").string()}},
                           Env{{"KORVEL_PDFIUM_LIBRARY", ""}}}) {
        const auto listed = list(document, env);
        EXPECT_EQ(listed.exit_code, 1);
        EXPECT_EQ(listed.err, unavailable);
    }
}

}  // namespace
}  // namespace listing_pdf_test
