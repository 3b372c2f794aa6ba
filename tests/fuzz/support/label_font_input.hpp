#pragma once
// The input of the label font target: one byte whose low seven bits give the length of the label
// text that follows and whose high bit asks for the bold weight, the text's bytes, then the bytes
// of the one font file (everything left).

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel_fuzz {

struct LabelFontInput {
    bool bold = false;
    std::string text;
    std::span<const std::uint8_t> font;
};

inline LabelFontInput parse_label_font_input(const std::uint8_t* data, std::size_t size) {
    LabelFontInput input;
    if (size == 0) return input;
    input.bold = (data[0] & 0x80) != 0;
    const std::size_t length = std::min<std::size_t>(data[0] & 0x7F, size - 1);
    input.text.assign(reinterpret_cast<const char*>(data + 1), length);
    input.font = std::span<const std::uint8_t>(data + 1 + length, size - 1 - length);
    return input;
}

inline std::vector<std::uint8_t> encode_label_font_input(bool bold, std::string_view text,
                                                         const std::vector<std::uint8_t>& font) {
    const std::size_t length = std::min<std::size_t>(text.size(), 0x7F);
    std::vector<std::uint8_t> out(1 + length);
    out[0] = static_cast<std::uint8_t>((bold ? 0x80 : 0) | length);
    for (std::size_t i = 0; i < length; ++i) out[1 + i] = static_cast<std::uint8_t>(text[i]);
    out.insert(out.end(), font.begin(), font.end());
    return out;
}

}  // namespace korvel_fuzz
