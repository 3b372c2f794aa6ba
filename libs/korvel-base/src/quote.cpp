/*
 * Puts text in double quotes, escaping quotes, backslashes, control characters and bytes that do
 * not decode as UTF-8. The loop moves one decoded character at a time and copies other characters
 * unchanged.
 */
#include "korvel_base/quote.hpp"

#include <cstdint>

#include "korvel_base/utf8.hpp"

namespace korvel_base {

namespace {

void append_hex(std::string& out, std::uint32_t value, bool pad_two) {
    static constexpr char digits[] = "0123456789abcdef";
    char buffer[8];
    int n = 0;
    // Digits are produced lowest first and appended in reverse. Testing at the end gives zero its
    // one digit, and 32 bits fill the buffer's eight places at most.
    do {
        buffer[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    if (pad_two && n < 2) buffer[n++] = '0';
    while (n > 0) out += buffer[--n];
}

}  // namespace

std::string quote_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const auto decoded = utf8::decode_one(text.substr(at));
        if (!decoded) {
            // Only one byte is consumed, so decoding resumes right after it: a lone 0xFF becomes
            // \xff.
            out += "\\x";
            append_hex(out, static_cast<unsigned char>(text[at]), true);
            ++at;
            continue;
        }
        const char32_t c = decoded->value;
        switch (c) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\0': out += "\\0"; break;
        default:
            if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
                out += "\\u{";
                append_hex(out, static_cast<std::uint32_t>(c), false);
                out += '}';
            } else {
                out.append(text.substr(at, decoded->length));
            }
        }
        at += decoded->length;
    }
    out += '"';
    return out;
}

}  // namespace korvel_base
