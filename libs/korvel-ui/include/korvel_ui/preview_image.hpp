#pragma once
// Thumbnails of documents and sheets: the preview fitted into its tile, centred and clipped to
// it, on a soft drop shadow that follows the sheet-shadow setting at half its size.
#include <cstdint>

#include "korvel_ui/tk.hpp"

namespace ui {

struct PreviewImage {
    tk::TextureId texture;
    tk::Vec2 size;  // pixels
};

// The preview shown in a tile: its rectangle (scaled to fit inside 12-point margins, enlarged when
// small, centred), or none for an image without size.
std::optional<tk::Rect> preview_rect(const PreviewImage& image, tk::Rect tile);

// `shadow` is the packed sheet-shadow setting (bit 0 on; bits 8-15 opacity %, 16-23 softness,
// 24-31 downward offset; already limited to 100, 32 and 16).
void preview_image(tk::Ui& ui, const PreviewImage& image, tk::Rect tile, std::uint32_t shadow);

}  // namespace ui
