/*
 * Tests the catalog checker in two ways: against the real catalogs, which must give no problems,
 * and against small faulty ones, which must give known messages. The English catalog is compared
 * with a stored list of ids, and the translations are compared with the parsed English resource.
 * Problems are joined into one text, so a failed comparison prints them. Further tests pin
 * selected English wording and match the catalog files with the rows of the catalog table.
 */
#include "korvel_l10n/catalog_check.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "korvel_l10n/localization.hpp"

namespace catalog_check_test {
namespace {

using namespace localization;

std::filesystem::path package_dir() { return std::filesystem::path(KORVEL_TEST_SOURCE_DIR) / "libs" / "korvel-l10n"; }

// The 736 message ids of the interface in catalog order, kept beside the tests.
std::vector<std::string> interface_ids() {
    // A file that cannot be opened gives an empty list, which the count at the start of the
    // English test then reports.
    std::ifstream in(package_dir() / "tests" / "data" / "message_ids.txt");
    std::vector<std::string> ids;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) ids.push_back(line);
    return ids;
}

// Both pointers are followed without a test, so the catalog table must have an "en" row with text.
std::string_view english_text() { return *catalog_row("en")->text; }

std::shared_ptr<const fluent::Resource> english_resource() {
    auto parsed = fluent::parse(english_text());
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one. The resource is returned even when there were errors.
    EXPECT_TRUE(parsed.errors.empty());
    return parsed.resource;
}

// Each problem ends with a newline, so an empty string means no problems and a test can look for a
// complete line.
std::string lines(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& p : problems) out += p + "\n";
    return out;
}

TEST(EnglishCatalog, PassesTheChecker) {
    std::vector<std::string> ids = interface_ids();
    ASSERT_EQ(ids.size(), 736u);
    // The other 14 of the 736 ids have no such prefix, for example effective-locales and
    // date-input-help. Adding or removing a message means changing the list and these counts
    // together.
    EXPECT_EQ(std::count_if(ids.begin(), ids.end(), [](const std::string& id) { return id.starts_with("ui-"); }), 722);
    EXPECT_EQ(lines(check_english_catalog(english_text(), ids)), "");
}

