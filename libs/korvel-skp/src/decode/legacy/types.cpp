/*
 * Keeps what the archive walk decodes: objects, lists and points in blocks, and a table of
 * numbered slots that refer to them. The stores grow at the end and are cut back from the end, so
 * a count taken earlier is enough to give back everything made since. The slot table holds most
 * numbers in blocks indexed by number and the others in a hash map, and looks like one table to
 * its callers. The archive hands out slot numbers, translates tags into them and remembers which
 * ranges were released; touching a released number sets `released_read`, on which decode_legacy
 * reads the file again keeping every object.
 */
#include "korvel_skp/decode/legacy/types.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "korvel_base/bytes.hpp"

namespace korvel_skp::decode::legacy {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;

// Blocks start small, so that a small archive stays small, and grow to a fixed size below what
// the allocator maps on its own: a block given back goes to the free memory the next blocks
// and the model's lists are taken from, rather than back to the system.
constexpr std::size_t first_block = 64;
constexpr std::size_t largest_block = 1024;

// A new last block, twice the last one's size up to the largest (sized before it is added).
template <class T>
void add_block(std::vector<std::vector<T>>& blocks) {
    // Where reserve gives exactly what is asked, the blocks hold 64, 128, 256, 512, 1024 and then
    // 1024 each time.
    const std::size_t size = blocks.empty() ? first_block : std::min(largest_block, 2 * blocks.back().capacity());
    blocks.emplace_back().reserve(size);
}

// Drops the entries from `from` on of blocks that hold `count` entries in all.
template <class T>
void trim_blocks(std::vector<std::vector<T>>& blocks, std::size_t& count, std::size_t from) {
    // With blocks holding 64, 128 and 10 entries, cutting 202 down to 100 pops the block of 10,
    // then erases 92 of the 128 and leaves 36. A block that would end up empty is popped, not
    // kept.
    while (count > from) {
        std::vector<T>& block = blocks.back();
        const std::size_t excess = count - from;
        if (excess >= block.size()) {
            count -= block.size();
            blocks.pop_back();
            continue;
        }
        block.erase(block.end() - static_cast<std::ptrdiff_t>(excess), block.end());
        count = from;
    }
}

}  // namespace

// One empty value, made on first use and shared by every caller, gives a reference to return where
// there is nothing to refer to. It is const because a change would show through all of them.
const LegacyObjectLists& LegacyObject::no_lists() {
    static const LegacyObjectLists none;
    return none;
}

const LegacyObjectLists::Plane& LegacyObjectLists::no_plane() {
    static const Plane none;
    return none;
}

const LegacyObjectLists::Loops& LegacyObjectLists::no_loops() {
    static const Loops none;
    return none;
}

const LegacyObjectLists::EdgeUses& LegacyObjectLists::no_edge_uses() {
    static const EdgeUses none;
    return none;
}

const LegacyObjectLists::Entities& LegacyObjectLists::no_entities() {
    static const Entities none;
    return none;
}

const LegacyObjectDetails& LegacyObject::no_details() {
    static const LegacyObjectDetails none;
    return none;
}

LegacyObject::LegacyObject(const LegacyObject& other)
    : start_vertex(other.start_vertex), end_vertex(other.end_vertex), edge(other.edge),
      material(other.material), back_material(other.back_material), layer(other.layer), element_byte_a(other.element_byte_a),
      element_byte_b(other.element_byte_b), element_byte_c(other.element_byte_c), reversed(other.reversed), kind(other.kind),
      has_curve_(other.has_curve_), has_container_(other.has_container_), curve_(other.curve_), container_(other.container_), addressed_(other.addressed_),
      details_(other.details_ ? std::make_unique<LegacyObjectDetails>(*other.details_) : nullptr) {
    // The copy gets lists of its own from the heap, so giving back a store's lists later does not
    // touch it.
    if (other.lists_) lists_.own(new LegacyObjectLists(*other.lists_));
}

void LegacyObject::HeldLists::reset() {
    // The low bit of the stored address tells who holds the lists. When set, they are in storage
    // this object must not free and are only emptied in place; when clear, they are deleted, which
    // does nothing for a null address.
    if (bits_ & 1)
        **this = LegacyObjectLists{};
    else
        delete reinterpret_cast<LegacyObjectLists*>(bits_);
    bits_ = 0;
}

template <class T>
T& BlockStore<T>::make() {
    // A block is never filled past its capacity, so its entries do not move and references
    // returned earlier stay valid until they are given back.
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) add_block(blocks_);
    ++count_;
    return blocks_.back().emplace_back();
}

