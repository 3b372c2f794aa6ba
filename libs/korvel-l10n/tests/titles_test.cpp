/*
 * Checks how titles and loading labels are put together from optional fields, page positions and
 * catalog messages. format_with_affixes takes just the fields and a fallback, while the other
 * functions take their words from a localization, held in a LocalizationState or reached through a
 * LocalizationStore. Values placed inside a message are expected between isolation marks; a title
 * returned on its own has none.
 */
#include "korvel_l10n/titles.hpp"

#include <gtest/gtest.h>

#include "korvel_l10n/language.hpp"

namespace titles_test {
namespace {

using namespace localization;

// Wraps a value as Fluent does for a placeable: U+2068 opens an isolate and U+2069 closes it, so
// the value's writing direction does not disturb the text around it.
std::string iso(std::string_view inner) { return "\u2068" + std::string(inner) + "\u2069"; }

// Keeps the localization it was built with, so giving a state another one later does not reach a
// Store made before.
class Store : public LocalizationStore {
public:
    explicit Store(std::shared_ptr<const Localization> l) : localization_(std::move(l)) {}
    std::shared_ptr<const Localization> stored_localization() const override { return localization_; }

private:
    std::shared_ptr<const Localization> localization_;
};

// The tag sets the regional format and leaves the language setting at its default, so
// state_for("de-DE") still gives English words around 1.000.
LocalizationState state_for(std::string_view region = "en-US") {
    auto state = install({{}, LocaleSetting::explicit_tag(std::string(region))}, SystemLanguages{});
    EXPECT_TRUE(state.has_value());
    return std::move(*state);
}

TitleFields fields(std::optional<std::string_view> title, std::optional<std::string_view> prefix = std::nullopt,
                   std::optional<std::string_view> suffix = std::nullopt) {
    TitleFields f;
    f.title = title;
    f.prefix = prefix;
    f.suffix = suffix;
    return f;
}

TEST(FormatWithAffixes, PrefixAndSuffixRules) {
    struct Case {
        TitleFields entry;
        std::string_view fallback;
        std::string_view result;
    };
    // A prefix is left out when the title equals it or starts with it followed by white space:
    // Level 1 already begins with Level, while Levelling continues with a letter. The fallback
    // replaces just the missing title, so a suffix still follows it.
    const Case cases[] = {
        {fields("Level 1", "Level"), "", "Level 1"},
        {fields("Level", "Level"), "", "Level"},
        {fields("Level 1", "Levels"), "", "Levels / Level 1"},
        {fields("Level\u00A01", "Level"), "", "Level\u00A01"},     // any Unicode white space counts
        {fields("Levelling", "Level"), "", "Level / Levelling"},  // a prefix without a space is added
        {fields("Plan", std::nullopt, "A-101"), "", "Plan (A-101)"},
        {fields("Plan", "Book", "A-101"), "", "Book / Plan (A-101)"},
        {fields(std::nullopt, std::nullopt, "S"), "Untitled", "Untitled (S)"},
        {fields(std::nullopt), "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(format_with_affixes(c.entry, c.fallback), c.result) << c.result;
}

TEST(OccurrenceTitle, FullAndShortForms) {
    LocalizationState state = state_for();
    Store ui(state.localization);
    TitleFields pages_only;
    pages_only.page = {{3, 12}};
    std::string page_row = "Page " + iso("3") + " of " + iso("12");
    EXPECT_EQ(occurrence_title(state, pages_only), page_row);
    EXPECT_EQ(occurrence_title_text(ui, pages_only), page_row);
    EXPECT_EQ(occurrence_title_short(ui, pages_only), page_row);

    TitleFields paged_plan = fields("Floor plan", std::nullopt, "A-1");
    paged_plan.page = {{3, 12}};
    // Title and suffix share one isolate because they enter the message as a single value; each
    // page number has its own.
    EXPECT_EQ(occurrence_title(state, paged_plan), iso("Floor plan (A-1)") + " (page " + iso("3") + " of " + iso("12") + ")");
    // Only a page position and a suffix: the suffix is not shown.
    TitleFields suffix_only = fields(std::nullopt, std::nullopt, "S");
    EXPECT_EQ(occurrence_title(state, suffix_only), "Untitled (S)");
    suffix_only.page = {{1, 2}};
    EXPECT_EQ(occurrence_title(state, suffix_only), "Page " + iso("1") + " of " + iso("2"));

    TitleFields labelled;
    labelled.label = "A-101";
    EXPECT_EQ(occurrence_title_short(ui, labelled), "A-101");
    labelled.page = {{2, 5}};
    // A label returned alone is plain, but beside a page position it is isolated.
    EXPECT_EQ(occurrence_title_short(ui, labelled), "Page " + iso("2") + " of " + iso("5") + " · " + iso("A-101"));
    EXPECT_EQ(occurrence_title_short(ui, TitleFields{}), "Untitled");
}

TEST(OccurrenceTitle, PageNumbersFollowTheRegionalFormatAndTheLanguage) {
    LocalizationState german_region = state_for("de-DE");
    TitleFields thousand;
    thousand.page = {{1000, 1200}};
    EXPECT_EQ(occurrence_title(german_region, thousand), "Page " + iso("1.000") + " of " + iso("1.200"));

    // In another language both forms follow that catalog.
    static const std::string german =
        "## Testkatalog\nui-row-page = Seite { DECIMAL($page) } von { DECIMAL($count) }\nui-untitled = Ohne Titel\n";
    const CatalogRow rows[] = {*catalog_row("en"), {"de", "Deutsch", german}};
    auto base = Localization::load_from(rows, german_region.formatter);
    ASSERT_TRUE(base);
    auto chosen = Localization::for_language(**base, german_region.formatter, "de");
    ASSERT_TRUE(chosen);
    // The state and the Store must hold the same localization, or the full and short forms would
    // answer in different languages.
    german_region.localization = *chosen;
    Store ui(*chosen);
    TitleFields pages;
    pages.page = {{3, 12}};
    EXPECT_EQ(occurrence_title(german_region, pages), "Seite " + iso("3") + " von " + iso("12"));
    EXPECT_EQ(occurrence_title_short(ui, pages), "Seite " + iso("3") + " von " + iso("12"));
    EXPECT_EQ(occurrence_title(german_region, fields(std::nullopt)), "Ohne Titel");
}

TEST(LoadingLabel, ByWhatIsLoading) {
    LocalizationState state = state_for();
    const TitleFields entries[] = {fields("Ground floor"), fields("Section", "Book")};
    EXPECT_EQ(loading_label(state, loading::NamedItem{"house.vuve"}, entries), "Loading " + iso("house.vuve") + "…");
    // The index counts entries from zero: 1 is Section with its prefix Book, and 2 lies past the
    // two entries, so the label falls back to the general text.
    EXPECT_EQ(loading_label(state, loading::Occurrence{1}, entries), "Loading " + iso("Book / Section") + "…");
    EXPECT_EQ(loading_label(state, loading::Occurrence{2}, entries), "Loading content…");
    EXPECT_EQ(loading_label(state, loading::Model{}, entries), "Loading 3D model…");
    EXPECT_EQ(loading_label(state, loading::Sheet{}, entries), "Loading the next readable sheet…");
    EXPECT_EQ(loading_label(state, loading::Drawing{}, entries), "Loading drawing…");
}

}  // namespace
}  // namespace titles_test
