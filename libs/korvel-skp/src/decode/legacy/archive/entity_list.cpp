/*
 * Reads a counted list of entity references, allowing for entities that were already read inline
 * by a connection and may not be named again in the list. read_entity_list opens a frame of inline
 * slots and a gap counter per list, and read_entries works on the topmost frame. In speculative
 * mode each entity is read under a trace, and a failed one is rolled back with note and undo,
 * leaving a warning and a shorter list. Otherwise a failure goes straight to the caller.
 */
#include "korvel_skp/decode/legacy/archive/entity_list.hpp"

#include <algorithm>
#include <string>

#include "decode/legacy/archive/readers.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_skp::decode::legacy::archive::entity_list {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;

// What a speculative entity may change besides what the trace records.
struct Noted {
    std::uint64_t next_slot;
    std::size_t reserved_ranges;
    std::optional<std::uint64_t> pending_reserve;
    std::optional<std::uint64_t> trailer_length;
    std::uint64_t current_loop;
    std::uint64_t reserved_total;
    std::size_t inline_size;
    std::int32_t gap_counter;
    // Not used by undo: read_entries puts the cursor back with it and names it in the warning.
    std::uint64_t position;
};

Noted note(const LegacyArchive& archive) {
    return {archive.next_slot,    archive.reserved.size(),      archive.pending_reserve,
            archive.trailer_length, archive.current_loop,       archive.reserved_total,
            archive.inline_slots.back().size(), archive.gap_counters.back(), archive.cursor.position};
}

// Walks the trace backwards, so a key recorded twice ends with its oldest value. If slot 7 was
// empty, then held A, then B, the trace reads (7, none), (7, A); the reverse order restores A and
// then erases it.
void undo(LegacyArchive& archive, const ArchiveTrace& trace, const Noted& noted) {
    for (auto it = trace.slots.rbegin(); it != trace.slots.rend(); ++it) {
        if (it->second)
            archive.slots.insert_or_assign(it->first, *it->second);
        else
            archive.slots.erase(it->first);
    }
    for (auto it = trace.class_names.rbegin(); it != trace.class_names.rend(); ++it) {
        if (it->second)
            archive.class_names.insert_or_assign(it->first, *it->second);
        else
            archive.class_names.erase(it->first);
    }
    if (!trace.class_names.empty()) archive.class_names_changed();
    archive.next_slot = noted.next_slot;
    archive.reserved.resize(noted.reserved_ranges);
    archive.pending_reserve = noted.pending_reserve;
    archive.trailer_length = noted.trailer_length;
    archive.current_loop = noted.current_loop;
    archive.reserved_total = noted.reserved_total;
    // Cutting back to the old length suffices as long as reading an entity only appends here.
    // Slots are erased from this set in read_entries, after a read has succeeded.
    archive.inline_slots.back().resize(noted.inline_size);
    archive.gap_counters.back() = noted.gap_counter;
}

