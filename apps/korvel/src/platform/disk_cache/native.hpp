#pragma once
// The disk tile cache as an opened project's content source sees it: the tile store under the
// project's namespace. Tiles are KTX 2.0 files named by namespace, block format, content identity
// and address; thumbnails are PNG files named by namespace and index. Stores never fail visibly
// and lookups only miss.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_content/lib/stores.hpp"
#include "platform/disk_cache.hpp"

namespace platform::disk_cache::native {

// "{namespace}-v4-p3-f{digit}-{identity}-{level}-{column}-{row}.ktx2", the digit naming the block
// format; nothing for a code outside the block format table.
std::optional<std::string> tile_name(std::string_view name_space, std::uint8_t block_format,
                                     const korvel_content::lib::TileStoreKey& key);
// "{namespace}-v4-thumb-{index}.png".
std::string thumbnail_name(std::string_view name_space, std::uint64_t index);

class TileStore final : public korvel_content::lib::TileStore {
public:
    TileStore(std::string name_space, std::shared_ptr<DiskCache> cache)
        : name_space_(std::move(name_space)), cache_(std::move(cache)) {}

    // Under the lock with the inventory when the cache is writable (a file that cannot be read is
    // deleted, a hit renews its time); otherwise, unless disabled or clearing, a direct read of
    // the file. Every call counts a hit or a miss.
    std::optional<korvel_content::sheet_image::NativeSheetTile> load(const korvel_content::lib::TileStoreKey& key,
                                                                     std::uint8_t block_format) override;
    // Evicts what it must to keep the tile within the limit; a tile larger than the limit is not
    // stored.
    void store(const korvel_content::lib::TileStoreKey& key, std::uint8_t block_format,
               const korvel_content::sheet_image::NativeSheetTile& tile) override;
    bool has_room(std::uint64_t bytes) override;
    // Stores only into room the limit still has: nothing is evicted for it.
    bool store_reporting(const korvel_content::lib::TileStoreKey& key,
                         const korvel_content::sheet_image::NativeSheetTile& tile) override;
    // Thumbnails are entries like tiles but are not counted as hits or misses and are never read
    // directly in fallback.
    std::optional<std::vector<std::uint8_t>> load_thumbnail(std::uint64_t index) override;
    void store_thumbnail(std::uint64_t index, std::span<const std::uint8_t> png) override;

    const std::string& name_space() const { return name_space_; }
    const std::shared_ptr<DiskCache>& cache() const { return cache_; }

private:
    std::string name_space_;
    std::shared_ptr<DiskCache> cache_;
};

}  // namespace platform::disk_cache::native
