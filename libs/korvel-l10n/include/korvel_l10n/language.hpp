#pragma once
// Interface language and regional-format choice. Each has a setting that is the system default or
// an explicit tag; `install` turns the two settings and the system's preferred languages into the
// UI's localisation state, and `apply_settings` rebuilds what a change of the settings needs.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_l10n/error.hpp"
#include "korvel_l10n/localization.hpp"
#include "korvel_l10n/regional.hpp"

namespace localization {

// A language identifier: language, optional script and region, variants. Parsed from BCP 47 text
// and written back in canonical form ("en-Latn-US"); extensions are not part of it.
struct LanguageId {
    std::string language;  // lower case; empty for "und"
    std::string script;    // title case, or empty
    std::string region;    // upper case letters or three digits, or empty
    std::vector<std::string> variants;

    std::string text() const;
    bool operator==(const LanguageId&) const = default;
};

// Text of 129 bytes or more, or text that is not a Unicode locale identifier, gives nothing;
// otherwise the identifier in canonical form without extensions.
std::optional<LanguageId> parse_language_tag(std::string_view text);

// A preferred language as the system names it (en_US.UTF-8, de_CH@euro) as a canonical tag, or
// nothing: too long, the plain C locale, or not a locale identifier.
std::optional<std::string> normalize_system_tag(std::string_view text);

// The tag among the 19 catalog tags that the requested list negotiates to, "en" when none
// matches. Only the first 32 entries count, parseable or not.
std::string negotiate_language(std::span<const std::string> requested);

// True when a saved language tag would be shown in its own language: English, or a tag that
// negotiates to a language whose catalog is built in.
bool is_language_available(std::string_view tag);

// The system's preferred languages, gathered once by the host.
struct SystemLanguages {
    std::vector<std::string> preferred;     // normalised, at most 32
    std::optional<std::string> region_tag;  // a copy of the first preferred language

    // From the system's list in its order: at most the first 32, each normalised, refused ones
    // dropped.
    static SystemLanguages from_preferred(std::span<const std::string> raw);
    // From LANGUAGE (a colon-separated list), then the messages locale: the first of LC_ALL,
    // LC_MESSAGES and LANG that is set and not empty. `getenv` reads one variable.
    using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
    static SystemLanguages from_environment(const EnvironmentReader& getenv);
    static SystemLanguages from_process_environment();
};

// One of the two settings: the system default, or an explicit tag.
struct LocaleSetting {
    std::optional<std::string> tag;  // nothing: system default

    static LocaleSetting system_default() { return {}; }
    static LocaleSetting explicit_tag(std::string tag) { return LocaleSetting{std::move(tag)}; }
    // The settings document's form: "system" or a tag.
    static LocaleSetting from_text(std::string_view text);
    bool operator==(const LocaleSetting&) const = default;
};

struct LocaleSettings {
    LocaleSetting language;       // the key `language`
    LocaleSetting format_locale;  // the key `format_locale`
    bool operator==(const LocaleSettings&) const = default;
};

// The text of a 64-byte setting buffer: its bytes as UTF-8 with trailing NUL bytes removed, or
// the empty text when they are not valid UTF-8.
std::string trim_trailing_nuls(std::span<const std::uint8_t, 64> buffer);

// The list handed to negotiation: the explicit tag alone, or the system's preferred languages.
std::vector<std::string> requested_languages(const LocaleSetting& language, const SystemLanguages& system);

// The tag handed to the regional formatter: the explicit tag, else the system region, else
// "en-US"; in canonical form, or "en-US" when it does not parse.
std::string regional_tag(const LocaleSetting& format_locale, const SystemLanguages& system);

// The UI's localisation state, kept by the host for the life of the UI.
struct LocalizationState {
    std::vector<std::string> preferred_languages;
    std::optional<std::string> system_region_tag;
    std::string effective_language;             // one of the catalog tags
    std::optional<std::string> region_failure;  // the regional format asked for was unavailable
    std::shared_ptr<const RegionalFormatter> formatter;
    std::shared_ptr<const Localization> localization;
    LocaleSetting applied_language;
    LocaleSetting applied_format_locale;
};

// How a regional formatter is built for a tag; `regional_formatter` unless a test says otherwise.
using FormatterFactory = std::function<Result<std::shared_ptr<const RegionalFormatter>>(std::string_view tag)>;

// Builds the state at UI set-up. A regional format that cannot be built falls back to "en-US"
// with the failure kept; a catalog failure fails the whole set-up.
Result<LocalizationState> install(const LocaleSettings& settings, const SystemLanguages& system,
                                  const FormatterFactory& make_formatter = regional_formatter);

// Updates the state after the user applied settings; never fails. A regional format that cannot
// be built keeps the previous one and records the failure.
void apply_settings(LocalizationState& state, const LocaleSettings& settings,
                    const FormatterFactory& make_formatter = regional_formatter);

}  // namespace localization