// Whether the next tag is a back-reference to an object already read inline by a connection.
bool next_is_inline(const LegacyArchive& archive) {
    const auto& cursor = archive.cursor;
    if (cursor.remaining() < 2) return false;
    std::uint64_t tag = le16(cursor.data, cursor.position);
    // The cursor is only peeked at. 0x7FFF announces a 32-bit tag, hence the six bytes; a null tag
    // or one with the top bit set is no back-reference.
    if (tag == 0x7FFF) {
        if (cursor.remaining() < 6) return false;
        const std::uint32_t wide = le32(cursor.data, cursor.position + 2);
        if (wide & 0x8000'0000u) return false;
        tag = wide;
    } else if (tag == 0 || (tag & 0x8000)) {
        return false;
    }
    const auto slot = archive.slot_of_tag(tag);
    const auto& inline_set = archive.inline_slots.back();
    return slot && std::find(inline_set.begin(), inline_set.end(), *slot) != inline_set.end();
}

// A text or dimension that closed a gap may leave the writer's empty block behind the list.
bool at_gap_block(const LegacyArchive& archive) {
    const auto& cursor = archive.cursor;
    // The 25 bytes reach up to at[24], the last one tested below.
    if (archive.gap_counters.back() <= 0 || cursor.remaining() < 25) return false;
    const auto at = cursor.data.subspan(static_cast<std::size_t>(cursor.position));
    return le32(at, 0) == 0 && at[22] == 0xFF && at[23] == 0xFE && at[24] == 0xFF;
}

// `result.push_back(std::move(read))`, a field at a time: the reference was just written by the
// reader a word at a time, and the move's loads of two words at once waited for those stores.
[[gnu::always_inline]] inline void keep_entry(std::vector<ObjectRef>& result, ObjectRef& read) {
    ObjectRef& kept = result.emplace_back();
    kept.slot = read.slot;
    kept.value = read.value;
    kept.class_name = std::move(read.class_name);
}

DecodeResult<std::vector<ObjectRef>> read_entries(LegacyArchive& archive, std::uint32_t count, bool speculative) {
    std::vector<ObjectRef> result;
    // Every entry takes at least its two tag bytes, so the count is held to what the bytes left
    // can hold before anything is reserved for it.
    result.reserve(std::min<std::uint64_t>(count, archive.cursor.remaining() / 2));
    while (result.size() < count) {
        const std::size_t missing = count - result.size();
        // Once the inline set could supply all that is missing, only a reference to one of its own
        // members continues the list. With a count of 5, three entries read and two inline slots
        // left, any other tag ends the reading here.
        if (missing <= archive.inline_slots.back().size() && !next_is_inline(archive)) break;
        if (!speculative && at_gap_block(archive)) break;
        if (!speculative) {
            // Kept where it is read, without a copy on the way.
            DecodeResult<ObjectRef> read = read_object(archive);
            if (!read) return std::unexpected(std::move(read.error()));
            // An entity that the list names itself leaves the inline set, or the fill at the end
            // would add it a second time.
            if (auto& inline_set = archive.inline_slots.back(); !inline_set.empty()) std::erase(inline_set, read->slot);
            keep_entry(result, *read);
            continue;
        }
        std::optional<ObjectRef> entity;
        {
            const Noted noted = note(archive);
            archive.trace.emplace();
            auto read = read_object(archive);
            ArchiveTrace trace = std::move(*archive.trace);
            archive.trace.reset();
            if (!read) {
                undo(archive, trace, noted);
                // Cancelling says nothing about the data, so it goes to the caller instead of
                // becoming a warning and a short list.
                if (read.error().kind() == DecodeErrorKind::Cancelled) return std::unexpected(read.error());
                // The caller goes on from the first byte of the entity that failed.
                archive.cursor.position = noted.position;
                archive.warnings.push_back("SketchUp legacy entity list ended early at byte " + std::to_string(noted.position) +
                                           ": " + std::string(read.error().message()));
                break;
            }
            entity = std::move(*read);
        }
        auto& inline_set = archive.inline_slots.back();
        std::erase(inline_set, entity->slot);
        result.push_back(std::move(*entity));
    }
    // Makes up the count from inline entities that the list did not name, in the order of the set.
    // If the set runs out first, the result stays shorter than the count.
    for (std::size_t i = 0; result.size() < count && i < archive.inline_slots.back().size(); ++i) {
        const std::uint64_t slot = archive.inline_slots.back()[i];
        const SlotEntry* entry = archive.entry(slot);
        if (!entry) return std::unexpected(runtime("legacy backref to unknown slot"));
        result.push_back(ObjectRef{entry->referred(), entry->class_name, slot});
    }
    return result;
}

}  // namespace

DecodeResult<std::vector<ObjectRef>> read_entity_list(LegacyArchive& archive, std::uint32_t count, bool speculative) {
    archive.gap_counters.push_back(0);
    archive.inline_slots.emplace_back();
    // The result is held rather than returned at once, so that both frames are popped after a
    // failure too; an early return here would leave the enclosing list working on this one's
    // frame.
    auto result = read_entries(archive, count, speculative);
    archive.gap_counters.pop_back();
    archive.inline_slots.pop_back();
    return result;
}

}  // namespace korvel_skp::decode::legacy::archive::entity_list
