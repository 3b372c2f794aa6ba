/*
 * Paints a preview tile in layers: background, then the picture or a status text, then the border.
 * sheet_preview_tile records the requested entry in the caller's view, looks up its thumbnail and
 * texture, and returns the picture's rectangle if there was a texture. The helpers turn the
 * settings and the cached texture into the forms the painter takes.
 */
#include "ui/sheet/sheet_preview_tile.hpp"

#include <algorithm>

#include "korvel_ui/preview_image.hpp"
#include "korvel_ui/store.hpp"
#include "korvel_ui/theme.hpp"

namespace ui {

namespace {

constexpr float corner = 6;
constexpr float margin = 12;
constexpr float status_size = 14;

}  // namespace

PreviewImage preview_of(const browser::textures::CacheEntry& texture) {
    const auto [width, height] = texture.texture.size;
    return PreviewImage{texture.texture.texture.id(), tk::Vec2{static_cast<float>(width), static_cast<float>(height)}};
}

// Bit 0 holds the switch, and opacity, blur and offset start at bits 8, 16 and 24. Enabled with
// opacity 40, blur 6 and offset 2 packs to 0x02062801. The clamp comes first because a value above
// 255 would spill into the next field.
std::uint32_t packed_drawing_shadow(const korvel_app::settings::Settings& settings) {
    const auto shadow = korvel_app::settings::clamp_packed_u32(settings.drawing_shadow);
    return (shadow.enabled ? 1u : 0u) | std::uint32_t{shadow.opacity} << 8 | std::uint32_t{shadow.blur} << 16 |
           std::uint32_t{shadow.offset} << 24;
}

tk::Colour drawing_background(const korvel_app::settings::Settings& settings, tk::Colour themed) {
    const auto& custom = settings.drawing_background.custom;
    return custom ? tk::Colour::rgb(custom->red, custom->green, custom->blue) : themed;
}

std::optional<tk::Rect> sheet_preview_tile(ThumbnailView& view, const korvel_app::application::Application& app,
                                           tk::Ui& ui, tk::Rect tile, std::optional<std::uint64_t> entry) {
    const theme::Palette& palette = theme::palette(ui);
    const tk::Colour background = drawing_background(app.settings, palette.background);
    const tk::Colour status_colour = theme::readable_text_colour(background);
    const std::uint32_t shadow = packed_drawing_shadow(app.settings);

    std::shared_ptr<const korvel_app::reader::PreviewImage> thumbnail;
    const browser::textures::CacheEntry* texture = nullptr;
    if (entry) {
        // Recorded whether or not a thumbnail exists yet, since the caller uses this list to
        // decide which ones get made.
        view.shown.push_back(*entry);
        thumbnail = app.sheet_entry_a(*entry);
        texture = browser::textures::thumbnail_texture(view.textures, app, *entry, thumbnail, ui.ctx());
    }

    const tk::Painter painter = ui.painter().with_clip(tile);
    painter.rect_filled(tile, corner, background);

    std::optional<tk::Rect> drawn;
    if (texture) {
        const PreviewImage picture = preview_of(*texture);
        // Computed from the same picture and tile as the painting call below, so the caller gets
        // the place of the picture itself, not of the tile.
        drawn = preview_rect(picture, tile);
        preview_image(ui, picture, tile, shadow);
    } else {
        // Stays in use without an entry, or when there is no thumbnail and sheet_entry_b holds. A
        // thumbnail without a texture reads as paused.
        const char* id = "ui-preview-unavailable";
        if (entry && thumbnail)
            id = "ui-preview-paused";
        else if (entry && !app.sheet_entry_b(*entry))
            id = "ui-loading-preview";
        const std::string text = ui::text(ui, localization::UiMessage::text(id));
        // A tile 200 wide wraps its text at 176. The lower bound of 1 keeps the wrap width
        // positive for tiles narrower than both margins.
        const tk::Galley galley = ui.layout(text, tk::TextFormat{status_size, tk::FontFamily::proportional()},
                                            tk::TextWrap::at(std::max(tile.width() - 2 * margin, 1.0f)));
        if (!galley.text.empty()) {
            const tk::Vec2 c = tile.center();
            painter.text({c.x - galley.size.x / 2, c.y - galley.size.y / 2}, galley, status_colour);
        }
    }
    // Painted last so that the picture cannot cover the border.
    painter.rect(tile, tk::CornerRadius::same(corner), tk::transparent, tk::Stroke{1, palette.border}, tk::StrokeKind::Inside);
    return drawn;
}

}  // namespace ui
