/*
 * Turns thumbnails into textures that free themselves, one per catalog entry. `overview_thumbnail`
 * compares serial numbers to choose between the kept texture and a new one, and stores the new one
 * in the caller's map. Erasing or replacing a map element runs `release`, so the map's contents
 * decide how long a texture lives.
 */
#include "ui/browser/thumbnail_textures.hpp"

#include <chrono>
#include <string>
#include <utility>

namespace ui::browser {

// The source gives up ownership, so its destructor frees nothing and the id is freed once.
ThumbnailTexture::ThumbnailTexture(ThumbnailTexture&& other) noexcept
    : ctx_(std::move(other.ctx_)), id_(other.id_), serial_(other.serial_), size_(other.size_),
      owned_(std::exchange(other.owned_, false)) {}

ThumbnailTexture& ThumbnailTexture::operator=(ThumbnailTexture&& other) noexcept {
    if (this != &other) {
        // The old texture goes first, while its id and context are still known.
        release();
        ctx_ = std::move(other.ctx_);
        id_ = other.id_;
        serial_ = other.serial_;
        size_ = other.size_;
        owned_ = std::exchange(other.owned_, false);
    }
    return *this;
}

ThumbnailTexture::~ThumbnailTexture() { release(); }

void ThumbnailTexture::release() {
    if (!owned_) return;
    // Cleared before freeing, so a second call does nothing.
    owned_ = false;
    if (auto ctx = ctx_.lock()) ctx->textures().free(id_);
}

const ThumbnailTexture* overview_thumbnail(ThumbnailTextures& textures, std::uint64_t entry,
                                           const std::shared_ptr<const korvel_app::reader::PreviewImage>& thumbnail,
                                           tk::Context& ctx) {
    const auto kept = textures.find(entry);
    if (!thumbnail) return kept == textures.end() ? nullptr : &kept->second;
    if (kept != textures.end() && kept->second.serial() == thumbnail->serial) return &kept->second;
    const auto& picture = *thumbnail;
    // The product is computed in 64 bits. The size check also keeps the reads of `i + 1` and `i +
    // 2` below within the buffer.
    const bool valid = picture.width > 0 && picture.height > 0 &&
                       picture.rgb.size() == std::uint64_t{picture.width} * picture.height * 3;
    if (!valid || picture.width > limits::thumbnail_side || picture.height > limits::thumbnail_side) {
        ctx.request_repaint_after(std::chrono::milliseconds(100));
        return nullptr;
    }
    tk::ImageData image;
    image.width = picture.width;
    image.height = picture.height;
    // Three bytes become four with opaque alpha: a 2 by 1 picture goes from 6 bytes to 8.
    image.rgba.reserve(picture.rgb.size() / 3 * 4);
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
        image.rgba.insert(image.rgba.end(), {picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2], 255});
    }
    // Each texture gets a name of its own: the registry replaces textures by name.
    const tk::TextureId id = ctx.textures().load("overview#" + std::to_string(picture.serial), std::move(image));
    ThumbnailTexture made(ctx.weak_from_this(), id, picture.serial,
                          tk::Vec2{static_cast<float>(picture.width), static_cast<float>(picture.height)});
    // Over an existing entry this move-assigns, which frees the old texture after the new one is
    // loaded.
    auto [at, inserted] = textures.insert_or_assign(entry, std::move(made));
    return &at->second;
}

void retain_textures(ThumbnailTextures& textures, const korvel_app::application::Application& app) {
    std::erase_if(textures, [&](const auto& kept) { return app.sheet_entry_a(kept.first) == nullptr; });
}

}  // namespace ui::browser
