// Language tags, negotiation of the interface language, the system's preferred languages, and
// the UI's localisation state.

#include "korvel_l10n/language.hpp"

#include <algorithm>
#include <cstdlib>
#include <unicode/locid.h>

#include "icu_text.hpp"
#include "korvel_base/utf8.hpp"

namespace localization {
namespace {

bool all_of(std::string_view s, bool (*pred)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), pred); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

// The library's canonical text of a Unicode locale identifier, or nothing when it does not parse.
std::optional<std::string> canonical_locale_text(std::string_view text) {
    if (text.empty() || text.size() > limits::tag_bytes) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(icu_text::string_piece(text), status);
    if (U_FAILURE(status) || locale.isBogus()) return std::nullopt;
    std::string canonical = locale.toLanguageTag<std::string>(status);
    if (U_FAILURE(status) || canonical.empty()) return std::nullopt;
    return canonical;
}

// Reads the language identifier at the start of canonical text; extensions and private use end it.
std::optional<LanguageId> language_id_of(std::string_view canonical) {
    std::vector<std::string_view> subtags;
    // The test is <= so that a trailing dash still yields its empty last subtag. For "en-US" start
    // goes 0, 3, then 6, which is past the size of 5 and ends the loop.
    for (std::size_t start = 0; start <= canonical.size();) {
        std::size_t dash = canonical.find('-', start);
        if (dash == std::string_view::npos) dash = canonical.size();
        subtags.push_back(canonical.substr(start, dash - start));
        start = dash + 1;
    }
    LanguageId id;
    std::size_t k = 0;
    // A four-letter first subtag is refused because that length belongs to scripts. Text starting
    // with a one-letter subtag, such as "x-foo", gives no identifier either.
    if (k < subtags.size() && all_of(subtags[k], is_alpha) &&
        (subtags[k].size() == 2 || subtags[k].size() == 3 || (subtags[k].size() >= 5 && subtags[k].size() <= 8))) {
        id.language = std::string(subtags[k]);
        if (id.language == "und") id.language.clear();
        ++k;
    } else {
        return std::nullopt;
    }
    // Script, region and variants are each taken only if the next subtag has their shape, so a
    // missing part is skipped without losing the place: in "de-CH" the "CH" fails the script test
    // and becomes the region.
    if (k < subtags.size() && subtags[k].size() == 4 && all_of(subtags[k], is_alpha)) id.script = std::string(subtags[k++]);
    if (k < subtags.size() && ((subtags[k].size() == 2 && all_of(subtags[k], is_alpha)) ||
                               (subtags[k].size() == 3 && all_of(subtags[k], is_digit))))
        id.region = std::string(subtags[k++]);
    while (k < subtags.size() && all_of(subtags[k], is_alnum) &&
           ((subtags[k].size() >= 5 && subtags[k].size() <= 8) || (subtags[k].size() == 4 && is_digit(subtags[k][0]))))
        id.variants.emplace_back(subtags[k++]);
    return id;
}

// An empty subtag is a wildcard only on a side flagged as a range; otherwise it equals only
// another empty one.
bool subtag_matches(const std::string& a, const std::string& b, bool a_range, bool b_range) {
    return (a_range && a.empty()) || (b_range && b.empty()) || a == b;
}

bool matches(const LanguageId& self, const LanguageId& other, bool self_range, bool other_range) {
    bool variants = (self_range && self.variants.empty()) || (other_range && other.variants.empty()) ||
                    self.variants == other.variants;
    return subtag_matches(self.language, other.language, self_range, other_range) &&
           subtag_matches(self.script, other.script, self_range, other_range) &&
           subtag_matches(self.region, other.region, self_range, other_range) && variants;
}

// Adds likely subtags; true when that changed the identifier.
bool maximize(LanguageId& id) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(icu_text::string_piece(id.text()), status);
    if (U_FAILURE(status)) return false;
    locale.addLikelySubtags(status);
    if (U_FAILURE(status)) return false;
    auto canonical = locale.toLanguageTag<std::string>(status);
    if (U_FAILURE(status)) return false;
    auto maximized = language_id_of(canonical);
    if (!maximized || *maximized == id) return false;
    id = std::move(*maximized);
    return true;
}

const std::vector<LanguageId>& supported_ids() {
    // Built on first use and in the order of catalog_tags(), since lookup uses one index for both
    // lists. Each tag in the table has to parse, because the result is dereferenced without a
    // test.
    static const std::vector<LanguageId> ids = [] {
        std::vector<LanguageId> out;
        for (auto tag : catalog_tags()) out.push_back(*parse_language_tag(tag));
        return out;
    }();
    return ids;
}

