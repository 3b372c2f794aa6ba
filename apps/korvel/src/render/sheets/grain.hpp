#pragma once
// The paper grain behind a shown sheet: a 256 × 256 pattern tinted by the sheet's background
// colour, repeated across a rectangle at one texture pixel per point.
#include <cstdint>
#include <optional>

#include "korvel_ui/textures.hpp"
#include "korvel_ui/tk.hpp"

namespace render::sheets {

// An opaque RGBA colour, straight 8-bit channels.
struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba8&) const = default;
};

// The grain pixel (r, g, b, a) over `background`: weight w = ⌊a × 340,795 / 2^19⌋ (about 65 % of
// the alpha, at most 165), each colour channel (w × grain + (255 − w) × background + 127) / 255
// rounded down, alpha 255.
Rgba8 grain_tint(Rgba8 background, const std::uint8_t grain[4]);

class DrawingGrain {
public:
    // `pattern` is the 256 × 256 straight RGBA grain.
    explicit DrawingGrain(ui::RgbaImage pattern) : pattern_(std::move(pattern)) {}

    // Makes sure the texture "drawing-micrograin" is tinted for `background` and paints it over
    // `rect`, untinted.
    void paint(ui::tk::Context& ctx, const ui::tk::Painter& painter, ui::tk::Rect rect, Rgba8 background);

    const ui::tk::TextureHandle& texture() const { return texture_; }

private:
    ui::RgbaImage pattern_;
    ui::tk::TextureHandle texture_;
    std::optional<Rgba8> colour_;
};

}  // namespace render::sheets