template <class T>
void BlockStore<T>::give_back_from(std::size_t from) {
    trim_blocks(blocks_, count_, from);
}

// The member templates are defined in this source file, so a store of another entry type needs its
// own instantiation here to link.
template class BlockStore<LegacyObjectLists>;
template class BlockStore<FaceTextureCoords>;

LegacyObject& LegacyObject::operator=(const LegacyObject& other) {
    // The copy is complete before anything here changes, so a failed allocation leaves this object
    // as it was. The temporary must bind to a move assignment; without one this operator would
    // call itself endlessly.
    if (this != &other) *this = LegacyObject(other);
    return *this;
}

void ObjectStore::add_block() {
    blocks_.emplace_back(blocks_.empty() ? first_block : std::min(largest_block, 2 * blocks_.back().capacity()));
}

void ObjectStore::unmake(LegacyObject& object) {
    Block& last = blocks_.back();
    // Only the newest object can really be removed. Any other is reset to an empty one, because
    // removing it would shift the numbers of the objects after it. The store must hold at least
    // one object.
    if (&object == last.objects() + last.size - 1) {
        std::destroy_at(&object);
        --last.size;
        --count_;
        // After the decrement `count_` is the number of the object just destroyed, so comparing it
        // with the last owner tells whether that object was listed.
        if (!owners_.empty() && owners_.back() == count_) owners_.pop_back();
        if (last.size == 0) blocks_.pop_back();
        return;
    }
    object = LegacyObject{};
}

SharedObject ObjectStore::at(std::size_t index) const {
    if (index >= count_) return nullptr;
    // From the last block back: the objects asked for are the recent ones.
    std::size_t first = count_;
    for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
        // `first` becomes the number of the block's first object. With blocks of 64, 128 and 10,
        // index 195 is in the last block, whose first number is 192, at place 3.
        first -= block->size;
        if (index >= first) return block->objects() + (index - first);
    }
    return nullptr;
}

void ObjectStore::give_back_from(std::size_t from) {
    // A block at a time from the last, the objects in it that may own anything destroyed before
    // it is cut short or freed (their numbers, ascending, taken from the end of the list).
    while (count_ > from) {
        Block& block = blocks_.back();
        const std::size_t first = count_ - block.size;  // the number of the block's first object
        const std::size_t kept = from > first ? from - first : 0;
        // Only the objects listed in `owners_` are destroyed; the others are dropped by shortening
        // the block. An object that comes to own memory must therefore be listed, and the list
        // must stay ascending.
        while (!owners_.empty() && owners_.back() >= first + kept) {
            std::destroy_at(block.objects() + (owners_.back() - first));
            owners_.pop_back();
        }
        if (kept == 0) {
            count_ = first;
            blocks_.pop_back();
        } else {
            block.size = kept;
            count_ = from;
        }
    }
}

void ObjectStore::give_back_after(std::size_t index) {
    // The object at `index` keeps its place and number and loses only its lists. Lists held in a
    // store are emptied in place, so definition_read cuts the list store back after this call, not
    // before.
    give_back_from(index + 1);
    address(index)->drop_lists();
}

void ObjectStore::drop_lists(SharedObject object) {
    for (Block& block : blocks_)
        if (block.size != 0 && object >= block.objects() && object < block.objects() + block.size) {
            // The const pointer serves only to find the index; the object is then changed through
            // the store's own block. An object found in no block is left alone.
            block.objects()[object - block.objects()].drop_lists();
            return;
        }
}

void PointStore::grow() {
    const std::size_t size = blocks_.empty() ? first_block : std::min(largest_block, 2 * capacity_);
    // The new points are uninitialised, so each must be written before it is read.
    blocks_.push_back(std::make_unique_for_overwrite<Point[]>(size));
    capacities_.push_back(size);
    capacity_ = size;
    used_ = 0;
}

void PointStore::give_back_from(std::size_t from) {
    while (count_ > from) {
        const std::size_t excess = count_ - from;
        if (excess >= used_) {
            count_ -= used_;
            blocks_.pop_back();
            capacities_.pop_back();
            capacity_ = capacities_.empty() ? 0 : capacities_.back();
            // `used_` describes the last block only, and a block that becomes last again is taken
            // to be full. With blocks of 64 and 10 points, cutting 74 to 60 pops the second, sets
            // `used_` to 64, then lowers it to 60.
            used_ = capacity_;
            continue;
        }
        used_ -= excess;
        count_ = from;
    }
}

