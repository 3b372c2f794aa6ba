/*
 * Keeps shared images in byte-bounded maps and evicts the least recently used entry when room is
 * needed. Lookups and inserts stamp entries from one rising counter, so the smallest stamp marks
 * the eviction victim. Removal of single entries goes through one method that keeps the byte total
 * in step with the map.
 */
#include "korvel_content/cache.hpp"

#include <tuple>

namespace korvel_content::cache {

std::strong_ordering TileCacheKey::operator<=>(const TileCacheKey& other) const {
    if (auto c = kind <=> other.kind; c != 0) return c;
    // Only the fields that matter for a kind are compared: two thumbnail keys with the same
    // identity are equal even if column or row differ.
    switch (kind) {
    case source_tile_kind:
        return std::tie(identity, resolution, column, row) <=>
               std::tie(other.identity, other.resolution, other.column, other.row);
    case 1:
    case thumbnail_kind: return identity <=> other.identity;
    default: return std::strong_ordering::equal;
    }
}

namespace detail {

template <class Key>
SharedImage StampedCache<Key>::get(const Key& key) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) return nullptr;
    found->second.stamp = next_stamp_++;
    return found->second.entry;
}

template <class Key>
void StampedCache<Key>::insert(const Key& key, SharedImage entry) {
    if (!entry) return;
    const std::uint64_t size = lib::entry_bytes(*entry);
    if (size == 0 || size > capacity_) return;
    if (const auto same = entries_.find(key); same != entries_.end()) remove(same);
    // Subtracting from the capacity cannot wrap, as size is at most capacity_. With capacity 100,
    // size 30 and 80 used, entries go until at most 70 are used.
    while (capacity_ - size < used_ && evict_one()) {
    }
    // A refused registration costs one eviction per retry; once the map is empty the insert gives
    // up, leaving the key absent.
    if (registry_)
        while (!lib::registry_register(*registry_, entry))
            if (!evict_one()) return;
    used_ += size;
    entries_.insert_or_assign(key, Slot{next_stamp_++, std::move(entry)});
}

template <class Key>
bool StampedCache<Key>::evict_one() {
    // False on an empty map is what ends the callers' loops.
    if (entries_.empty()) return false;
    auto oldest = entries_.begin();
    for (auto at = entries_.begin(); at != entries_.end(); ++at)
        if (at->second.stamp < oldest->second.stamp) oldest = at;
    remove(oldest);
    return true;
}

template <class Key>
void StampedCache<Key>::set_capacity(std::uint64_t capacity) {
    capacity_ = capacity;
    while (used_ > capacity_ && evict_one()) {
    }
}

template <class Key>
void StampedCache<Key>::clear() {
    entries_.clear();
    used_ = 0;
}

template <class Key>
void StampedCache<Key>::reset(std::shared_ptr<lib::ContentByteRegistry> registry) {
    clear();
    registry_ = std::move(registry);
}

template <class Key>
void StampedCache<Key>::remove(typename std::map<Key, Slot>::iterator at) {
    // The size is read before the erase, which destroys the slot, and must equal the size added at
    // insertion.
    used_ -= lib::entry_bytes(*at->second.entry);
    entries_.erase(at);
}

// The template bodies live in this source file, so other key types would not link without their
// own instantiation.
template class StampedCache<TileCacheKey>;
template class StampedCache<SecondaryKey>;

}  // namespace detail

void TileCache::drop_source_tiles() {
    for (auto at = entries_.begin(); at != entries_.end();) {
        // The iterator steps on before the erase invalidates its old position.
        if (at->first.kind == TileCacheKey::source_tile_kind)
            remove(at++);
        else
            ++at;
    }
}

}  // namespace korvel_content::cache
