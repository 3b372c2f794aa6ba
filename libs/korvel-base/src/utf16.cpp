/*
 * Converts between UTF-8 and UTF-16, and between UTF-16 units and little-endian bytes. Both
 * to_utf8 forms walk the units through next_scalar and differ in how they treat an unpaired
 * surrogate: the strict one stops with an error, the lossy one writes U+FFFD. from_utf8 needs no
 * error result because it repairs bad input first.
 */
#include "korvel_base/utf16.hpp"

#include "korvel_base/utf8.hpp"

namespace korvel_base::utf16 {

namespace {

constexpr bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::string hex4(char16_t u) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "U+";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(u >> shift) & 0xF]);
    return out;
}

// Decodes the scalar value at `i`, advancing `i`; nothing for an unpaired surrogate (then `i`
// moves past that one unit).
bool next_scalar(std::u16string_view units, std::size_t& i, char32_t& out) {
    const char16_t u = units[i++];
    if (is_high(u) && i < units.size() && is_low(units[i])) {
        // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        out = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i]) - 0xDC00);
        ++i;
        return true;
    }
    // Only the one unit has been consumed, so whatever follows a lone high surrogate is still
    // decoded in its own right.
    if (is_high(u) || is_low(u)) return false;
    out = u;
    return true;
}

}  // namespace

std::u16string from_utf8(std::string_view text) {
    // Ill-formed input is first made well-formed the one way the UTF-8 helpers do it.
    std::string repaired;
    if (!utf8::is_valid(text)) {
        repaired = utf8::decode_lossy(text);
        // The view now points into repaired, which is why that string is declared outside this
        // block.
        text = repaired;
    }
    std::u16string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto d = utf8::decode_one(text.substr(at));
        // The result is read unchecked: the text is well-formed by now and at always sits on a
        // character boundary.
        const char32_t v = d->value;
        at += d->length;
        if (v >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(v));
        }
    }
    return out;
}

std::expected<std::string, Utf16Error> to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    std::size_t i = 0;
    while (i < units.size()) {
        // next_scalar moves i even when it fails, so the error needs the position saved
        // beforehand.
        const std::size_t at = i;
        char32_t v;
        if (!next_scalar(units, i, v))
            return std::unexpected(Utf16Error{at, "unpaired surrogate " + hex4(units[at]) + " at code unit " + std::to_string(at)});
        utf8::append(out, v);
    }
    return out;
}

std::string to_utf8_lossy(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    std::size_t i = 0;
    while (i < units.size()) {
        char32_t v;
        // v is unset after a failure and is read only on success.
        utf8::append(out, next_scalar(units, i, v) ? v : char32_t{0xFFFD});
    }
    return out;
}

std::vector<std::uint8_t> to_le_bytes(std::u16string_view units) {
    std::vector<std::uint8_t> out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

std::expected<std::u16string, Utf16Error> from_le_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 2 != 0)
        return std::unexpected(Utf16Error{bytes.size(), "UTF-16LE data has an odd length of " + std::to_string(bytes.size()) + " bytes"});
    std::u16string out;
    out.reserve(bytes.size() / 2);
    // The even length keeps i + 1 in range. Bytes 0x3D 0xD8 give 0xD83D; surrogate pairing is not
    // checked here.
    for (std::size_t i = 0; i < bytes.size(); i += 2) out.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return out;
}

}  // namespace korvel_base::utf16
