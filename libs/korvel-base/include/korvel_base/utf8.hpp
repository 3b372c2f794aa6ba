#pragma once
// UTF-8 checks and conversions shared by every reader of outside text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel_base::utf8 {

// The length of the longest prefix of `bytes` that is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
std::size_t valid_prefix(std::string_view bytes);
inline bool is_valid(std::string_view bytes) { return valid_prefix(bytes) == bytes.size(); }

// Decodes one scalar value at the start of `bytes`: the value and its encoded length, or nothing
// when the bytes there are not a well-formed character (or `bytes` is empty).
struct Decoded {
    char32_t value;
    std::size_t length;
};
std::optional<Decoded> decode_one(std::string_view bytes);

// What stands at the start of `bytes` when it is not a well-formed character: the length of the
// maximal ill-formed subpart (at least 1), and whether that is the beginning of a character that
// the end of `bytes` cuts short. Nothing when a well-formed character starts there (or `bytes` is
// empty).
struct IllFormed {
    std::size_t length;
    bool cut_short;
};
std::optional<IllFormed> ill_formed_prefix(std::string_view bytes);

// The text with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (so "\xE2\x82" is one U+FFFD and "\xFF\xFF" is two).
std::string decode_lossy(std::string_view bytes);

// Appends the UTF-8 form of a scalar value (a surrogate or a value above U+10FFFF appends U+FFFD).
void append(std::string& out, char32_t value);

// The largest length not above `limit` that does not cut a character of valid UTF-8 `text`.
std::size_t floor_char_boundary(std::string_view text, std::size_t limit);

}  // namespace korvel_base::utf8
