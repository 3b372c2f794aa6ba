/*
 * Finds the bytes of XML text that need attention, and checks or decodes what stands there: names,
 * references, line ends and the XML declaration. Two constant tables classify bytes, and the
 * scanning loops use them to finish what the 16-byte SSE2 blocks leave over, or to do the whole
 * scan where SSE2 is absent. The functions keep no state between calls; they take a view and
 * mostly a start offset, and hand back an offset, a fault value or views into the caller's text,
 * which must outlive those results. Names are measured by scan_name, on which both the
 * qualified-name check and the reference parser build, and decode_text in turn relies on the
 * reference parser.
 */
#include "xml/lexer.hpp"

#include "korvel_base/utf8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel_vuve::xml::detail {

namespace {

// The order of the assignments matters: all of 0x00 to 0x1F is marked bad first, then tab, line
// feed and carriage return are overwritten with their own classes. Bytes not named here stay 0,
// which lets a scan pass them with a single mask test.
constexpr std::array<std::uint8_t, 256> make_byte_class() {
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 0x20; ++b) table[b] = c_bad;
    table['\t'] = c_tab_lf;
    table['\n'] = c_tab_lf;
    table['\r'] = c_cr;
    table['<'] = c_less;
    table['&'] = c_amp;
    table[']'] = c_bracket;
    table['"'] = c_quote;
    table['\''] = c_quote;
    table[0xEF] = c_ef;
    return table;
}

// ASCII name characters: 1 may start a name, 2 may continue one.
constexpr std::array<std::uint8_t, 128> make_ascii_names() {
    std::array<std::uint8_t, 128> table{};
    for (int c = 'a'; c <= 'z'; ++c) table[c] = 3;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = 3;
    // The colon counts as a full name character here, so scan_name runs across "a:b" in one go.
    // The rules on where a colon may stand are left to split_name and check_qname.
    table['_'] = 3;
    table[':'] = 3;
    for (int c = '0'; c <= '9'; ++c) table[c] = 2;
    table['-'] = 2;
    table['.'] = 2;
    return table;
}
constexpr auto ascii_names = make_ascii_names();

std::string at_byte(std::size_t offset) { return " at byte " + std::to_string(offset); }

}  // namespace

// External linkage comes from the extern declaration in the header; a const object at namespace
// scope would otherwise be local to this source file, and the inline class_of could not reach it
// from elsewhere.
const std::array<std::uint8_t, 256> byte_class = make_byte_class();

bool is_all_space(std::string_view text) {
    for (char c : text)
        if (!is_space(c)) return false;
    return true;
}

