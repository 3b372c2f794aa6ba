/*
 * Fits an image inside a tile and paints it there, clipped to the tile, with an optional drop
 * shadow underneath. The fitted rectangle is computed separately, and an image without a usable
 * size paints nothing.
 */
#include "korvel_ui/preview_image.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr float margin = 12;
}

std::optional<tk::Rect> preview_rect(const PreviewImage& image, tk::Rect tile) {
    const tk::Vec2 s = image.size;
    // Written as a negated test so that NaN fails it too, along with zero, negative and infinite
    // sizes.
    if (!(s.x > 0 && s.y > 0 && std::isfinite(s.x) && std::isfinite(s.y))) return std::nullopt;
    // The smaller ratio wins, so the whole image fits: 400 by 200 in a 124 by 124 tile gives 0.25
    // and shows 100 by 50. There is no cap at 1, so small images are enlarged.
    float scale = std::min((tile.width() - 2 * margin) / s.x, (tile.height() - 2 * margin) / s.y);
    // A tile narrower or lower than both margins gives a negative scale; the result is then an
    // empty rectangle at the tile's centre.
    if (!(scale > 0)) scale = 0;
    const tk::Vec2 shown = s * scale;
    const tk::Vec2 c = tile.center();
    return tk::Rect{{c.x - shown.x / 2, c.y - shown.y / 2}, {c.x + shown.x / 2, c.y + shown.y / 2}};
}

void preview_image(tk::Ui& ui, const PreviewImage& image, tk::Rect tile, std::uint32_t shadow) {
    const auto rect = preview_rect(image, tile);
    if (!rect) return;
    const tk::Painter painter = ui.painter().with_clip(tile);
    const bool enabled = (shadow & 1) != 0;
    // Three bytes packed above the enabled bit.
    const std::uint32_t opacity = (shadow >> 8) & 0xFF, softness = (shadow >> 16) & 0xFF, offset = (shadow >> 24) & 0xFF;
    if (enabled && opacity > 0) {
        // Converts percent to 0 to 255 with rounding: 50 gives 128, and the next line makes that
        // an alpha of 91.
        const std::uint32_t t = (opacity * 255 + 50) / 100;
        const auto alpha = static_cast<std::uint8_t>(std::min<std::uint32_t>(t * 5 / 7, 255));
        const tk::Shadow drop{{0, static_cast<float>((offset + 1) / 2)}, static_cast<float>((softness + 1) / 2), 0, tk::Colour::premultiplied(0, 0, 0, alpha)};
        painter.shadow(*rect, tk::CornerRadius{}, drop);
    }
    painter.image(image.texture, *rect, tk::Rect{{0, 0}, {1, 1}}, tk::Colour::rgb(255, 255, 255));
}

}  // namespace ui
