/*
 * Compares and searches text while ignoring case, and trims white space from both ends. Equality
 * folds only the letters A to Z, whereas the search turns to Unicode lower-casing once either side
 * holds a byte outside ASCII. Trimming decodes UTF-8 and returns a view into the caller's memory,
 * which must outlive the result.
 */
#include "korvel_app/text.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_l10n/lower_case.hpp"

namespace korvel_app::text {

namespace {

// Bytes from 0x80 up pass through unchanged, so "É" and "é" stay different here.
constexpr char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool folded_range_equal(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool equal_ascii_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Sixteen bytes at a time: most keys compared are equal or differ early, and a block that is
    // equal as bytes needs no folding.
    std::size_t i = 0;
    for (; i + 16 <= a.size(); i += 16)
        if (std::memcmp(a.data() + i, b.data() + i, 16) != 0 && !folded_range_equal(a.data() + i, b.data() + i, 16))
            return false;
    // Compares the 0 to 15 bytes left over: 35 bytes give blocks at 0 and 16 and a tail of 3.
    return folded_range_equal(a.data() + i, b.data() + i, a.size() - i);
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
    if (part.empty()) return true;
    // ASCII texts lower-case to ASCII byte for byte: searched without copies.
    if (is_ascii(text) && is_ascii(part)) {
        if (part.size() > text.size()) return false;
        for (std::size_t at = 0; at + part.size() <= text.size(); ++at)
            if (folded_range_equal(text.data() + at, part.data(), part.size())) return true;
        return false;
    }
    const std::string lower_text = localization::unicode_text::to_lower(text);
    const std::string lower_part = localization::unicode_text::to_lower(part);
    return lower_text.find(lower_part) != std::string::npos;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = korvel_base::utf8::decode_one(text.substr(begin));
        if (!decoded || !korvel_base::unicode::is_white_space(decoded->value)) break;
        begin += decoded->length;
    }
    // Holds the end of the last character that is not white space, so inner spaces stay: " a b "
    // gives begin 1, then end 2 and 4, hence "a b".
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        const auto decoded = korvel_base::utf8::decode_one(text.substr(at));
        // A byte that does not decode counts as text and is stepped over singly, so the scan can
        // go on past it.
        const std::size_t length = decoded ? decoded->length : 1;
        if (!decoded || !korvel_base::unicode::is_white_space(decoded->value)) end = at + length;
        at += length;
    }
    return text.substr(begin, end - begin);
}

}  // namespace korvel_app::text
