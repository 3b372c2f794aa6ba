#pragma once
// How the toolkit draws: the program's text sizes, spacing, radii and the colours of its light
// and dark palettes, written into the toolkit's two styles at start and chosen every frame from
// the interface scale and appearance settings; and the small helpers panels share.
#include <array>
#include <cstdint>

#include "korvel_ui/tk.hpp"

namespace ui::theme {

// The 22 colours of one theme, in the order of their entry numbers.
struct Palette {
    tk::Colour background, drawing_background, tint_pressed, surface, surface_alt, text, text_secondary, border, accent,
        accent_hover, accent_pressed, on_accent, tint, tint_strong, text_disabled, warning, error, shadow_strong,
        shadow_faint, shadow_medium, yellow, yellow_deep;
    static constexpr std::size_t size() { return 22; }
    // A colour by its entry number (0 to 21).
    const tk::Colour& operator[](std::size_t entry) const;
    bool operator==(const Palette&) const = default;
};

const Palette& light_palette();
const Palette& dark_palette();
// The dark palette when the region's style is in dark mode, else the light one.
const Palette& palette(const tk::Ui& ui);
const Palette& palette(const tk::Style& style);

// The style values of the theme with the colours of `palette`.
tk::Style style_for(const Palette& palette, tk::Theme theme);

// Writes the program's style with `palette` into the context's style of `theme`.
void install_style(tk::Context& ctx, tk::Theme theme, const Palette& palette);
// The palette of that theme into that theme's style.
void install_palette(tk::Context& ctx, tk::Theme theme);

// Appearance setting: 0 light, 1 dark, 2 follow the system.
void apply(tk::Context& ctx, std::uint16_t interface_scale_percent, std::uint8_t appearance, bool system_prefers_dark);

// A readable text colour over `background` by the contrast rule of WCAG 2.
tk::Colour readable_text_colour(tk::Colour background);
// Relative luminance of an opaque sRGB colour.
double relative_luminance(tk::Colour colour);

}  // namespace ui::theme
