// A table of representative messages printed by l10n-probe in every built-in language: plurals
// around their category boundaries, failure texts with what they concern, page rows and dates.
// Each must format cleanly in the language itself (no fallback to English) and, unless it is only
// numbers and symbols, read differently from English.

#include <gtest/gtest.h>

#include "korvel_l10n/localization.hpp"
#include "korvel_testkit/testkit.hpp"

namespace {

using korvel_testkit::run_process;

korvel_testkit::ProcessResult probe(const std::vector<std::string>& args) {
    return run_process(korvel_testkit::built_program("tools/l10n-probe/l10n-probe"), args);
}

// The built-in languages, English among them, from the table the probe is built with.
std::vector<std::string> built_in_languages() {
    std::vector<std::string> tags;
    for (const auto& row : localization::catalogs())
        if (row.text) tags.emplace_back(row.tag);
    return tags;
}

struct Case {
    std::vector<std::string> args;  // the message id and its arguments; "{date}" is a date of the region
    bool may_match_english = false;  // only numbers, symbols and given texts
};

const Case cases[] = {
    {{"ui-export-measurement-count", "value=0"}},
    {{"ui-export-measurement-count", "value=1"}},
    {{"ui-export-measurement-count", "value=2"}},
    {{"ui-export-measurement-count", "value=5"}},
    {{"ui-agents-minutes-ago", "value=0"}},
    {{"ui-agents-minutes-ago", "value=1"}},
    {{"ui-agents-minutes-ago", "value=2"}},
    {{"ui-agents-minutes-ago", "value=5"}},
    {{"ui-agents-did-export", "count=1", "name:=Plans.pdf"}},
    {{"ui-agents-did-export", "count=22", "name:=Plans.pdf"}},
    {{"ui-schedule-row-elements", "value=1"}},
    {{"ui-schedule-row-elements", "value=1000000"}},
    {{"ui-failure-subject", "subject:=Level 2.pdf", "reason:=The file cannot be opened."}, true},
    {{"ui-failure-picker-missing", "program:=zenity"}},
    {{"ui-failure-destination-extension", "extension:=pdf"}},
    {{"ui-row-page", "page=3", "count=12"}},
    {{"ui-row-page-title", "page=3", "count=1200", "text:=Ground floor"}},
    {{"ui-row-page-label", "page=3", "count=12", "text:=Ground floor"}},
    {{"regional-example", "value=1234.5", "date:={date}"}, true},
    {{"date-input-help", "example:={date}"}},
    {{"ui-study-location", "value:=Basel"}},
    {{"ui-speed-value", "value#1=2.5"}},
    {{"ui-export-pixels", "width=1920", "height=1080"}, true},
};

class MessageTable : public testing::TestWithParam<std::string> {};

TEST_P(MessageTable, EveryMessageReadsInTheLanguage) {
    const std::string tag = GetParam();
    auto date = probe({"date", "--region", tag, "2026-11-01"});
    ASSERT_EQ(date.exit_code, 0) << date.err;
    std::string date_text = date.out.substr(0, date.out.find('\n'));

    for (const Case& c : cases) {
        std::vector<std::string> args = {"text", "--lang", tag, "--region", tag};
        for (std::string arg : c.args) {
            if (std::size_t at = arg.find("{date}"); at != std::string::npos) arg.replace(at, 6, date_text);
            args.push_back(arg);
        }
        std::string label = tag + " " + c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        auto result = probe(args);
        EXPECT_EQ(result.exit_code, 0) << label;
        // A message that fails in the language is reported on standard error and shown in English.
        EXPECT_EQ(result.err, "") << label;
        ASSERT_TRUE(result.out.ends_with("\n")) << label;
        std::string text = result.out.substr(0, result.out.size() - 1);
        EXPECT_FALSE(text.empty()) << label;
        EXPECT_EQ(text.find('{'), std::string::npos) << label << ": " << text;
        if (tag == "en" || c.may_match_english) continue;
        args[2] = "en";
        auto english = probe(args);
        EXPECT_NE(text, english.out.substr(0, english.out.size() - 1)) << label << " reads as in English";
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, MessageTable, testing::ValuesIn(built_in_languages()), [](const auto& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
