/*
 * Turns RGBA images into toolkit textures, either adding a new one or replacing the pixels of an
 * existing one; the pixel buffer is moved along, not copied.
 */
#include "korvel_ui/textures.hpp"

namespace ui {

namespace {
tk::ImageData image_data(RgbaImage image, tk::TextureOptions options) {
    return tk::ImageData{image.width, image.height, std::move(image.pixels), options};
}
}  // namespace

tk::TextureHandle texture_from_rgba(tk::Context& ctx, std::string_view name, RgbaImage image, tk::TextureOptions options) {
    const tk::TextureId id = ctx.textures().add(name, image_data(std::move(image), options));
    return tk::TextureHandle(ctx.weak_from_this(), id);
}

void set_texture_image(tk::Context& ctx, const tk::TextureHandle& texture, RgbaImage image, tk::TextureOptions options) {
    // An empty handle is ignored, and the result of set() is dropped, so the caller learns of
    // neither.
    if (texture) (void)ctx.textures().set(texture.id(), image_data(std::move(image), options));
}

}  // namespace ui
