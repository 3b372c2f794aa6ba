/*
 * Checks how catalogs are loaded, how a message falls back, and how numbers are written.
 * `load_from` parses the rows and builds the English base, `for_language` derives the object for a
 * tag from that base, and `format` looks a message up in the chosen language, then in English,
 * then gives a fixed sentence. Failed messages are reported on stderr once per id and object, so
 * the tests capture stderr and compare it exactly. Small test catalogs cover the rules, while the
 * built-in ones are used for counts, plurals and table order.
 */
#include "korvel_l10n/localization.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace localization_test {
namespace {

using namespace localization;

constexpr std::string_view fsi = "\u2068";
constexpr std::string_view pdi = "\u2069";
// Fluent puts these invisible isolate marks around a value placed inside other text, so that its
// direction does not disturb the sentence. Expected strings must contain them to compare equal.
std::string iso(std::string_view inner) { return std::string(fsi) + std::string(inner) + std::string(pdi); }

std::shared_ptr<const RegionalFormatter> region(std::string_view tag) {
    auto built = regional_formatter(tag);
    EXPECT_TRUE(built.has_value());
    return *built;
}

// "number" is a single placeable, so its result carries no isolate marks, while "in-text"
// surrounds the same call with text. The decimal tests use the first for exact digits and the
// second to see a whole message fail.
constexpr std::string_view english_text =
    "## Test catalog\n"
    "hello = Hello\n"
    "only-english = Only in English\n"
    "greeting = Hi { $name }\n"
    "number = { DECIMAL($value) }\n"
    "in-text = Value { DECIMAL($value) } here\n";

// Differs from English on purpose: "only-english" is absent, and "greeting" asks for `$other`,
// which the tests do not pass. These are the two ways a German message can fall back.
constexpr std::string_view german_text =
    "## Testkatalog\n"
    "hello = Hallo\n"
    "greeting = Hallo { $other }\n";

// The French row has a name but no text, which stands for a listed language whose catalog is not
// built in.
const CatalogRow test_rows[] = {
    {"en", "English", english_text},
    {"de", "Deutsch", german_text},
    {"fr", "Français", std::nullopt},
};

std::shared_ptr<const Localization> load_test(std::span<const CatalogRow> rows, std::string_view tag,
                                              std::string_view region_tag = "en-US") {
    auto f = region(region_tag);
    auto base = Localization::load_from(rows, f);
    EXPECT_TRUE(base.has_value()) << (base ? "" : base.error().text);
    // `base` is released when this helper returns, so the chosen object has to hold on to the
    // English fallback and the formatter itself.
    auto chosen = Localization::for_language(**base, f, tag);
    EXPECT_TRUE(chosen.has_value()) << (chosen ? "" : chosen.error().text);
    return *chosen;
}

std::string format(const Localization& l, std::string_view id, fluent::Arguments args = {}) { return l.format(id, args); }

TEST(Localization, BuiltInCatalogsLoad) {
    auto f = region("en-US");
    auto loaded = Localization::load(f);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
    const Localization& l = **loaded;
    EXPECT_EQ(l.language(), "en");
    // An exact count: adding or removing a message in the English catalog means changing this
    // number too.
    EXPECT_EQ(l.english_resource()->messages().size(), 736u);
    std::size_t built_in = 0;
    // The conditional binds more loosely than `&&`, so a row adds 1 when it is not English and has
    // text. English is left out because `parsed_catalogs` does not include it.
    for (const auto& row : catalogs()) built_in += row.tag != "en" && row.text ? 1 : 0;
    EXPECT_EQ(l.parsed_catalogs()->size(), built_in);
    fluent::Arguments args;
    args.set("page", fluent::Number{3, std::nullopt}).set("count", fluent::Number{12, std::nullopt});
    EXPECT_EQ(l.format("ui-row-page", args), "Page " + iso("3") + " of " + iso("12"));
}

TEST(Localization, EnglishAloneFallsBackToTheFixedSentenceAndWarnsOncePerObject) {
    auto english = load_test(test_rows, "en");
    EXPECT_EQ(english->language(), "en");
    testing::internal::CaptureStderr();
    // The same id is asked for twice but appears once in the captured output; a different id,
    // "greeting", still gets its own line.
    EXPECT_EQ(format(*english, "no-such-message"), unavailable_message);
    EXPECT_EQ(format(*english, "no-such-message"), unavailable_message);
    EXPECT_EQ(format(*english, "greeting"), unavailable_message);  // its variable is missing
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Localization: missing or invalid message no-such-message\n"
              "Localization: missing or invalid message greeting\n");

