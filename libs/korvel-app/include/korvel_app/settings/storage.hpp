#pragma once
// The settings document: the locale value checks, the bounded reading of state documents with
// their envelope, the strict settings reader and the encoder, and the three-way JSON merge.

#include <expected>
#include <string>
#include <string_view>

#include "korvel_app/settings.hpp"

namespace korvel_app::settings::storage {

inline constexpr std::string_view invalid_locale_text = "Invalid locale tag; use a language tag such as en-US";

// "system" (exactly) gives the system's choice; anything else must be a language tag.
std::expected<LocaleSetting, std::string> check_locale(std::string_view text);
// A tag of at most 64 bytes: subtags split at "-", the first 2 to 8 ASCII letters, each further
// one 1 to 8 ASCII letters or digits; kept in its own letter case.
std::expected<LocaleTag, std::string> parse_locale_tag(std::string_view text);

}  // namespace korvel_app::settings::storage