// The ASCII branch must come first, since ascii_names has only 128 entries. The gaps between the
// ranges are deliberate parts of the XML grammar: U+00D7, U+00F7 and U+037E, for instance, may not
// start a name.
bool is_name_start(char32_t c) {
    if (c < 0x80) return (ascii_names[c] & 1) != 0;
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// For ASCII any nonzero entry will do, because both 2 (continue only) and 3 (start or continue)
// allow the character here.
bool is_name_char(char32_t c) {
    if (c < 0x80) return ascii_names[c] != 0;
    return is_name_start(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

#if defined(__SSE2__)
namespace {

inline __m128i splat(char c) { return _mm_set1_epi8(c); }
// The unaligned load is needed because a scan may begin at any offset of the text.
inline __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i is(__m128i v, char c) { return _mm_cmpeq_epi8(v, splat(c)); }
// Bytes 0x00 to 0x1F (a signed compare alone would take bytes from 0x80 too).
inline __m128i control(__m128i v) {
    return _mm_and_si128(_mm_cmplt_epi8(v, splat(0x20)), _mm_cmpgt_epi8(v, splat(-1)));
}

// Runs `mask_of` over 16-byte blocks; gives the first marked position, or where the blocks end.
template <class MaskOf>
inline bool find_block(const char* data, std::size_t size, std::size_t& at, MaskOf mask_of) {
    // The bound keeps each load inside the text. When fewer than 16 bytes remain, `at` has already
    // moved past the searched blocks, as it is a reference, so the caller's byte loop goes on from
    // there and not from the start.
    while (at + 16 <= size) {
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(mask_of(load(data + at))));
        if (mask != 0) {
            // Bit n of the mask stands for byte n of the block, so the lowest set bit is the
            // earliest hit: with `at` 16 and mask 0x28 (bits 3 and 5) the result is 19. The test
            // for zero must come first, as __builtin_ctz is undefined for 0.
            at += static_cast<std::size_t>(__builtin_ctz(mask));
            return true;
        }
        at += 16;
    }
    return false;
}

}  // namespace
#endif

// The block test and the `stops` mask below describe the same set of bytes and must be changed
// together; otherwise the result would depend on how far a byte lies from the end of the text.
// Carriage return has no compare of its own in the block test: it is caught as a control that is
// not blank.
std::size_t find_text_special(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
    if (find_block(text.data(), text.size(), at, [](__m128i v) {
            const __m128i blank = _mm_or_si128(is(v, '\t'), is(v, '\n'));
            const __m128i marks = _mm_or_si128(_mm_or_si128(is(v, '<'), is(v, '&')),
                                               _mm_or_si128(is(v, ']'), is(v, static_cast<char>(0xEF))));
            return _mm_or_si128(marks, _mm_andnot_si128(blank, control(v)));
        }))
        return at;
#endif
    constexpr std::uint8_t stops = c_less | c_amp | c_cr | c_bracket | c_bad | c_ef;
    while (at < text.size() && (class_of(text[at]) & stops) == 0) ++at;
    return at;
}

std::size_t find_value_special(std::string_view text, std::size_t at, char quote) {
#if defined(__SSE2__)
    const __m128i q = splat(quote);
    if (find_block(text.data(), text.size(), at, [q](__m128i v) {
            const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), is(v, '<')),
                                               _mm_or_si128(is(v, '&'), is(v, static_cast<char>(0xEF))));
            return _mm_or_si128(marks, control(v));
        }))
        return at;
#endif
    // The quote is compared separately because c_quote covers both kinds, while only the one that
    // opened the value may end it. In "it's" within double quotes the apostrophe is passed over.
    constexpr std::uint8_t stops = c_less | c_amp | c_cr | c_tab_lf | c_bad | c_ef;
    while (at < text.size() && (class_of(text[at]) & stops) == 0 && text[at] != quote) ++at;
    return at;
}

std::size_t find_char_check(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
    if (find_block(text.data(), text.size(), at, [](__m128i v) {
            const __m128i blank = _mm_or_si128(_mm_or_si128(is(v, '\t'), is(v, '\n')), is(v, '\r'));
            // The signed compare takes the controls and every byte from 0x80.
            return _mm_andnot_si128(blank, _mm_cmplt_epi8(v, splat(0x20)));
        }))
        return at;
#endif
    while (at < text.size()) {
        const auto b = static_cast<unsigned char>(text[at]);
        if (b >= 0x80 || (class_of(text[at]) & c_bad)) break;
        ++at;
    }
    return at;
}

std::size_t find_tag_special(std::string_view text, std::size_t at) {
#if defined(__SSE2__)
    if (find_block(text.data(), text.size(), at,
                   [](__m128i v) { return _mm_or_si128(is(v, '>'), _mm_or_si128(is(v, '"'), is(v, '\''))); }))
        return at;
#endif
    while (at < text.size() && text[at] != '>' && text[at] != '"' && text[at] != '\'') ++at;
    return at;
}

// Hops from one suspicious byte to the next. An ASCII stop is a forbidden control and is returned
// at once; of the longer characters only those beginning with 0xEF can be U+FFFE or U+FFFF, so the
// others are stepped over. Surrogates need no test, since valid UTF-8 cannot encode them.
std::size_t find_non_xml_char(std::string_view text) {
    std::size_t i = 0;
    for (;;) {
        i = find_char_check(text, i);
        if (i >= text.size()) return std::string_view::npos;
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) return i;
        if (b == 0xEF && is_noncharacter_at(text, i)) return i;
        // Past the whole character: its continuation bytes need no look.
        i += b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    }
}

