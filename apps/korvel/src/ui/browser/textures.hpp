#pragma once
// Preview pictures as textures for the content browser and the previews that the home page and
// the sheet-link pop-up draw: one texture per preview key, uploaded once per revision.
#include <cstdint>
#include <map>
#include <optional>

#include "render/sheets/overview.hpp"
#include "ui/tk.hpp"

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

}  // namespace ui::browser::textures
