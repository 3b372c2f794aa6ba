#pragma once
// Preview pictures as textures for the content browser and the previews that the home page and
// the sheet-link pop-up draw: one texture per preview key, uploaded once per revision.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "korvel_app/application/application.hpp"
#include "korvel_ui/tk.hpp"
#include "render/sheets/overview.hpp"

namespace ui::browser::textures {

// The largest preview side shown.
inline constexpr std::uint32_t preview_side = 1024;

// What identifies a preview: the document revision and the catalog entry it shows.
struct PreviewKey {
    std::uint64_t revision = 0;
    std::uint64_t entry = 0;
    auto operator<=>(const PreviewKey&) const = default;
};

// A preview picture and its revision, which changes when its picture does.
struct Preview {
    const render::sheets::overview::OverviewInput& image;
    std::uint64_t revision = 0;
};

struct CacheEntry {
    std::uint64_t revision = 0;
    render::sheets::overview::OverviewTexture texture;
};

using TextureCache = std::map<PreviewKey, CacheEntry>;

// The texture of the preview: the cached one of its revision, else a new upload that replaces an
// older revision's. A preview that cannot be uploaded is not cached and asks for another try in
// 100 ms.
const CacheEntry* overview_texture(TextureCache& cache, PreviewKey key, std::optional<Preview> preview, tk::Context& ctx);

// The texture of a catalog entry's ready thumbnail in the open document (its revision is the
// picture's serial number); none without a thumbnail or while it cannot be made.
const CacheEntry* thumbnail_texture(TextureCache& cache, const korvel_app::application::Application& app,
                                    std::uint64_t entry,
                                    const std::shared_ptr<const korvel_app::reader::PreviewImage>& thumbnail,
                                    tk::Context& ctx);
// Keeps only the textures of the open document's entries that still have a ready thumbnail.
void retain_thumbnails(TextureCache& cache, const korvel_app::application::Application& app);

}  // namespace ui::browser::textures
