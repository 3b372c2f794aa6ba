#pragma once
// The class readers the dispatcher calls, one per class of the archive, and the small pieces
// they share. Each fills the record it is given; the dispatcher took the object's slot before.

#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <tuple>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_skp/decode/legacy/archive.hpp"

namespace korvel_skp::decode::legacy::archive {

using ClassReader = DecodeResult<void> (*)(LegacyArchive&, LegacyObject&, std::uint64_t own_slot);

DecodeError runtime(std::string_view fixed_text);
DecodeError out_of_range(std::string_view fixed_text);
// The failures of an object read stopped before its tag: cancelled, or nested too deep.
[[gnu::cold]] DecodeError cancelled_reading();
[[gnu::cold]] DecodeError too_deep();

// The bits set in each byte value (`std::popcount` is a library call on the baseline target).
inline constexpr auto flag_counts = [] {
    std::array<std::uint8_t, 256> counts{};
    for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<std::uint8_t>(std::popcount(i));
    return counts;
}();

// The flag bytes newer files put behind an entity's attribute container reference.
[[gnu::always_inline]] inline DecodeResult<void> skip_flag_bytes(LegacyArchive& archive) {
    if (!archive.version_above_16) return {};
    auto& cursor = archive.cursor;
    const std::uint8_t flags = TRY(cursor.read_u8());
    // A byte for each flag set; when fewer are left, the cursor stops at the end.
    const std::uint64_t count = flag_counts[flags];
    if (count > cursor.remaining()) {
        cursor.position += cursor.remaining();
        return std::unexpected(out_of_range(texts::truncated));
    }
    cursor.position += count;
    return {};
}

// A null reference (two zero bytes) where an object reference may stand, passed over with the
// checks `read_object` makes before it reads one: true when it was there, false when something
// else stands there (nothing read).
[[gnu::always_inline]] inline DecodeResult<bool> pass_null_reference(LegacyArchive& archive) {
    auto& cursor = archive.cursor;
    if (cursor.remaining() < 2 || cursor.data[cursor.position] != 0 || cursor.data[cursor.position + 1] != 0) return false;
    if (archive.cancelled()) [[unlikely]]
        return std::unexpected(cancelled_reading());
    if (archive.depth >= legacy::limits::object_depth) [[unlikely]]
        return std::unexpected(too_deep());
    cursor.position += 2;
    return true;
}

// The archive one object deeper while an object's reader runs, however it ends.
class ObjectDepth {
public:
    explicit ObjectDepth(LegacyArchive& archive) : archive_(archive) { ++archive_.depth; }
    ~ObjectDepth() { --archive_.depth; }
    ObjectDepth(const ObjectDepth&) = delete;
    ObjectDepth& operator=(const ObjectDepth&) = delete;

private:
    LegacyArchive& archive_;
};

// `read_entity_header` for the readers that keep nothing of it, with the same failures and the
// cursor left where it leaves it. Most entities name no attribute container: that header is
// passed over here, without a header made and dropped.
[[gnu::always_inline]] inline DecodeResult<void> skip_entity_header(LegacyArchive& archive) {
    if (TRY(pass_null_reference(archive))) [[likely]]
        return skip_flag_bytes(archive);
    TRY(read_entity_header(archive));
    return {};
}

// Whether a class name is `expected`, compared here a word at a time rather than by a library
// call: class names are short, and every typed reference asks.
template <class Word>
bool same_word(const char* a, const char* b) {
    Word x{}, y{};
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x == y;
}

[[gnu::always_inline]] inline bool is_named(const std::string& name, std::string_view expected) {
    const std::size_t size = name.size();
    if (size != expected.size()) return false;
    const char* a = name.data();
    const char* b = expected.data();
    // Whole words, then the last word again over the tail; shorter names by their first and
    // last four bytes, the shortest byte by byte.
    if (size >= 8) {
        for (std::size_t at = 0; at + 8 <= size; at += 8)
            if (!same_word<std::uint64_t>(a + at, b + at)) return false;
        return same_word<std::uint64_t>(a + size - 8, b + size - 8);
    }
    if (size >= 4) return same_word<std::uint32_t>(a, b) && same_word<std::uint32_t>(a + size - 4, b + size - 4);
    for (std::size_t at = 0; at < size; ++at)
        if (a[at] != b[at]) return false;
    return true;
}

// The class names the topology readers expect, each with its place among the names an archive
// remembers having found to be it (`LegacyArchive::named_as`).
struct ExpectedClass {
    std::string_view text;
    std::uint8_t place;
};
inline constexpr ExpectedClass vertex_class{"CVertex", 0}, edge_class{"CEdge", 1}, edge_use_class{"CEdgeUse", 2}, loop_class{"CLoop", 3};
inline constexpr std::uint8_t no_place = 0xFF;
static_assert(std::tuple_size_v<decltype(LegacyArchive::named_as)> == 4);

// `is_named`, answered from the name's identity once the archive has found that name to be
// `expected`: a name an archive keeps is never another's while it lives. Names it does not keep
// are compared every time.
[[gnu::always_inline]] inline bool is_named_as(const LegacyArchive& archive, const ClassName& name, std::string_view expected,
                                               std::uint8_t place) {
    const void* const identity = name.get();
    if (place != no_place && identity && archive.named_as[place] == identity) return true;
    if (!is_named(*name, expected)) return false;
    if (place != no_place && archive.keeps(name)) archive.named_as[place] = identity;
    return true;
}

// A class reference at the cursor to a class registered there: the class's name and the bytes
// of the tag, short or, as writers put them once they have given out 32,767 numbers, long.
struct RegisteredClass {
    const ClassName* name = nullptr;
    std::uint8_t tag_bytes = 0;
};
// The class a class-reference tag at the cursor names, when it is registered (the tag is left
// unread); none for a reference of any other kind, or one cut short.
[[gnu::always_inline]] inline RegisteredClass registered_class_at_cursor(const LegacyArchive& archive) {
    const auto& cursor = archive.cursor;
    if (cursor.remaining() < 2) return {};
    const std::uint16_t tag = korvel_base::bytes::le16(cursor.data, static_cast<std::size_t>(cursor.position));
    std::uint64_t slot = tag & 0x7FFFu;
    std::uint8_t tag_bytes = 2;
    if (tag == 0x7FFF) {
        if (cursor.remaining() < 6) return {};
        const std::uint32_t wide = korvel_base::bytes::le32(cursor.data, static_cast<std::size_t>(cursor.position) + 2);
        if (!(wide & 0x8000'0000u)) return {};
        slot = wide & 0x7FFF'FFFFu;
        tag_bytes = 6;
    } else if (!(tag & 0x8000) || tag == 0xFFFF) {
        return {};
    }
    const SlotEntry* entry = archive.slots.find_beside_first(slot);
    if (!entry || !entry->is_class()) return {};
    return {&entry->class_name, tag_bytes};
}

// The object of the registered class `known` names, its tag at the cursor: read as
// `read_object` reads it.
[[gnu::always_inline]] inline DecodeResult<ObjectRef> read_registered(LegacyArchive& archive, const RegisteredClass& known) {
    if (archive.cancelled()) [[unlikely]]
        return std::unexpected(cancelled_reading());
    if (archive.depth >= legacy::limits::object_depth) [[unlikely]]
        return std::unexpected(too_deep());
    archive.cursor.position += known.tag_bytes;
    const ClassName name = *known.name;
    return reader::read_class_object(archive, name);
}

// The failure of a reference of another class than expected; kept out of line, so that the
// text's making weighs on no reference that does not fail.
[[gnu::cold]] [[gnu::noinline]] DecodeError class_mismatch(std::string_view expected, const ClassName& found);

// `read_typed_ref`, made where it is called. Most such references bring a new object of a
// registered class (a face's loops, a loop's edge uses, the first use of an edge or a vertex):
// read without going through the other kinds of reference. One result, returned as it is made,
// so that the reference is never copied on the way.
[[gnu::always_inline]] inline DecodeResult<ObjectRef> typed_ref(LegacyArchive& archive, std::string_view expected,
                                                                 std::uint8_t place = no_place) {
    const RegisteredClass known = registered_class_at_cursor(archive);
    DecodeResult<ObjectRef> ref = known.name ? read_registered(archive, known) : read_object(archive, expected);
    if (ref && !ref->value.empty() && !is_named_as(archive, ref->class_name, expected, place)) [[unlikely]]
        ref = std::unexpected(class_mismatch(expected, ref->class_name));
    return ref;
}

// `read_typed_ref(archive, expected).slot` by way of the whole reference.
DecodeResult<std::uint64_t> typed_slot_of_reference(LegacyArchive& archive, std::string_view expected);

// `read_typed_slot`, made where it is called. Most such references are short back-references to
// an object of the class read before, in an archive that reserves no tags: answered from the
// slot's entry alone, without making the reference. Everything else (and every failure, with
// its text and where the cursor stops) goes the way of `read_typed_ref`.
[[gnu::always_inline]] inline DecodeResult<std::uint64_t> typed_slot(LegacyArchive& archive, std::string_view expected,
                                                                      std::uint8_t place = no_place) {
    auto& cursor = archive.cursor;
    if (archive.reserved.empty() && cursor.remaining() >= 2) {
        // The tag short, or long as writers put them once they have given out 32,767 numbers.
        std::uint64_t slot = korvel_base::bytes::le16(cursor.data, static_cast<std::size_t>(cursor.position));
        std::uint64_t tag_bytes = 2;
        if (slot == 0x7FFF && cursor.remaining() >= 6) {
            const std::uint32_t wide = korvel_base::bytes::le32(cursor.data, static_cast<std::size_t>(cursor.position) + 2);
            slot = (wide & 0x8000'0000u) ? 0 : wide;
            tag_bytes = 6;
        }
        if (slot != 0 && (tag_bytes == 6 || slot < 0x7FFF)) {
            if (archive.cancelled()) [[unlikely]]
                return std::unexpected(cancelled_reading());
            if (archive.depth >= legacy::limits::object_depth) [[unlikely]]
                return std::unexpected(too_deep());
            if (const SlotEntry* entry = archive.slots.find_here(slot);
                entry && !entry->is_class() && (entry->value.empty() || is_named_as(archive, entry->class_name, expected, place))) {
                cursor.position += tag_bytes;
                return slot;
            }
        }
    }
    return typed_slot_of_reference(archive, expected);
}

// Topology.
DecodeResult<Point> read_vertex(LegacyArchive& archive);
DecodeResult<void> read_edge(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_edge_use(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_loop(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_face(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);

// A vertex's point read and kept, as `read_vertex` reads it and the archive keeps it: read in
// place, so that the point goes from the bytes to the store without a result in memory between.
[[gnu::always_inline]] inline DecodeResult<SharedPoint> keep_vertex(LegacyArchive& archive) {
    if (archive.version >= 4) TRY(skip_entity_header(archive));
    auto& cursor = archive.cursor;
    if (cursor.remaining() < 24) [[unlikely]]
        return std::unexpected(out_of_range(texts::exceeds_buffer));
    const std::size_t at = static_cast<std::size_t>(cursor.position);
    cursor.position += 24;
    return archive.points.keep(as_point({korvel_base::bytes::le64(cursor.data, at), korvel_base::bytes::le64(cursor.data, at + 8),
                                         korvel_base::bytes::le64(cursor.data, at + 16)}));
}

// An object of class `name` whose reader is known (`Read`, filling a record of `Kind`), read as
// `reader::read_class_object` reads an object of that class, without looking its reader up: its
// slot, and the object in `made`.
template <ClassReader Read, std::uint8_t Kind>
[[gnu::always_inline]] inline DecodeResult<std::uint64_t> read_known_object(LegacyArchive& archive, const ClassName& name, SharedObject& made) {
    const auto [slot, own_entry] = archive.allocate_object_slot(name);
    const ObjectDepth deeper(archive);
    LegacyObject& object = archive.objects.make(Kind);
    if (auto read = Read(archive, object, slot); !read) [[unlikely]] {
        archive.objects.unmake(object);
        return std::unexpected(std::move(read.error()));
    }
    own_entry->value = SharedObject{&object};
    made = &object;
    return slot;
}

// The same, as the object's slot alone: the reference is not made.
template <ClassReader Read, std::uint8_t Kind>
[[gnu::always_inline]] inline DecodeResult<std::uint64_t> read_slot_of_class(LegacyArchive& archive, const ClassName& name) {
    SharedObject made = nullptr;
    return read_known_object<Read, Kind>(archive, name, made);
}

// A vertex, read as `reader::read_class_object` reads an object of class CVertex: its slot.
[[gnu::always_inline]] inline DecodeResult<std::uint64_t> read_vertex_slot(LegacyArchive& archive, const ClassName& name) {
    const auto [slot, own_entry] = archive.allocate_object_slot(name);
    const ObjectDepth deeper(archive);
    own_entry->value = TRY(keep_vertex(archive));
    return slot;
}

using KnownSlotReader = DecodeResult<std::uint64_t> (*)(LegacyArchive&, const ClassName&);

// The class named by a class-reference tag at the cursor when it is registered and is
// `expected`, after the checks every object read makes before its tag, the tag then passed;
// none, the cursor left as it is, for any other reference.
[[gnu::always_inline]] inline DecodeResult<const ClassName*> expected_class_at_cursor(LegacyArchive& archive, const ExpectedClass& expected) {
    const RegisteredClass known = registered_class_at_cursor(archive);
    if (!known.name || !is_named_as(archive, *known.name, expected.text, expected.place)) return nullptr;
    if (archive.cancelled()) [[unlikely]]
        return std::unexpected(cancelled_reading());
    if (archive.depth >= legacy::limits::object_depth) [[unlikely]]
        return std::unexpected(too_deep());
    archive.cursor.position += known.tag_bytes;
    return known.name;
}

// `typed_ref` for a list that keeps the objects alone (a loop's edge uses, a face's loops):
// the object read, or none when the reference holds no object. A new object of the class is
// read without a reference made and dropped around it.
template <ClassReader Read, std::uint8_t Kind>
[[gnu::always_inline]] inline DecodeResult<SharedObject> typed_object_of(LegacyArchive& archive, const ExpectedClass& expected) {
    auto at = expected_class_at_cursor(archive, expected);
    if (!at) [[unlikely]]
        return std::unexpected(std::move(at.error()));
    if (const ClassName* known = *at) {
        const ClassName name = *known;
        SharedObject made = nullptr;
        TRY((read_known_object<Read, Kind>(archive, name, made)));
        return made;
    }
    DecodeResult<ObjectRef> ref = typed_ref(archive, expected.text, expected.place);
    if (!ref) [[unlikely]]
        return std::unexpected(std::move(ref.error()));
    return ref->object().value_or(nullptr);
}

// `typed_slot` for a class whose objects `ReadKnown` reads, in the same way, `ReadKnown`
// giving the slot of the object it reads.
template <KnownSlotReader ReadKnown>
[[gnu::always_inline]] inline DecodeResult<std::uint64_t> typed_slot_of(LegacyArchive& archive, const ExpectedClass& expected) {
    if (archive.cursor.remaining() >= 2 && korvel_base::bytes::le16(archive.cursor.data, static_cast<std::size_t>(archive.cursor.position)) >= 0x7FFF) {
        auto at = expected_class_at_cursor(archive, expected);
        if (!at) [[unlikely]]
            return std::unexpected(std::move(at.error()));
        if (const ClassName* known = *at) {
            const ClassName name = *known;
            return ReadKnown(archive, name);
        }
    }
    return typed_slot(archive, expected.text, expected.place);
}

// Resources.
DecodeResult<void> read_layer(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_material(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_dib(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_font(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);

// Annotations and construction geometry.
DecodeResult<void> read_text(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_dimension(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_construction_line(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_construction_point(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);
DecodeResult<void> read_section_plane(LegacyArchive& archive, LegacyObject& object, std::uint64_t slot);

}  // namespace korvel_skp::decode::legacy::archive
