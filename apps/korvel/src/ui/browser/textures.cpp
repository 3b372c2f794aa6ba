#include "ui/browser/textures.hpp"

namespace ui::browser::textures {

const CacheEntry* overview_texture(TextureCache& cache, PreviewKey key, std::optional<Preview> preview, tk::Context& ctx) {
    if (!preview) return nullptr;
    if (auto it = cache.find(key); it != cache.end() && it->second.revision == preview->revision) return &it->second;
    auto uploaded = render::sheets::overview::upload(ctx, preview_side, preview->image);
    if (!uploaded) {
        ctx.request_repaint_after(std::chrono::milliseconds(100));
        return nullptr;
    }
    // An older revision's texture goes with the entry it replaces.
    auto& entry = cache[key];
    entry = CacheEntry{preview->revision, std::move(*uploaded)};
    return &entry;
}

}  // namespace ui::browser::textures
