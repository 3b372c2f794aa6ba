/*
 * Steps through UTF-8 text by character for splitting, boundary tests and counting, and hands
 * lower-casing to ICU. The split decodes each character, while the boundary test and the count
 * look at single bytes and rely on valid UTF-8.
 */
#include "unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "icu_text.hpp"
#include "korvel_base/unicode.hpp"
#include "korvel_base/utf8.hpp"

namespace localization::unicode_text {

namespace {

// The length of the white-space character at the start of `text`, or 0.
std::size_t space_at(std::string_view text) {
    auto decoded = korvel_base::utf8::decode_one(text);
    return decoded && korvel_base::unicode::is_white_space(decoded->value) ? decoded->length : 0;
}

}  // namespace

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (std::size_t n = space_at(text.substr(i))) {
            // Adjacent or leading spaces leave i equal to start, so no empty piece is added.
            if (i > start) pieces.push_back(text.substr(start, i - start));
            i += n;
            start = i;
            continue;
        }
        auto decoded = korvel_base::utf8::decode_one(text.substr(i));
        // A byte that does not decode stays in the current piece; stepping over it keeps the loop
        // moving.
        i += decoded ? decoded->length : 1;
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

bool is_char_boundary(std::string_view text, std::size_t position) {
    if (position == 0 || position == text.size()) return true;
    if (position > text.size()) return false;
    // Continuation bytes have the form 10xxxxxx. In é, stored as C3 A9, position 1 is therefore
    // not a boundary.
    return (static_cast<unsigned char>(text[position]) & 0xC0) != 0x80;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string to_lower(std::string_view text) {
    icu::UnicodeString u = icu_text::from_utf8(text);
    u.toLower(icu::Locale::getRoot());
    return icu_text::to_utf8(u);
}

}  // namespace localization::unicode_text