bool LegacyArchive::ask_cancel() const { return cancel(); }

LegacyArchive::LegacyArchive(std::span<const std::uint8_t> data, std::int32_t version_number, std::function<bool()> cancel_check)
    : cursor(data), cancel(std::move(cancel_check)), version(version_number), version_above_16(version_number > 16) {
}

std::uint64_t LegacyArchive::allocate_slot(SlotEntry entry) {
    const std::uint64_t slot = next_slot++;
    slots.start_at(slot);
    set_slot(slot, std::move(entry));
    return slot;
}

void LegacyArchive::set_slot(std::uint64_t slot, SlotEntry entry) {
    auto [at, inserted] = slots.try_emplace(slot, std::move(entry));
    // Called before the assignment below so that the trace still sees the old entry. `entry` is
    // intact there, because try_emplace moves from it only when it makes a new one.
    note_set(slot, inserted, *at);
    if (!inserted) *at = std::move(entry);
}

void LegacyArchive::note_set_fully(std::uint64_t slot, bool added, const SlotEntry& before) {
    // Replacing an entry below `assembled_before` may contradict what the model already took from
    // it, and setting a released number revives one whose object is gone. Both call for the second
    // reading.
    if ((!added && slot < assembled_before) || (!released.empty() && is_released(slot))) released_read = true;
    if (trace) trace->slots.emplace_back(slot, added ? std::nullopt : std::optional<SlotEntry>(before));
}

void LegacyArchive::register_class_name(const std::string& name, std::uint64_t slot) {
    // Raised even when the name is known, since its slot may change; the layer slot is remembered
    // together with this number, which shows when it is out of date.
    ++class_names_version_;
    auto [at, inserted] = class_names.try_emplace(name, slot);
    if (trace) trace->class_names.emplace_back(name, inserted ? std::nullopt : std::optional<std::uint64_t>(at->second));
    if (!inserted) at->second = slot;
}

void LegacyArchive::reserve_tags(std::uint64_t count) {
    // Tags count the reserved numbers and slots do not, so earlier reservations are added to the
    // start. Reserving 5 at slot 10 and then 3 at slot 20 records ranges starting at 10 and 25.
    const std::uint64_t start = pending_reserve.value_or(0) + reserved_total;
    reserved.push_back({start, count});
    reserved_total += count;
    pending_reserve.reset();
    if (!gap_counters.empty()) ++gap_counters.back();
}

std::optional<std::uint64_t> LegacyArchive::slot_of_reserved_tag(std::uint64_t tag) const {
    std::uint64_t passed = 0;
    for (const ReservedRange& range : reserved) {
        // Relies on the ranges being in ascending order. With 5 reserved from 10 and 3 from 25,
        // tag 9 is slot 9, tag 12 has no slot, tag 17 is slot 12 and tag 30 is slot 22.
        if (range.start > tag) break;
        if (tag < range.start + range.count) return std::nullopt;
        passed += range.count;
    }
    return tag - passed;
}

std::optional<std::uint64_t> LegacyArchive::resolve_object_tag(std::int64_t tag) const {
    if (tag < 0) return std::nullopt;
    const auto slot = slot_of_tag(static_cast<std::uint64_t>(tag));
    if (!slot) return std::nullopt;
    const SlotEntry* found = entry(*slot);
    if (!found || found->is_class()) return std::nullopt;
    return slot;
}

void LegacyArchive::note_miss(std::uint64_t slot) const {
    // definition_read clears `missed`, assembles, then checks it, so one lookup without an entry
    // is enough to put the definition off until the whole archive is read.
    if (watch_misses) missed = true;
    if (!released.empty() && is_released(slot)) released_read = true;
}

void LegacyArchive::release(std::uint64_t first, std::uint64_t end) {
    if (first >= end) return;
    slots.release(first, end);
    // A range that continues the last one extends it: releasing 10 to 20 and then 20 to 25 leaves
    // one range of 15 from 10. Ranges must be released in ascending order for the search in
    // is_released.
    if (!released.empty() && released.back().start + released.back().count == first)
        released.back().count += end - first;
    else
        released.push_back({first, end - first});
}

