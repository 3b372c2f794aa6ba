#pragma once
// A tile store held in memory for tests and benchmarks of the tile renderer: it keeps every tile
// it is given, by key and block format, and counts the tiles stored.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvel_content/lib/stores.hpp"

namespace tile_stores {

class MemoryTileStore final : public korvel_content::lib::TileStore {
public:
    using Key = korvel_content::lib::TileStoreKey;
    using Tile = korvel_content::sheet_image::NativeSheetTile;

    std::optional<Tile> load(const Key& key, std::uint8_t format) override {
        std::lock_guard lock(mutex_);
        auto found = tiles_.find({key, format});
        if (found == tiles_.end()) return std::nullopt;
        return found->second;
    }
    void store(const Key& key, std::uint8_t format, const Tile& tile) override {
        std::lock_guard lock(mutex_);
        tiles_[{key, format}] = tile;
        ++stored_;
    }
    bool has_room(std::uint64_t) override { return true; }
    bool store_reporting(const Key& key, const Tile& tile) override {
        store(key, tile.block_format, tile);
        return true;
    }
    std::optional<std::vector<std::uint8_t>> load_thumbnail(std::uint64_t) override { return std::nullopt; }
    void store_thumbnail(std::uint64_t, std::span<const std::uint8_t>) override {}

    // The tiles held, one per key and format.
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return tiles_.size();
    }
    // How many times a tile was stored, replacements included.
    int stored() {
        std::lock_guard lock(mutex_);
        return stored_;
    }

private:
    std::mutex mutex_;
    std::map<std::pair<Key, std::uint8_t>, Tile> tiles_;
    int stored_ = 0;
};

}  // namespace tile_stores
