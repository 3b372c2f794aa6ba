#pragma once
// Occurrence titles and loading labels: one set of rules wherever the program names a model or
// sheet of the open project.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "korvel_l10n/messages.hpp"

namespace localization {

struct LocalizationState;

// The fields of an occurrence's catalog entry that titles use.
struct TitleFields {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> page;  // page number and page count
    std::optional<std::string_view> title;
    std::optional<std::string_view> label;   // used by the short form only
    std::optional<std::string_view> suffix;  // shown in parentheses after the title
    std::optional<std::string_view> prefix;  // shown before the title, joined by " / "
};

// The entry's title (or `fallback`) with its prefix and suffix applied. The prefix is left out
// when the text equals it or already begins with it followed by white space.
std::string format_with_affixes(const TitleFields& entry, std::string_view fallback);

// The full display title, formatted with the state's current localisation object or through the
// UI's lookup.
std::string occurrence_title(const LocalizationState& state, const TitleFields& entry);
std::string occurrence_title_text(const LocalizationStore& ui, const TitleFields& entry);
// The short form, built from the page position and the label only.
std::string occurrence_title_short(const LocalizationStore& ui, const TitleFields& entry);

namespace loading {
struct NamedItem { std::string_view name; };
struct Occurrence { std::size_t index; };
struct Model {};
struct Sheet {};
struct Drawing {};
}  // namespace loading
// What is being loaded.
using LoadingTarget = std::variant<loading::NamedItem, loading::Occurrence, loading::Model, loading::Sheet,
                                   loading::Drawing>;

// The text of the loading indicator and the opening progress.
std::string loading_label(const LocalizationState& state, const LoadingTarget& target,
                          std::span<const TitleFields> entries);

}  // namespace localization
