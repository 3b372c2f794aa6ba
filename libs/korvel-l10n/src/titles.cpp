/*
 * Builds the titles shown for entries and the messages shown while something loads. Callers come
 * with either a LocalizationState or a LocalizationStore; each is wrapped as a function that
 * resolves a message, and full_title does the same work for both. The short title takes its own
 * path from the label, and loading_label reuses the full title when it names an entry.
 */
#include "korvel_l10n/titles.hpp"

#include <functional>

#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_l10n/language.hpp"

namespace localization {
namespace {

using Formatter = std::function<std::string(const UiMessage&)>;

// With prefix A1 this accepts "A1 Plan" but not "A10 Plan". The next character is decoded whole
// because white space can take several bytes in UTF-8.
bool begins_with_prefix_and_space(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    auto next = korvel_base::utf8::decode_one(text.substr(prefix.size()));
    return next && korvel_base::unicode::is_white_space(next->value);
}

// For title Plan, prefix A1 and page 2 of 5 the base is "A1 / Plan", and the page message is
// wrapped around it.
std::string full_title(const Formatter& format, const TitleFields& entry) {
    std::string untitled = format(message::Text{"ui-untitled"});
    std::string base = format_with_affixes(entry, untitled);
    if (!entry.page) return base;
    auto [page, count] = *entry.page;
    // With neither title nor prefix the base would start with the untitled text, so the page
    // numbers stand alone and a suffix is not shown.
    if (!entry.title && !entry.prefix) return format(message::PageRow{"ui-row-page", page, count, ""});
    return format(message::PageRow{"ui-row-page-label", page, count, base});
}

// The function holds a reference to the store and must not outlive it.
Formatter with_store(const LocalizationStore& ui) {
    return [&ui](const UiMessage& message) { return text(ui, message); };
}

}  // namespace

// The prefix is left out when the text already equals it or begins with it as a word. The fallback
// replaces a missing title, not an empty one, and takes the prefix and suffix in the same way.
std::string format_with_affixes(const TitleFields& entry, std::string_view fallback) {
    std::string text(entry.title.value_or(fallback));
    if (entry.prefix && text != *entry.prefix && !begins_with_prefix_and_space(text, *entry.prefix))
        text = std::string(*entry.prefix) + " / " + text;
    if (entry.suffix) text += " (" + std::string(*entry.suffix) + ")";
    return text;
}

// The state must hold a localization, since the pointer is followed without a test.
std::string occurrence_title(const LocalizationState& state, const TitleFields& entry) {
    const Localization& localization = *state.localization;
    return full_title([&](const UiMessage& m) { return UiMessage::resolve(localization, m); }, entry);
}

std::string occurrence_title_text(const LocalizationStore& ui, const TitleFields& entry) {
    return full_title(with_store(ui), entry);
}

// Reads the label and page alone; title, prefix and suffix play no part, even when the label is
// missing.
std::string occurrence_title_short(const LocalizationStore& ui, const TitleFields& entry) {
    if (!entry.label) {
        if (entry.page) return text(ui, message::PageRow{"ui-row-page", entry.page->first, entry.page->second, ""});
        return text(ui, message::Text{"ui-untitled"});
    }
    if (entry.page)
        return text(ui, message::PageRow{"ui-row-page-title", entry.page->first, entry.page->second, *entry.label});
    return std::string(*entry.label);
}

std::string loading_label(const LocalizationState& state, const LoadingTarget& target,
                          std::span<const TitleFields> entries) {
    const Localization& localization = *state.localization;
    auto format = [&](const UiMessage& m) { return UiMessage::resolve(localization, m); };
    return std::visit(
        [&](const auto& what) -> std::string {
            using T = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<T, loading::NamedItem>) {
                return format(message::TextValue{"ui-loading", what.name});
            } else if constexpr (std::is_same_v<T, loading::Occurrence>) {
                // An index past the end of the entries gives the general loading text instead of
                // reading outside the span.
                if (what.index >= entries.size()) return format(message::Text{"ui-loading-content"});
                std::string title = occurrence_title(state, entries[what.index]);
                return format(message::TextValue{"ui-loading", title});
            } else if constexpr (std::is_same_v<T, loading::Model>) {
                return format(message::Text{"ui-loading-model"});
            } else if constexpr (std::is_same_v<T, loading::Sheet>) {
                return format(message::Text{"ui-loading-sheet"});
            } else {
                // Takes every alternative not named above, so a new kind of target would get the
                // drawing text until it has its own branch.
                return format(message::Text{"ui-loading-drawing"});
            }
        },
        target);
}

}  // namespace localization
