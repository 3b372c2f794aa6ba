// Thumbnails in the disk tile cache: PNG bytes kept exactly as given under a 64-bit index (a PDF
// page's content identity), entries like tiles that share the limit and the eviction.

#include "host/settings.hpp"
#include "platform/disk_cache/native.hpp"

namespace platform::disk_cache::native {

std::string thumbnail_name(std::string_view name_space, std::uint64_t index) {
    return std::string(name_space) + "-v4-thumb-" + std::to_string(index) + ".png";
}

std::optional<std::vector<std::uint8_t>> TileStore::load_thumbnail(std::uint64_t index) {
    DiskCache& cache = *cache_;
    if (!cache.writable()) return std::nullopt;
    auto guard = cache.ready();
    if (!guard) return std::nullopt;
    return held(*guard).read(thumbnail_name(name_space_, index), host::settings::read_thumbnail_file);
}

void TileStore::store_thumbnail(std::uint64_t index, std::span<const std::uint8_t> png) {
    DiskCache& cache = *cache_;
    if (!cache.writable()) return;
    auto guard = cache.ready();
    if (!guard) return;
    const std::uint64_t limit = cache.limit();
    if (png.size() > std::min(limit, host::settings::limits::thumbnail_file_bytes)) return;
    (void)held(*guard).put(thumbnail_name(name_space_, index), png, limit);
}

}  // namespace platform::disk_cache::native
