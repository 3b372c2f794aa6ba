#pragma once
// Conversions between our UTF-8 texts and the locale data library's UTF-16 strings, and the
// library's error texts.

#include <string>
#include <string_view>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>
#include <vector>

namespace localization::icu_text {

inline icu::StringPiece string_piece(std::string_view text) {
    return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

inline std::string to_utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

inline icu::UnicodeString from_utf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(string_piece(text));
}

// "What failed (U_SOME_ERROR)".
inline std::string error_text(std::string_view what, UErrorCode status) {
    return std::string(what) + " (" + u_errorName(status) + ")";
}

// The UTF-8 form of a UTF-16 text together with the byte offset of every UTF-16 index (one more
// entry than the text has units, for the end). An index inside a surrogate pair maps to the
// offset of the character's end, which no character boundary test accepts as a start.
struct Utf8WithOffsets {
    std::string text;
    std::vector<std::size_t> offsets;
};
Utf8WithOffsets with_offsets(const icu::UnicodeString& text);

}  // namespace localization::icu_text
