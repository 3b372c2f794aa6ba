#pragma once
// UI messages: what a panel wants to say, as a message id with typed arguments, and the one lookup
// that turns it into text. Panels never build user-visible text themselves.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "korvel_l10n/localization.hpp"

namespace localization {

struct LocalizationState;

// A failure as the user sees it: the machine key of its `UserFailure` code ("source.unavailable",
// "export.destination.extension"), the code's argument text (the expected extension, or the
// program the file chooser needs) and an optional subject, such as the name of what failed.
struct ShownFailure {
    std::string_view key;
    std::string_view argument;
    std::optional<std::string_view> subject;
};

// The message id of a failure code and the variable its argument fills ("extension", "program",
// or empty). An unknown key is shown as an internal failure.
struct FailureMessage {
    std::string_view id;
    std::string_view argument_variable;
};
FailureMessage failure_message(std::string_view key);

namespace message {
// The 27 kinds, in order. Texts are borrowed for the duration of the call.
struct Text { std::string_view id; };
struct TextValue { std::string_view id; std::string_view value; };
struct Fraction { std::string_view id; double value; std::uint8_t digits; };
struct Count { std::string_view id; std::uint64_t value; };
struct Number { std::string_view id; double value; };
struct Size { std::string_view id; std::uint32_t width; std::uint32_t height; };
struct Progress { std::string_view id; std::uint32_t done; std::uint32_t total; };
struct NamedValue { std::string_view id; std::string_view name; std::string_view value; std::uint64_t count; };
struct PaperSize { double width_mm; double height_mm; };
struct LanguageRegionHeading {};
struct UiLanguage {};
struct RegionalFormat {};
struct SystemDefault {};
struct SettingsApply {};
struct SettingsClose {};
struct SettingsApplyHelp {};
struct SettingsCloseHelp {};
struct RegionHelp {};
struct RegionUnavailable {};
struct DateInputHelp { std::string_view example; };
struct NumberInputHelp { std::string_view example; };
struct EffectiveLocales { std::string_view language; std::string_view region; };
struct LanguageUnavailable { std::string_view tag; };
struct RegionalExample { double value; std::string_view date; };
struct Failure { std::string_view key; std::string_view argument; };
struct FailureSubject { std::string_view subject; std::string_view reason; };
struct PageRow { std::string_view id; std::uint64_t page; std::uint64_t count; std::string_view text; };
}  // namespace message

class UiMessage {
public:
    using Kind = std::variant<message::Text, message::TextValue, message::Fraction, message::Count, message::Number,
                              message::Size, message::Progress, message::NamedValue, message::PaperSize,
                              message::LanguageRegionHeading, message::UiLanguage, message::RegionalFormat,
                              message::SystemDefault, message::SettingsApply, message::SettingsClose,
                              message::SettingsApplyHelp, message::SettingsCloseHelp, message::RegionHelp,
                              message::RegionUnavailable, message::DateInputHelp, message::NumberInputHelp,
                              message::EffectiveLocales, message::LanguageUnavailable, message::RegionalExample,
                              message::Failure, message::FailureSubject, message::PageRow>;

    template <class K>
        requires(std::is_constructible_v<Kind, K> && !std::is_same_v<std::remove_cvref_t<K>, UiMessage>)
    UiMessage(K kind) : kind_(std::move(kind)) {}  // every kind converts: it is a message

    static UiMessage text(std::string_view id) { return message::Text{id}; }
    static UiMessage text_value(std::string_view id, std::string_view value) { return message::TextValue{id, value}; }
    static UiMessage page_row(std::string_view id, std::uint64_t page, std::uint64_t count, std::string_view text) {
        return message::PageRow{id, page, count, text};
    }

    const Kind& kind() const { return kind_; }

    // The message's id and a fresh argument map, formatted with the object. Always a text.
    static std::string resolve(const Localization& localization, const UiMessage& message);

    // The message id and the arguments, as handed to the localisation object.
    std::string_view id() const;
    fluent::Arguments arguments() const;

private:
    Kind kind_;
};

// What a UI context offers the lookup: the shared localisation object kept under the entry
// "localization" of its data store. The UI layer implements it; it returns nothing when the entry
// is absent or holds a value of another type, and releases its lock before returning.
class LocalizationStore {
public:
    virtual ~LocalizationStore() = default;
    virtual std::shared_ptr<const Localization> stored_localization() const = 0;
};

// A store holding on to the localisation it was given, for whatever outlives the store it was
// taken from (a UI context's view is only valid while its frame lasts and is often a temporary).
class HeldLocalization final : public LocalizationStore {
public:
    explicit HeldLocalization(std::shared_ptr<const Localization> held) : held_(std::move(held)) {}
    explicit HeldLocalization(const LocalizationStore& from) : held_(from.stored_localization()) {}
    std::shared_ptr<const Localization> stored_localization() const override { return held_; }

private:
    std::shared_ptr<const Localization> held_;
};

// The one lookup every panel uses; `unavailable_message` when the store holds no localisation.
std::string text(const LocalizationStore& ui, const UiMessage& message);
// The regional formatter of the stored localisation, or nothing.
std::shared_ptr<const RegionalFormatter> regional_formatter_in(const LocalizationStore& ui);

// The text of a failure: its reason, or "{ $subject }: { $reason }" with a subject.
std::string failure_text(const LocalizationState& state, const ShownFailure& failure);
std::string failure_text_in(const LocalizationStore& ui, const ShownFailure& failure);
std::string failure_text_with(const Localization& localization, const ShownFailure& failure);

}  // namespace localization