// The valid prefix ends exactly where the first ill-formed sequence begins, so its length serves
// as the reported offset. A sequence that is merely cut short gets its own wording, apart from one
// that is wrong in itself.
std::optional<std::string> utf8_fault(std::string_view bytes) {
    const std::size_t at = korvel_base::utf8::valid_prefix(bytes);
    if (at == bytes.size()) return std::nullopt;
    const auto ill = *korvel_base::utf8::ill_formed_prefix(bytes.substr(at));
    if (ill.cut_short) return "incomplete UTF-8 sequence at byte " + std::to_string(at);
    return "invalid UTF-8 sequence of " + std::to_string(ill.length) + (ill.length == 1 ? " byte" : " bytes") +
           " at byte " + std::to_string(at);
}

std::size_t scan_name(std::string_view text, std::size_t at) {
    std::size_t i = at;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            const std::uint8_t cls = ascii_names[b];
            // Class 2 characters such as digits, "-" and "." are refused only in the first
            // position: scanning "1a" from 0 gives 0, while "a1" gives 2.
            if (cls == 0 || (i == at && (cls & 1) == 0)) break;
            ++i;
            continue;
        }
        const auto decoded = korvel_base::utf8::decode_one(text.substr(i));
        if (!decoded) break;
        if (i == at ? !is_name_start(decoded->value) : !is_name_char(decoded->value)) break;
        i += decoded->length;
    }
    return i;
}

// Trusts that `name` has already passed scan_name, so just the colons and the first character of
// the local part are examined. `out` is written only on success and holds views into `name`. "a:b"
// gives prefix "a" and local "b"; "a:" and "a:b:c" give BadColon.
NameFault split_name(std::string_view name, QualifiedName& out) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) {
        out = {{}, name};
        return NameFault::None;
    }
    if (colon == 0) return NameFault::BadStart;
    const std::string_view local = name.substr(colon + 1);
    if (local.empty() || local.find(':') != std::string_view::npos) return NameFault::BadColon;
    const auto first = static_cast<unsigned char>(local[0]);
    if (first < 0x80) {
        if ((ascii_names[first] & 1) == 0) return NameFault::BadColon;
    } else {
        const auto decoded = korvel_base::utf8::decode_one(local);
        if (!decoded || !is_name_start(decoded->value)) return NameFault::BadColon;
    }
    out = {name.substr(0, colon), local};
    return NameFault::None;
}

NameFault check_qname(std::string_view name, QualifiedName& out) {
    if (name.empty()) return NameFault::BadStart;
    const std::size_t end = scan_name(name, 0);
    // The separate colon test is needed because scan_name accepts ":" as a first character.
    if (end == 0 || name[0] == ':') return NameFault::BadStart;
    // A scan that stops early has met a byte that cannot continue a name: "a b" ends at 1 of 3 and
    // gives BadChar.
    if (end != name.size()) return NameFault::BadChar;
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos) {
        out = {{}, name};
        return NameFault::None;
    }
    const std::string_view local = name.substr(colon + 1);
    if (local.empty() || local.find(':') != std::string_view::npos || scan_name(local, 0) == 0 ||
        local[0] == '-' || local[0] == '.')
        return NameFault::BadColon;
    // The local part must itself start a name: "a:1b" is a name but not a qualified name.
    const auto first = korvel_base::utf8::decode_one(local);
    if (!first || !is_name_start(first->value)) return NameFault::BadColon;
    out = {name.substr(0, colon), local};
    return NameFault::None;
}

