/*
 * Exercises the path from raw locale names to a working localization state. Names from the
 * environment or a preferred list are normalised into tags, a UI language is negotiated from those
 * tags, and a regional tag is taken separately from the same source. `install` turns settings and
 * system languages into a `LocalizationState`, and `apply_settings` then updates that state in
 * place. The state and its localization object share one formatter, so several tests compare
 * pointers to see what was rebuilt. Expectations that depend on which catalogs are built in go
 * through `built_in`.
 */
#include "korvel_l10n/language.hpp"

#include <gtest/gtest.h>
#include <map>

namespace language_test {
namespace {

using namespace localization;

// False both for a tag without a row and for a row that has no text. The tests ask this instead of
// hard-coding an answer, so they hold whichever catalogs are compiled in.
bool built_in(std::string_view tag) {
    const CatalogRow* row = catalog_row(tag);
    return row && row->text;
}

TEST(NormalizeSystemTag, Table) {
    struct Case {
        std::string input;
        std::optional<std::string> tag;
    };
    // Encoding and modifier suffixes are cut off, and the case is made canonical: "en_us" becomes
    // "en-US". The last two inputs are 128 and 129 characters long, and both are refused; the
    // first has a subtag of 125 letters, while BCP 47 allows eight.
    const Case cases[] = {
        {"en_US.UTF-8", "en-US"},
        {"de_CH@euro", "de-CH"},
        {"en_us", "en-US"},
        {"pt_BR.utf8@variant", "pt-BR"},
        {"sr_RS@latin", "sr-RS"},
        {"fr", "fr"},
        {"C", std::nullopt},
        {"POSIX", std::nullopt},
        {"C.UTF-8", std::nullopt},
        {"", std::nullopt},
        {"not a locale", std::nullopt},
        {"en-" + std::string(125, 'a'), std::nullopt},
        {std::string(129, 'a'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_system_tag(c.input), c.tag) << "[" << c.input << "]";
}

TEST(ParseLanguageTag, CanonicalIdentifierWithoutExtensions) {
    auto id = parse_language_tag("EN-latn-us-u-ca-gregory");
    ASSERT_TRUE(id);
    // The script and region get their canonical case, and the "-u-ca-gregory" extension is
    // dropped, so tags that differ only in extensions give the same text.
    EXPECT_EQ(id->text(), "en-Latn-US");
    EXPECT_EQ(parse_language_tag("de-CH-1996")->variants, (std::vector<std::string>{"1996"}));
    EXPECT_EQ(parse_language_tag("es-419")->region, "419");
    // An underscore is refused here although `normalize_system_tag` accepts it. POSIX names
    // therefore have to be normalised before they are parsed.
    EXPECT_EQ(parse_language_tag("en_US"), std::nullopt);
    EXPECT_EQ(parse_language_tag(""), std::nullopt);
    EXPECT_EQ(parse_language_tag("en-" + std::string(126, 'x')), std::nullopt);
}

TEST(NegotiateLanguage, Table) {
    struct Case {
        std::vector<std::string> requested;
        std::string_view result;
    };
    // With 32 entries of "eo" in front, "de" is the 33rd entry and is not looked at, so the result
    // is English. In the second list "de" is the 32nd entry and still counts.
    std::vector<std::string> thirty_two_unmatched(32, "eo");
    std::vector<std::string> thirty_third_german = thirty_two_unmatched;
    thirty_third_german.push_back("de");
    std::vector<std::string> german_thirty_second(31, "not a tag!");
    german_thirty_second.push_back("de");
    const Case cases[] = {
        {{"fr-CA", "en-US"}, "fr"},      // a supported tag as a range
        {{"de-CH"}, "de"},
        {{"pt-PT"}, "pt-BR"},            // without region, maximised
        {{"pt"}, "pt-BR"},
        {{"zh-HK"}, "zh-TW"},            // Traditional script by likely subtags
        {{"zh"}, "zh-CN"},
        {{"zh-Hant"}, "zh-TW"},
        {{"ja-JP"}, "ja"},
        {{"en-GB"}, "en"},
        {{"eo"}, "en"},
        {{}, "en"},
        {{"eo", "sv-FI", "de"}, "sv"},   // the first request that matches wins
        {{"not a tag!", "it-CH"}, "it"}, // entries that do not parse are skipped
        {thirty_third_german, "en"},     // only the first 32 entries count
        {german_thirty_second, "de"},
    };
    for (const auto& c : cases) {
        // The failure label checks for an empty list first, because calling `front()` on an empty
        // vector is undefined.
        EXPECT_EQ(negotiate_language(c.requested), c.result)
            << (c.requested.empty() ? std::string("(empty)") : c.requested.front());
    }
}

TEST(IsLanguageAvailable, EnglishAndBuiltInCatalogs) {
    EXPECT_TRUE(is_language_available("en"));
    EXPECT_TRUE(is_language_available("en-GB"));
    // Negotiation answers "eo" with "en", but that is the default and not a match, so the language
    // is still reported as unavailable.
    EXPECT_FALSE(is_language_available("eo"));
    EXPECT_FALSE(is_language_available("not a tag!"));
    // A supported language counts as available only once its catalog is built in.
    EXPECT_EQ(is_language_available("de-AT"), built_in("de"));
    // Availability follows the negotiated catalog, not the tag itself: "pt-PT" is served by
    // "pt-BR", so that row decides.
    EXPECT_EQ(is_language_available("pt-PT"), built_in("pt-BR"));
}

TEST(SystemLanguages, FromTheEnvironment) {
    // The lookup refers to `env`, which lives until this lambda returns, so the resulting list
    // must not depend on the lookup afterwards. An absent variable gives nullopt, while one set to
    // "" gives an empty string; the first case below relies on that difference.
    auto from = [](std::map<std::string, std::string> env) {
        return SystemLanguages::from_environment([&env](const char* name) -> std::optional<std::string> {
            auto it = env.find(name);
            if (it == env.end()) return std::nullopt;
            return it->second;
        });
    };
    // LANGUAGE is split at the colons: "de_CH" and "fr" stay, the empty piece and "C" are dropped.
    // The empty LC_ALL is passed over, so LC_MESSAGES adds "it-IT", and LANG adds nothing after
    // that. The region comes from the first entry, "de-CH".
    auto list = from({{"LANGUAGE", "de_CH:fr::C"}, {"LC_ALL", ""}, {"LC_MESSAGES", "it_IT.UTF-8"}, {"LANG", "en_US.UTF-8"}});
    EXPECT_EQ(list.preferred, (std::vector<std::string>{"de-CH", "fr", "it-IT"}));
    EXPECT_EQ(list.region_tag, "de-CH");
    EXPECT_EQ(from({{"LANG", "pt_PT.UTF-8"}}).preferred, (std::vector<std::string>{"pt-PT"}));
    // A non-empty LC_ALL hides LANG completely; the two are not merged.
    EXPECT_EQ(from({{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "en_US"}}).preferred, (std::vector<std::string>{"ja-JP"}));
    auto none = from({{"LANG", "C.UTF-8"}});
    EXPECT_TRUE(none.preferred.empty());
    EXPECT_EQ(none.region_tag, std::nullopt);

    // Repeated entries are not merged: the 31 copies of "fr_FR" within the limit all stay in the
    // list.
    std::vector<std::string> many(40, "fr_FR");
    many[0] = "C";
    EXPECT_EQ(SystemLanguages::from_preferred(many).preferred.size(), 31u);  // 32 considered, one refused
}

TEST(Settings, TextFormsAndBuffers) {
    EXPECT_EQ(LocaleSetting::from_text("system"), LocaleSetting::system_default());
    EXPECT_EQ(LocaleSetting::from_text("de-CH"), LocaleSetting::explicit_tag("de-CH"));
    // The braces zero the buffer, so the five characters of the tag are followed by 59 NUL bytes
    // for the function to trim.
    std::array<std::uint8_t, 64> buffer{};
    std::string_view tag = "de-CH";
    std::copy(tag.begin(), tag.end(), buffer.begin());
    EXPECT_EQ(trim_trailing_nuls(buffer), "de-CH");
    // This leaves NUL bytes at positions 5 to 9 in front of a byte that cannot occur in UTF-8. The
    // result is empty text, not the readable "de-CH" at the start.
    buffer[10] = 0xFF;
    EXPECT_EQ(trim_trailing_nuls(buffer), "");
}

TEST(RegionalTag, ExplicitThenSystemThenUnitedStates) {
    SystemLanguages swiss = SystemLanguages::from_preferred(std::vector<std::string>{"de_CH"});
    EXPECT_EQ(regional_tag(LocaleSetting::system_default(), swiss), "de-CH");
    EXPECT_EQ(regional_tag(LocaleSetting::explicit_tag("en-gb"), swiss), "en-GB");
    EXPECT_EQ(regional_tag(LocaleSetting::system_default(), SystemLanguages{}), "en-US");
    // An explicit tag that does not parse goes straight to en-US and does not fall back to the
    // Swiss system region.
    EXPECT_EQ(regional_tag(LocaleSetting::explicit_tag("no such tag"), swiss), "en-US");
    // An explicit language replaces the system list instead of being put in front of it, and it is
    // passed on even though no catalog matches "eo".
    EXPECT_EQ(requested_languages(LocaleSetting::explicit_tag("eo"), swiss), (std::vector<std::string>{"eo"}));
    EXPECT_EQ(requested_languages(LocaleSetting::system_default(), swiss), swiss.preferred);
}

LocaleSettings system_settings() { return {}; }

// The helper returns a value, so it uses EXPECT; gtest's ASSERT macros need a function returning
// void. It dereferences the result, so input that makes `install` fail has to call `install`
// directly, as a later test does.
LocalizationState installed(const LocaleSettings& settings, std::vector<std::string> system,
                            const FormatterFactory& make = regional_formatter) {
    auto state = install(settings, SystemLanguages::from_preferred(system), make);
    EXPECT_TRUE(state.has_value()) << (state ? "" : state.error().text);
    return std::move(*state);
}

TEST(Install, LanguageAndRegionFromTheSystem) {
    struct Case {
        std::vector<std::string> system;
        std::string_view language;
        std::string_view region;
    };
    // Language and region are derived separately from one list: "pt-PT" is shown with the "pt-BR"
    // catalog but keeps its own number and date formats.
    const Case cases[] = {
        {{"fr-CA", "en-US"}, "fr", "fr-CA"},
        {{"de-CH"}, "de", "de-CH"},
        {{}, "en", "en-US"},
        {{"pt-PT"}, "pt-BR", "pt-PT"},
    };
    for (const auto& c : cases) {
        LocalizationState state = installed(system_settings(), c.system);
        EXPECT_EQ(state.effective_language, c.language);
        EXPECT_EQ(state.formatter->tag(), c.region);
        EXPECT_EQ(state.region_failure, std::nullopt);
        EXPECT_EQ(state.localization->formatter(), state.formatter);
        // `effective_language` is the negotiated language even when its catalog is not built in.
        // The localization object then reports "en", so the two may differ.
        EXPECT_EQ(state.localization->language(), built_in(c.language) ? c.language : "en");
    }
}

TEST(Install, ExplicitSettingsOverrideTheSystem) {
    LocaleSettings settings{LocaleSetting::explicit_tag("eo"), LocaleSetting::explicit_tag("en-GB")};
    LocalizationState state = installed(settings, {"de-DE"});
    // English comes from the unmatched "eo"; the system's "de-DE" is not tried. The applied
    // setting still holds "eo", so the user's choice is not lost.
    EXPECT_EQ(state.effective_language, "en");
    EXPECT_EQ(state.formatter->tag(), "en-GB");
    EXPECT_EQ(state.applied_language, settings.language);
    // A regional format that does not parse gives en-US without a failure.
    LocalizationState unparsable = installed({{}, LocaleSetting::explicit_tag("!!")}, {"de-DE"});
    EXPECT_EQ(unparsable.formatter->tag(), "en-US");
    EXPECT_EQ(unparsable.region_failure, std::nullopt);
}

// Builds every format except the one tagged "xx-XX", which parses but is pretended unavailable.
Result<std::shared_ptr<const RegionalFormatter>> without_xx(std::string_view tag) {
    if (tag == "xx-XX") return failure(ErrorKind::Locale, "No data for xx-XX");
    return regional_formatter(tag);
}

TEST(Install, AnUnavailableRegionFallsBackToUnitedStatesWithTheFailureKept) {
    // The factory refuses "xx-XX" and is then asked for en-US, which it builds. The state is
    // usable, and `region_failure` keeps the text of the first error.
    LocalizationState state = installed({{}, LocaleSetting::explicit_tag("xx-XX")}, {}, without_xx);
    EXPECT_EQ(state.formatter->tag(), "en-US");
    EXPECT_EQ(state.region_failure, "No data for xx-XX");

    // Refuses every tag, en-US included, so no fallback is left and `install` itself returns the
    // error.
    auto nothing = [](std::string_view) -> Result<std::shared_ptr<const RegionalFormatter>> {
        return failure(ErrorKind::Locale, "No locale data");
    };
    auto failed = install(system_settings(), SystemLanguages{}, nothing);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().text, "No locale data");
}

TEST(ApplySettings, RebuildsOnlyWhatChanged) {
    LocalizationState state = installed(system_settings(), {"de-DE"});
    // These copies keep the first object and formatter alive. Without them a new object could be
    // allocated at the freed address, and the pointer comparisons below would prove nothing.
    auto object = state.localization;
    auto formatter = state.formatter;

    apply_settings(state, system_settings());
    EXPECT_EQ(state.localization, object);  // nothing changed: nothing rebuilt

    // Only the region: same language, new formatter and object; numbers change.
    LocaleSettings swiss{{}, LocaleSetting::explicit_tag("de-CH")};
    apply_settings(state, swiss);
    // `apply_settings` gets no system list, so "de" has to come from what the state kept from the
    // installation with "de-DE".
    EXPECT_EQ(state.effective_language, "de");
    EXPECT_EQ(state.formatter->tag(), "de-CH");
    EXPECT_NE(state.localization, object);
    EXPECT_EQ(state.localization->formatter(), state.formatter);
    fluent::Arguments args;
    args.set("value", fluent::Number{1234.5, std::nullopt}).set("date", std::string_view("d"));
    std::string example = state.localization->format("regional-example", args);
    // The expected number is written by the state's own formatter and searched for inside the
    // message, so the test does not depend on the Swiss grouping character or the surrounding
    // text.
    std::string swiss_number = *format_decimal(state.formatter->numbers(), "1234.5", true);
    EXPECT_NE(swiss_number, *format_decimal(formatter->numbers(), "1234.5", true));
    EXPECT_NE(example.find(swiss_number), std::string::npos) << example;

    // A region that cannot be built keeps the current one and records the failure.
    auto current = state.formatter;
    apply_settings(state, {{}, LocaleSetting::explicit_tag("xx-XX")}, without_xx);
    // Unlike `install`, which falls back to en-US, a failed change keeps the working de-CH
    // formatter. The requested setting is recorded as applied all the same.
    EXPECT_EQ(state.formatter, current);
    EXPECT_EQ(state.region_failure, "No data for xx-XX");
    EXPECT_EQ(state.applied_format_locale, LocaleSetting::explicit_tag("xx-XX"));

    // Back to a region equal to the current one: the failure is cleared, nothing rebuilt.
    apply_settings(state, swiss);
    // The applied setting was "xx-XX", so the settings do differ here. That the pointer stays the
    // same shows that the formatter in use is what decides about rebuilding.
    EXPECT_EQ(state.formatter, current);
    EXPECT_EQ(state.region_failure, std::nullopt);

    // A language change keeps the formatter.
    apply_settings(state, {LocaleSetting::explicit_tag("ja"), swiss.format_locale});
    EXPECT_EQ(state.effective_language, "ja");
    EXPECT_EQ(state.formatter, current);
    EXPECT_EQ(state.localization->language(), built_in("ja") ? "ja" : "en");
}

}  // namespace
}  // namespace language_test