TEST(EnglishCatalog, QuotedTextsAreExact) {
    // A bundle without functions and without isolation marks shows the texts as written, with
    // "{DECIMAL()}" where a number would go.
    auto parsed = fluent::parse(english_text());
    auto bundle = fluent::Bundle::create("en");
    ASSERT_TRUE(bundle);
    bundle->add_resource(parsed.resource);
    bundle->set_use_isolating(false);
    auto bare = [&](std::string_view id) {
        const fluent::Message* message = bundle->message(id);
        // A missing id gives a marker text, so the comparison fails with the id beside it and no
        // null pointer is followed.
        if (!message) return std::string("<missing>");
        fluent::Arguments args;
        // One set of arguments serves every case. A message that uses a variable outside this list
        // needs the name added here.
        for (std::string_view name : {"value", "width", "height", "done", "total", "name", "count", "page", "text",
                                      "subject", "reason", "extension", "program", "example", "language", "region",
                                      "tag", "date"})
            args.set(name, std::string_view(name));
        // The errors are collected because the call needs somewhere to put them, and are not
        // tested: the bundle lacks DECIMAL on purpose. The returned text is what counts.
        std::vector<std::string> errors;
        return bundle->format_pattern(message->value, args, errors);
    };
    // Variables are passed their own names as text, so "{ $value }" reads "value" below.
    struct Case {
        std::string_view id;
        std::string_view text;
    };
    // The wording is copied from the English catalog, so a change there must be repeated here. The
    // cases with {DECIMAL()} also prove that the number goes through that function, as a bare
    // variable would show its name.
    const Case cases[] = {
        {"ui-failure-source-unavailable", "The file cannot be opened. Check that it still exists and that you may read it."},
        {"ui-failure-state-newer",
         "Saved state comes from a newer version of Tavlix. Changes stay in this session, and the saved file is left unchanged."},
        {"ui-failure-destination-extension", "Use a file name ending in .extension."},
        {"ui-failure-picker-missing", "The file chooser needs program. Install it and try again."},
        {"ui-failure-subject", "subject: reason"},
        {"effective-locales", "Current: language · region"},
        {"date-input-help", "Enter a valid date, such as example, or YYYY-MM-DD."},
        {"ui-loading", "Loading value…"},
        {"ui-row-page-label", "text (page {DECIMAL()} of {DECIMAL()})"},
        {"ui-open-dialog-title", "Open a local VUVe, SketchUp or PDF file"},
        {"ui-keyboard-mouse-shortcuts", "Keyboard & mouse shortcuts"},
        {"ui-pdf-cancelling", "Canceling export…"},
        {"ui-agents-intro",
         "An AI agent on this computer can open projects, find elements, measure and export drawings for you, and "
         "show you what it looked at."},
        {"ui-measure-value-degrees", "value°"},
        {"ui-wheel-pinch", "Wheel / pinch · + / = / −"},
        {"ui-remove-all-recent-file-shortcuts-from-tavlix-project-files-will-stay",
         "Remove all recent-file shortcuts from Tavlix?\nProject files will stay on disk."},
        {"ui-memory-help", "2D raster caches only; 3D meshes excluded.\nvalue\nClick for copyable details."},
        {"ui-speed-value", "Speed  {DECIMAL()} m/s"},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports all changed texts.
    for (const auto& c : cases) EXPECT_EQ(bare(c.id), c.text) << c.id;
}

// Every built-in translation goes through the same checker; issue by issue they are added as
// files, and this test picks each of them up.
class TranslationCheck : public testing::TestWithParam<std::string> {};

// Runs once for each tag from translations(). The ASSERT protects the uses of row and its text
// below.
TEST_P(TranslationCheck, PassesTheChecker) {
    const CatalogRow* row = catalog_row(GetParam());
    ASSERT_TRUE(row && row->text);
    EXPECT_EQ(lines(check_translation(row->tag, *row->text, *english_resource())), "");
    // And it parses as the program loads it.
    EXPECT_TRUE(parse_builtin_catalog(*row).has_value());
}

std::vector<std::string> translations() {
    std::vector<std::string> tags;
    // English is left out because it is the reference and has its own test. Rows without text have
    // no catalog to check.
    for (const auto& row : catalogs())
        if (row.tag != "en" && row.text) tags.emplace_back(row.tag);
    return tags;
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, TranslationCheck, testing::ValuesIn(translations()),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest allows letters, digits and underscores in the names of
                             // parameterized cases, so a tag such as pt-BR has to become pt_BR.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
// With no translations the value list is empty, and GoogleTest would otherwise report a suite
// without cases as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(TranslationCheck);

// Checks both directions. Each .ftl file must be named by a tag whose row has text, and the equal
// counts at the end then mean that no row with text lacks its file.
TEST(CatalogFiles, EveryFileIsARowOfTheTable) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(package_dir() / "catalogs")) {
        if (entry.path().extension() != ".ftl") continue;
        ++files;
        // The stem is the tag: pt-BR.ftl is looked up as pt-BR.
        const CatalogRow* row = catalog_row(entry.path().stem().string());
        ASSERT_TRUE(row) << entry.path().filename() << " is not named by a tag of the catalog table";
        EXPECT_TRUE(row->text.has_value());
    }
    // English is counted on the table side as well, so its file has to be in the same directory.
    EXPECT_EQ(files, std::count_if(catalogs().begin(), catalogs().end(), [](const CatalogRow& r) { return r.text.has_value(); }));
}

