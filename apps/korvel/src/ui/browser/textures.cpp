/*
 * Looks up preview textures in a cache the caller owns and uploads a picture only when the cached
 * revision differs. `thumbnail_texture` builds the key and input from a thumbnail and hands them
 * to `overview_texture`, which does the upload; `retain_thumbnails` prunes the cache. Returned
 * pointers lead into the map and hold until their entry is erased.
 */
#include "ui/browser/textures.hpp"

namespace ui::browser::textures {

const CacheEntry* overview_texture(TextureCache& cache, PreviewKey key, std::optional<Preview> preview, tk::Context& ctx) {
    if (!preview) return nullptr;
    if (auto it = cache.find(key); it != cache.end() && it->second.revision == preview->revision) return &it->second;
    auto uploaded = render::sheets::overview::upload(ctx, preview_side, preview->image);
    // The cache is touched only after a successful upload, so a failure leaves no empty entry; an
    // older texture stays cached but is not returned.
    if (!uploaded) {
        ctx.request_repaint_after(std::chrono::milliseconds(100));
        return nullptr;
    }
    // An older revision's texture goes with the entry it replaces.
    auto& entry = cache[key];
    entry = CacheEntry{preview->revision, std::move(*uploaded)};
    return &entry;
}

const CacheEntry* thumbnail_texture(TextureCache& cache, const korvel_app::application::Application& app,
                                    std::uint64_t entry,
                                    const std::shared_ptr<const korvel_app::reader::PreviewImage>& thumbnail,
                                    tk::Context& ctx) {
    if (!thumbnail) return nullptr;
    const PreviewKey key{app.reading().document_revision, entry};
    // The picture is copied for its upload only: a texture made from it already is reused.
    if (auto it = cache.find(key); it != cache.end() && it->second.revision == thumbnail->serial) return &it->second;
    // `Preview` holds a reference to this local, which therefore has to outlive the call below.
    const render::sheets::overview::OverviewInput input{thumbnail->width, thumbnail->height, thumbnail->rgb};
    return overview_texture(cache, key, Preview{input, thumbnail->serial}, ctx);
}

void retain_thumbnails(TextureCache& cache, const korvel_app::application::Application& app) {
    const std::uint64_t revision = app.reading().document_revision;
    // Both tests are needed: an entry number may still be found in the open document while its
    // texture belongs to another document revision.
    std::erase_if(cache, [&](const auto& kept) {
        return kept.first.revision != revision || app.sheet_entry_a(kept.first.entry) == nullptr;
    });
}

}  // namespace ui::browser::textures
