/*
 * Turns a button's kind, packed state and quietness into stroke, fill and text colours from
 * numbered palette slots. The first matching branch wins, so their order matters: disabled comes
 * before either kind, and kinds 0 and 1 return before the checked flag is looked at.
 */
#include "ui/agents/button_style.hpp"

#include <algorithm>

namespace ui::agents {

using tk::Colour;

ButtonStyle button_icon(const theme::Palette& p, std::uint8_t kind, std::uint32_t state, bool quiet) {
    const bool enabled = state & 1u;
    const bool checked = state & (1u << 8);
    // Values above 2 count as pressed. A state of 0x00010101 reads as enabled, checked and
    // hovered.
    const std::uint32_t interaction = std::min<std::uint32_t>((state >> 16) & 0xFF, 2);
    auto pick = [&](const Colour& normal, const Colour& hovered, const Colour& pressed) {
        return interaction == 0 ? normal : interaction == 1 ? hovered : pressed;
    };
    // Palette slots by number (the form controls' palette).
    const Colour& s0 = p[0];
    const Colour& s2 = p[2];
    const Colour& s3 = p[3];
    const Colour& s5 = p[5];
    const Colour& s6 = p[6];
    const Colour& s8 = p[8];
    const Colour& s9 = p[9];
    const Colour& s10 = p[10];
    const Colour& s11 = p[11];
    const Colour& s12 = p[12];
    const Colour& s13 = p[13];
    const Colour& s14 = p[14];
    if (!enabled) return checked ? ButtonStyle{1, s14, s0, s14} : ButtonStyle{0, tk::transparent, s0, s14};
    if (kind == 0) return {0, tk::transparent, pick(s8, s9, s10), s11};
    if (kind == 1) return {1, pick(s6, s8, s8), pick(s3, s12, s2), s5};
    if (checked && !quiet) return {1, s8, pick(s12, s13, s2), s8};
    if (checked) return {0, tk::transparent, pick(s12, s13, s2), s5};
    // At rest an unchecked button shows neither stroke nor fill; a quiet one gains only the fill.
    const bool stroked = interaction != 0 && !quiet;
    return {stroked ? 1.0f : 0.0f, stroked ? s8 : tk::transparent, pick(tk::transparent, s12, s2), s5};
}

}  // namespace ui::agents
