#pragma once
// The two content caches of a source: byte-bounded and least recently used. They hold shared,
// immutable entries (decoded images) by reference and never copy them; an entry stays alive as
// long as anyone holds it. Every insertion and every hit takes the next use stamp, so stamps are
// unique and grow with recency; eviction removes the entry with the smallest one. No operation
// fails: an entry that cannot be kept is simply not stored, and its caller goes on using it.

#include <compare>
#include <cstdint>
#include <map>
#include <memory>

#include "korvel_content/lib/registry.hpp"

namespace korvel_content::cache {

using lib::SharedImage;

// The first cache's key: an entry kind with a payload of its own. Kind 0 is a decoded source
// tile (content identity, resolution index, column, row); kinds 1 and 2 carry one number (2: a
// sheet's thumbnail); kinds 3 and above carry none. Keys order by kind, then by their payload in
// that order, all unsigned; keys of kinds 3 and above are equal within their kind.
struct TileCacheKey {
    std::uint32_t kind = 0;
    std::uint64_t identity = 0;  // kinds 1 and 2: their one number
    std::uint64_t resolution = 0;
    std::uint32_t column = 0;
    std::uint32_t row = 0;

    static constexpr std::uint32_t source_tile_kind = 0;
    static constexpr std::uint32_t thumbnail_kind = 2;

    static TileCacheKey source_tile(std::uint64_t identity, std::uint64_t resolution, std::uint32_t column,
                                    std::uint32_t row) {
        return {source_tile_kind, identity, resolution, column, row};
    }
    static TileCacheKey numbered(std::uint32_t kind, std::uint64_t number) { return {kind, number, 0, 0, 0}; }

    std::strong_ordering operator<=>(const TileCacheKey& other) const;
    bool operator==(const TileCacheKey& other) const { return (*this <=> other) == 0; }
};

// The second cache's key, ordered field by field.
struct SecondaryKey {
    std::uint64_t identity = 0;
    std::uint32_t level = 0;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    auto operator<=>(const SecondaryKey&) const = default;
};

namespace detail {

// What both caches share: the entries with their use stamps, the capacity and the bytes used,
// and an optional registry that must accept every insertion.
template <class Key>
class StampedCache {
public:
    explicit StampedCache(std::uint64_t capacity = 0) : capacity_(capacity) {}

    // The stored entry (which takes the next stamp), or nothing.
    SharedImage get(const Key& key);
    // Stores the entry, evicting older ones until it fits and the registry accepts it; drops it
    // when it is empty, larger than the capacity, or refused by the registry with the cache empty.
    void insert(const Key& key, SharedImage entry);
    // Removes the least recently used entry (the first in key order among equal stamps); false
    // when the cache was empty.
    bool evict_one();
    // Changes the capacity, then evicts while more bytes are used than it allows.
    void set_capacity(std::uint64_t capacity);
    // Removes every entry.
    void clear();
    // Removes every entry and installs `registry` in place of the one held.
    void reset(std::shared_ptr<lib::ContentByteRegistry> registry);

    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t used() const { return used_; }
    std::size_t size() const { return entries_.size(); }
    bool contains(const Key& key) const { return entries_.contains(key); }
    const std::shared_ptr<lib::ContentByteRegistry>& registry() const { return registry_; }

protected:
    struct Slot {
        std::uint64_t stamp = 0;
        SharedImage entry;
    };
    void remove(typename std::map<Key, Slot>::iterator at);

    std::map<Key, Slot> entries_;
    std::uint64_t capacity_ = 0;
    std::uint64_t used_ = 0;
    std::uint64_t next_stamp_ = 0;
    std::shared_ptr<lib::ContentByteRegistry> registry_;
};

extern template class StampedCache<TileCacheKey>;
extern template class StampedCache<SecondaryKey>;

}  // namespace detail

// The first cache: decoded source tiles and sheet thumbnails.
class TileCache : public detail::StampedCache<TileCacheKey> {
public:
    using StampedCache::StampedCache;
    // Removes every source tile (kind 0); the other entries keep their stamps.
    void drop_source_tiles();
};

// The second cache, keyed by native tile address.
class SecondaryCache : public detail::StampedCache<SecondaryKey> {
public:
    using StampedCache::StampedCache;
};

}  // namespace korvel_content::cache