// A translation with one fault of each kind the checker knows.
TEST(Checker, FindsTheFaultsOfATranslation) {
    // Several messages carry more than one fault against the English below: b calls NUMBER and so
    // also differs in how it shows $value, and plural both selects where it may not and lacks the
    // Polish category many. The first line has one # where a resource comment needs two.
    std::string faulty = std::string(
        "# no resource comment first\n"
        "a = A { $value }\n"
        "b = B { NUMBER($value) }\n"
        "c = C { $page }\n"
        "plural = { $value ->\n"
        "    [one] one\n"
        "    [few] few\n"
        "   *[other] { DECIMAL($value) }\n"
        "}\n"
        "select = { $value ->\n"
        "   *[other] x\n"
        "}\n"
        "d = D { $nope }\n");
    // A small reference in place of the real catalog, so the expected messages do not depend on
    // the interface texts. It has a message e that the faulty text lacks, and no message named
    // plural.
    const std::string english =
        "## English\n"
        "a = A { $value } { $name }\n"
        "b = B { DECIMAL($value) }\n"
        "c = C { DECIMAL($page) }\n"
        "ui-agents-minutes-ago = { $value ->\n"
        "    [0] now\n"
        "    [one] { DECIMAL($value) } min\n"
        "   *[other] { DECIMAL($value) } min\n"
        "}\n"
        "select = S\n"
        "d = D\n"
        "e = E\n";
    auto parsed = fluent::parse(english);
    ASSERT_TRUE(parsed.errors.empty());
    // Polish is used because it has four plural categories, which makes an incomplete set easy to
    // write.
    std::string problems = lines(check_translation("pl", faulty, *parsed.resource));
    // The list need not be complete: each line is searched for, so other problems may stand beside
    // it. The newline added to the search text ensures that the message ends there and is not just
    // the start of a longer one.
    for (std::string_view expected : {
             "pl: must begin with a resource comment (\"## \")",
             "pl: b: uses the function NUMBER(); only DECIMAL is allowed",
             "pl: c: shows $page without DECIMAL",
             "pl: plural: selects, but only the ten plural messages may",
             "pl: plural: must have exactly the plural categories of pl (few, many, one, other)",
             "pl: d: uses the unknown variable $nope",
             "pl: ui-agents-minutes-ago is missing",
             "pl: plural is not a message of the interface",
             "pl: a: uses $value; English uses $name, $value",
             "pl: b: shows its variables differently from English (through DECIMAL or not)",
         })
        EXPECT_NE(problems.find(std::string(expected) + "\n"), std::string::npos) << expected << "\nin:\n" << problems;

    // A translation in the wrong order, and a plural message without its exact zero.
    std::string swapped =
        "## Polski\n"
        "b = B { DECIMAL($value) }\n"
        "a = A { $value } { $name }\n"
        "c = C { DECIMAL($page) }\n"
        "ui-agents-minutes-ago = { $value ->\n"
        "    [one] { DECIMAL($value) } minuta\n"
        "    [few] { DECIMAL($value) } minuty\n"
        "    [many] { DECIMAL($value) } minut\n"
        "   *[other] { DECIMAL($value) } minuty\n"
        "}\n"
        "select = S\nd = D\ne = E\n";
    // Here a and b have changed places, and the position in the message counts from 1. All four
    // Polish categories are present, so the plural message is wrong in just one respect, the
    // missing [0].
    std::string order = lines(check_translation("pl", swapped, *parsed.resource));
    EXPECT_NE(order.find("pl: message 1 is b, expected a (the messages must keep the reference order)"), std::string::npos) << order;
    EXPECT_NE(order.find("pl: ui-agents-minutes-ago: must keep the exact variant [0] for zero minutes"), std::string::npos) << order;
}

TEST(Checker, EnglishAgainstTheIdList) {
    // The ids match the two messages of the catalog, so no id is missing or extra. The comparison
    // is exact, which fixes the order of the lines as well: first the fault in b, then the ten
    // plural messages that the small catalog lacks.
    std::vector<std::string> ids = {"a", "b"};
    EXPECT_EQ(lines(check_english_catalog("## English\na = A\nb = B { $width }\n", ids)),
              "en: b: shows $width without DECIMAL\n"
              "en: the plural message ui-sheet-links-here is missing\n"
              "en: the plural message ui-sheet-link-group is missing\n"
              "en: the plural message ui-measure-points is missing\n"
              "en: the plural message ui-measure-segments is missing\n"
              "en: the plural message ui-export-measurement-count is missing\n"
              "en: the plural message ui-agents-minutes-ago is missing\n"
              "en: the plural message ui-agents-did-find is missing\n"
              "en: the plural message ui-agents-did-export is missing\n"
              "en: the plural message ui-agents-doing-export is missing\n"
              "en: the plural message ui-schedule-row-elements is missing\n");
    const std::vector<std::string> two_ids = {"a", "language-unavailable"};
    // The fourth line is cut off inside its placeable, and the report must give both the line
    // number and the message. The text is searched because other problems may be listed with it.
    std::string kinds = lines(check_english_catalog(
        "## English\na = { $value } { $page }\nlanguage-unavailable = { $value }\nb = { ?\n", two_ids));
    EXPECT_NE(kinds.find("en: does not parse: line 4: message b: expected a variable"), std::string::npos) << kinds;
    // This text parses, so its variables can be compared with what the message kinds supply. No
    // kind gives $text together with $value, and language-unavailable belongs to a kind that gives
    // $tag. The report lists names alphabetically, although a uses $value first.
    std::string kinds2 = lines(check_english_catalog("## English\na = { $value } { $text }\nlanguage-unavailable = { $value }\n",
                                                     two_ids));
    EXPECT_NE(kinds2.find("en: a: uses $text, $value, which no message kind gives"), std::string::npos) << kinds2;
    EXPECT_NE(kinds2.find("en: language-unavailable: uses $value; its kind gives $tag"), std::string::npos) << kinds2;
}

}  // namespace
}  // namespace catalog_check_test
