#include "korvel_base/unicode.hpp"

#include "korvel_base/utf8.hpp"

namespace korvel_base::unicode {

std::string_view trim_start(std::string_view text) {
    while (!text.empty()) {
        const auto d = utf8::decode_one(text);
        if (!d || !is_white_space(d->value)) break;
        text.remove_prefix(d->length);
    }
    return text;
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        // Step back over continuation bytes to where the last character would begin (a
        // character is at most four bytes long).
        std::size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        const auto d = utf8::decode_one(text.substr(start));
        if (!d || start + d->length != text.size() || !is_white_space(d->value)) break;
        text.remove_suffix(d->length);
    }
    return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

}  // namespace korvel_base::unicode