// `what` is put into the sentence as the kind of name concerned. An empty name is reported as
// missing, since there is no first character to call invalid, and None yields an empty string.
std::string name_fault_text(NameFault fault, std::string_view what, std::string_view name) {
    std::string quoted = "\"" + std::string(name.substr(0, 64)) + (name.size() > 64 ? "…\"" : "\"");
    switch (fault) {
    case NameFault::BadStart:
        if (name.empty()) return "missing " + std::string(what) + " name";
        return "invalid first character in " + std::string(what) + " name " + quoted;
    case NameFault::BadChar: return "invalid character in " + std::string(what) + " name " + quoted;
    case NameFault::BadColon: return std::string(what) + " name " + quoted + " is not a qualified name";
    case NameFault::None: break;
    }
    return {};
}

// Expects "&" at text[at] and does not test for it. After a Syntax fault `length` stays 0, so a
// caller may advance by it only when the fault is something else. For "&#x41;" at 0 the digits
// give 4 * 16 + 1 = 65 and the length is 6.
Reference parse_reference(std::string_view text, std::size_t at) {
    Reference ref;
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        // Only a lower-case "x" marks hexadecimal. With "&#X41;" no digit is read and the result
        // is a Syntax fault.
        const bool hex = i < text.size() && text[i] == 'x';
        if (hex) ++i;
        const std::size_t digits_start = i;
        std::uint32_t value = 0;
        bool too_large = false;
        while (i < text.size()) {
            const char c = text[i];
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (hex && c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (hex && c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                break;
            }
            // Once the value passes 0x10FFFF it is no longer multiplied, so a long run of digits
            // cannot wrap around to a valid character. The largest value reached is 0x10FFFF * 16
            // + 15, which fits 32 bits. The remaining digits are still consumed so that `length`
            // covers the whole reference for the error message.
            if (!too_large) {
                value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
                if (value > 0x10FFFF) too_large = true;
            }
            ++i;
        }
        if (i == digits_start || i >= text.size() || text[i] != ';') {
            ref.fault = RefFault::Syntax;
            return ref;
        }
        ref.length = i + 1 - at;
        ref.value = too_large ? 0 : value;
        if (too_large || !is_xml_char(value)) ref.fault = RefFault::NotXmlChar;
        return ref;
    }
    const std::size_t end = scan_name(text, i);
    if (end == i || end >= text.size() || text[end] != ';') {
        ref.fault = RefFault::Syntax;
        return ref;
    }
    ref.length = end + 1 - at;
    ref.entity = text.substr(i, end - i);
    if (ref.entity == "lt") {
        ref.value = '<';
    } else if (ref.entity == "gt") {
        ref.value = '>';
    } else if (ref.entity == "amp") {
        ref.value = '&';
    } else if (ref.entity == "apos") {
        ref.value = '\'';
    } else if (ref.entity == "quot") {
        ref.value = '"';
    } else {
        // `length` and `entity` are already set at this point, so the message can name the entity.
        ref.fault = RefFault::UnknownEntity;
    }
    return ref;
}

std::string reference_fault_text(const Reference& ref, std::string_view text, std::size_t at) {
    switch (ref.fault) {
    case RefFault::Syntax: return "\"&\" does not begin a character or entity reference" + at_byte(at);
    case RefFault::NotXmlChar:
        return "reference " + std::string(text.substr(at, ref.length)) + " names no XML character" + at_byte(at);
    case RefFault::UnknownEntity:
        return "undefined entity &" + std::string(ref.entity) + ";" + at_byte(at);
    case RefFault::None: break;
    }
    return {};
}