bool LegacyArchive::is_released(std::uint64_t slot) const {
    // Numbers past the last range, as every new object's is, are answered at once.
    if (released.empty() || slot >= released.back().start + released.back().count) return false;
    // Finds the first range starting after the slot; only the one before it can contain the slot.
    // With 5 numbers from 10 and 4 from 30, slot 12 is inside and slot 20 is not, being 10 past
    // the start.
    const auto after = std::upper_bound(released.begin(), released.end(), slot,
                                        [](std::uint64_t s, const ReservedRange& range) { return s < range.start; });
    return after != released.begin() && slot - std::prev(after)->start < std::prev(after)->count;
}

bool LegacyArchive::is_class_slot(std::uint64_t slot) const {
    // Looked up without noting a given-back number: those never hold classes.
    const SlotEntry* found = slots.find(slot);
    return found && found->is_class();
}

std::optional<std::uint64_t> LegacyArchive::class_slot(const std::string& name) const {
    const auto found = class_names.find(name);
    if (found == class_names.end()) return std::nullopt;
    return found->second;
}

void LegacyArchive::remember_layer_slot() const {
    layer_slot_ = class_slot("CLayer");
    layer_slot_version_ = class_names_version_;
}

bool LegacyArchive::tag_at(std::uint64_t position, bool null_allowed) const {
    const auto data = cursor.data;
    // The position is compared first and then subtracted, so a position near the 64-bit limit
    // cannot wrap round and pass.
    if (position > data.size() || data.size() - position < 2) return false;
    const std::uint16_t tag = le16(data, position);
    if (tag == 0) return null_allowed;
    if (tag == 0x7FFF || tag == 0xFFFF) return true;
    // The low 15 bits are a class's slot: 0x8005 passes only if slot 5 holds a class. A plain
    // object number is refused here, unlike in object_start_at.
    if (tag & 0x8000) return is_class_slot(tag & 0x7FFF);
    return false;
}

bool LegacyArchive::object_start_at(std::uint64_t position) const {
    const auto data = cursor.data;
    if (position > data.size() || data.size() - position < 2) return false;
    const std::uint16_t tag = le16(data, position);
    if (tag == 0 || tag == 0x7FFF || tag == 0xFFFF) return true;
    if (tag & 0x8000) return is_class_slot(tag & 0x7FFF);
    // Only the number is compared, so a passing tag may still lead to an empty slot.
    return tag < next_slot;
}

bool LegacyArchive::class_ref_at(std::uint64_t position, std::uint64_t class_slot) const {
    const auto data = cursor.data;
    if (position > data.size()) return false;
    const std::uint64_t left = data.size() - position;
    // Slot 5 is matched as the two bytes of 0x8005. Slot 0x9000 does not fit in 15 bits, so it is
    // matched as 0x7FFF followed by the 32-bit value 0x80009000.
    if (class_slot <= 0x7FFF) return left >= 2 && le16(data, position) == (class_slot | 0x8000);
    return left >= 6 && le16(data, position) == 0x7FFF && le32(data, position + 2) == (class_slot | 0x8000'0000u);
}

}  // namespace korvel_skp::decode::legacy

