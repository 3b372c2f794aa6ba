// UI messages: each kind's message id and arguments, the data-store lookup and failure texts.

#include "korvel_l10n/messages.hpp"

#include "korvel_l10n/language.hpp"

namespace localization {
namespace {

// argument_variable names the variable that the failure's argument fills; it is empty when the
// message takes none.
struct FailureRow {
    std::string_view key;
    std::string_view id;
    std::string_view argument_variable;
};

// Keys are compared exactly. A key that is not listed here is shown as the internal failure, so a
// new kind of failure needs a row and a message with its id in the catalogs.
constexpr FailureRow failure_rows[] = {
    {"source.unavailable", "ui-failure-source-unavailable", ""},
    {"source.changed", "ui-failure-source-changed", ""},
    {"content.unsupported", "ui-failure-content-unsupported", ""},
    {"content.damaged", "ui-failure-content-damaged", ""},
    {"content.password_required", "ui-failure-password-required", ""},
    {"content.reader_unavailable", "ui-failure-reader-unavailable", ""},
    {"limit.too_large", "ui-failure-too-large", ""},
    {"limit.resource", "ui-failure-resource-limit", ""},
    {"cancelled", "ui-failure-cancelled", ""},
    {"viewer.failed", "ui-failure-viewer-failed", ""},
    {"show_in_3d.unavailable", "ui-failure-not-showable-in-3d", ""},
    {"export.nothing", "ui-failure-nothing-to-export", ""},
    {"export.no_paper_size", "ui-failure-export-no-paper-size", ""},
    {"export.destination.extension", "ui-failure-destination-extension", "extension"},
    {"export.destination.unavailable", "ui-failure-destination-unavailable", ""},
    {"export.not_saved", "ui-failure-export-not-saved", ""},
    {"picker.missing", "ui-failure-picker-missing", "program"},
    {"picker.failed", "ui-failure-picker-failed", ""},
    {"sun.data_missing", "ui-failure-sun-data-missing", ""},
    {"sun.date_unusable", "ui-failure-sun-date-unusable", ""},
    {"still.unavailable", "ui-failure-still-unavailable", ""},
    {"flight.unavailable", "ui-failure-flight-unavailable", ""},
    {"state.unreadable", "ui-failure-state-unreadable", ""},
    {"state.newer", "ui-failure-state-newer", ""},
    {"state.write", "ui-failure-state-write", ""},
    {"cache.unavailable", "ui-failure-cache-unavailable", ""},
    {"internal", "ui-failure-internal", ""},
};

fluent::Number number(double value) { return fluent::Number{value, std::nullopt}; }
// A double holds whole numbers exactly up to 2^53; larger counts may be rounded.
fluent::Number number(std::uint64_t value) { return fluent::Number{static_cast<double>(value), std::nullopt}; }
// The digit count is capped here and again in decimal_text, which writes the value with that many
// digits: with 2, 7.5 becomes "7.50".
fluent::Number fraction(double value, std::uint8_t digits) {
    return fluent::Number{value, std::min(digits, limits::fraction_digits)};
}

}  // namespace

FailureMessage failure_message(std::string_view key) {
    for (const auto& row : failure_rows)
        if (row.key == key) return FailureMessage{row.id, row.argument_variable};
    // The empty variable makes arguments() drop the argument that came with an unknown key.
    return FailureMessage{"ui-failure-internal", ""};
}

std::string_view UiMessage::id() const {
    // Kinds with one fixed message are told apart by type, a failure takes its id from
    // failure_rows, and the rest carry an id of their own. A new kind without an id member does
    // not compile until it has a branch here.
    return std::visit(
        [](const auto& m) -> std::string_view {
            using T = std::decay_t<decltype(m)>;
            using namespace message;
            if constexpr (std::is_same_v<T, PaperSize>) return "ui-pdf-paper-size";
            else if constexpr (std::is_same_v<T, LanguageRegionHeading>) return "language-region-heading";
            else if constexpr (std::is_same_v<T, UiLanguage>) return "ui-language";
            else if constexpr (std::is_same_v<T, RegionalFormat>) return "regional-format";
            else if constexpr (std::is_same_v<T, SystemDefault>) return "system-default";
            else if constexpr (std::is_same_v<T, SettingsApply>) return "settings-apply";
            else if constexpr (std::is_same_v<T, SettingsClose>) return "settings-close";
            else if constexpr (std::is_same_v<T, SettingsApplyHelp>) return "settings-apply-help";
            else if constexpr (std::is_same_v<T, SettingsCloseHelp>) return "settings-close-help";
            else if constexpr (std::is_same_v<T, RegionHelp>) return "region-help";
            else if constexpr (std::is_same_v<T, RegionUnavailable>) return "region-unavailable";
            else if constexpr (std::is_same_v<T, DateInputHelp>) return "date-input-help";
            else if constexpr (std::is_same_v<T, NumberInputHelp>) return "number-input-help";
            else if constexpr (std::is_same_v<T, EffectiveLocales>) return "effective-locales";
            else if constexpr (std::is_same_v<T, LanguageUnavailable>) return "language-unavailable";
            else if constexpr (std::is_same_v<T, RegionalExample>) return "regional-example";
            else if constexpr (std::is_same_v<T, message::Failure>) return failure_message(m.key).id;
            else if constexpr (std::is_same_v<T, FailureSubject>) return "ui-failure-subject";
            else return m.id;
        },
        kind_);
}

fluent::Arguments UiMessage::arguments() const {
    // The names set here have to match the variables in the catalog messages. A variable that a
    // message uses but does not get is a formatting error, which sends Localization::format on to
    // English and then to the unavailable text.
    fluent::Arguments args;
    // A kind without a branch, such as SettingsApply, compiles and yields no arguments, so
    // forgetting one for a new kind shows up only when the message is formatted.
    std::visit(
        [&args](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            using namespace message;
            if constexpr (std::is_same_v<T, TextValue>) args.set("value", m.value);
            else if constexpr (std::is_same_v<T, message::Fraction>) args.set("value", fraction(m.value, m.digits));
            else if constexpr (std::is_same_v<T, Count>) args.set("value", number(m.value));
            else if constexpr (std::is_same_v<T, message::Number>) args.set("value", number(m.value));
            else if constexpr (std::is_same_v<T, Size>) {
                // number has overloads for double and std::uint64_t only, and a narrower integer
                // would fit both equally well; the braces settle the choice and refuse a narrowing
                // conversion.
                args.set("width", number(std::uint64_t{m.width}));
                args.set("height", number(std::uint64_t{m.height}));
            } else if constexpr (std::is_same_v<T, Progress>) {
                args.set("done", number(std::uint64_t{m.done}));
                args.set("total", number(std::uint64_t{m.total}));
            } else if constexpr (std::is_same_v<T, NamedValue>) {
                args.set("name", m.name);
                args.set("value", m.value);
                args.set("count", number(m.count));
            } else if constexpr (std::is_same_v<T, PaperSize>) {
                // Both sides ask for two digits, so 210 and 215.9 are given the same precision.
                args.set("width", fraction(m.width_mm, 2));
                args.set("height", fraction(m.height_mm, 2));
            } else if constexpr (std::is_same_v<T, DateInputHelp> || std::is_same_v<T, NumberInputHelp>) {
                args.set("example", m.example);
            } else if constexpr (std::is_same_v<T, EffectiveLocales>) {
                args.set("language", m.language);
                args.set("region", m.region);
            } else if constexpr (std::is_same_v<T, LanguageUnavailable>) {
                args.set("tag", m.tag);
            } else if constexpr (std::is_same_v<T, RegionalExample>) {
                args.set("value", number(m.value));
                args.set("date", m.date);
            } else if constexpr (std::is_same_v<T, message::Failure>) {
                // The variable depends on the key: "picker.missing" puts the argument in
                // "program", "export.destination.extension" in "extension". For "cancelled" no
                // variable is set and an argument is ignored.
                auto variable = failure_message(m.key).argument_variable;
                if (!variable.empty()) args.set(variable, m.argument);
            } else if constexpr (std::is_same_v<T, FailureSubject>) {
                // Both are finished texts; failure_text_with has already resolved the reason with
                // the same localization.
                args.set("subject", m.subject);
                args.set("reason", m.reason);
            } else if constexpr (std::is_same_v<T, PageRow>) {
                args.set("page", number(m.page));
                args.set("count", number(m.count));
                args.set("text", m.text);
            }
        },
        kind_);
    return args;
}

std::string UiMessage::resolve(const Localization& localization, const UiMessage& message) {
    // The id and the arguments come from the same stored kind, so they cannot disagree about which
    // message is meant.
    return localization.format(message.id(), message.arguments());
}

std::string text(const LocalizationStore& ui, const UiMessage& message) {
    auto localization = ui.stored_localization();
    // A store with nothing loaded gives the same fixed text that Localization::format ends with.
    if (!localization) return std::string(unavailable_message);
    return UiMessage::resolve(*localization, message);
}

std::shared_ptr<const RegionalFormatter> regional_formatter_in(const LocalizationStore& ui) {
    auto localization = ui.stored_localization();
    // Callers get null when the store holds no localization and have to test for it. Otherwise the
    // formatter is the localization's, so values formatted outside messages follow the same
    // region.
    if (!localization) return nullptr;
    return localization->formatter();
}

std::string failure_text_with(const Localization& localization, const ShownFailure& failure) {
    // The reason is resolved first and then becomes an argument of a second message. For key
    // "content.damaged" with subject "plan.pdf", ui-failure-content-damaged gives the reason and
    // ui-failure-subject joins it to the name; without a subject the reason stands alone.
    std::string reason = UiMessage::resolve(localization, message::Failure{failure.key, failure.argument});
    if (!failure.subject) return reason;
    return UiMessage::resolve(localization, message::FailureSubject{*failure.subject, reason});
}

std::string failure_text(const LocalizationState& state, const ShownFailure& failure) {
    // Needs a state whose localization is set, as install leaves it; failure_text_in covers the
    // case where there may be none.
    return failure_text_with(*state.localization, failure);
}

std::string failure_text_in(const LocalizationStore& ui, const ShownFailure& failure) {
    auto localization = ui.stored_localization();
    if (!localization) return std::string(unavailable_message);
    return failure_text_with(*localization, failure);
}

}  // namespace localization
