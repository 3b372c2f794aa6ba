// The probe's table of representative messages in every built-in language: each must format
// cleanly in the language itself (no fallback to English) and, unless it is only numbers and
// symbols, read differently from English.

#include <gtest/gtest.h>

#include "korvel_l10n/localization.hpp"
#include "korvel_testkit/testkit.hpp"

namespace catalog_table_test {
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

struct Row {
    std::string label;  // the message id and its arguments
    std::string text;
};

std::vector<Row> rows(const std::string& out) {
    std::vector<Row> result;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos) result.push_back({line, "<no tab>"});
        else result.push_back({line.substr(0, tab), line.substr(tab + 1)});
        start = end + 1;
    }
    return result;
}

// Rows that are only numbers, symbols and the texts they are given.
bool may_read_as_english(const std::string& label) {
    for (std::string_view id : {"ui-failure-subject ", "regional-example ", "ui-export-pixels "})
        if (label.starts_with(id)) return true;
    return false;
}

class MessageTable : public testing::TestWithParam<std::string> {};

TEST_P(MessageTable, EveryMessageReadsInTheLanguage) {
    const std::string tag = GetParam();
    auto result = probe({"table", "--lang", tag, "--region", tag});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // A message that fails in the language is reported on standard error and shown in English.
    EXPECT_EQ(result.err, "");
    auto english = probe({"table", "--lang", "en", "--region", tag});
    ASSERT_EQ(english.exit_code, 0) << english.err;

    std::vector<Row> texts = rows(result.out);
    std::vector<Row> english_texts = rows(english.out);
    ASSERT_GE(texts.size(), 20u);
    ASSERT_EQ(texts.size(), english_texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const Row& row = texts[k];
        ASSERT_EQ(row.label, english_texts[k].label);
        EXPECT_FALSE(row.text.empty()) << tag << " " << row.label;
        EXPECT_EQ(row.text.find('{'), std::string::npos) << tag << " " << row.label << ": " << row.text;
        if (tag != "en" && !may_read_as_english(row.label))
            EXPECT_NE(row.text, english_texts[k].text) << tag << " " << row.label << " reads as in English";
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, MessageTable, testing::ValuesIn(built_in_languages()), [](const auto& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

}  // namespace
}  // namespace catalog_table_test
