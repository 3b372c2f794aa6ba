/*
 * Runs the built l10n-probe program as a child process and compares its output and exit codes with
 * literal expectations. Every check starts its own process through one helper, so no state carries
 * over between them.
 */
#include <gtest/gtest.h>

#include "korvel_testkit/testkit.hpp"

namespace probe_test {
namespace {

using korvel_testkit::run_process;

korvel_testkit::ProcessResult probe(const std::vector<std::string>& args) {
    return run_process(korvel_testkit::built_program("tools/l10n-probe/l10n-probe"), args);
}

TEST(L10nProbe, PrintsAMessageForALanguageAndRegion) {
    auto result = probe({"text", "--lang", "de", "--region", "de-DE", "ui-row-page", "page=3", "count=1000"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Whatever the language, the numbers follow the region de-DE.
    EXPECT_TRUE(result.out.ends_with("\u20681.000\u2069\n")) << result.out;

    // With --plain the expected text has no U+2068 and U+2069 isolates around the numbers; #2
    // gives two decimals, so 210 becomes 210.00.
    auto plain = probe({"text", "--plain", "ui-pdf-paper-size", "width#2=210", "height#2=297"});
    EXPECT_EQ(plain.out, "210.00 × 297.00 mm\n");
    auto text = probe({"text", "--plain", "ui-agents-did-export", "count=1", "name:=12"});
    EXPECT_EQ(text.out, "Exported 1 sheet to 12\n");
    // An unknown id still yields a readable sentence on stdout, while the id itself appears only
    // on stderr.
    auto missing = probe({"text", "no-such-id"});
    EXPECT_EQ(missing.out, "This message is unavailable. Please restart Tavlix.\n");
    EXPECT_EQ(missing.err, "Localization: missing or invalid message no-such-id\n");
}

TEST(L10nProbe, NumbersDatesAndTimes) {
    // The first output line is grouped, the second is not.
    EXPECT_EQ(probe({"number", "--region", "de-DE", "1234.5"}).out, "1.234,5\n1234,5\n");
    EXPECT_EQ(probe({"parse-number", "--region", "de-DE", "1.234,5"}).out, "1234.5\n");
    auto bad = probe({"parse-number", "--region", "en-US", "1.2.3"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err, "l10n-probe: Use one decimal separator and no grouping\n");
    EXPECT_EQ(probe({"date", "--region", "en-US", "2026-11-01"}).out, "11/1/2026\n");
    // Both parts are valid months, so reading the day first would give 2026-03-02 and fail here.
    EXPECT_EQ(probe({"parse-date", "--region", "en-US", "2/3/2026"}).out, "2026-02-03\n");
    EXPECT_EQ(probe({"parse-time", "--region", "en-US", "13:30"}).out, "13:30\n");
    EXPECT_EQ(probe({"negotiate", "pt-PT"}).out, "pt-BR\n");
}

TEST(L10nProbe, ChecksTheCatalogsAndRefusesBadUsage) {
    auto check = probe({"check"});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    // The number before the word is left open; the exit code carries the verdict.
    EXPECT_TRUE(check.out.ends_with(" problems\n")) << check.out;
    EXPECT_EQ(probe({}).exit_code, 2);
    EXPECT_EQ(probe({"frobnicate", "x"}).exit_code, 2);
    EXPECT_EQ(probe({"text", "ui-row-page", "page"}).exit_code, 2);
    EXPECT_EQ(probe({"text", "--lang"}).exit_code, 2);
    EXPECT_EQ(probe({"table", "ui-row-page"}).exit_code, 2);
    // The arguments are complete but the region is unusable, hence 1 rather than the usage code 2.
    EXPECT_EQ(probe({"number", "--region", "!!", "1"}).exit_code, 1);
}

}  // namespace
}  // namespace probe_test
