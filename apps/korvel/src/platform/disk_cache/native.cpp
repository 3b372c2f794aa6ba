/*
 * Turns tile keys into file names and moves tiles between memory and the cache folder through a
 * shared DiskCache. The inventory is reached through held() only while the guard from ready()
 * lives. The two ways to store differ in eviction: one hands the byte limit to the inventory, the
 * other checks the room itself and hands over no limit. A failed store ends in a debug trace, and
 * the caller sees at most a false.
 */
#include "platform/disk_cache/native.hpp"

#include "korvel_base/result.hpp"
#include "korvel_base/trace.hpp"
#include "korvel_content/sheet_container.hpp"
#include "platform/cache.hpp"

namespace platform::disk_cache::native {

namespace {

using korvel_base::fail;
using korvel_content::lib::TileStoreKey;
using korvel_content::sheet_image::NativeSheetTile;

constexpr std::string_view trace_target = "korvel::platform::disk_cache";
constexpr std::string_view invalid_container = "Invalid native sheet container";
constexpr std::string_view invalid_image = "Invalid native image";

// Stops at the largest value instead of wrapping to a small sum that would seem to fit the limit.
// The subtraction cannot underflow: with a at the maximum less 1 and b = 5, 5 > 1 gives the
// maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::expected<void, std::string> store_tile(DiskCache& cache, const std::string& name, const NativeSheetTile& tile) {
    auto guard = cache.ready();
    if (!guard) return {};
    Inventory& inventory = held(*guard);
    const auto container = korvel_content::sheet_container::write_tile(tile);
    if (!container) return fail(std::string(invalid_container));
    const std::uint64_t limit = cache.limit();
    // An oversized tile counts as success, as does a cache that is not ready, so store() traces
    // neither.
    if (container->size() > limit) return {};
    return inventory.put(name, *container, limit);
}

std::expected<bool, std::string> store_tile_reporting(DiskCache& cache, const std::string& name,
                                                      const NativeSheetTile& tile) {
    auto guard = cache.ready();
    if (!guard) return false;
    Inventory& inventory = held(*guard);
    const auto container = korvel_content::sheet_container::write_tile(tile);
    if (!container) return fail(std::string(invalid_image));
    // A sum equal to the limit still fits: with a limit of 100 and 90 held, 10 bytes are stored
    // and 11 are refused.
    if (cache.limit() < saturating_add(inventory.total(), container->size()) || inventory.size() >= limits::entries)
        return false;
    // The guard is still held since the room was checked, so the totals compared above are the
    // ones this put adds to.
    TRY(inventory.put(name, *container, std::nullopt));
    return true;
}

void note_dropped(std::string_view what, const std::string& name, const std::string& failure) {
    korvel_base::trace::debug(trace_target, std::string(what), {{"file", name}, {"failure", failure}});
}

}  // namespace

std::optional<std::string> tile_name(std::string_view name_space, std::uint8_t block_format, const TileStoreKey& key) {
    const auto format = korvel_content::sheet_image::block_format(block_format);
    if (!format) return std::nullopt;
    // The dashes keep neighbouring numbers apart: column 1, row 23 and column 12, row 3 would
    // otherwise give the same name. Changing any fixed part makes lookups miss the files already
    // written.
    return std::string(name_space) + "-v4-p3-f" + format->file_digit + "-" + std::to_string(key.identity) + "-" +
           std::to_string(key.address.level) + "-" + std::to_string(key.address.column) + "-" +
           std::to_string(key.address.row) + ".ktx2";
}

std::optional<NativeSheetTile> TileStore::load(const TileStoreKey& key, std::uint8_t block_format) {
    DiskCache& cache = *cache_;
    const auto name = tile_name(name_space_, block_format, key);
    if (name && cache.writable()) {
        if (auto guard = cache.ready()) {
            if (auto tile = held(*guard).read(*name, platform::cache::read_sheet_file)) {
                cache.count_hit();
                return tile;
            }
        }
    }
    if (!name || !cache.enabled() || cache.clearing()) {
        cache.count_miss();
        return std::nullopt;
    }
    // Without the folder (another instance owns it) the file is only read: no inventory, no
    // deletion and no new time.
    auto tile = platform::cache::read_sheet_file(cache.folder() / *name);
    if (!tile) {
        cache.count_miss();
        return std::nullopt;
    }
    cache.count_hit();
    return std::move(*tile);
}

void TileStore::store(const TileStoreKey& key, std::uint8_t block_format, const NativeSheetTile& tile) {
    DiskCache& cache = *cache_;
    // The name is built from the block_format argument, so a tile of another format would be filed
    // under the wrong digit.
    if (!korvel_content::sheet_image::is_valid_tile(tile) || tile.block_format != block_format || !cache.writable())
        return;
    const auto name = tile_name(name_space_, block_format, key);
    if (!name) return;
    if (auto stored = store_tile(cache, *name, tile); !stored) note_dropped("Tile not stored", *name, stored.error());
}

// The answer holds only for the moment of the call, as the guard is released on return;
// store_reporting therefore checks again under its own guard.
bool TileStore::has_room(std::uint64_t bytes) {
    DiskCache& cache = *cache_;
    if (!cache.writable()) return false;
    auto guard = cache.ready();
    if (!guard) return false;
    const Inventory& inventory = held(*guard);
    return inventory.size() < limits::entries && saturating_add(inventory.total(), bytes) <= cache.limit();
}

bool TileStore::store_reporting(const TileStoreKey& key, const NativeSheetTile& tile) {
    DiskCache& cache = *cache_;
    if (!korvel_content::sheet_image::is_valid_tile(tile) || !cache.writable()) return false;
    // The format comes from the tile itself, so there is no separate code to compare as in
    // store().
    const auto name = tile_name(name_space_, tile.block_format, key);
    if (!name) return false;
    auto stored = store_tile_reporting(cache, *name, tile);
    if (!stored) {
        note_dropped("Tile not stored", *name, stored.error());
        return false;
    }
    // False here means that the cache was not ready or had no room, which is not traced.
    return *stored;
}

}  // namespace platform::disk_cache::native
