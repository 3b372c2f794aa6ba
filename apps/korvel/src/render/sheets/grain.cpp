/*
 * Tints the grain pattern on the CPU and paints it as a repeating texture. paint keeps the last
 * tinted texture together with its background colour, and rebuilds the pixels only when that
 * colour changes.
 */
#include "render/sheets/grain.hpp"

namespace render::sheets {

namespace {
constexpr float pattern_side = 256;
constexpr ui::tk::TextureOptions grain_options{.linear = true, .srgb = true, .repeat = true};
}  // namespace

Rgba8 grain_tint(Rgba8 background, const std::uint8_t grain[4]) {
    // The fixed-point product stays within 32 bits: alpha 255 gives 86,902,725 >> 19 = 165. A
    // black grain over a channel of 255 then mixes to (90 × 255 + 127) / 255 = 90.
    const std::uint32_t w = (std::uint32_t{grain[3]} * 340'795) >> 19;
    auto mix = [&](std::uint8_t top, std::uint8_t base) {
        return static_cast<std::uint8_t>((w * top + (255 - w) * base + 127) / 255);
    };
    return {mix(grain[0], background.r), mix(grain[1], background.g), mix(grain[2], background.b), 255};
}

void DrawingGrain::paint(ui::tk::Context& ctx, const ui::tk::Painter& painter, ui::tk::Rect rect, Rgba8 background) {
    if (!texture_ || colour_ != background) {
        ui::RgbaImage tinted{pattern_.width, pattern_.height, std::vector<std::uint8_t>(pattern_.pixels.size())};
        for (std::size_t i = 0; i + 3 < pattern_.pixels.size(); i += 4) {
            const Rgba8 c = grain_tint(background, &pattern_.pixels[i]);
            tinted.pixels[i] = c.r, tinted.pixels[i + 1] = c.g, tinted.pixels[i + 2] = c.b, tinted.pixels[i + 3] = 255;
        }
        if (texture_)
            ui::set_texture_image(ctx, texture_, std::move(tinted), grain_options);
        else
            texture_ = ui::texture_from_rgba(ctx, "drawing-micrograin", std::move(tinted), grain_options);
        colour_ = background;
    }
    // Texture coordinates above 1 rely on the repeat option: a rectangle 512 points wide gets u =
    // 2, two copies side by side.
    painter.image(texture_.id(), rect, ui::tk::Rect{{0, 0}, {rect.width() / pattern_side, rect.height() / pattern_side}},
                  ui::tk::Colour::rgb(255, 255, 255));
}

}  // namespace render::sheets
