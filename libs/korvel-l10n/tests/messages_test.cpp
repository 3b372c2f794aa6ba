/*
 * Checks that typed UI messages and failure codes become the right sentences. A `UiMessage` kind
 * supplies an id and arguments, which `resolve` formats with a localization object; a failure code
 * is first mapped to a message id and, for some codes, the name of a variable for its argument.
 * The same paths are then taken through a `LocalizationStore`, which may have no localization at
 * all. Most tests use the real English catalog, so a change of wording there shows up here.
 */
#include "korvel_l10n/messages.hpp"

#include <gtest/gtest.h>

#include "korvel_l10n/language.hpp"
#include "korvel_l10n/titles.hpp"

namespace messages_test {
namespace {

using namespace localization;

std::string iso(std::string_view inner) { return "\u2068" + std::string(inner) + "\u2069"; }

// The smallest store the text functions accept. Default construction leaves the pointer null,
// which stands for a store that has no localization yet.
class Store : public LocalizationStore {
public:
    explicit Store(std::shared_ptr<const Localization> l = nullptr) : localization_(std::move(l)) {}
    std::shared_ptr<const Localization> stored_localization() const override { return localization_; }

private:
    std::shared_ptr<const Localization> localization_;
};

// The region affects how numbers are written and leaves the wording English, which the store test
// uses to get "1.000" inside an English sentence.
std::shared_ptr<const Localization> english(std::string_view region = "en-US") {
    auto f = regional_formatter(region);
    EXPECT_TRUE(f.has_value());
    auto l = Localization::load(*f);
    EXPECT_TRUE(l.has_value());
    return *l;
}

// A German stand-in with the messages these tests need, on top of the real English catalog.
std::shared_ptr<const Localization> german_stand_in() {
    // Static, so the text outlives this function and anything in the returned object that still
    // refers to it stays valid.
    static const std::string german =
        "## Testkatalog\n"
        "ui-failure-subject = { $subject } – { $reason }\n"
        "ui-failure-source-changed = Die Datei wurde geändert.\n"
        "ui-row-page = Seite { DECIMAL($page) } von { DECIMAL($count) }\n"
        "ui-row-page-label = { $text } (Seite { DECIMAL($page) } von { DECIMAL($count) })\n"
        "ui-untitled = Ohne Titel\n";
    // The real English row is included because loading fails without an English catalog, and
    // because messages absent from the short German text are taken from it.
    const CatalogRow rows[] = {*catalog_row("en"), {"de", "Deutsch", german}};
    auto f = regional_formatter("de-DE");
    auto base = Localization::load_from(rows, *f);
    EXPECT_TRUE(base.has_value());
    auto chosen = Localization::for_language(**base, *f, "de");
    EXPECT_TRUE(chosen.has_value());
    return *chosen;
}

TEST(UiMessage, KindsGiveTheirIdsAndArguments) {
    auto l = english();
    auto text = [&](const UiMessage& m) { return UiMessage::resolve(*l, m); };
    // The last field is text for messages that show one, such as "ui-row-page-label";
    // "ui-row-page" has no place for it, so it is left empty.
    EXPECT_EQ(text(message::PageRow{"ui-row-page", 3, 12, ""}), "Page " + iso("3") + " of " + iso("12"));
    EXPECT_EQ(text(message::PaperSize{210, 297}), iso("210.00") + " × " + iso("297.00") + " mm");
    EXPECT_EQ(text(message::Text{"ui-open-file"}), "Open file");
    EXPECT_EQ(text(message::TextValue{"ui-loading", "plan.pdf"}), "Loading " + iso("plan.pdf") + "…");
    // Twelve fraction digits are asked for and eight are written, since the count is capped: 59.96
    // becomes "59.96000000". `Number` below asks for none and gives "59.9".
    EXPECT_EQ(text(message::Fraction{"ui-fps-value", 59.96, 12}), iso("59.96000000") + " FPS");
    EXPECT_EQ(text(message::Count{"ui-export-set-action", 1000}), "Export " + iso("1,000") + " sheets…");
    EXPECT_EQ(text(message::Number{"ui-live-fps-value", 59.9}), "FPS " + iso("59.9"));
    EXPECT_EQ(text(message::Size{"ui-export-pixels", 1920, 1080}), iso("1,920") + " × " + iso("1,080") + " px");
    EXPECT_EQ(text(message::Progress{"ui-opening-progress-count", 2, 7}), iso("2") + " / " + iso("7"));
    EXPECT_EQ(text(message::NamedValue{"ui-agents-tooltip-working", "Agent", "Measuring", 0}),
              iso("Agent") + ": " + iso("Measuring"));
    EXPECT_EQ(text(message::LanguageRegionHeading{}), "Language & region");
    EXPECT_EQ(text(message::UiLanguage{}), "UI language");
    EXPECT_EQ(text(message::RegionalFormat{}), "Regional format");
    EXPECT_EQ(text(message::SystemDefault{}), "System default");
    EXPECT_EQ(text(message::SettingsApply{}), "Apply");
    EXPECT_EQ(text(message::SettingsClose{}), "Close");
    EXPECT_EQ(text(message::SettingsApplyHelp{}), "Save changes in all sections and keep Settings open.");
    EXPECT_EQ(text(message::SettingsCloseHelp{}), "Close and discard unapplied changes.");
    EXPECT_EQ(text(message::RegionHelp{}), "Regional numbers and dates are independent of UI language and source units.");
    EXPECT_EQ(text(message::RegionUnavailable{}),
              "The requested regional format is unavailable. The current format is retained.");
    // The example date and the number after it are passed as text, so they appear exactly as
    // given: "1234.5" stays without grouping, as that sentence requires. `RegionalExample` passes
    // a real number and gets "1,234.5".
    EXPECT_EQ(text(message::DateInputHelp{"11/1/2026"}), "Enter a valid date, such as " + iso("11/1/2026") + ", or YYYY-MM-DD.");
    EXPECT_EQ(text(message::NumberInputHelp{"1234.5"}), "Enter numbers without grouping, for example " + iso("1234.5") + ".");
    EXPECT_EQ(text(message::EffectiveLocales{"English", "en-US"}), "Current: " + iso("English") + " · " + iso("en-US"));
    EXPECT_EQ(text(message::LanguageUnavailable{"eo"}), "Saved language " + iso("eo") + " is unavailable. Using English.");
    EXPECT_EQ(text(message::RegionalExample{1234.5, "11/1/2026"}), iso("1,234.5") + " · " + iso("11/1/2026"));
    EXPECT_EQ(text(message::FailureSubject{"plan.pdf", "Gone."}), iso("plan.pdf") + ": " + iso("Gone."));
}

TEST(FailureText, ReasonsSubjectsAndArguments) {
    auto l = english();
    EXPECT_EQ(failure_text_with(*l, {"export.destination.extension", "pdf", std::nullopt}),
              "Use a file name ending in ." + iso("pdf") + ".");
    EXPECT_EQ(failure_text_with(*l, {"picker.missing", "zenity", std::nullopt}),
              "The file chooser needs " + iso("zenity") + ". Install it and try again.");
    // The argument of other codes is not passed and not shown.
    EXPECT_EQ(failure_text_with(*l, {"cancelled", "ignored", std::nullopt}), "Cancelled.");
    std::string reason = "The file changed while it was open. Open it again.";
    // The reason is formatted first and then inserted as an argument of the subject message, so
    // the whole sentence is isolated, just like the file name.
    EXPECT_EQ(failure_text_with(*l, {"source.changed", "", "plan.pdf"}), iso("plan.pdf") + ": " + iso(reason));
    // An unknown code gives a general sentence instead of the fixed text for broken messages, so a
    // code without a mapping still reads as an error.
    EXPECT_EQ(failure_text_with(*l, {"no.such.code", "", std::nullopt}), "Something went wrong inside Tavlix.");

    // German joins the German subject format and the German reason.
    auto de = german_stand_in();
    EXPECT_EQ(failure_text_with(*de, {"source.changed", "", "plan.pdf"}),
              iso("plan.pdf") + " – " + iso("Die Datei wurde geändert."));

    Store store(l);
    EXPECT_EQ(failure_text_in(store, {"cancelled", "", std::nullopt}), "Cancelled.");
    EXPECT_EQ(failure_text_in(Store{}, {"cancelled", "", std::nullopt}), unavailable_message);
}

TEST(FailureText, EveryCodeHasItsMessageInEnglish) {
    // The list is kept by hand: a new failure code is covered by this test only after it is added
    // here.
    const std::string_view keys[] = {
        "source.unavailable", "source.changed", "content.unsupported", "content.damaged",
        "content.password_required", "content.reader_unavailable", "limit.too_large", "limit.resource", "cancelled",
        "viewer.failed", "show_in_3d.unavailable", "export.nothing", "export.no_paper_size",
        "export.destination.extension", "export.destination.unavailable", "export.not_saved", "picker.missing",
        "picker.failed", "sun.data_missing", "sun.date_unusable", "still.unavailable", "flight.unavailable",
        "state.unreadable", "state.newer", "state.write", "cache.unavailable", "internal"};
    auto l = english();
    const fluent::Resource& resource = *l->english_resource();
    for (auto key : keys) {
        FailureMessage m = failure_message(key);
        // The id is searched for in the English resource itself, so a missing message is reported
        // under its code and not just as fallback text.
        bool found = std::any_of(resource.messages().begin(), resource.messages().end(),
                                 [&](const fluent::Message& message) { return message.id == m.id; });
        EXPECT_TRUE(found) << key;
        testing::internal::CaptureStderr();
        // An argument is supplied for every code. Those that need one, such as "picker.missing",
        // would otherwise lack a variable and fail to format; the others ignore it.
        std::string text = failure_text_with(*l, {key, "x", std::nullopt});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << key;
        EXPECT_NE(text, unavailable_message) << key;
    }
    EXPECT_EQ(failure_message("export.destination.extension").argument_variable, "extension");
    EXPECT_EQ(failure_message("picker.missing").argument_variable, "program");
    // For this code the dot and the underscore both become hyphens behind the "ui-failure-"
    // prefix.
    EXPECT_EQ(failure_message("sun.data_missing").id, "ui-failure-sun-data-missing");
}

TEST(Text, ThroughTheDataStore) {
    auto l = english("de-DE");
    Store store(l);
    EXPECT_EQ(text(store, UiMessage::page_row("ui-row-page", 1000, 1200, "")),
              "Page " + iso("1.000") + " of " + iso("1.200"));
    // The store hands out the formatter of its localization object, the same pointer and not an
    // equal copy, so numbers written outside messages match those inside.
    EXPECT_EQ(regional_formatter_in(store), l->formatter());

    Store empty;
    testing::internal::CaptureStderr();
    EXPECT_EQ(text(empty, UiMessage::text("ui-open-file")), unavailable_message);
    EXPECT_EQ(text(empty, message::PaperSize{1, 2}), unavailable_message);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no entry is not a broken message
    // Without a localization there is no formatter to fall back on, so callers have to handle
    // null, whereas `text` still gives a sentence.
    EXPECT_EQ(regional_formatter_in(empty), nullptr);
}

}  // namespace
}  // namespace messages_test