namespace korvel_skp::decode::legacy {

SlotTable::Block::Block(const Block& other) : present(other.present), live(other.live), plain(other.plain) {
    // The entries are raw storage in which only those flagged present have been constructed, so
    // only those may be copied.
    for (std::size_t i = 0; i < block_size; ++i)
        if (present[i]) ::new (static_cast<void*>(&entry(i))) SlotEntry(other.entry(i));
}

SlotTable::Block::~Block() {
    // A block given back holds no entries by then (`release`): nothing to look at.
    for (std::size_t i = 0; i < block_size && live != 0; ++i)
        if (present[i]) {
            std::destroy_at(&entry(i));
            --live;
        }
}

SlotTable::SlotTable(const SlotTable& other)
    : first_(other.first_), origin_(other.origin_), others_(other.others_), others_low_(other.others_low_), others_high_(other.others_high_),
      count_(other.count_) {
    // The recent lookups are not copied, as they point into the other table's map.
    for (const auto& block : other.blocks_) blocks_.push_back(block ? std::make_unique<Block>(*block) : nullptr);
}

SlotTable& SlotTable::operator=(const SlotTable& other) {
    if (this != &other) *this = SlotTable(other);
    return *this;
}

const SlotEntry* SlotTable::find_other_hashed(std::uint64_t slot) const {
    const auto found = others_.find(slot);
    if (found == others_.end()) return nullptr;
    // Map entries keep their addresses when the map grows, so a remembered pointer goes stale only
    // when an entry is erased; that is why the erasing code calls `recent_.forget()`.
    recent_.found[slot % Recent::size] = {slot, &found->second};
    return &found->second;
}

template <class... Fields>
std::pair<SlotEntry*, bool> SlotTable::emplace_new(std::uint64_t slot, Fields&&... fields) {
    // The slot must not be in the table yet, which the callers check with find_to_change;
    // otherwise an entry would be built over a live one and counted twice.
    ++count_;
    if (const auto index = dense_index(slot, true)) {
        // One added block is enough only while dense_index gives an index no further than the
        // block just past the last. A null block is normal and is allocated when its first entry
        // arrives.
        if (*index / block_size == blocks_.size()) blocks_.push_back(nullptr);
        std::unique_ptr<Block>& held = blocks_[*index / block_size];
        if (!held) held = std::make_unique<Block>();
        Block& block = *held;
        SlotEntry* made = ::new (static_cast<void*>(&block.entry(*index % block_size))) SlotEntry{std::forward<Fields>(fields)...};
        block.present[*index % block_size] = true;
        if (!made->plain()) block.plain = false;
        ++block.live;
        return {made, true};
    }
    note_other(slot);
    return {&others_.emplace(slot, SlotEntry{std::forward<Fields>(fields)...}).first->second, true};
}

SlotEntry* SlotTable::find_to_change(std::uint64_t slot) {
    SlotEntry* found = find(slot);
    if (found) {
        // The caller may turn the entry into anything, a class included. The block loses its
        // `plain` mark because release drops the entries of a plain block without reading them.
        if (const auto index = dense_index(slot, false))
            if (Block* block = block_of(*index)) block->plain = false;
    }
    return found;
}

std::pair<SlotEntry*, bool> SlotTable::try_emplace(std::uint64_t slot, const SlotEntry& entry) {
    if (SlotEntry* found = find_to_change(slot)) return {found, false};
    return emplace_new(slot, entry);
}

std::pair<SlotEntry*, bool> SlotTable::try_emplace(std::uint64_t slot, SlotEntry&& entry) {
    if (SlotEntry* found = find_to_change(slot)) return {found, false};
    return emplace_new(slot, std::move(entry));
}

std::pair<SlotEntry*, bool> SlotTable::try_emplace_object_elsewhere(std::uint64_t slot, const ClassName& name) {
    if (SlotEntry* found = find_to_change(slot)) return {found, false};
    return emplace_new(slot, ObjectValue{}, name);
}

void SlotTable::insert_or_assign(std::uint64_t slot, SlotEntry entry) {
    auto [at, inserted] = try_emplace(slot, std::move(entry));
    if (!inserted) *at = std::move(entry);
}

void SlotTable::erase(std::uint64_t slot) {
    if (const auto index = dense_index(slot, false)) {
        Block* block = block_of(*index);
        if (block && block->present[*index % block_size]) {
            block->present[*index % block_size] = false;
            std::destroy_at(&block->entry(*index % block_size));
            --block->live;
            --count_;
            return;
        }
    }
    // Reached even for a number the blocks cover, since its entry may have been put in the map
    // before they extended that far.
    if (others_.erase(slot)) {
        --count_;
        recent_.forget();
    }
}

void SlotTable::release(std::uint64_t first, std::uint64_t end) {
    if (first >= end) return;
    // The entries beside the blocks first (numbers once far ahead may since lie inside them),
    // looked up by number or visited, whichever is fewer.
    auto give_back_other = [&](std::unordered_map<std::uint64_t, SlotEntry>::iterator at) {
        // Class entries outlive a release, because later tags may still refer to their slots.
        if (at->second.is_class()) return std::next(at);
        --count_;
        recent_.forget();
        return others_.erase(at);
    };
    if (others_.size() <= end - first) {
        for (auto at = others_.begin(); at != others_.end();)
            at = at->first >= first && at->first < end ? give_back_other(at) : std::next(at);
    } else {
        for (std::uint64_t slot = first; slot < end; ++slot)
            if (const auto at = others_.find(slot); at != others_.end()) give_back_other(at);
    }
    // Then the blocks' entries, a block at a time.
    if (!first_) return;
    std::uint64_t from = std::max(first, origin_);
    const std::uint64_t to = std::min<std::uint64_t>(end, origin_ + blocks_.size() * block_size);
    while (from < to) {
        const std::uint64_t index = from - origin_;
        const std::size_t start = static_cast<std::size_t>(index % block_size);
        // Were a block 256 entries, 20 numbers from index 250 would be taken as 250 to 256 here
        // and 0 to 14 of the next block in the following round.
        const std::size_t stop = static_cast<std::size_t>(std::min<std::uint64_t>(block_size, start + (to - from)));
        if (std::unique_ptr<Block>& held = blocks_[static_cast<std::size_t>(index / block_size)]) {
            Block& block = *held;
            // The counts kept in locals while the entries are visited: written through the
            // block, each step would wait for the last one's store.
            bool* const present = block.present.data();
            std::size_t live = block.live, objects = 0;
            if (block.plain) {
                // Only objects' entries, whose giving back ends nothing: counted by their flags,
                // none of them read, and all of them at once when the range takes the whole block.
                if (start == 0 && stop == block_size) {
                    // The flags stay set on this path: `live` drops to 0, the block is freed
                    // below, and its destructor then visits nothing.
                    objects = live;
                } else {
                    for (std::size_t i = start; i < stop; ++i) {
                        objects += present[i];
                        present[i] = false;
                    }
                }
                live -= objects;
            } else {
                for (std::size_t i = start; i < stop && live != 0; ++i) {
                    if (!present[i]) continue;
                    SlotEntry& entry = block.entry(i);
                    if (entry.is_class()) [[unlikely]] {
                        // `index - start` is the index of the block's first entry, so this
                        // restores the entry's own number. The class moves to the map so that it
                        // does not keep the block alive.
                        const std::uint64_t slot = origin_ + (index - start) + i;
                        note_other(slot);
                        others_.insert_or_assign(slot, std::move(entry));
                    } else {
                        ++objects;
                    }
                    present[i] = false;
                    std::destroy_at(&entry);
                    --live;
                }
            }
            block.live = live;
            // Only objects leave the count, since a class moved to the map is still in the table.
            count_ -= objects;
            if (live == 0) held.reset();
        }
        from += stop - start;
    }
}

SlotEntry& SlotTable::operator[](std::uint64_t slot) {
    SlotEntry& entry = *try_emplace(slot, SlotEntry{}).first;
    // The entry, made or found, is the caller's to change whole.
    (void)find_to_change(slot);
    return entry;
}

const SlotEntry& SlotTable::at(std::uint64_t slot) const {
    if (const SlotEntry* found = find(slot)) return *found;
    throw std::out_of_range("no legacy slot " + std::to_string(slot));
}

SlotTable::Iterator SlotTable::begin() const {
    Iterator it;
    it.table_ = this;
    it.other_ = others_.begin();
    // Moves to the first entry present. Entries come in ascending order from the blocks, then in
    // no particular order from the map, so a caller must not expect sorted numbers.
    it.settle();
    return it;
}

SlotTable::Iterator SlotTable::end() const {
    Iterator it;
    it.table_ = this;
    it.dense_ = blocks_.size() * block_size;
    it.other_ = others_.end();
    return it;
}

void SlotTable::Iterator::settle() {
    const std::size_t dense_end = table_->blocks_.size() * block_size;
    while (dense_ < dense_end) {
        const Block* block = table_->blocks_[dense_ / block_size].get();
        if (!block) {
            dense_ = (dense_ / block_size + 1) * block_size;
            continue;
        }
        // The next entry present in the block, found a stretch of flags at a time.
        const std::size_t at = dense_ % block_size;
        // Works because a bool here is one byte that holds 1 when true.
        const void* found = std::memchr(block->present.data() + at, 1, block_size - at);
        if (found) {
            dense_ += static_cast<std::size_t>(static_cast<const bool*>(found) - (block->present.data() + at));
            break;
        }
        // Jumps go to block boundaries, so with nothing left `dense_` stops exactly at the value
        // end() uses.
        dense_ = (dense_ / block_size + 1) * block_size;
    }
}

SlotTable::Iterator& SlotTable::Iterator::operator++() {
    // While `dense_` is below the end of the blocks the map iterator stays at its beginning; the
    // two parts are walked one after the other.
    if (dense_ < table_->blocks_.size() * block_size) {
        ++dense_;
        settle();
    } else {
        ++other_;
    }
    return *this;
}

std::pair<std::uint64_t, const SlotEntry&> SlotTable::Iterator::operator*() const {
    if (dense_ < table_->blocks_.size() * block_size)
        return {*table_->first_ + dense_, table_->blocks_[dense_ / block_size]->entry(dense_ % block_size)};
    return {other_->first, other_->second};
}

}  // namespace korvel_skp::decode::legacy
