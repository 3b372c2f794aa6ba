// The object reader, the class dispatcher and the classes of components, attributes, curves,
// images, texture coordinates, relationships, thumbnails and cameras.

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "decode/legacy/archive/readers.hpp"
#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"
#include "korvel_base/utf8.hpp"
#include "korvel_skp/decode/legacy/archive/attributes.hpp"
#include "korvel_skp/decode/legacy/archive/entity_list.hpp"
#include "korvel_skp/decode/legacy/archive/topology.hpp"
#include "korvel_skp/decode/legacy/archive/walk.hpp"
#include "korvel_skp/decode/vff/records.hpp"

namespace korvel_skp::decode::legacy::archive {

namespace {

using korvel_base::bytes::le16;
using korvel_base::bytes::le32;

// Made before the program starts, so that taking one, as every entity header does, asks no guard.
const ClassName reserved_held = ClassName::lasting("reserved");
// These names mark references that carry no object: "reserved" for a tag without a slot,
// "premodel" for an unfilled slot below premodel_limit, and the empty name for tag 0.
const ClassName premodel_held = ClassName::lasting("premodel");
const ClassName null_held = ClassName::lasting("");
const ClassName& reserved_name() { return reserved_held; }
const ClassName& premodel_name() { return premodel_held; }
const ClassName& null_name() { return null_held; }

DecodeResult<std::vector<double>> reals(LegacyArchive& archive, std::uint64_t count) {
    return archive.cursor.read_f64_array(count);
}

std::string guid_of(std::span<const std::uint8_t> bytes) { return vff::records::hex_text(bytes); }

// The reference of a back-reference tag.
[[gnu::always_inline]] inline DecodeResult<ObjectRef> back_reference(LegacyArchive& archive, std::uint64_t tag) {
    // The reference is made where it is returned. Most archives reserve no tags, and the slot is
    // then the tag: taken as it is, without going through an optional number, whose two parts
    // written apart and read back as one stall the load that reads them.
    std::uint64_t slot = tag;
    if (!archive.reserved.empty()) {
        const auto kept = archive.slot_of_tag(tag);
        // A tag without a slot is not an error: the reference comes back empty and carries the raw
        // tag in place of a slot.
        if (!kept) return ObjectRef{EmptyValue{}, reserved_name(), tag};
        slot = *kept;
    }
    if (const SlotEntry* entry = archive.entry(slot)) {
        if (entry->is_class()) return std::unexpected(runtime("legacy backref to class"));
        // The value is taken as it stands now. An object still being read already has its slot,
        // but read_class_object writes its value only when its reader is done.
        return DecodeResult<ObjectRef>(std::in_place, entry->value, entry->class_name, slot);
    }
    // An unfilled slot is accepted only below premodel_limit; from the limit on it fails the read.
    if (slot < archive.premodel_limit) return ObjectRef{EmptyValue{}, premodel_name(), slot};
    return std::unexpected(runtime("legacy backref to unknown slot"));
}

[[gnu::always_inline]] inline DecodeResult<ObjectRef> class_reference(LegacyArchive& archive, std::uint64_t k, const std::optional<std::string_view>& expected) {
    if (const SlotEntry* entry = archive.class_entry(k)) {
        if (!entry->is_class()) return std::unexpected(runtime("class ref points to object"));
        const ClassName name = entry->class_name;
        return reader::read_class_object(archive, name);
    }
    // A class slot with no entry can only be read when the caller says which class it expects.
    // That name is then bound to slot k, so later references to k find it without a hint.
    if (!expected) return std::unexpected(runtime("unknown legacy class slot"));
    const ClassName name = archive.keep_name(*expected);
    archive.register_class_name(*name, k);
    archive.set_slot(k, SlotEntry::of_class(name));
    return reader::read_class_object(archive, name);
}

// The fields are read only to move the cursor past them; the object keeps nothing but its kind.
DecodeResult<void> read_curve(LegacyArchive& archive, LegacyObject&, std::uint64_t) {
    TRY(skip_entity_header(archive));
    TRY(archive.cursor.skip(1));
    TRY(archive.cursor.read_u32());
    return {};
}

DecodeResult<void> read_arc_curve(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    TRY(skip_entity_header(archive));
    TRY(archive.cursor.skip(5));
    // The fourth triple lies behind the two words in the file, so the triples cannot be read in
    // one loop.
    for (int i = 0; i < 3; ++i) object.more().arc_triples[i] = TRY(archive.cursor.read_triple());
    for (int i = 0; i < 2; ++i) object.more().arc_words[i] = TRY(archive.cursor.read_u64());
    object.more().arc_triples[3] = TRY(archive.cursor.read_triple());
    return {};
}

DecodeResult<void> read_relationship(LegacyArchive& archive, LegacyObject&, std::uint64_t) {
    TRY(skip_entity_header(archive));
    for (int i = 0; i < 2; ++i) {
        // Only the tag is consumed here. A tag that begins a new object would leave that object's
        // body unread and the cursor in the middle of it, so such a tag is refused.
        const ArchiveTag tag = TRY(archive.cursor.read_tag());
        if (tag.kind == ArchiveTag::Kind::NewClass || tag.kind == ArchiveTag::Kind::ClassReference)
            return std::unexpected(runtime("entity ref is a new object"));
    }
    return {};
}

DecodeResult<void> read_thumbnail(LegacyArchive& archive, LegacyObject&, std::uint64_t) {
    TRY(skip_entity_header(archive));
    // Before version 4 the rest is a block of fixed length. Later versions hold nested objects,
    // which are read although nothing is kept of them, because they take slots that later tags
    // count on.
    if (archive.version < 4) return archive.cursor.skip(129);
    TRY(read_object(archive, "CCamera"));
    if (archive.version >= 5) TRY(read_object(archive, "CDib"));
    return {};
}

DecodeResult<void> read_camera(LegacyArchive& archive, LegacyObject&, std::uint64_t) {
    // A negative version would turn into a huge unsigned number, so it is raised to 0 first.
    return archive.cursor.skip_camera(static_cast<std::uint32_t>(std::max(archive.version, 0)));
}

DecodeResult<void> read_attribute_container(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    TRY(skip_entity_header(archive));
    // The list has no count: it runs up to a zero word, which the loop peeks at and the read_u16
    // behind it consumes. If fewer than two bytes are left, the loop ends and that read reports
    // the failure.
    const auto data = archive.cursor.data;
    while (archive.cursor.remaining() >= 2 && le16(data, archive.cursor.position) != 0)
        object.more_lists(archive.object_lists).write_entities().push_back(TRY(read_object(archive, "CAttributeNamed")));
    TRY(archive.cursor.read_u16());
    return {};
}

DecodeResult<void> read_attribute_named(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    TRY(skip_entity_header(archive));
    TRY(archive.cursor.skip(4));
    object.more().name = TRY(archive.cursor.read_string());
    // Pairs follow one another until an empty key, which has no type byte or value behind it. A
    // repeated key keeps its last value.
    for (;;) {
        std::string key = TRY(archive.cursor.read_string());
        if (key.empty()) break;
        const std::uint8_t code = TRY(archive.cursor.read_u8());
        object.more().dictionary.insert_or_assign(std::move(key), TRY(attributes::read_attribute(archive.cursor, code, 0)));
    }
    if (archive.version >= 7) TRY(archive.cursor.read_u32());
    return {};
}

DecodeResult<void> read_face_texture_coords(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    TRY(skip_entity_header(archive));
    TRY(archive.cursor.read_u32());
    // Kept once the whole placement is read, so that a placement whose reading fails leaves
    // nothing behind.
    FaceTextureCoords coords;
    coords.front = TRY(archive.cursor.read_f64s<9>());
    TRY(archive.cursor.skip(24));
    coords.back = TRY(archive.cursor.read_f64s<9>());
    TRY(archive.cursor.skip(24));
    for (int i = 0; i < 2; ++i) {
        // Held in 64 bits so that n * 32 cannot wrap: the largest 32-bit count gives a length just
        // under 2^37, which skip receives whole.
        const std::uint64_t n = TRY(archive.cursor.read_u32());
        TRY(archive.cursor.skip(n * 32));
    }
    const std::uint32_t a = TRY(archive.cursor.read_u32());
    const std::uint32_t b = TRY(archive.cursor.read_u32());
    // Only the bit of value 2 counts: a word of 3 means textured, a word of 1 does not.
    coords.front_textured = (a & 2) != 0;
    coords.back_textured = (b & 2) != 0;
    FaceTextureCoords& kept = archive.texture_coords.make();
    kept = coords;
    // The object holds only the address, so the archive's store has to keep the placement in place
    // for as long as the object is used.
    object.set_texture_coords(&kept);
    return {};
}

DecodeResult<void> read_image(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    TRY(skip_entity_header(archive));
    TRY(topology::read_drawbase_layer(archive, object));
    // No class is named as expected, so a reference to a class slot without an entry fails here.
    // Only the slot number of the definition is kept.
    object.more().definition = TRY(read_object(archive)).slot;
    object.more().transform = TRY(reals(archive, 12));
    TRY(archive.cursor.skip(8));
    TRY(archive.cursor.read_string());
    object.more().guid = guid_of(TRY(archive.cursor.take(16)));
    return {};
}

// Serves both CComponentInstance and CGroup, which therefore come out with the same kind. Unlike
// most readers here it keeps the slot of the attribute container instead of skipping the entity
// header.
DecodeResult<void> read_component_instance(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    const EntityHeader header = TRY(read_entity_header(archive));
    if (header.present) object.set_attribute_container(header.slot);
    TRY(topology::read_drawbase_layer(archive, object));
    object.more().definition = TRY(read_object(archive, "CComponentDefinition")).slot;
    object.more().transform = TRY(reals(archive, 13));
    // From version 5 on the name is read unconditionally. An older archive has it read only if a
    // unicode marker stands at the cursor; without one the transform ends the record.
    if (archive.version >= 5 || archive.cursor.at_unicode_marker()) {
        object.more().name = TRY(archive.cursor.read_string());
        if (archive.version >= 14) TRY(archive.cursor.skip(16));
    }
    return {};
}

// The parts must be read in file order: layers, entities, relationships, header, thumbnail. Where
// a count may not stand where it is looked for, seek_count searches for it, and the limits decide
// which numbers count as plausible.
DecodeResult<void> read_definition(LegacyArchive& archive, LegacyObject& object, std::uint64_t) {
    constexpr std::uint32_t layer_limit = 10'000;
    constexpr std::uint32_t entity_limit = 5'000'000;
    constexpr std::uint32_t relationship_limit = 100'000;
    auto& cursor = archive.cursor;
    TRY(skip_entity_header(archive));
    const std::int32_t v = archive.version;
    TRY(cursor.skip(v >= 17 ? 22 : v >= 5 ? 20 : v == 4 ? 19 : 13));
    const std::uint32_t layers = TRY(cursor.read_u32());
    if (layers > layer_limit) return std::unexpected(runtime("implausible def layers"));
    for (std::uint32_t i = 0; i < layers; ++i) {
        while (cursor.remaining() >= 2 && le16(cursor.data, cursor.position) == 0) cursor.position += 2;
        TRY(read_object(archive, "CLayer"));
    }
    if (v == 19 && layers != 0 && cursor.remaining() >= 2 && le16(cursor.data, cursor.position) == 0) cursor.position += 2;
    // Passes over a value in the same form as the tags of read_object, where 0x7FFF announces a
    // 32-bit number behind it. It is not resolved.
    if (TRY(cursor.read_u16()) == 0x7FFF) TRY(cursor.read_u32());

    // Past version 19 the count is searched for first. Otherwise, or if that search fails, it is
    // read from behind one 32-bit word, and a zero or implausible number there starts a search
    // from its own position.
    std::optional<std::uint32_t> count;
    if (v > 19) count = seek_count(archive, cursor.position, entity_limit);
    if (!count) {
        TRY(cursor.read_u32());
        const std::uint64_t at = cursor.position;
        const std::uint32_t c = TRY(cursor.read_u32());
        if (c == 0 || c > entity_limit) {
            count = seek_count(archive, at, entity_limit);
            if (!count) {
                // The search found nothing and left the cursor behind the word. A zero is then
                // believed and gives an empty list, while a number such as 6,000,000 is over the
                // limit and fails the definition.
                if (c > entity_limit) return std::unexpected(runtime("implausible def entities"));
                count = 0;
            }
        } else {
            count = c;
        }
    }
    // Not speculative: an entity that cannot be read fails the whole definition instead of
    // shortening its list.
    object.more_lists(archive.object_lists).write_entities() = TRY(entity_list::read_entity_list(archive, *count, false));

    // Remembered before the count is read, because a search has to begin at the word itself and
    // not behind it.
    const std::uint64_t at = cursor.position;
    std::uint32_t relationships = TRY(cursor.read_u32());
    if (relationships > relationship_limit) {
        const auto found = seek_count(archive, at, relationship_limit);
        if (!found) return std::unexpected(runtime("definition list misaligned"));
        relationships = *found;
    }
    for (std::uint32_t i = 0; i < relationships; ++i) TRY(read_object(archive, "CRelationship"));
    // The header has to be read before the thumbnail, which is looked for only within a short
    // stretch from the cursor.
    TRY(reader::read_definition_header(archive, object));
    TRY(reader::read_definition_thumbnail(archive, object));
    return {};
}

// The archive's dispatch list and hints hold untyped pointers to these entries, and
// read_class_object casts them back. This works because the table is never changed once built, so
// the addresses stay good.
struct ClassEntry {
    ClassReader read;
    std::uint8_t kind;
};

// The classes with a reader, by name (CVertex is read apart: it yields a point).
const std::unordered_map<std::string_view, ClassEntry>& class_readers() {
    static const std::unordered_map<std::string_view, ClassEntry> readers = {
        {"CEdge", {read_edge, kinds::edge}},
        {"CEdgeUse", {read_edge_use, kinds::edge_use}},
        {"CLoop", {read_loop, kinds::loop}},
        {"CFace", {read_face, kinds::face}},
        {"CLayer", {read_layer, kinds::layer}},
        {"CMaterial", {read_material, kinds::material}},
        {"CDib", {read_dib, kinds::dib}},
        {"CSkFont", {read_font, kinds::none}},
        {"CText", {read_text, kinds::text}},
        {"CDimensionLinear", {read_dimension, kinds::dimension_linear}},
        {"CConstructionLine", {read_construction_line, kinds::construction_line}},
        {"CConstructionPoint", {read_construction_point, kinds::construction_point}},
        {"CSectionPlane", {read_section_plane, kinds::section_plane}},
        {"CCamera", {read_camera, kinds::none}},
        {"CCurve", {read_curve, kinds::curve}},
        {"CArcCurve", {read_arc_curve, kinds::arc_curve}},
        {"CRelationship", {read_relationship, kinds::relationship}},
        {"CThumbnail", {read_thumbnail, kinds::none}},
        {"CAttributeContainer", {read_attribute_container, kinds::attribute_container}},
        {"CAttributeNamed", {read_attribute_named, kinds::attribute_named}},
        {"CFaceTextureCoords", {read_face_texture_coords, kinds::face_texture_coords}},
        {"CImage", {read_image, kinds::image}},
        {"CComponentInstance", {read_component_instance, kinds::component_instance}},
        {"CGroup", {read_component_instance, kinds::component_instance}},
        {"CComponentDefinition", {read_definition, kinds::component_definition}},
    };
    return readers;
}

}  // namespace

DecodeError runtime(std::string_view fixed_text) { return DecodeError::fixed(DecodeErrorKind::Runtime, fixed_text); }
DecodeError out_of_range(std::string_view fixed_text) { return DecodeError::fixed(DecodeErrorKind::OutOfRange, fixed_text); }

DecodeError cancelled_reading() { return DecodeError(DecodeErrorKind::Cancelled, "SketchUp reading cancelled"); }
DecodeError too_deep() { return runtime("legacy archive object nesting exceeds maximum depth"); }

namespace {

// A new class record (its tag read) and the object of it behind it. Kept out of line: a file
// brings each class once, and what naming it takes would weigh on every other reference.
[[gnu::noinline]] DecodeResult<ObjectRef> new_class_object(LegacyArchive& archive) {
    auto& cursor = archive.cursor;
    TRY(cursor.read_u16());  // the schema
    const std::uint16_t length = TRY(cursor.read_u16());
    // Tested before the bytes are taken, so an implausible length is reported as a bad class name
    // and not as a short read.
    if (length > legacy::limits::class_name_bytes) return std::unexpected(runtime("implausible legacy class name"));
    const auto bytes = TRY(cursor.take(length));
    // Decoding is lossy, so bytes that are not valid UTF-8 do not fail the read by themselves.
    const ClassName name = archive.keep_name(korvel_base::utf8::decode_lossy(korvel_base::bytes::as_text(bytes)));
    // The class takes its slot before read_class_object takes one for the object. The other order
    // would shift the numbers that later tags refer to.
    const std::uint64_t slot = archive.allocate_slot(SlotEntry::of_class(name));
    archive.register_class_name(*name, slot);
    return reader::read_class_object(archive, name);
}

}  // namespace

DecodeResult<ObjectRef> read_object(LegacyArchive& archive, const std::optional<std::string_view>& expected) {
    // Both tests come before the tag is read, so a refusal leaves the cursor where it was.
    if (archive.cancelled()) return std::unexpected(cancelled_reading());
    if (archive.depth >= legacy::limits::object_depth) return std::unexpected(too_deep());
    auto& cursor = archive.cursor;
    const std::uint16_t tag = TRY(cursor.read_u16());
    if (tag == 0) return ObjectRef{EmptyValue{}, null_name(), 0};
    // The two special tags must be tested before the top bit: 0x7FFF would otherwise pass as a
    // back-reference, and 0xFFFF as a reference to class slot 0x7FFF.
    if (tag == 0x7FFF) {
        const std::uint32_t wide = TRY(cursor.read_u32());
        if (wide & 0x8000'0000u) return class_reference(archive, wide & 0x7FFF'FFFFu, expected);
        return back_reference(archive, wide);
    }
    if (tag == 0xFFFF) return new_class_object(archive);
    // The top bit marks a class and the rest is its slot: 0x8005 begins an object of the class in
    // slot 5, while 0x0005 refers back to tag 5.
    if (tag & 0x8000) return class_reference(archive, tag & 0x7FFF, expected);
    return back_reference(archive, tag);
}

namespace {

}  // namespace

DecodeError class_mismatch(std::string_view expected, const ClassName& found) {
    return DecodeError(DecodeErrorKind::Runtime, "expected legacy " + std::string(expected) + ", found " + *found);
}

DecodeResult<ObjectRef> read_typed_ref(LegacyArchive& archive, std::string_view expected) { return typed_ref(archive, expected); }

DecodeResult<std::uint64_t> typed_slot_of_reference(LegacyArchive& archive, std::string_view expected) {
    return TRY(read_typed_ref(archive, expected)).slot;
}

DecodeResult<std::uint64_t> read_typed_slot(LegacyArchive& archive, std::string_view expected) {
    return typed_slot(archive, expected);
}

DecodeResult<EntityHeader> read_entity_header(LegacyArchive& archive) {
    // Most entities name no attribute container: the null reference is taken here as
    // `read_object` takes it, without making the reference.
    if (TRY(pass_null_reference(archive))) {
        // The flag bytes stand behind a null reference as well, so both paths have to pass them.
        TRY(skip_flag_bytes(archive));
        return EntityHeader{false, 0, null_name()};
    }
    const ObjectRef container = TRY(read_object(archive, "CAttributeContainer"));
    TRY(skip_flag_bytes(archive));
    return EntityHeader{container.present(), container.slot, container.class_name};
}

// The cursor moves only on success, to the position the search returns along with the count. After
// a failure it is unchanged, which lets read_definition fall back to another way of finding the
// count.
std::optional<std::uint32_t> seek_count(LegacyArchive& archive, std::uint64_t start, std::uint32_t maximum) {
    const auto found = walk::find_count(archive.cursor.data, archive.cursor.length(), start, maximum, archive);
    if (!found) return std::nullopt;
    archive.cursor.position = found->second;
    return found->first;
}

}  // namespace korvel_skp::decode::legacy::archive