// The lookup strategy of Fluent's language negotiation for one requested identifier: the first
// supported tag that a step accepts, steps in this order.
std::optional<std::string_view> lookup(LanguageId request) {
    // For "en-GB" the second step accepts "en", whose empty region is a wildcard. "pt-PT" differs
    // from "pt-BR" in region until the region is cleared; then likely subtags turn "pt-Latn" into
    // "pt-Latn-BR", which "pt-BR" accepts.
    const auto& available = supported_ids();
    auto tags = catalog_tags();
    auto test = [&](bool available_range, bool request_range) -> std::optional<std::string_view> {
        for (std::size_t k = 0; k < available.size(); ++k)
            if (matches(available[k], request, available_range, request_range)) return tags[k];
        return std::nullopt;
    };
    if (auto found = test(false, false)) return found;  // exact
    if (auto found = test(true, false)) return found;   // a supported tag as a range
    if (maximize(request))
        if (auto found = test(true, false)) return found;  // the request with likely subtags
    request.variants.clear();
    if (auto found = test(true, true)) return found;  // without variants, both as ranges
    request.region.clear();
    if (maximize(request))
        if (auto found = test(true, false)) return found;  // without region, maximised
    // maximize may just have filled the region in again, so it has to be cleared a second time.
    request.region.clear();
    return test(true, true);  // without region, as a range
}

}  // namespace

std::string LanguageId::text() const {
    std::string out = language.empty() ? "und" : language;
    if (!script.empty()) out += "-" + script;
    if (!region.empty()) out += "-" + region;
    for (const auto& variant : variants) out += "-" + variant;
    return out;
}

std::optional<LanguageId> parse_language_tag(std::string_view text) {
    auto canonical = canonical_locale_text(text);
    if (!canonical) return std::nullopt;
    return language_id_of(*canonical);
}

std::optional<std::string> normalize_system_tag(std::string_view text) {
    if (text.size() > limits::tag_bytes) return std::nullopt;
    // "de_DE.UTF-8@euro" is cut at the dot to "de_DE" and then becomes "de-DE". Text with neither
    // mark is kept whole, as find_first_of returns npos.
    std::string tag(text.substr(0, text.find_first_of(".@")));
    std::replace(tag.begin(), tag.end(), '_', '-');
    // The cut has already reduced "C.UTF-8" to "C", so that form is refused here too.
    if (tag == "C" || tag == "POSIX") return std::nullopt;
    return canonical_locale_text(tag);
}

std::string negotiate_language(std::span<const std::string> requested) {
    std::size_t count = std::min(requested.size(), limits::system_languages);
    // The order of requests is the order of preference: for "da" then "de-AT", nothing supported
    // fits "da" and "de" is returned. A tag that does not parse is skipped, and entries past the
    // limit are not looked at.
    for (std::size_t k = 0; k < count; ++k) {
        auto id = parse_language_tag(requested[k]);
        if (!id) continue;
        if (auto found = lookup(std::move(*id))) return std::string(*found);
    }
    return "en";
}

bool is_language_available(std::string_view tag) {
    auto id = parse_language_tag(tag);
    // English is settled first because "en" is also what negotiate_language returns when nothing
    // fits, and the later test could not tell the two apart.
    if (id && id->language == "en") return true;
    std::string one[] = {std::string(tag)};
    std::string negotiated = negotiate_language(one);
    if (negotiated == "en") return false;
    // Until a language's catalog is built in, choosing it shows English.
    const CatalogRow* row = catalog_row(negotiated);
    return row && row->text;
}

SystemLanguages SystemLanguages::from_preferred(std::span<const std::string> raw) {
    SystemLanguages out;
    std::size_t count = std::min(raw.size(), limits::system_languages);
    for (std::size_t k = 0; k < count; ++k)
        if (auto tag = normalize_system_tag(raw[k])) out.preferred.push_back(std::move(*tag));
    if (!out.preferred.empty()) out.region_tag = out.preferred.front();
    return out;
}

