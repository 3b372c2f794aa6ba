/*
 * Turns locale text into a setting: check_locale maps "system" to an empty value and hands other
 * text to parse_locale_tag, which judges each dash-separated part.
 */
#include <algorithm>
#include <cstring>

#include "korvel_app/settings/storage.hpp"

namespace korvel_app::settings::storage {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The first part needs 2 to 8 letters; later parts may have 1 to 8 letters or digits.
bool valid_subtag(std::string_view part, bool first) {
    if (first) {
        return part.size() >= 2 && part.size() <= 8 && std::ranges::all_of(part, ascii_letter);
    }
    return !part.empty() && part.size() <= 8 &&
           std::ranges::all_of(part, [](char c) { return ascii_letter(c) || ascii_digit(c); });
}

}  // namespace

std::expected<LocaleTag, std::string> parse_locale_tag(std::string_view text) {
    const auto refused = std::unexpected(std::string(invalid_locale_text));
    if (text.size() > settings::limits::locale_tag_bytes) return refused;
    bool first = true;
    std::size_t start = 0;
    // "en-US" gives "en" and "US". "en-" ends in an empty part and is refused.
    while (true) {
        const std::size_t dash = text.find('-', start);
        const std::string_view part = text.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        if (!valid_subtag(part, first)) return refused;
        if (dash == std::string_view::npos) break;
        start = dash + 1;
        first = false;
    }
    LocaleTag tag;
    // LocaleTag::text() stops at a zero byte, so the bytes after a shorter tag must be zero.
    std::memcpy(tag.bytes.data(), text.data(), text.size());
    return tag;
}

std::expected<LocaleSetting, std::string> check_locale(std::string_view text) {
    // Tested first, because "system" would also pass as a six-letter tag.
    if (text == "system") return LocaleSetting{};
    auto tag = parse_locale_tag(text);
    if (!tag) return std::unexpected(std::move(tag).error());
    return LocaleSetting{*tag};
}

}  // namespace korvel_app::settings::storage