namespace korvel_skp::decode::legacy::reader {

ClassName class_name_rc(std::string_view name) { return ClassName(name); }

namespace {

// How objects of class `name` are read, when its hint is not at hand: from the archive's list,
// else from the readers by name (kept in the list while it has room), and the hint set.
[[gnu::noinline]] DecodeResult<LegacyArchive::DispatchHint> look_up_dispatch(LegacyArchive& archive, const ClassName& name) {
    // Names are matched by address and not by text, which spares a string comparison per object;
    // equal text at another address counts as a different name here.
    const void* const identity = name.get();
    LegacyArchive::DispatchHint& by_order = archive.dispatch_hints_by_order[name.order() % archive.dispatch_hints_by_order.size()];
    if (by_order.name == identity) return by_order;
    LegacyArchive::DispatchHint& hashed = archive.dispatch_hints[LegacyArchive::dispatch_hint_of(identity)];
    // The hashed place is the first name's to take it, so that two names met in turn do not
    // take it from each other.
    LegacyArchive::DispatchHint& hint = hashed.name == nullptr ? hashed : by_order;
    // A name that another has pushed out of its hint is found again here by address, without
    // hashing its text for the table of readers.
    for (const LegacyArchive::ClassDispatch& known : archive.dispatch)
        if (known.name.get() == identity) {
            hint = {identity, known.reader, known.reserves_after};
            return hint;
        }
    LegacyArchive::ClassDispatch looked_up;
    looked_up.name = name;
    // CVertex keeps a null reader, which read_class_object takes as the sign to read a point
    // instead of an object.
    if (*name != "CVertex") {
        const auto& readers = archive::class_readers();
        const auto reader = readers.find(*name);
        if (reader == readers.end()) return std::unexpected(DecodeError(DecodeErrorKind::Runtime, "no legacy reader for " + *name));
        looked_up.reader = &reader->second;
    }
    looked_up.reserves_after = *name == "CText" || *name == "CDimensionLinear";
    // Made before looked_up is moved into the list, as it is needed afterwards in either case.
    const LegacyArchive::DispatchHint made{identity, looked_up.reader, looked_up.reserves_after};
    // A file of many class names is looked up per object past the first few.
    if (archive.dispatch.size() < limits::class_dispatch) {
        archive.dispatch.push_back(std::move(looked_up));
        // The hint is set only together with the list entry, which holds the name whose address
        // the hint is matched by. With the list full, the result is still returned, but not
        // remembered.
        hint = made;
    }
    return made;
}

}  // namespace

DecodeResult<ObjectRef> read_class_object(LegacyArchive& archive, const ClassName& name) {
    // The slot is taken before the body is read, so objects nested in the body are numbered after
    // this one and can refer back to it.
    const auto [slot, own_entry] = archive.allocate_object_slot(name);
    const archive::ObjectDepth deeper(archive);

    const void* const identity = name.get();
    // Held as a copy, because a nested object of another class may overwrite this place while the
    // body is being read.
    LegacyArchive::DispatchHint found = archive.dispatch_hints[LegacyArchive::dispatch_hint_of(identity)];
    // An unused hint has a null name, so a null identity would seem to match it; the second test
    // sends that case to the lookup.
    if (found.name != identity || !identity) [[unlikely]]
        found = TRY(look_up_dispatch(archive, name));
    const bool reserves_after = found.reserves_after;

    // The value is written straight into the slot and the reference, never held apart.
    auto kept = [&](const auto& value) -> DecodeResult<ObjectRef> {
        own_entry->value = value;
        // Set after the body has been read, when next_slot already lies past the slots of the
        // nested objects.
        if (reserves_after) archive.pending_reserve = archive.next_slot;
        return DecodeResult<ObjectRef>(std::in_place, value, name, slot);
    };
    if (!found.reader) return kept(TRY(archive::keep_vertex(archive)));
    const auto& reader = *static_cast<const archive::ClassEntry*>(found.reader);
    // Read where it is kept, before the objects read inside it.
    LegacyObject& object = archive.objects.make(reader.kind);
    // The reader may read nested objects and so add to the dispatch list.
    if (auto read = reader.read(archive, object, slot); !read) [[unlikely]] {
        // A failed object is taken out of the store again. Its slot never received a value from
        // here, as kept is not reached.
        archive.objects.unmake(object);
        return std::unexpected(std::move(read.error()));
    }
    return kept(SharedObject{&object});
}

DecodeResult<void> read_definition_header(LegacyArchive& archive, LegacyObject& object) {
    auto& cursor = archive.cursor;
    TRY(cursor.read_u16());
    // Up to four extra bytes may stand before the 16-byte guid. The name behind the guid begins
    // with a unicode marker, so the marker gives the start away: found 18 bytes ahead, it means a
    // shift of 2 and a guid in bytes 2 to 17. Without a marker the shift stays 0.
    std::uint64_t shift = 0;
    for (std::uint64_t f = 0; f <= 4; ++f) {
        LegacyCursor probe = cursor;
        probe.position += 16 + f;
        if (probe.at_unicode_marker()) {
            shift = f;
            break;
        }
    }
    TRY(cursor.skip(shift));
    object.more().guid = archive::guid_of(TRY(cursor.take(16)));
    object.more().name = TRY(cursor.read_string());
    TRY(cursor.read_string());
    TRY(cursor.read_string());
    TRY(cursor.read_u32());
    return {};
}

// Finds the thumbnail by trying each offset from the cursor, since the bytes before it vary in
// length. Either a new class record for CThumbnail or a reference to its known class slot ends the
// search, and the definition's flags are then read backwards from that point.
DecodeResult<void> read_definition_thumbnail(LegacyArchive& archive, LegacyObject& object) {
    constexpr std::uint64_t search = 96;
    constexpr std::uint8_t record[] = {0x0A, 0x00, 'C', 'T', 'h', 'u', 'm', 'b', 'n', 'a', 'i', 'l'};
    auto& cursor = archive.cursor;
    const auto data = cursor.data;
    const auto known = archive.class_slot("CThumbnail");
    std::optional<std::uint64_t> found;
    for (std::uint64_t d = 0; d < search; ++d) {
        const std::uint64_t at = cursor.position + d;
        // The first test keeps the subtraction from wrapping below zero. The 26 bytes left more
        // than cover the 16 that the record comparison looks at.
        if (at > data.size() || data.size() - at < 26) break;
        // The two bytes behind the 0xFFFF tag are left out of the comparison: new_class_object
        // reads the schema there, and any schema is accepted. The length word and the name must
        // match exactly.
        const bool is_record = data[at] == 0xFF && data[at + 1] == 0xFF && std::memcmp(data.data() + at + 4, record, sizeof record) == 0;
        if (is_record || (known && archive.class_ref_at(at, *known))) {
            found = d;
            break;
        }
    }
    if (!found) return std::unexpected(archive::runtime("definition thumbnail not found"));
    const std::uint64_t d = *found;
    const std::uint64_t start = cursor.position;
    // The offset guards keep these reads from going back before the cursor. With the record at d =
    // 12, the flag byte is at start + 3 and the word at start + 8; with d at 8 or less, flags a
    // and b are left as they were.
    if (d > 8) {
        const std::uint8_t flags = data[start + d - 9];
        object.more().definition_flag_a = (flags & 1) != 0;
        object.more().definition_flag_b = (flags & 2) != 0;
    }
    object.more().definition_flag_c = d > 3 && korvel_base::bytes::le32(data, start + d - 4) == 1;
    // The cursor has stayed in place until now, so a failed search does not move it. From here
    // read_object sees the tag that was found.
    cursor.position += d;
    TRY(archive::read_object(archive, "CThumbnail"));
    return {};
}

}  // namespace korvel_skp::decode::legacy::reader