    // A new object starts with an empty set and reports again.
    auto again = load_test(test_rows, "en");
    testing::internal::CaptureStderr();
    format(*again, "no-such-message");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Localization: missing or invalid message no-such-message\n");
}

TEST(Localization, ChosenLanguageFallsBackToEnglishPerMessage) {
    auto german = load_test(test_rows, "de");
    EXPECT_EQ(german->language(), "de");
    fluent::Arguments args;
    args.set("name", std::string_view("Ada"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(format(*german, "hello"), "Hallo");
    EXPECT_EQ(format(*german, "only-english"), "Only in English");
    EXPECT_EQ(format(*german, "only-english"), "Only in English");
    // German uses a variable the caller did not pass: English formats cleanly and is shown.
    EXPECT_EQ(german->format("greeting", args), "Hi " + iso("Ada"));
    EXPECT_EQ(german->format("greeting", args), "Hi " + iso("Ada"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Localization: missing or invalid message only-english\n"
              "Localization: missing or invalid message greeting\n");
}

TEST(Localization, ATagWithoutACatalogGivesEnglish) {
    // "eo" and "xx" have no row at all, while "fr" has one without text. Both cases give English
    // and not an error.
    for (std::string_view tag : {"eo", "fr", "xx"}) {
        auto l = load_test(test_rows, tag);
        EXPECT_EQ(l->language(), "en") << tag;
        EXPECT_EQ(format(*l, "hello"), "Hello") << tag;
    }
}

TEST(Localization, LoadFailuresNameTheCatalog) {
    auto f = region("en-US");
    const CatalogRow broken_english[] = {{"en", "English", "hello = { $x\n"}};
    EXPECT_EQ(Localization::load_from(broken_english, f).error().text,
              "Invalid bundled English catalog: line 1: message hello: expected '}' to close the placeable");

    const CatalogRow two_broken[] = {{"en", "English", english_text},
                                     {"de", "Deutsch", "x = {\n"},
                                     {"fr", "Français", "y = }\n"}};
    // Every catalog is parsed at load time, not when its language is chosen. With two broken rows
    // the first in table order is reported, here "de" before "fr".
    auto failed = Localization::load_from(two_broken, f);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().text.starts_with("Invalid bundled de catalog: line 1: ")) << failed.error().text;

    const CatalogRow missing_english[] = {{"de", "Deutsch", german_text}};
    EXPECT_EQ(Localization::load_from(missing_english, f).error().text,
              "Invalid bundled English catalog: the catalog is missing");

    // Duplicate ids parse, but the bundle refuses them: named with the catalog's tag.
    const CatalogRow duplicated[] = {{"en", "English", english_text},
                                     {"de", "Deutsch", "hello = Hallo\nhello = Nochmal\n"}};
    auto base = Localization::load_from(duplicated, f);
    // Loading succeeds because it parses the German text but builds a bundle for English alone.
    // The duplicate shows up when `for_language` builds the German bundle; a duplicate in English
    // already fails in `load_from`.
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(Localization::for_language(**base, f, "de").error().text,
              "de resource: message hello is defined twice (line 2)");
    const CatalogRow english_duplicated[] = {{"en", "English", "a = 1\na = 2\n"}};
    EXPECT_EQ(Localization::load_from(english_duplicated, f).error().text,
              "English resource: message a is defined twice (line 2)");
}

TEST(Localization, BuildBundleRefusesATagThatDoesNotParse) {
    // Parsing takes no locale, so a bad tag can first be noticed when the bundle is built.
    auto parsed = fluent::parse("a = 1\n");
    auto bundle = build_bundle(parsed.resource, region("en-US"), "not a tag!");
    ASSERT_FALSE(bundle.has_value());
    EXPECT_TRUE(bundle.error().text.starts_with("Catalog locale: ")) << bundle.error().text;
}

TEST(Decimal, WritesNumbersInTheRegionalFormat) {
    struct Case {
        std::string_view region;
        fluent::Number number;
        std::string_view text;
    };
    // The second member of a number is the count of fraction digits asked for. It is capped at
    // eight, so 2 with 12 digits gives "2.00000000". Without it the digits the value needs are
    // written: 0.25 stays "0.25".
    const Case cases[] = {
        {"de-DE", {1234.5, std::nullopt}, "1.234,5"},
        {"en-US", {1234.5, std::nullopt}, "1,234.5"},
        {"en-US", {2, 2}, "2.00"},
        {"en-US", {2, 12}, "2.00000000"},
        {"en-US", {0.125, 1}, "0.1"},
        {"en-US", {0.25, std::nullopt}, "0.25"},
        {"en-US", {-3, std::nullopt}, "-3"},
        {"en-US", {1e20, std::nullopt}, "100,000,000,000,000,000,000"},
        {"en-US", {1e-200, std::nullopt}, "0"},
        // Exactly three fraction digits, rounded, as asked: the sign of the tiny value stays.
        {"en-US", {-1e-200, 3}, "-0.000"},
        // Too many digits for the 128-byte limit: rounded to the display precision.
        {"en-US", {3.5e-130, std::nullopt}, "0"},
    };
    for (const auto& c : cases) {
        // The catalog stays English while the region varies, which shows that separators follow
        // the region and not the UI language.
        auto l = load_test(test_rows, "en", c.region);
        fluent::Arguments args;
        args.set("value", c.number);
        EXPECT_EQ(l->format("number", args), c.text) << c.region << " " << c.number.value;
    }
}

TEST(Decimal, AnErrorValueMakesTheMessageFail) {
    auto l = load_test(test_rows, "en");
    testing::internal::CaptureStderr();
    // NaN and infinity have no decimal digits, and 1e300 needs 301 of them, beyond the 128-byte
    // limit. Very small values are rounded to "0" instead, because dropping fraction digits cannot
    // repair a number that is too large.
    for (double bad : {std::nan(""), double(INFINITY), 1e300}) {
        fluent::Arguments args;
        args.set("value", fluent::Number{bad, std::nullopt});
        EXPECT_EQ(l->format("in-text", args), unavailable_message) << bad;
    }
    fluent::Arguments text_argument;
    text_argument.set("value", std::string_view("12"));
    // Text is not converted, even when it looks like a number. All four failures share one object
    // and one id, hence the single line expected below.
    EXPECT_EQ(l->format("in-text", text_argument), unavailable_message);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Localization: missing or invalid message in-text\n");
}

TEST(Decimal, DecimalText) {
    EXPECT_EQ(decimal_text({3, std::nullopt}), "3");
    EXPECT_EQ(decimal_text({1234.5, std::nullopt}), "1234.5");
    EXPECT_EQ(decimal_text({0.1, std::nullopt}), "0.1");
    EXPECT_EQ(decimal_text({2.675, 2}), "2.67");  // the binary value lies just below 2.675
    EXPECT_EQ(decimal_text({1.5, 12}), "1.50000000");
    EXPECT_EQ(decimal_text({1e-5, std::nullopt}), "0.00001");
    // Written out in full, this value needs 133 digits after the point, more than the limit
    // allows, so it is rounded and becomes "0".
    EXPECT_EQ(decimal_text({1.234e-130, std::nullopt}), "0");
    // With an explicit digit count the zeros are kept: five were asked for, so the result is
    // "0.00000" and not "0".
    EXPECT_EQ(decimal_text({123456.000001e-130, 5}), "0.00000");
    EXPECT_EQ(decimal_text({1e127, std::nullopt})->size(), 127u);  // the nearest double lies below 1e127
    EXPECT_EQ(decimal_text({1e128, std::nullopt}), std::nullopt);
    EXPECT_EQ(decimal_text({NAN, std::nullopt}), std::nullopt);
}

TEST(Localization, PluralMessagesOfTheEnglishCatalog) {
    auto l = Localization::load(region("en-US"));
    ASSERT_TRUE(l);
    auto count = [&](std::string_view id, double n) {
        fluent::Arguments args;
        args.set("value", fluent::Number{n, std::nullopt});
        return (*l)->format(id, args);
    };
    // Zero has its own wording here, while "ui-sheet-links-here" shows 0 in the general form, as
    // English plural rules put 0 with the plural. Each message decides this for itself.
    EXPECT_EQ(count("ui-agents-minutes-ago", 0), "Just now");
    EXPECT_EQ(count("ui-agents-minutes-ago", 1), iso("1") + " min ago");
    EXPECT_EQ(count("ui-agents-minutes-ago", 59), iso("59") + " min ago");
    EXPECT_EQ(count("ui-sheet-links-here", 1), "One link here");
    EXPECT_EQ(count("ui-sheet-links-here", 0), iso("0") + " links here");
    EXPECT_EQ(count("ui-sheet-links-here", 3), iso("3") + " links here");
    fluent::Arguments export_args;
    export_args.set("count", fluent::Number{1, std::nullopt}).set("name", std::string_view("set.pdf"));
    EXPECT_EQ((*l)->format("ui-agents-did-export", export_args), "Exported " + iso("1") + " sheet to " + iso("set.pdf"));
    // Setting "count" again replaces the earlier value and leaves "name" in place, so the
    // arguments can be reused.
    export_args.set("count", fluent::Number{3, std::nullopt});
    EXPECT_EQ((*l)->format("ui-agents-did-export", export_args), "Exported " + iso("3") + " sheets to " + iso("set.pdf"));
}

TEST(Localization, SharedBetweenThreadsReportsOnce) {
    auto l = load_test(test_rows, "de");
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    // Four threads ask for the missing message 200 times each, 800 lookups on one shared object,
    // and exactly one line may come out. This needs the check and the insertion into the set of
    // reported ids to be one step.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&l] {
            for (int k = 0; k < 200; ++k) {
                (void)format(*l, "hello");
                (void)format(*l, "only-english");
            }
        });
    // All threads must end before the capture is read, and before `l`, which they use by
    // reference, goes out of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Localization: missing or invalid message only-english\n");
}

TEST(CatalogTable, NineteenLanguagesEnglishFirst) {
    auto rows = catalogs();
    ASSERT_EQ(rows.size(), 19u);
    // Positions are checked as well as names, so inserting or reordering rows changes the indices
    // used here.
    EXPECT_EQ(rows[0].tag, "en");
    EXPECT_EQ(rows[5].tag, "pt-BR");
    EXPECT_EQ(rows[5].native_name, "Português (Brasil)");
    EXPECT_EQ(rows[18].native_name, "Ελληνικά");
    EXPECT_TRUE(rows[0].text.has_value());
    EXPECT_EQ(catalog_row("zh-TW")->native_name, "繁體中文");
    // The lookup is case-sensitive, and an unknown tag gives a null pointer. Tags need their
    // canonical form first, and callers must check the result.
    EXPECT_EQ(catalog_row("zh-tw"), nullptr);
}

}  // namespace
}  // namespace localization_test