// On a fault, `out` may already hold the text decoded before it. Decoded characters are appended
// directly and never looked at again: "&amp;lt;" becomes "&lt;", and "&#10;" in an attribute stays
// a line feed, while a raw line feed there becomes a blank.
std::optional<DecodeFault> decode_text(std::string_view raw, bool attribute, std::string* out) {
    if (!out) {
        // A check needs only the references.
        for (std::size_t at = raw.find('&'); at != std::string_view::npos; at = raw.find('&', at)) {
            const Reference ref = parse_reference(raw, at);
            if (ref.fault != RefFault::None) return DecodeFault{ref, at};
            at += ref.length;
        }
        return std::nullopt;
    }
    std::size_t copied = 0;
    // Ordinary bytes are not copied one by one; they wait in the run from `copied` to the current
    // position. For "a&lt;b" the "a" is flushed at 1, "<" is appended, `copied` moves to 5, and
    // the last flush adds "b". Each branch that replaces input must flush first and then move
    // `copied`, or text would be lost or doubled.
    auto flush = [&](std::size_t upto) {
        if (out) out->append(raw.substr(copied, upto - copied));
    };
    for (std::size_t i = 0; i < raw.size();) {
        const char c = raw[i];
        if (c == '&') {
            const Reference ref = parse_reference(raw, i);
            if (ref.fault != RefFault::None) return DecodeFault{ref, i};
            flush(i);
            if (out) korvel_base::utf8::append(*out, ref.value);
            i += ref.length;
            copied = i;
        } else if (c == '\r') {
            flush(i);
            if (out) *out += attribute ? ' ' : '\n';
            // CR LF is consumed as a pair, so it yields one character and not two, in attributes
            // as well.
            i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
            copied = i;
        } else if (attribute && (c == '\t' || c == '\n')) {
            flush(i);
            if (out) *out += ' ';
            copied = ++i;
        } else {
            ++i;
        }
    }
    flush(raw.size());
    return std::nullopt;
}

std::expected<DeclarationInfo, std::string> parse_declaration(std::string_view body) {
    DeclarationInfo info;
    std::size_t i = 0;
    // One pseudo-attribute: S name S? = S? quoted value.
    auto pseudo = [&](std::string_view name, std::string_view& value) -> int {
        std::size_t j = i;
        if (j >= body.size() || !is_space(body[j])) return 0;
        while (j < body.size() && is_space(body[j])) ++j;
        if (body.substr(j, name.size()) != name) return 0;
        j += name.size();
        while (j < body.size() && is_space(body[j])) ++j;
        if (j >= body.size() || body[j] != '=') return -1;
        ++j;
        while (j < body.size() && is_space(body[j])) ++j;
        if (j >= body.size() || (body[j] != '"' && body[j] != '\'')) return -1;
        const char quote = body[j++];
        const std::size_t close = body.find(quote, j);
        if (close == std::string_view::npos) return -1;
        value = body.substr(j, close - j);
        i = close + 1;
        return 1;
    };
    std::string_view value;
    // The order of the calls enforces version, encoding, standalone. If encoding follows
    // standalone, its call gives 0, standalone is read, and the leftover encoding ends in the
    // "unexpected text" error.
    const int version = pseudo("version", value);
    if (version <= 0) return std::unexpected(std::string("XML declaration without a readable version"));
    info.version = value;
    const int encoding = pseudo("encoding", value);
    if (encoding < 0) return std::unexpected(std::string("unreadable encoding in XML declaration"));
    if (encoding > 0) info.encoding = value;
    const int standalone = pseudo("standalone", value);
    if (standalone < 0) return std::unexpected(std::string("unreadable standalone flag in XML declaration"));
    if (standalone > 0) {
        if (value != "yes" && value != "no")
            return std::unexpected(std::string("standalone flag of the XML declaration must be yes or no"));
        info.standalone = value;
    }
    while (i < body.size() && is_space(body[i])) ++i;
    if (i != body.size()) return std::unexpected(std::string("unexpected text in XML declaration"));
    return info;
}

// The version must match exactly, while the encoding may be absent or any casing of "utf-8". The
// standalone flag has no influence.
bool is_supported_declaration(const DeclarationInfo& info) {
    return info.version == "1.0" && (!info.encoding || equals_ignoring_ascii_case(*info.encoding, "utf-8"));
}

// Only A to Z are folded; bytes outside ASCII must be identical. No locale is involved.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace korvel_vuve::xml::detail
