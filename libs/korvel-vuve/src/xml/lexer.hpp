#pragma once
// Character classes, names, references and the declaration of XML 1.0 with namespaces, shared by
// the tokenizer, the tree builder and the streaming reader. Everything here expects UTF-8 that
// has already been checked unless it says otherwise.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "korvel_vuve/error.hpp"

namespace korvel_vuve::xml::detail {

// Runs a reader, turning an exception (running out of memory, above all) into a failure value so
// that none leaves the module.
template <class Run>
auto without_exceptions(Run&& run) -> decltype(run()) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return std::unexpected(vuve_error(VuveErrorKind::ResourceLimit, "XML reading ran out of memory"));
    } catch (const std::exception& e) {
        return std::unexpected(vuve_error(VuveErrorKind::Internal, std::string("XML reading failed: ") + e.what()));
    }
}

inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view xmlns_namespace = "http://www.w3.org/2000/xmlns/";

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_all_space(std::string_view text);

inline bool is_xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}
bool is_name_start(char32_t c);
bool is_name_char(char32_t c);

// Byte classes for the scanning loops.
enum : std::uint8_t {
    c_less = 1,        // <
    c_amp = 2,         // &
    c_cr = 4,          // carriage return
    c_bracket = 8,     // ]
    c_bad = 16,        // a control character that is not an XML character
    c_ef = 32,         // first byte of U+FFFE and U+FFFF
    c_tab_lf = 64,     // tab, line feed
    c_quote = 128,     // " and '
};
extern const std::array<std::uint8_t, 256> byte_class;
inline std::uint8_t class_of(char c) { return byte_class[static_cast<unsigned char>(c)]; }

// U+FFFE or U+FFFF starting at `at`, where text[at] is 0xEF.
inline bool is_noncharacter_at(std::string_view text, std::size_t at) {
    return at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBF &&
           (static_cast<unsigned char>(text[at + 2]) & 0xFE) == 0xBE;
}

// Scanning loops skip ordinary bytes in blocks and stop at the first position at or after `at`
// that needs a look (or at the end of `text`):
// in character data: < & ] carriage return, 0xEF, and controls other than tab and line feed;
std::size_t find_text_special(std::string_view text, std::size_t at);
// in an attribute value: the closing quote, < &, 0xEF and every control;
std::size_t find_value_special(std::string_view text, std::size_t at, char quote);
// for a character check: bytes outside ASCII, and controls other than tab, line feed and CR;
std::size_t find_char_check(std::string_view text, std::size_t at);
// inside a tag: > and quotes.
std::size_t find_tag_special(std::string_view text, std::size_t at);

// The position of the first character of valid UTF-8 `text` that is not an XML character, or npos.
std::size_t find_non_xml_char(std::string_view text);

// Nothing when `bytes` are UTF-8; otherwise a description of the first ill-formed sequence.
std::optional<std::string> utf8_fault(std::string_view bytes);

// The end of the XML name (colons included) that starts at `at`, or `at` when no name starts there.
std::size_t scan_name(std::string_view text, std::size_t at);

enum class NameFault : std::uint8_t { None, BadStart, BadChar, BadColon };
struct QualifiedName {
    std::string_view prefix;  // empty when the name has no prefix
    std::string_view local;
};
// For a text already known to be an XML name: whether its colons make it a qualified name.
NameFault split_name(std::string_view name, QualifiedName& out);
// Checks that `name` is exactly an XML qualified name: an optional prefix and a colon, then a
// local part, each a name without colons.
NameFault check_qname(std::string_view name, QualifiedName& out);
// The description of a name fault for messages ("invalid first character in name \"1a\"").
std::string name_fault_text(NameFault fault, std::string_view what, std::string_view name);

// A reference starting with "&" at text[at].
enum class RefFault : std::uint8_t { None, Syntax, NotXmlChar, UnknownEntity };
struct Reference {
    RefFault fault = RefFault::None;
    char32_t value = 0;          // the character referred to
    std::size_t length = 0;      // bytes from "&" to ";" inclusive (when readable)
    std::string_view entity;     // the name of a named reference
};
Reference parse_reference(std::string_view text, std::size_t at);
// The description of a failed reference for messages.
std::string reference_fault_text(const Reference& ref, std::string_view text, std::size_t at);

// Decodes raw character data: references, line ends (CR LF and lone CR become LF) and, for
// attribute values, tab, line feed and carriage return become a blank. With `out` null the text
// is only checked. Gives the position of the first faulty reference.
struct DecodeFault {
    Reference ref;
    std::size_t at = 0;
};
std::optional<DecodeFault> decode_text(std::string_view raw, bool attribute, std::string* out);

// The pseudo-attributes of an XML declaration, read from the text after "<?xml" up to "?>".
struct DeclarationInfo {
    std::string_view version;
    std::optional<std::string_view> encoding;
    std::optional<std::string_view> standalone;
};
std::expected<DeclarationInfo, std::string> parse_declaration(std::string_view body);
bool is_supported_declaration(const DeclarationInfo& info);

// ASCII-case-insensitive equality.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace korvel_vuve::xml::detail