SystemLanguages SystemLanguages::from_environment(const EnvironmentReader& getenv) {
    std::vector<std::string> raw;
    if (auto list = getenv("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            std::size_t colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            if (!entry.empty()) raw.emplace_back(entry);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Only the first non-empty variable counts. With LANGUAGE "de:fr", LC_ALL empty, LC_MESSAGES
    // unset and LANG "en_GB.UTF-8", the preferred tags are "de", "fr" and "en-GB", and the region
    // tag is "de".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = getenv(name);
        if (value && !value->empty()) {
            raw.push_back(*value);
            break;
        }
    }
    return from_preferred(raw);
}

SystemLanguages SystemLanguages::from_process_environment() {
    return from_environment([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

LocaleSetting LocaleSetting::from_text(std::string_view text) {
    // "system" is the one reserved word. Other text is kept unchecked; a tag that does not parse
    // leads to English in negotiate_language and to "en-US" in regional_tag.
    if (text == "system") return system_default();
    return explicit_tag(std::string(text));
}

// Text may fill all 64 bytes with no terminator, so the end is found by dropping zeros from the
// back. An all-zero buffer, or bytes that are not valid UTF-8, give an empty string.
std::string trim_trailing_nuls(std::span<const std::uint8_t, 64> buffer) {
    std::string text(buffer.begin(), buffer.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (!korvel_base::utf8::is_valid(text)) return {};
    return text;
}

std::vector<std::string> requested_languages(const LocaleSetting& language, const SystemLanguages& system) {
    // An explicit language replaces the system list; if it is unsupported the result is English,
    // not the next system language.
    if (language.tag) return {*language.tag};
    return system.preferred;
}

std::string regional_tag(const LocaleSetting& format_locale, const SystemLanguages& system) {
    std::string tag = format_locale.tag ? *format_locale.tag : system.region_tag.value_or("en-US");
    // An explicit tag that does not parse gives "en-US" directly, without trying the system's
    // region. Extensions survive here, unlike in a LanguageId.
    return canonical_locale_text(tag).value_or("en-US");
}

Result<LocalizationState> install(const LocaleSettings& settings, const SystemLanguages& system,
                                  const FormatterFactory& make_formatter) {
    LocalizationState state;
    state.preferred_languages = system.preferred;
    state.system_region_tag = system.region_tag;

    auto formatter = make_formatter(regional_tag(settings.format_locale, system));
    if (!formatter) {
        // The text is copied before the retry below overwrites the error.
        state.region_failure = formatter.error().text;
        formatter = make_formatter("en-US");
        if (!formatter) return std::unexpected(formatter.error());
    }
    state.formatter = std::move(*formatter);

    state.effective_language = negotiate_language(requested_languages(settings.language, system));
    auto base = Localization::load(state.formatter);
    if (!base) return std::unexpected(base.error());
    auto chosen = Localization::for_language(**base, state.formatter, state.effective_language);
    if (!chosen) return std::unexpected(chosen.error());
    state.localization = std::move(*chosen);
    // The settings as asked for are stored, not what they resolved to, since apply_settings
    // compares against them.
    state.applied_language = settings.language;
    state.applied_format_locale = settings.format_locale;
    return state;
}

void apply_settings(LocalizationState& state, const LocaleSettings& settings, const FormatterFactory& make_formatter) {
    // Settings equal to the last applied ones return here, also after a region failure, so that
    // formatter is not tried again.
    if (settings.language == state.applied_language && settings.format_locale == state.applied_format_locale) return;

    SystemLanguages system{state.preferred_languages, state.system_region_tag};
    std::string tag = regional_tag(settings.format_locale, system);
    // A new region has to yield both a formatter and a localization bound to it before either is
    // replaced. If one step fails, the old pair stays in use and only region_failure changes.
    if (tag == state.formatter->tag()) {
        state.region_failure.reset();
    } else if (auto formatter = make_formatter(tag); !formatter) {
        state.region_failure = formatter.error().text;
    } else if (auto rebuilt = Localization::for_language(*state.localization, *formatter, state.effective_language);
               !rebuilt) {
        state.region_failure = rebuilt.error().text;
    } else {
        state.formatter = std::move(*formatter);
        state.localization = std::move(*rebuilt);
        state.region_failure.reset();
    }

    // This runs whatever became of the region, using the formatter now in the state, so a bad
    // region does not block a change of language.
    state.effective_language = negotiate_language(requested_languages(settings.language, system));
    if (auto chosen = Localization::for_language(*state.localization, state.formatter, state.effective_language))
        state.localization = std::move(*chosen);

    state.applied_language = settings.language;
    state.applied_format_locale = settings.format_locale;
}

}  // namespace localization
