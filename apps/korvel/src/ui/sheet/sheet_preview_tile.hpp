#pragma once
// The preview tile of one catalog entry of the open project: its thumbnail on the drawing
// background with the drawing shadow, or a short status text while no picture can be shown.
// The content browser's preview box, the sheet-link chooser and the export dialog draw it.
#include <cstdint>
#include <optional>
#include <vector>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/preview_image.hpp"
#include "korvel_ui/tk.hpp"
#include "ui/browser/textures.hpp"

namespace ui {

// What the tile's caller keeps: the entries shown in this frame (the caller takes and clears the
// list once a frame, so that exactly those get their thumbnails made) and the textures.
struct ThumbnailView {
    std::vector<std::uint64_t> shown;
    browser::textures::TextureCache textures;
};

// Draws the tile into `tile`, which the caller has reserved; `entry` none means nothing that can
// have a thumbnail. Returns where the picture was drawn, or none when no picture was.
std::optional<tk::Rect> sheet_preview_tile(ThumbnailView& view, const korvel_app::application::Application& app,
                                           tk::Ui& ui, tk::Rect tile, std::optional<std::uint64_t> entry);

// The cached texture as the preview painter takes it.
PreviewImage preview_of(const browser::textures::CacheEntry& texture);
// The packed drawing-shadow setting as the preview painter takes it, normalised.
std::uint32_t packed_drawing_shadow(const korvel_app::settings::Settings& settings);
// The drawing background: the custom colour, else `themed`.
tk::Colour drawing_background(const korvel_app::settings::Settings& settings, tk::Colour themed);

}  // namespace ui
