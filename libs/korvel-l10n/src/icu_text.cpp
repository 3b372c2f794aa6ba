/*
 * Converts a UTF-16 string to UTF-8 in one pass while recording where each UTF-16 index lands in
 * the bytes.
 */
#include "icu_text.hpp"

#include "korvel_base/utf8.hpp"

namespace localization::icu_text {

Utf8WithOffsets with_offsets(const icu::UnicodeString& text) {
    Utf8WithOffsets out;
    int32_t length = text.length();
    out.offsets.assign(static_cast<std::size_t>(length) + 1, 0);
    int32_t index = 0;
    while (index < length) {
        UChar32 c = text.char32At(index);
        int32_t units = U16_LENGTH(c);
        out.offsets[static_cast<std::size_t>(index)] = out.text.size();
        korvel_base::utf8::append(out.text, static_cast<char32_t>(c));
        // For U+1F600 at index 0, offsets[0] is 0 and offsets[1] is 4, because the append has
        // already happened.
        for (int32_t k = 1; k < units && index + k < length; ++k)
            out.offsets[static_cast<std::size_t>(index + k)] = out.text.size();
        index += units;
    }
    out.offsets[static_cast<std::size_t>(length)] = out.text.size();
    return out;
}

}  // namespace localization::icu_text
