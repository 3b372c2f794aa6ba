#pragma once
// The textures of the thumbnails that the content browser and the preview tiles show: one per
// catalog entry, made from the entry's ready thumbnail and remade only when another picture
// takes its place; a texture whose thumbnail went away is released.
#include <cstdint>
#include <map>
#include <memory>

#include "korvel_app/application/application.hpp"
#include "ui/tk.hpp"

namespace ui::browser {

namespace limits {
// The largest thumbnail side that is made into a texture.
inline constexpr std::uint32_t thumbnail_side = 1024;
}  // namespace limits

// A texture made from one picture; freed when dropped (unless the context went first).
class ThumbnailTexture {
public:
    ThumbnailTexture(std::weak_ptr<tk::Context> ctx, tk::TextureId id, std::uint64_t serial, tk::Vec2 size)
        : ctx_(std::move(ctx)), id_(id), serial_(serial), size_(size) {}
    ThumbnailTexture(ThumbnailTexture&& other) noexcept;
    ThumbnailTexture& operator=(ThumbnailTexture&& other) noexcept;
    ThumbnailTexture(const ThumbnailTexture&) = delete;
    ThumbnailTexture& operator=(const ThumbnailTexture&) = delete;
    ~ThumbnailTexture();

    tk::TextureId id() const { return id_; }
    // The serial number of the picture it was made from.
    std::uint64_t serial() const { return serial_; }
    tk::Vec2 size() const { return size_; }

private:
    void release();
    std::weak_ptr<tk::Context> ctx_;
    tk::TextureId id_;
    std::uint64_t serial_ = 0;
    tk::Vec2 size_;
    bool owned_ = true;
};

// Catalog entry → its texture.
using ThumbnailTextures = std::map<std::uint64_t, ThumbnailTexture>;

// The entry's texture: the one kept while it was made from `thumbnail`, else a new one made from
// it (replacing the old). Without a thumbnail, the texture kept, if any. A picture that cannot be
// made into a texture now gives none and asks for another try in 100 ms.
const ThumbnailTexture* overview_thumbnail(ThumbnailTextures& textures, std::uint64_t entry,
                                           const std::shared_ptr<const korvel_app::reader::PreviewImage>& thumbnail,
                                           tk::Context& ctx);

// Keeps only the textures of entries that still have a ready thumbnail.
void retain_textures(ThumbnailTextures& textures, const korvel_app::application::Application& app);

}  // namespace ui::browser
