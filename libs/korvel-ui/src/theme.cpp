/*
 * Holds the light and dark palettes and turns a palette into a complete toolkit style. Installing
 * stores a style in the context under a theme, while apply() only selects the theme and zoom, so
 * styles have to be installed for the selection to show them. Code that paints by hand reads its
 * colours through the palette lookup, which follows the dark flag of the current style. The
 * luminance helpers at the end choose a text colour that can be read on an arbitrary background.
 */
#include "korvel_ui/theme.hpp"

#include <cmath>

namespace ui::theme {

namespace {

using tk::Colour;

constexpr Colour hex(std::uint32_t v) { return Colour::rgb((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }
// Takes channels already multiplied by alpha, so none of them may be larger than the alpha given.
constexpr Colour pm(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return Colour::premultiplied(r, g, b, a); }

// Entries are matched by position, so both palettes must list their colours in the same order.
constexpr Palette light = {
    hex(0xEEF1F6), hex(0xF3F3F6), hex(0xC3E6EA), hex(0xFFFFFF), hex(0xF6F8FB), hex(0x212B35), hex(0x565F6A), hex(0xCED5DF),
    hex(0x036E78), hex(0x056973), hex(0x08636D), hex(0xFFFFFF), hex(0xD8F3F7), hex(0xC7E8ED), hex(0x9BA0A4), hex(0x8C4B05),
    hex(0xB52618), pm(5, 7, 9, 82),  pm(2, 3, 3, 36),  pm(2, 4, 5, 51),  hex(0xF2B705), hex(0xB58300),
};
constexpr Palette dark = {
    hex(0x181C20), hex(0x2D3135), hex(0x15585E), hex(0x282A2D), hex(0x31353A), hex(0xEDF4FF), hex(0xB8C2CF), hex(0x495159),
    hex(0x82D3DE), hex(0x8BD6E1), hex(0x93D8E3), hex(0x17202A), hex(0x004046), hex(0x0A4C52), hex(0x81858C), hex(0xFFCAA2),
    hex(0xFFB4A8), pm(0, 0, 0, 128), pm(0, 0, 0, 82),  pm(0, 0, 0, 102), hex(0xF5C84C), hex(0xE3B23C),
};

// Undoes the sRGB curve for one channel, with the straight segment near black, so that luminance
// can be summed from linear light.
double linear(std::uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Symmetric in its arguments. The result runs from 1 for equal luminances to 21 for black against
// white, which is 1.05 / 0.05.
double contrast(double a, double b) {
    const double hi = std::max(a, b), lo = std::min(a, b);
    return (hi + 0.05) / (lo + 0.05);
}

}  // namespace

const tk::Colour& Palette::operator[](std::size_t entry) const {
    // The position in this table is the number used as p[n] here and in the row painter, so p[12]
    // is tint and p[14] text_disabled. Reordering it would recolour those callers without any
    // build error.
    static constexpr tk::Colour Palette::*fields[] = {
        &Palette::background, &Palette::drawing_background, &Palette::tint_pressed, &Palette::surface, &Palette::surface_alt,
        &Palette::text, &Palette::text_secondary, &Palette::border, &Palette::accent, &Palette::accent_hover,
        &Palette::accent_pressed, &Palette::on_accent, &Palette::tint, &Palette::tint_strong, &Palette::text_disabled,
        &Palette::warning, &Palette::error, &Palette::shadow_strong, &Palette::shadow_faint, &Palette::shadow_medium,
        &Palette::yellow, &Palette::yellow_deep,
    };
    static_assert(std::size(fields) == Palette::size());
    // An index past the end gives entry 0, the background, rather than reading outside the table.
    return this->*fields[entry < Palette::size() ? entry : 0];
}

const Palette& light_palette() { return light; }
const Palette& dark_palette() { return dark; }
// Looks only at dark_mode. A custom palette given to install_style() changes the style's own
// colours, but this lookup still returns one of the two built-in palettes.
const Palette& palette(const tk::Style& style) { return style.dark_mode ? dark : light; }
const Palette& palette(const tk::Ui& ui) { return palette(ui.style()); }

// The colours come from the palette but the toolkit defaults and dark_mode from the theme, so the
// caller must pass a pair that belongs together.
tk::Style style_for(const Palette& p, tk::Theme theme) {
    tk::Style s;
    s.text_sizes = {{tk::TextStyle::Small, 12}, {tk::TextStyle::Body, 14}, {tk::TextStyle::Button, 14},
                    {tk::TextStyle::Heading, 20}, {tk::TextStyle::Semibold, 16}, {tk::TextStyle::Monospace, 14}};
    s.item_spacing = {8, 8};
    s.button_padding = {12, 6};
    s.interact_height = 32;
    s.window_margin = 24;
    s.menu_margin = 4;
    s.window_radius = 12;
    s.menu_radius = 10;
    // The toolkit's own defaults for the values the theme leaves alone.
    const bool is_light = theme == tk::Theme::Light;
    const Colour default_fill = is_light ? Colour::rgb(248, 248, 248) : Colour::rgb(27, 27, 27);
    const Colour default_active_outline = is_light ? Colour::rgb(0, 0, 0) : Colour::rgb(255, 255, 255);
    auto& w = s.widgets;
    w.noninteractive = {default_fill, default_fill, {1, p[7]}, {1, p[5]}, 6};
    w.inactive = {p[0], p[3], {1, p[6]}, {1, p[5]}, 6};
    w.hovered = {p[12], p[12], {1, p[8]}, {1.5f, p[5]}, 6};
    w.active = {p[2], p[2], {1, default_active_outline}, {2, p[5]}, 6};
    w.open = {p[12], p[3], {1, p[8]}, {1, p[5]}, 6};
    // No override, so text takes its colour from the state of its widget.
    s.text_override = std::nullopt;
    s.weak_text = p[6];
    s.window_fill = p[4];
    s.window_stroke = {1, p[7]};
    s.window_shadow = {{0, 16}, 40, 0, p[19]};
    s.popup_shadow = {{0, 6}, 20, 0, p[18]};
    s.panel_fill = p[3];
    s.selection_fill = p[12];
    s.selection_stroke = {2, p[8]};
    s.hyperlink = p[8];
    s.faint_background = p[12];
    s.extreme_background = p[0];
    s.warning = p[15];
    s.error = p[16];
    // palette() relies on this flag to pick the matching colours later.
    s.dark_mode = theme == tk::Theme::Dark;
    return s;
}

void install_style(tk::Context& ctx, tk::Theme theme, const Palette& palette) { ctx.set_style(theme, style_for(palette, theme)); }

void install_palette(tk::Context& ctx, tk::Theme theme) {
    install_style(ctx, theme, theme == tk::Theme::Light ? light : dark);
}

void apply(tk::Context& ctx, std::uint16_t interface_scale_percent, std::uint8_t appearance, bool system_prefers_dark) {
    const float zoom = static_cast<float>(interface_scale_percent) / 100.0f;
    // Compares with a tolerance of one float epsilon, so calling this with an unchanged percentage
    // does not set the zoom again; 125 becomes 1.25.
    if (std::fabs(zoom - ctx.zoom_factor()) > 1.1920929e-07f) ctx.set_zoom_factor(zoom);
    // 0 is light and 1 is dark; any other value follows the system's preference.
    const tk::Theme wanted = appearance == 0   ? tk::Theme::Light
                             : appearance == 1 ? tk::Theme::Dark
                             : (system_prefers_dark ? tk::Theme::Dark : tk::Theme::Light);
    if (ctx.theme() != wanted) {
        ctx.set_theme(wanted);
        ctx.request_repaint();
    }
}

double relative_luminance(tk::Colour c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

// Prefers two muted greys and takes the first that reaches a contrast of 4.5. On white the darker
// grey has about 6.5 and is used; on black it has only about 3.2, so the lighter one is used at
// about 11.7.
tk::Colour readable_text_colour(tk::Colour background) {
    const double bg = relative_luminance(background);
    const Colour first = hex(0x565F6A), second = hex(0xB8C2CF);
    if (contrast(relative_luminance(first), bg) >= 4.5) return first;
    if (contrast(relative_luminance(second), bg) >= 4.5) return second;
    // Neither grey is readable on some middle tones, so the better of black and white is taken; a
    // tie goes to black.
    return contrast(0.0, bg) >= contrast(1.0, bg) ? Colour::rgb(0, 0, 0) : Colour::rgb(255, 255, 255);
}

}  // namespace ui::theme
