// The built-in translations as the program uses them: each one becomes the selected language at
// start-up, formats every message without a fallback, and translates every message whose English
// text is more than a name, a unit or a symbol.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "korvel_l10n/localization.hpp"

namespace translations_test {
namespace {

using namespace localization;

std::vector<std::string> translations() {
    std::vector<std::string> tags;
    for (const auto& row : catalogs())
        if (row.tag != "en" && row.text) tags.emplace_back(row.tag);
    return tags;
}

std::shared_ptr<const fluent::Resource> parse_row(std::string_view tag) {
    auto parsed = fluent::parse(*catalog_row(tag)->text);
    EXPECT_TRUE(parsed.errors.empty()) << tag << ": " << fluent::describe(parsed.errors);
    return parsed.resource;
}

// Every variable a message can take, as numbers of one value, or as texts of their own names.
constexpr std::string_view variable_names[] = {"value", "width", "height", "done", "total", "name",
                                               "count", "page", "text", "subject", "reason", "extension",
                                               "program", "example", "language", "region", "tag", "date"};

fluent::Arguments numbers(double value) {
    fluent::Arguments args;
    for (std::string_view name : variable_names) args.set(name, fluent::Number{value, std::nullopt});
    return args;
}

fluent::Arguments texts() {
    fluent::Arguments args;
    for (std::string_view name : variable_names) args.set(name, name);
    return args;
}

class Translation : public testing::TestWithParam<std::string> {};

// The program loads all catalogs at start-up and then selects the language; no message of the
// selected catalog may fall back to English for any count.
TEST_P(Translation, IsSelectedAtStartUpAndFormatsEveryMessage) {
    auto formatter = regional_formatter(GetParam());
    ASSERT_TRUE(formatter) << formatter.error().text;
    auto base = Localization::load(*formatter);
    ASSERT_TRUE(base) << base.error().text;
    auto chosen = Localization::for_language(**base, *formatter, GetParam());
    ASSERT_TRUE(chosen) << chosen.error().text;
    EXPECT_EQ((*chosen)->language(), GetParam());

    auto bundle = build_bundle(parse_row(GetParam()), *formatter, GetParam());
    ASSERT_TRUE(bundle) << bundle.error().text;
    std::size_t formatted = 0;
    for (const auto& message : (*base)->english_resource()->messages()) {
        const fluent::Message* translated = (*bundle)->message(message.id);
        ASSERT_NE(translated, nullptr) << message.id;
        for (double count : {0.0, 1.0, 2.0, 5.0, 21.0, 1000000.0}) {
            std::vector<std::string> errors;
            std::string text = (*bundle)->format_pattern(translated->value, numbers(count), errors);
            EXPECT_TRUE(errors.empty()) << message.id << " with " << count << ": " << errors.front();
            EXPECT_FALSE(text.empty()) << message.id;
        }
        ++formatted;
    }
    EXPECT_EQ(formatted, 736u);
}

// The messages of a translation that may read exactly as in English, each with its reason, are
// listed in tests/data/same-as-english/<tag>.txt: one id per line, then the reason.
struct Allowed {
    std::map<std::string, std::string> reasons;
    std::vector<std::string> problems;
};

Allowed allowed_same_as_english(std::string_view tag) {
    Allowed allowed;
    std::filesystem::path path = std::filesystem::path(KORVEL_TEST_SOURCE_DIR) / "libs" / "korvel-l10n" / "tests" /
                                 "data" / "same-as-english" / (std::string(tag) + ".txt");
    std::ifstream in(path);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line.starts_with('#')) continue;
        std::size_t space = line.find(' ');
        std::string id = line.substr(0, space);
        std::size_t start = space == std::string::npos ? std::string::npos : line.find_first_not_of(' ', space);
        std::string reason = start == std::string::npos ? "" : line.substr(start);
        if (reason.empty()) allowed.problems.push_back("line " + std::to_string(number) + ": " + id + " has no reason");
        if (!allowed.reasons.emplace(id, reason).second)
            allowed.problems.push_back("line " + std::to_string(number) + ": " + id + " is listed twice");
    }
    return allowed;
}

// A message reads as in English when it gives the same text for the same arguments, whether
// they are texts or the counts 1 and 5. Numbers are left unformatted: no function is registered.
std::string bare(const fluent::Bundle& bundle, std::string_view id, const fluent::Arguments& args) {
    const fluent::Message* message = bundle.message(id);
    if (!message) return "<missing>";
    std::vector<std::string> ignored;
    return bundle.format_pattern(message->value, args, ignored);
}

TEST_P(Translation, DiffersFromEnglishExceptNamesUnitsAndSymbols) {
    auto english = fluent::Bundle::create("en");
    auto translated = fluent::Bundle::create(GetParam());
    ASSERT_TRUE(english && translated);
    auto english_resource = parse_row("en");
    english->add_resource(english_resource);
    translated->add_resource(parse_row(GetParam()));
    english->set_use_isolating(false);
    translated->set_use_isolating(false);

    Allowed allowed = allowed_same_as_english(GetParam());
    std::string unlisted;
    std::set<std::string> same;
    for (const auto& message : english_resource->messages()) {
        bool identical = true;
        for (const fluent::Arguments& args : {texts(), numbers(1), numbers(5)})
            identical = identical && bare(*english, message.id, args) == bare(*translated, message.id, args);
        if (!identical) continue;
        same.insert(message.id);
        if (!allowed.reasons.contains(message.id))
            unlisted += message.id + " (" + bare(*english, message.id, texts()) + ")\n";
    }
    EXPECT_EQ(unlisted, "") << GetParam() << ": these messages read as in English; translate them, or list them "
                            << "with a reason when the English text is a name, a unit or a symbol";
    for (const auto& [id, reason] : allowed.reasons)
        EXPECT_TRUE(same.contains(id)) << GetParam() << ": " << id << " is listed as reading as in English, but does not";
    for (const auto& problem : allowed.problems) ADD_FAILURE() << GetParam() << ": " << problem;
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, Translation, testing::ValuesIn(translations()), [](const auto& info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Translation);

}  // namespace
}  // namespace translations_test
