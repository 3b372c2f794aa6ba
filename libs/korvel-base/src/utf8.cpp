/*
 * Validates, decodes, repairs and encodes UTF-8 held in byte views. char_length holds the single
 * definition of a well-formed character, and the validating and decoding functions all ask it, so
 * they agree on where a character ends and what is rejected. append goes the other way, from a
 * scalar value to bytes.
 */
#include "korvel_base/utf8.hpp"

#include <cstring>

namespace korvel_base::utf8 {

namespace {

// Length of the well-formed character at the start of `s`, or 0 when ill-formed. When ill-formed,
// `*maximal` receives the length of the maximal ill-formed subpart (at least 1), and `*cut_short`
// whether the end of `s` came before the character's end.
std::size_t char_length(std::string_view s, std::size_t* maximal, bool* cut_short = nullptr) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Needs at least one byte; the callers rule out empty input first.
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    std::size_t need;
    // Bounds for the second byte only. The raised lower bounds after 0xE0 and 0xF0 shut out
    // overlong forms, 0x9F after 0xED shuts out surrogates, and 0x8F after 0xF4 shuts out values
    // above 0x10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        if (maximal) *maximal = 1;
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= s.size()) {
            // For E2 82 at the end of input this reports 2 and sets cut_short, as a third byte
            // could still complete the character.
            if (maximal) *maximal = i;
            if (cut_short) *cut_short = true;
            return 0;
        }
        const unsigned char b = byte(i);
        const unsigned char l = (i == 1) ? lo : 0x80;
        const unsigned char h = (i == 1) ? hi : 0xBF;
        if (b < l || b > h) {
            // The offending byte is not counted because it may begin the next character: E2 41
            // reports 1, so the 'A' survives.
            if (maximal) *maximal = i;
            return 0;
        }
    }
    return need;
}

}  // namespace

std::size_t valid_prefix(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // ASCII runs are the common case: eight bytes at a time while none has its high bit set.
        while (at + 8 <= bytes.size()) {
            std::uint64_t word;
            // memcpy allows any alignment, and the mask tests every byte alike, so byte order does
            // not matter.
            std::memcpy(&word, bytes.data() + at, 8);
            if (word & 0x8080808080808080ull) break;
            at += 8;
        }
        if (at >= bytes.size()) break;
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const std::size_t n = char_length(bytes.substr(at), nullptr);
        if (n == 0) return at;
        at += n;
    }
    return at;
}

std::optional<Decoded> decode_one(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    const std::size_t n = char_length(bytes, nullptr);
    if (n == 0) return std::nullopt;
    auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
    // char_length has already checked the bytes, so masking and joining is enough: E2 82 AC gives
    // 0x2000 | 0x80 | 0x2C = 0x20AC.
    char32_t v;
    switch (n) {
    case 1: v = b(0); break;
    case 2: v = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F); break;
    case 3: v = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F); break;
    default: v = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F); break;
    }
    return Decoded{v, n};
}

std::optional<IllFormed> ill_formed_prefix(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    // Nothing is returned for empty input or a well-formed start. cut_short lets a caller tell a
    // character that merely lacks its end from one that is wrong.
    IllFormed ill{1, false};
    if (char_length(bytes, &ill.length, &ill.cut_short) != 0) return std::nullopt;
    return ill;
}

std::string decode_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t maximal = 1;
        const std::size_t n = char_length(bytes.substr(at), &maximal);
        if (n == 0) {
            // These bytes are U+FFFD, written once for each maximal subpart: E2 82 41 becomes one
            // U+FFFD followed by 'A'.
            out += "\xEF\xBF\xBD";
            at += maximal;
        } else {
            out.append(bytes.substr(at, n));
            at += n;
        }
    }
    return out;
}

void append(std::string& out, char32_t v) {
    // Surrogates and values past 0x10FFFF have no well-formed encoding, so they are replaced and
    // the output stays valid.
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) v = 0xFFFD;
    if (v < 0x80) {
        out += static_cast<char>(v);
    } else if (v < 0x800) {
        out += static_cast<char>(0xC0 | (v >> 6));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        out += static_cast<char>(0xE0 | (v >> 12));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (v >> 18));
        out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (v & 0x3F));
    }
}

std::size_t floor_char_boundary(std::string_view text, std::size_t limit) {
    if (limit >= text.size()) return text.size();
    // text[cut] is the first byte left out; while it is a continuation byte the cut would split a
    // character. For C3 A9 and limit 1 the result is 0.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace korvel_base::utf8
